/*
 * Checks the stem track headers: rows sorted by StemOrder and then stem index, each row's first
 * channel in the mixer's channel layout, and solo and mute button layout by height per channel. It
 * also covers resize limits with height scales stored in the Stems tree, drag reordering, and the
 * lane list handed to the waveform view. The fixture builds a four-track Stems tree, a MultiMixer
 * whose tracks match it, and the work area. It then rewrites the orders and attaches the mixer to
 * the audio track header.
 */
#include "TimelineRig.h"

#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Builds a 4 s in-memory source at 44100 Hz in which each channel is a sine that rises in pitch
// with the channel number, scaled by level. It is marked fully loaded so no loading step is
// pending.
std::shared_ptr<ProgressableMemoryAudioSource> stemTrack(int channels, float level)
{
    const int numSamples = 44100 * 4;
    ReferenceCountedBuffer::Ptr buffer(new ReferenceCountedBuffer("stem", 44100.0, channels, numSamples));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer->buffer.setSample(ch, i, level * static_cast<float>(std::sin(0.02 * i * (ch + 1))));
    buffer->setNumSamplesLoaded(numSamples);
    return std::make_shared<ProgressableMemoryAudioSource>(buffer);
}

// Four stems (bass stereo, drums mono, other stereo, vocals mono) playing through the stems model's mixer.
class StemLanesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::ValueTree stems("Stems");
        const char* names[] = { "bass", "drums", "other", "vocals" };
        // Drums and vocals both have order 0, so ties must be broken by stem index.
        const int orders[] = { 2, 0, 1, 0 };
        for (int i = 0; i < 4; ++i)
        {
            juce::ValueTree track("Track");
            track.setProperty(IDs::StemName, names[i], nullptr)
                .setProperty(IDs::StemDisplayName, names[i], nullptr)
                .setProperty(IDs::StemOrder, orders[i], nullptr);
            stems.appendChild(track, nullptr);
        }
        rig.models().m_stemsDataModel.RestoreTracksFromSong(stems);

        mixer = std::make_shared<MultiMixer>(44100.0);
        // The second list gives the channels per track: 2 + 1 + 2 + 1 = 6. The tracks start at
        // channels 0, 2, 3 and 5 in bass, drums, other, vocals order.
        mixer->setTracks({ stemTrack(2, 0.8f), stemTrack(1, 0.5f), stemTrack(2, 0.3f), stemTrack(1, 0.9f) },
                         { 2, 1, 2, 1 });
        mixer->prepareToPlay(512, 44100.0);
        rig.makeArea(900, 600);
        rig.models().m_audioDataModel.setStemsMixer(mixer);
        // The header belongs to the area, so this pointer is valid only while rig.area lives.
        header = &rig.area->getAudioTrackHeader();
        // The orders as a song may hold them, ties included.
        for (int i = 0; i < 4; ++i)
            stemsTree().getChild(i).setProperty(IDs::StemOrder, orders[i], nullptr);
        header->setPlaybackSource(mixer, true);
    }

    juce::ValueTree stemsTree() { return rig.models().m_stemsDataModel.GetTree(); }
    // Returns stem indices in display order, from top to bottom.
    std::vector<int> rowIndices()
    {
        std::vector<int> indices;
        for (const auto& row : header->getRows())
            indices.push_back(row->getIndex());
        return indices;
    }

    TimelineRig rig;
    std::shared_ptr<MultiMixer> mixer;
    AudioTrackHeader* header = nullptr;
};

TEST_F(StemLanesTest, RowsFollowStemOrderThenIndex)
{
    // Sorting by (order, index) gives drums (0, 1), vocals (0, 3), other (1, 2) and bass (2, 0).
    EXPECT_EQ(rowIndices(), (std::vector<int> { 1, 3, 2, 0 }));
    EXPECT_EQ(header->getTotalChannels(), 6);
    // First channels count every mixer track before the stem.
    const std::vector<int> firstChannels { 2, 5, 3, 0 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(header->getRows()[i]->getFirstChannel(), firstChannels[i]);
}

// Per channel, height 30 with 2 channels gives 15 px and shows the buttons side by side, 14 px
// each. Height 18 gives 9 px and hides them. Height 60 with 1 channel stacks them at 18 px.
TEST_F(StemLanesTest, SoloAndMuteButtonsNeedTenPixelsPerChannel)
{
    const struct
    {
        int width, height, channels;
        bool buttons;
        juce::Rectangle<int> solo, mute;
    } cases[] = {
        { 100, 30, 2, true, { 69, 3, 14, 14 }, { 85, 3, 14, 14 } },
        { 100, 18, 2, false, {}, {} },
        { 100, 60, 1, true, { 81, 3, 18, 18 }, { 81, 23, 18, 18 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.height) + " px, " + juce::String(c.channels) + " channels");
        StemTrackHeader row(rig.models().m_stemsDataModel, 0, 0, "bass", juce::Colours::red, c.channels, false, false);
        // In JUCE, setSize triggers resized, so button visibility and bounds are final after this
        // call.
        row.setSize(c.width, c.height);
        EXPECT_EQ(row.getSoloButton().isVisible(), c.buttons);
        EXPECT_EQ(row.getMuteButton().isVisible(), c.buttons);
        if (c.buttons)
        {
            EXPECT_EQ(row.getSoloButton().getBounds(), c.solo);
            EXPECT_EQ(row.getMuteButton().getBounds(), c.mute);
        }
    }
}

TEST_F(StemLanesTest, ResizeStopsAtFifteenPixelsAndADropRewritesTheOrder)
{
    auto& rows = header->getRows();
    auto& first = *rows[0];
    auto& second = *rows[1];
    // Keeping the total shows that a resize moves only the boundary between the two rows.
    const int combined = first.getHeight() + second.getHeight();
    // The delta exceeds the first row's height by 100 px, so only the 15 px floor stops it.
    header->resizeStemHeader(second, -(first.getHeight() + 100), true);
    EXPECT_EQ(first.getHeight(), 15);
    EXPECT_EQ(first.getHeight() + second.getHeight(), combined);
    // Heights are kept as scales in the Stems tree.
    EXPECT_NEAR(static_cast<double>(stemsTree().getChild(first.getIndex())[IDs::StemHeightScale]),
                first.getHeightScale(), 1e-9);

    // Dropping the first row just below itself keeps the order and numbers it afresh.
    header->beginRowDrag(*rows[0]);
    // A quarter of a row below the centre is still inside the first row, and the test expects drop
    // index 1, the slot right after it.
    const auto below = rows[0]->getBounds().getCentre().translated(0, rows[0]->getHeight() / 4);
    header->updateDropIndex(below);
    EXPECT_EQ(header->getDropIndex(), 1);
    header->endRowDrag();
    // The order is unchanged, but the loop below expects StemOrder to be renumbered 0 to 3 by
    // position, which removes the drums and vocals tie.
    EXPECT_EQ(rowIndices(), (std::vector<int> { 1, 3, 2, 0 }));
    for (size_t place = 0; place < 4; ++place)
        EXPECT_EQ(static_cast<int>(stemsTree().getChild(rowIndices()[place])[IDs::StemOrder]), static_cast<int>(place));
}

TEST_F(StemLanesTest, LanesFollowTheRowsOrderHeightsAndColours)
{
    // Row position 2 is the "other" stem; the lanes must pick up the row's new colour, not the
    // original one.
    header->getRows()[2]->setColour(juce::Colours::orange);
    const auto lanes = header->getStemLanes();
    ASSERT_EQ(lanes.size(), 4u);
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto& row = *header->getRows()[i];
        EXPECT_EQ(lanes[i].firstChannel, row.getFirstChannel());
        EXPECT_EQ(lanes[i].numChannels, row.getNumChannels());
        EXPECT_EQ(lanes[i].height, row.getHeight());
        EXPECT_EQ(lanes[i].colour, row.getColour());
    }
    EXPECT_EQ(lanes[2].colour, juce::Colours::orange);

    // The stem lanes are painted with the rows' colours as backgrounds.
    auto& view = rig.area->getWaveformView();
    ASSERT_TRUE(view.isPlayingStems());
    view.setStemsColourBackground(true);
    rig.area->setMainViewerDisplaying(1);
    rig.models().m_viewAreaDataModel.totalRange() = juce::Range<double>(0.0, 4.0);
    rig.models().m_viewAreaDataModel.visibleRange() = juce::Range<double>(0.0, 4.0);
    const auto image = TimelineRig::paint(view);
    // The test places the lanes 15 px below the view's top, so lane 2 starts after the heights of
    // lanes 0 and 1. The pixel 3 px into it should show the orange background.
    const int laneTop = 15 + lanes[0].height + lanes[1].height;
    const auto pixel = image.getPixelAt(3, laneTop + 3);
    EXPECT_EQ(pixel.getRed(), juce::Colours::orange.getRed());
    EXPECT_EQ(pixel.getGreen(), juce::Colours::orange.getGreen());
}
} // namespace
