#include "separation/StemsDataModel.h"

#include "app/Identifiers.h"

#include <gtest/gtest.h>

namespace
{

class CountedBackend : public SourceSeparation_Backend
{
public:
    explicit CountedBackend(int& alive)
        : m_alive(alive)
    {
        ++m_alive;
    }
    ~CountedBackend() override { --m_alive; }

private:
    int& m_alive;
};

} // namespace

TEST(StemsDataModelTest, FreshModelHasNoStemsAndNoBackend)
{
    StemsDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::Stems);
    EXPECT_EQ(model.GetTree().getNumProperties(), 0);
    EXPECT_EQ(model.GetTree().getNumChildren(), 0);
    EXPECT_FALSE(model.stemsEnabled().get());
    EXPECT_EQ(model.getNumTracks(), 0);
    EXPECT_EQ(model.getSoloTrack(), -1);
    EXPECT_EQ(model.getStemFileExtension(), ".ogg");
    EXPECT_EQ(model.getBackend(), nullptr);
}

TEST(StemsDataModelTest, NewBackendReplacesAndDestroysTheOldOne)
{
    int alive = 0;
    {
        StemsDataModel model;
        model.setBackend(std::make_unique<CountedBackend>(alive));
        auto* first = model.getBackend();
        model.setBackend(std::make_unique<CountedBackend>(alive));
        EXPECT_EQ(alive, 1);
        EXPECT_NE(model.getBackend(), first);
    }
    EXPECT_EQ(alive, 0);
}
