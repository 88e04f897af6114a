/*
 * Lays out the stem mixer beside a group of status and action buttons inside a viewport that
 * scrolls horizontally, and shows the stem state and separation progress. updateStemStatus sets
 * the button states and the status text. ShowGenerateStemsDialog gathers the dialog's inputs from
 * m_dialogSettings and writes the confirmed choice back before telling the listener. As a
 * ProgressMonitorSite, the panel watches tasks whose title contains watchedJobTitle, covering
 * itself with a translucent blanking layer and a centred gauge while one runs; a gauge titled
 * savingJobTitle is kept apart in the top-left corner.
 */
#include "ui/controls/MixPanel.h"

#include "core/Identifiers.h"
#include "ui/controls/GenerateStemsDialog.h"
#include "ui/controls/ProgressGaugeGuiAttachment.h"
#include "ui/look/ThemeColours.h"

#include <algorithm>
#include <utility>

const juce::Colour MixPanel::statusColour { 0xff90ee90 };
const juce::Colour MixPanel::blankingColour { 0x66000000 };

MixPanel::MixPanel(ProgressMonitoredThreadPool* pool)
    : ProgressMonitorSite(watchedJobTitle, "Separating Tracks", this, pool)
{
    m_content.addAndMakeVisible(m_group);
    m_group.setBounds(0, 8, groupWidth, panelHeight);
    for (auto* child : std::initializer_list<juce::Component*> { &m_statusTitle, &m_status, &m_generateButton,
                                                                 &m_saveButton, &m_revealButton })
        m_group.addAndMakeVisible(child);
    m_statusTitle.setBounds(10, 32, 50, 24);
    m_status.setBounds(55, 32, 105, 24);
    m_generateButton.setBounds(10, 70, 140, 24);
    m_saveButton.setBounds(10, 100, 140, 24);
    m_revealButton.setBounds(10, 191, 140, 24);
    // The button opens the dialog itself only when there is no command manager; with one,
    // setCommandToTrigger sends the click to generateStemsCommand.
    m_generateButton.onClick = [this]
    {
        if (m_commands == nullptr)
            ShowGenerateStemsDialog();
    };
    m_saveButton.onClick = [this]
    {
        if (m_listener != nullptr)
            m_listener->saveStemsRequested();
    };
    m_revealButton.onClick = [this]
    {
        // m_stemFolder may be empty; nothing happens unless it returns an existing directory.
        if (m_stemFolder)
            if (const auto folder = m_stemFolder(); folder.isDirectory())
                folder.revealToUser();
    };

    m_mixer.setNumStems(4);
    m_content.addAndMakeVisible(m_mixer);
    // false: the viewport does not own m_content, which is a member of this panel.
    m_viewport.setViewedComponent(&m_content, false);
    m_viewport.setScrollBarsShown(false, true);
    addAndMakeVisible(m_viewport);
    addChildComponent(m_progressBar);

    // Starts in the no-stems state, which also resets every strip of the four-strip mixer.
    updateStemStatus(noStems, false, false);
}

MixPanel::~MixPanel()
{
    // m_listener is cleared before the notice, so the closing notice is sent at most once and the
    // mixer no longer points at the listener when it goes out.
    if (auto* listener = std::exchange(m_listener, nullptr))
    {
        m_mixer.setListener(nullptr);
        listener->stemMixViewClosing(this);
    }
    m_ownGauge.reset();
}

void MixPanel::setCommandManager(juce::ApplicationCommandManager* manager)
{
    m_commands = manager;
    if (manager != nullptr)
        m_generateButton.setCommandToTrigger(manager, generateStemsCommand, true);
}

void MixPanel::setScale(float scale)
{
    // A scale of zero or below falls back to 1, so the division in resized stays defined.
    m_scale = scale > 0.0f ? scale : 1.0f;
    resized();
}

void MixPanel::setMixListener(StemMixView::Listener* listener)
{
    m_listener = listener;
    m_mixer.setListener(listener);
}

void MixPanel::setStemNames(const std::vector<std::string>& names4, const std::vector<std::string>& names6)
{
    m_names4 = names4;
    m_names6 = names6;
    // m_namesLarger holds the 6-stem names when there are any, else the 4-stem names.
    m_namesLarger = names6.empty() ? names4 : names6;
}

void MixPanel::updateStemStatus(int status, bool canSave, bool filesExist)
{
    // Only externally loaded stems disable generation.
    m_generateButton.setEnabled(status != externalStems);
    m_generateButton.setButtonText(filesExist || status == stemsPlaying ? "Re-Generate Stems" : "Generate Stems");
    m_saveButton.setEnabled((status == stemsLoaded || status == stemsPlaying) && canSave);
    m_revealButton.setEnabled(filesExist);

    // With no stems, every strip goes back to unity volume, centre pan, unmuted and unsoloed. The
    // slider changes notify asynchronously; the toggle changes send no notification.
    if (status == noStems)
        for (int i = 0; i < m_mixer.getNumStems(); ++i)
        {
            auto* strip = m_mixer.getStrip(i);
            strip->getVolumeSlider().setValue(1.0, juce::sendNotificationAsync);
            strip->getPanSlider().setValue(0.0, juce::sendNotificationAsync);
            strip->getMuteButton().setToggleState(false, juce::dontSendNotification);
            strip->getSoloButton().setToggleState(false, juce::dontSendNotification);
        }

    juce::String text;
    if (status == externalStems)
        text = "External Stems Loaded";
    else if (status == stemsLoaded || status == stemsPlaying)
        text = "Stems loaded";
    else
        text = filesExist ? "Stems saved" : "No stems";
    m_status.setText(text, juce::dontSendNotification);
    // Only "No stems" uses the label's default colour; every other status is shown in
    // statusColour.
    if (text == "No stems")
        m_status.removeColour(juce::Label::textColourId);
    else
        m_status.setColour(juce::Label::textColourId, statusColour);
}

void MixPanel::setNumStems(int numStems)
{
    m_mixer.setNumStems(numStems);
    resized();
}

void MixPanel::setStrip(int strip, const juce::String& name, float volume, float pan, bool muted, bool solo)
{
    if (auto* s = m_mixer.getStrip(strip))
        s->setState(name, volume, pan, muted, solo);
}

void MixPanel::ShowGenerateStemsDialog()
{
    juce::StringArray scratch;
    auto& last = m_dialogSettings.lastGeneratedStems != nullptr ? *m_dialogSettings.lastGeneratedStems : scratch;
    const auto inputs = GenerateStemsDialog::gatherInputs(last, m_dialogSettings.settings, m_names4, m_names6);
    GenerateStemsDialog::ShowDialog(
        inputs,
        [safe = juce::Component::SafePointer<MixPanel>(this)](const juce::StringArray& names, int quality, int count)
        {
            if (safe == nullptr || names.isEmpty())
                return;
            auto& settings = safe->m_dialogSettings;
            if (settings.lastGeneratedStems != nullptr)
                *settings.lastGeneratedStems = names;
            settings.settings.setProperty(IDs::LastGeneratedStems, names.joinIntoString("\n"), nullptr);
            settings.settings.setProperty(IDs::StemQuality, quality > 0 ? 1 : 0, nullptr);
            settings.settings.setProperty(IDs::StemModelId, count == 4 ? 4 : 6, nullptr);
            if (safe->m_listener != nullptr)
                safe->m_listener->generateStemsRequested(names, count);
        },
        getTopLevelComponent());
}

void MixPanel::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(ThemeColours::surface0));
}

void MixPanel::resized()
{
    // Layout is in unscaled units: with scale 2 and a width of 800, the row is centred within 400.
    const int w = static_cast<int>(static_cast<float>(getWidth()) / m_scale);
    m_viewport.setBounds(0, 0, w, panelHeight);

    // The mixer and the group side by side, centred, with a gap of at most 30.
    const int mixerWidth = m_mixer.getPreferredWidth();
    // Example: with 90 pixels left over the gap is 30; with 6 left over, 6 / 3 = 2 is raised to 5.
    const int gap = std::clamp((w - mixerWidth - groupWidth) / 3, 5, 30);
    const int rowWidth = mixerWidth + gap + groupWidth;
    // A row wider than w starts at 0, and the viewport scrolls to reach the rest.
    const int x = std::max(0, (w - rowWidth) / 2);
    m_mixer.setBounds(x, 0, mixerWidth, panelHeight);
    m_group.setBounds(x + mixerWidth + gap, 8, groupWidth, panelHeight - 8);
    // The content reaches 2 pixels past the group, so the viewport's scroll range covers all of
    // it.
    m_content.setSize(m_group.getRight() + 2, getHeight());

    // The overlay is laid out again only while a gauge is attached and the blanking layer is a
    // child of this panel.
    if (m_gauge != nullptr && m_blanking.getParentComponent() == this)
    {
        m_blanking.setBounds(getLocalBounds());
        const int gw = std::min(getWidth(), 400);
        const int gh = std::min(getHeight(), 30);
        int gx = getWidth() / 2 - gw / 2;
        int gy = getHeight() / 2 - gh / 2;
        // Under a scale, the centred position is divided by the scale and shifted. Example: at
        // scale 2, gx 300 becomes 110 and gy 130 becomes 50.
        if (m_scale != 1.0f)
        {
            gx = static_cast<int>(static_cast<float>(gx) / m_scale) - 40;
            gy = static_cast<int>(static_cast<float>(gy - 30) / m_scale);
        }
        m_gauge->setBounds(gx, gy, gw, gh);
        m_gauge->toFront(false);
    }
}

void MixPanel::taskAdded(std::shared_ptr<ProgressMonitorTask> task)
{
    // A disabled panel, a null task, or a title that does not contain watchedJobTitle leaves the
    // panel untouched.
    if (!m_enabled || task == nullptr || task->m_title.find(watchedJobTitle) == std::string::npos)
        return;
    attachGauge(std::make_shared<ProgressGaugeGuiAttachment>("Separating Tracks", task, true));
}

void MixPanel::taskFinished(std::shared_ptr<ProgressMonitorTask> task)
{
    if (task != nullptr && task->m_title.find(watchedJobTitle) != std::string::npos && m_gauge != nullptr)
        detachGauge(m_gauge);
}

void MixPanel::attachGauge(std::shared_ptr<GuiAttachment> gauge)
{
    // The title comes from a progress gauge's task. Any other attachment gives an empty title and
    // is not attached.
    auto* progress = dynamic_cast<ProgressGaugeGuiAttachment*>(gauge.get());
    const auto title
        = progress != nullptr && progress->getTask() != nullptr ? progress->getTask()->m_title : std::string();
    if (title == watchedJobTitle)
    {
        // The blanking layer is added before the base attaches the gauge, so resized finds it
        // parented and places both.
        addAndMakeVisible(m_blanking);
        m_blanking.setBounds(getLocalBounds());
        ProgressMonitorSite::attachGauge(std::move(gauge));
        resized();
    }
    else if (title == savingJobTitle)
    {
        // The saving gauge is held separately and sits at the top-left, with no blanking layer.
        m_ownGauge = std::move(gauge);
        addAndMakeVisible(*m_ownGauge);
        m_ownGauge->setTopLeftPosition(1, 2);
    }
}

void MixPanel::detachGauge(std::shared_ptr<GuiAttachment> gauge)
{
    if (gauge != nullptr && gauge == m_ownGauge)
    {
        removeChildComponent(m_ownGauge.get());
        m_ownGauge.reset();
    }
    else
        ProgressMonitorSite::detachGauge(std::move(gauge));
    // The blanking layer is removed on both paths, even when only the saving gauge goes.
    removeChildComponent(&m_blanking);
}
