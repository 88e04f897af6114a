#pragma once

#include "audio/StemMixView.h"
#include "ui/controls/MixerComponent.h"
#include "ui/controls/ProgressMonitorSite.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

class ProgressGaugeGuiAttachment;

// The "Mixer/Stems" tab: the stem mixer beside a "Stem Tracks" group with the
// stem status and the buttons to generate stems, save them and show their
// folder. While a "Separate Tracks" job runs, a translucent cover lies over
// the panel with the job's gauge, whose cancel button stops the job, in its
// middle.
class MixPanel : public juce::Component, public ProgressMonitorSite, public StemMixView
{
public:
    static constexpr const char* watchedJobTitle = "Separate Tracks";
    static constexpr const char* savingJobTitle = "Saving Stems";
    static constexpr int generateStemsCommand = 0x301006;
    static constexpr int groupWidth = 160;
    static constexpr int panelHeight = 220;
    static const juce::Colour statusColour; // light green
    static const juce::Colour blankingColour;

    // Where the generate dialog reads and stores the last choice.
    struct DialogSettings
    {
        juce::StringArray* lastGeneratedStems = nullptr;
        juce::ValueTree settings;
    };

    // Covers the panel while stems are being separated.
    class BlankingWindow : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override { g.fillAll(blankingColour); }
    };

    // pool may be null (no gauges then).
    explicit MixPanel(ProgressMonitoredThreadPool* pool);
    ~MixPanel() override;

    // The generate button triggers the generate-stems command when a manager is given;
    // otherwise it opens the dialog itself.
    void setCommandManager(juce::ApplicationCommandManager* manager);
    void setDialogSettings(DialogSettings settings) { m_dialogSettings = std::move(settings); }
    // Asked for the folder "Show in Finder" opens.
    void setStemFolderQuery(std::function<juce::File()> query) { m_stemFolder = std::move(query); }
    void setScale(float scale);

    // StemMixView
    void setMixListener(StemMixView::Listener* listener) override;
    void setStemNames(const std::vector<std::string>& names4, const std::vector<std::string>& names6) override;
    void updateStemStatus(int status, bool canSave, bool filesExist) override;
    void setNumStems(int numStems) override;
    void setStrip(int strip, const juce::String& name, float volume, float pan, bool muted, bool solo) override;
    void setMixerEnabled(bool enabled) override { m_mixer.setEnabled(enabled); }

    // Opens the generate dialog; a confirmed choice is stored in the settings and goes to the listener.
    void ShowGenerateStemsDialog();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // ProgressMonitorSite
    void taskAdded(std::shared_ptr<ProgressMonitorTask> task) override;
    void taskFinished(std::shared_ptr<ProgressMonitorTask> task) override;
    void attachGauge(std::shared_ptr<GuiAttachment> gauge) override;
    void detachGauge(std::shared_ptr<GuiAttachment> gauge) override;

    // For the owner and tests.
    MixerComponent& getMixer() { return m_mixer; }
    juce::Label& getStatusLabel() { return m_status; }
    juce::TextButton& getSaveButton() { return m_saveButton; }
    juce::TextButton& getGenerateButton() { return m_generateButton; }
    juce::TextButton& getRevealButton() { return m_revealButton; }
    BlankingWindow& getBlankingWindow() { return m_blanking; }
    const std::vector<std::string>& getFourStemNames() const { return m_names4; }
    const std::vector<std::string>& getSixStemNames() const { return m_names6; }

private:
    float m_scale = 1.0f;
    StemMixView::Listener* m_listener = nullptr;
    std::vector<std::string> m_namesLarger;
    std::vector<std::string> m_names4;
    std::vector<std::string> m_names6;
    juce::Viewport m_viewport;
    juce::Component m_content;
    MixerComponent m_mixer;
    juce::GroupComponent m_group { "grp", "Stem Tracks" };
    juce::Label m_statusTitle { "l", "Status:" };
    juce::Label m_status;
    juce::TextButton m_saveButton { "Save stems" };
    juce::TextButton m_generateButton { "Generate Stems..." };
    juce::TextButton m_revealButton { "Show in Finder" };
    double m_progressValue = 0.0;
    juce::ProgressBar m_progressBar { m_progressValue };
    std::shared_ptr<GuiAttachment> m_ownGauge;
    BlankingWindow m_blanking;
    juce::ApplicationCommandManager* m_commands = nullptr;
    DialogSettings m_dialogSettings;
    std::function<juce::File()> m_stemFolder;

    JUCE_DECLARE_NON_COPYABLE(MixPanel)
};
