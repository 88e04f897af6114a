/*
 * Builds and runs the stem-choice dialog. gatherInputs turns the stored settings into Inputs.
 * ShowDialog puts a new dialog in a panel whose OK button reads "Generate", shows it in a modal
 * window and hands the confirmed choice to the result function. Inside the dialog, setNumStems
 * lays out one toggle per stem name of the current model. modelChanged saves the ticks of the
 * model being left, so switching back restores them; only a model not yet left takes its ticks
 * from the last selection.
 */
#include "ui/controls/GenerateStemsDialog.h"

#include "core/Identifiers.h"
#include "ui/look/DialogPanelWithOkClose.h"
#include "ui/look/ThemeColours.h"

#include <algorithm>

juce::StringArray GenerateStemsDialog::defaultStems()
{
    return { "Vocals", "Bass", "Drums", "the rest" };
}

GenerateStemsDialog::Inputs GenerateStemsDialog::gatherInputs(juce::StringArray& lastGeneratedStems,
                                                              const juce::ValueTree& settings,
                                                              std::vector<std::string> names4,
                                                              std::vector<std::string> names6)
{
    // Filling the caller's list makes the defaults the stored last selection as well as this
    // dialog's.
    if (lastGeneratedStems.isEmpty())
        lastGeneratedStems.addArray(defaultStems());

    Inputs inputs;
    inputs.lastSelection = lastGeneratedStems;
    // Example: with 6-stem names present, a StemModelId of 6, or of any value except 4, gives 6.
    // An empty names6 forces 4 whatever the setting says.
    inputs.model = names6.empty() || static_cast<int>(settings.getProperty(IDs::StemModelId, 6)) == 4 ? 4 : 6;
    // Passed on as stored; the constructor maps any value of 1 or more to the right end of the
    // slider and anything else to the left.
    inputs.quality = settings.getProperty(IDs::StemQuality, 0);
    inputs.names4 = std::move(names4);
    inputs.names6 = std::move(names6);
    return inputs;
}

GenerateStemsDialog::GenerateStemsDialog(const std::vector<std::string>& names4, const std::vector<std::string>& names6,
                                         const juce::StringArray& lastSelection, int model, int quality)
    : m_names4(names4)
    , m_names6(names6.empty() ? names4 : names6)
    , m_lastSelection(lastSelection)
    , m_model(model)
    , m_rows(static_cast<int>(std::max(m_names4.size(), m_names6.size())))
{
    setName("generate stems");
    // The 119 pixels hold the model row above the toggles and the quality controls below them,
    // which end at rowHeight * m_rows + 110. Example: 6 rows gives a height of 269.
    const int height = rowHeight * m_rows + 119;
    setSize(width, height);
    addAndMakeVisible(m_group);
    m_group.setBounds(0, 0, width, height);

    m_modelLabel.setJustificationType(juce::Justification::centredLeft);
    m_modelLabel.setBounds(10, 10, 52, 24);
    addAndMakeVisible(m_modelLabel);
    m_modelBox.addItem("4 stems", 4);
    m_modelBox.addItem("6 stems", 6);
    // Set without notification, and before onChange is attached, so building the dialog records
    // nothing as remembered.
    m_modelBox.setSelectedId(model, juce::dontSendNotification);
    m_modelBox.setBounds(68, 10, 112, 24);
    m_modelBox.onChange = [this] { modelChanged(); };
    addAndMakeVisible(m_modelBox);

    // Creates the toggles. Nothing is remembered yet, so they are ticked from the last selection.
    setNumStems(model);

    m_qualityLabel.setJustificationType(juce::Justification::centredLeft);
    m_qualityLabel.setBounds(10, rowHeight * m_rows + 50, 170, 20);
    addAndMakeVisible(m_qualityLabel);
    m_qualitySlider.setRange(0.0, 1.0, 1.0);
    // A range of 0 to 1 with step 1 makes the slider a two-position switch.
    m_qualitySlider.setValue(quality >= 1 ? 1.0 : 0.0, juce::dontSendNotification);
    m_qualitySlider.setTooltip("Stem generation quality");
    m_qualitySlider.setBounds(24, rowHeight * m_rows + 72, 150, 24);
    addAndMakeVisible(m_qualitySlider);
    m_lowEndLabel.setJustificationType(juce::Justification::centred);
    m_lowEndLabel.setBounds(24, rowHeight * m_rows + 94, 74, 16);
    addAndMakeVisible(m_lowEndLabel);
    m_highEndLabel.setJustificationType(juce::Justification::centred);
    m_highEndLabel.setBounds(120, rowHeight * m_rows + 94, 54, 16);
    addAndMakeVisible(m_highEndLabel);
}

GenerateStemsDialog::~GenerateStemsDialog() = default;

void GenerateStemsDialog::setNumStems(int model)
{
    m_model = model == 4 ? 4 : 6;
    // Toggles are only ever added. Rows beyond the current model's names are hidden and unticked
    // below.
    while (static_cast<int>(m_toggles.size()) < m_rows)
    {
        auto toggle = std::make_unique<juce::ToggleButton>();
        addChildComponent(*toggle);
        m_toggles.push_back(std::move(toggle));
    }

    const auto& names = namesOf(m_model);
    const bool remembered = m_model == 4 ? m_hasRemembered4 : m_hasRemembered6;
    // Once a model has been left, its remembered list wins over the last selection, even when that
    // list is empty.
    const auto& ticks = remembered ? (m_model == 4 ? m_remembered4 : m_remembered6) : m_lastSelection;
    for (std::size_t i = 0; i < m_toggles.size(); ++i)
    {
        auto& toggle = *m_toggles[i];
        if (i < names.size())
        {
            const juce::String name(names[i]);
            toggle.setButtonText(name);
            toggle.setBounds(toggleX, firstToggleY + rowHeight * static_cast<int>(i), toggleWidth, 22);
            // Ticks are matched by name, so a stem in the selection that this model does not have
            // ticks nothing.
            toggle.setToggleState(ticks.contains(name), juce::dontSendNotification);
            toggle.setVisible(true);
        }
        else
        {
            // Unticked as well as hidden, because getSelectedStems reads every toggle whether it
            // is visible or not.
            toggle.setToggleState(false, juce::dontSendNotification);
            toggle.setVisible(false);
        }
    }
    if (!m_toggles.empty())
        m_toggles.front()->setTooltip("Generate a track for Vocals");
}

void GenerateStemsDialog::modelChanged()
{
    juce::StringArray ticked;
    for (const auto& toggle : m_toggles)
        if (toggle->isVisible() && toggle->getToggleState())
            ticked.add(toggle->getButtonText());
    // m_model still holds the model being left; the combo box already shows the new one.
    if (m_model == 4)
    {
        m_remembered4 = ticked;
        m_hasRemembered4 = true;
    }
    else
    {
        m_remembered6 = ticked;
        m_hasRemembered6 = true;
    }
    setNumStems(m_modelBox.getSelectedId() == 4 ? 4 : 6);
}

juce::StringArray GenerateStemsDialog::getSelectedStems() const
{
    juce::StringArray names;
    // Hidden toggles are always unticked, so this gives the visible ticks in display order.
    for (const auto& toggle : m_toggles)
        if (toggle->getToggleState())
            names.add(toggle->getButtonText());
    return names;
}

void GenerateStemsDialog::ShowDialog(const Inputs& inputs, Result result, juce::Component* centreAround)
{
    auto* dialog
        = new GenerateStemsDialog(inputs.names4, inputs.names6, inputs.lastSelection, inputs.model, inputs.quality);
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    auto* panel = new DialogPanelWithOkClose(dialog, 10, lookAndFeel.findColour(ThemeColours::surface1), true);
    panel->getOkButton().setButtonText("Generate");

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Generate Stems";
    options.dialogBackgroundColour = lookAndFeel.findColour(juce::ResizableWindow::backgroundColourId);
    options.content.setOwned(panel);
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    // The modal state is entered with deleteWhenDismissed set, so the window deletes itself when
    // dismissed.
    auto* window = options.create();
    // Guards the callback in case the dialog is already gone when it runs.
    juce::Component::SafePointer<GenerateStemsDialog> safeDialog(dialog);
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [safeDialog, result](int code)
                                {
                                    // A code of 0 or below calls nothing. The model is read from
                                    // the combo box: 4 or, for any other id, 6.
                                    if (code > 0 && safeDialog != nullptr && result)
                                        result(safeDialog->getSelectedStems(), safeDialog->getQuality(),
                                               safeDialog->getModelBox().getSelectedId() == 4 ? 4 : 6);
                                }),
                            true);
}
