#include "document/SongInfoDataModel.h"

#include "app/Identifiers.h"

SongInfoDataModel::SongInfoDataModel()
    : m_tree(IDs::SongInfo)
{
    m_tree.addListener(this);
}

SongInfoDataModel::~SongInfoDataModel()
{
    m_tree.removeListener(this);
}
