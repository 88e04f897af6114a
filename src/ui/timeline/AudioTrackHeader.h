#pragma once

#include "separation/StemsDataModel.h"
#include "ui/timeline/TrackHeader.h"
#include "ui/timeline/WaveformView.h"

#include <memory>
#include <vector>

class AudioTrackHeader;
class MarkerLabelSet;
class MultiMixer;

// One stem's row in the audio track header: its name in its colour, a solo
// "S" and a mute "M" button. Dragging its top or bottom edge resizes it and
// its neighbour; dragging its middle moves it to another place.
class StemTrackHeader : public juce::Component
{
public:
    StemTrackHeader(StemsDataModel& stems, int index, int firstChannel, const juce::String& name, juce::Colour colour,
                    int numChannels, bool solo, bool mute);

    int getIndex() const { return m_index; }
    int getFirstChannel() const { return m_firstChannel; }
    int getNumChannels() const { return m_numChannels; }
    juce::Colour getColour() const { return m_colour; }
    void setColour(juce::Colour colour);
    double getHeightScale() const { return m_heightScale; }
    void setHeightScale(double scale) { m_heightScale = scale; }
    juce::String getStemName() const { return m_label.getText(); }

    juce::TextButton& getSoloButton() { return m_solo; }
    juce::TextButton& getMuteButton() { return m_mute; }
    juce::Label& getLabel() { return m_label; }

    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

private:
    AudioTrackHeader* getAudioHeader() const;

    enum DragMode
    {
        idle = 0,
        pressedTop = 1,
        resizingTop = 2,
        pressedBottom = 3,
        resizingBottom = 4,
        pressedMiddle = 5,
        reordering = 6,
    };

    StemsDataModel& m_stems;
    int m_index = -1;
    int m_firstChannel = 0;
    double m_heightScale = 1.0;
    int m_numChannels = 0;
    juce::Label m_label;
    juce::Colour m_colour;
    juce::TextButton m_solo { "S" };
    juce::TextButton m_mute { "M" };
    int m_dragMode = idle;
    int m_heightAtDown = 0;
    int m_dragReference = 0;
};

// The header of the audio track: "Audio", and while the stem mix plays one row
// per shown stem in the order of the stems' StemOrder. The rows give the
// waveform view its stem lanes. The stems model, the label set and the view
// outlive the header. Message thread only.
class AudioTrackHeader : public TrackHeader, public StemLaneSource, private StemsDataModel::Listener
{
public:
    AudioTrackHeader(StemsDataModel& stems, std::shared_ptr<MarkerLabelSet> stemLabelSet, WaveformView* view);
    ~AudioTrackHeader() override;

    // The player switched between the song and the stem mix (the mixer, or none).
    void setPlaybackSource(const std::shared_ptr<MultiMixer>& mixer, bool isStemMix);
    bool isInStemMode() const { return m_stemMode; }
    // Rebuilds every row from the mixer and the Stems tree.
    void buildStemHeaders(const MultiMixer& mixer);
    // Every shown stem back to height scale 1.
    void refreshStemHeaders();

    const std::vector<std::unique_ptr<StemTrackHeader>>& getRows() const { return m_rows; }
    int getTotalChannels() const { return m_totalChannels; }
    int getDropIndex() const { return m_dropIndex; }

    // Moves the border above (fromTop) or below the row by delta pixels; rows
    // stop at 15 px.
    void resizeStemHeader(StemTrackHeader& row, int delta, bool fromTop);
    // Where a row dragged to the point (in this header) would be dropped.
    void updateDropIndex(juce::Point<int> position);
    void beginRowDrag(StemTrackHeader& row);
    // Drops the dragged row at the drop index and rewrites every StemOrder.
    void endRowDrag();

    std::vector<StemLane> getStemLanes() const override;

    void refreshTrackColours() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

protected:
    bool opensMenuWithoutTrack() const override { return m_stemMode; }

private:
    int perChannelHeight() const;
    void lanesChanged();
    void trackMuteChanged(int track, bool muted) override;
    void trackSoloChanged(int track, bool solo) override;
    void trackOrderChanged() override;

    StemsDataModel& m_stems;
    std::shared_ptr<MarkerLabelSet> m_stemLabelSet;
    WaveformView* m_view = nullptr;
    std::shared_ptr<MultiMixer> m_mixer;
    std::vector<std::unique_ptr<StemTrackHeader>> m_rows;
    bool m_stemMode = false;
    int m_totalChannels = 0;
    int m_dropIndex = -1;
    StemTrackHeader* m_draggedRow = nullptr;
};
