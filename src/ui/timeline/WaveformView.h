#pragma once

#include "document/AudioDataModel.h"
#include "document/AudioThumbnailDataModel.h"
#include "models/BeatsDataModel.h"
#include "models/TransportModel.h"
#include "models/ViewAreaDataModel.h"
#include "separation/StemsDataModel.h"
#include "ui/timeline/JuceWaveformRenderer.h"
#include "ui/timeline/WaveformTileCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class BarLineDrawer;

// One stem lane as the audio track header's rows give it, top to bottom.
struct StemLane
{
    juce::Colour colour;
    int firstChannel = 0;
    int numChannels = 0;
    int height = 0;
    bool muted = false;
};

// Whoever lays out the stem rows (the audio track header).
class StemLaneSource
{
public:
    virtual ~StemLaneSource() = default;
    virtual std::vector<StemLane> getStemLanes() const = 0;
};

// The audio track of the timeline: the song's waveform, or one lane per stem
// while the stem mix plays, for the view area's visible range, with the bar
// grid over it. The waveform is rendered into tiles once per zoom and only
// blitted while scrolling. A drag in the lower quarter (or with Shift) makes
// the loop; the wheel and pinch scroll and zoom. The models and the settings
// tree are owned elsewhere and outlive the view. Message thread only.
class WaveformView : public juce::Component,
                     private juce::ChangeListener,
                     private ViewAreaDataModel::Listener,
                     private TransportModel::Listener,
                     private AudioThumbnailDataModel::Listener,
                     private BeatsDataModel::Listener,
                     private AudioDataModel::Listener,
                     private StemsDataModel::Listener
{
public:
    WaveformView(ViewAreaDataModel& viewArea, TransportModel& transport, AudioThumbnailDataModel& thumbnails,
                 BeatsDataModel& beats, AudioDataModel& audio, StemsDataModel& stems, juce::ValueTree settings);
    ~WaveformView() override;

    // Zooms so that the visible length is fraction × the audio length, around
    // the view area's zoom reference point. The fraction is kept in [0.001, 1].
    void setZoom(double fraction);
    double getZoomFraction() const { return m_zoomFraction; }

    void setStemsAsMono(bool mono);
    bool getStemsAsMono() const { return m_stemsAsMono; }
    void setStemsColourBackground(bool colourBackground);
    bool getStemsColourBackground() const { return m_stemsColourBackground; }

    // The player switched between the song and the stem mix.
    void playbackSourceChanged(bool playingStems);

    // Where the stem lanes come from (not owned; null: no lanes).
    void setStemLaneSource(StemLaneSource* source);
    // The lane colours follow the stem rows again.
    void refreshLaneColours();
    // The stem rows changed their heights or order: the tiles are drawn again.
    void stemLanesChanged();

    // The bar grid drawn over the waveform (owned).
    void setBarLineDrawer(std::unique_ptr<BarLineDrawer> drawer);
    BarLineDrawer* getBarLineDrawer() const { return m_barLineDrawer.get(); }

    // Whether a song document is open (the hint to drop a file shows only
    // without one); none: no song is open.
    void setSongOpenCheck(std::function<bool()> check) { m_isSongOpen = std::move(check); }
    // The main viewer kind (1 fills the stem lanes' backgrounds); none: 0.
    void setMainViewerKindSource(std::function<int()> source) { m_mainViewerKind = std::move(source); }

    // The lower quarter of a view of that size, without the grab gesture.
    static bool isInRangeSelectionZone(int width, int height, const juce::MouseEvent& event);
    bool isSelecting() const { return m_selecting; }
    bool isPlayingStems() const { return m_playingStems; }

    WaveformTileCache& getTileCache() { return m_tiles; }
    // How many tiles were rendered since construction, for the tests and the bench.
    int getTileRenderCount() const { return m_tileRenders; }
    JuceWaveformRenderer* getRenderer() const { return m_renderer.get(); }

    double xToTime(float x) const;
    float timeToX(double time) const;

    void paint(juce::Graphics& g) override;
    void resized() override { }
    void lookAndFeelChanged() override { refreshLaneColours(); }
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify(const juce::MouseEvent& event, float scaleFactor) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void drawTiles(juce::Graphics& g, int top);
    void renderTile(WaveformTile& tile);
    void drawLane(juce::Graphics& g, juce::Rectangle<int> area, int channel, int secondChannel, double start,
                  double end, juce::Colour background, juce::Colour upper, juce::Colour lower);
    void useDisplay(const std::shared_ptr<WaveformDisplay>& display);
    void chooseCurrentDisplay();
    void dragSelectionTo(const juce::MouseEvent& event);
    double audioLength() const;
    void markDirty();

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void visibleRangeChanged(const juce::Range<double>& range) override;
    void totalRangeChanged(const juce::Range<double>& range) override;
    void zoomRefPointChanged(ZoomRefPoint) override { repaint(); }
    void playheadTimeChanged(double seconds) override;
    void playStateChanged(TransportModel::PlayState state) override;
    void selectedRangeChanged(const juce::Range<float>&) override { repaint(); }
    void largeThumbnailChanged(AudioThumbnailDataModel::DisplayPtr display) override;
    void stemsThumbnailChanged(AudioThumbnailDataModel::DisplayPtr display) override;
    void beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr&, bool, bool) override { repaint(); }
    void onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double lengthSeconds, bool isMixer,
                                     int status) override;
    void onWaveformDataAdded(const AudioDataModel::SourcePtr&, juce::int64, juce::int64) override { markDirty(); }
    void trackMuteChanged(int, bool) override { markDirty(); }

    ViewAreaDataModel& m_viewArea;
    TransportModel& m_transport;
    AudioThumbnailDataModel& m_thumbnails;
    BeatsDataModel& m_beats;
    AudioDataModel& m_audio;
    StemsDataModel& m_stems;
    juce::ValueTree m_settings;

    StemLaneSource* m_laneSource = nullptr;
    std::unique_ptr<BarLineDrawer> m_barLineDrawer;
    std::shared_ptr<WaveformDisplay> m_songDisplay;
    std::shared_ptr<WaveformDisplay> m_stemsDisplay;
    std::unique_ptr<JuceWaveformRenderer> m_renderer; // of the display being drawn
    WaveformTileCache m_tiles;
    std::vector<std::pair<juce::Colour, juce::Colour>> m_laneColours;
    std::function<bool()> m_isSongOpen;
    std::function<int()> m_mainViewerKind;

    bool m_playingStems = false;
    bool m_stemsAsMono = true;
    bool m_stemsColourBackground = false;
    double m_zoomFraction = 1.0;
    bool m_selecting = false;
    float m_selectionStart = 0.0f;
    float m_selectionEnd = 0.0f;
    juce::Point<int> m_mouseDownPosition;
    juce::Point<int> m_lastMousePosition;
    int m_tileRenders = 0;

    JUCE_DECLARE_NON_COPYABLE(WaveformView)
};
