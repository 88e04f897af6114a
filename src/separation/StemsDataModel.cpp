#include "separation/StemsDataModel.h"

#include "app/Identifiers.h"

StemsDataModel::StemsDataModel()
    : m_tree(IDs::Stems)
    , m_reenbleOsc([this] { m_reenbleOsc.stopTimer(); })
    , m_deferredStemThumbnailRefresh([this] { m_deferredStemThumbnailRefresh.stopTimer(); })
{
    m_stemsEnabled.referTo(m_tree, IDs::StemsEnabled, nullptr, false);
}

StemsDataModel::~StemsDataModel() = default;

void StemsDataModel::setBackend(std::unique_ptr<SourceSeparation_Backend> backend)
{
    m_backend = std::move(backend);
}
