/*
 * Tests for the stem generation dialog: its layout for four- or six-stem name lists and how its
 * inputs come from the app settings and the last generated stems. They also cover how its ticks
 * follow the chosen model and how a confirmed choice is stored and handed over. Each test builds
 * the dialog or its inputs directly, then reads toggles, combo box, slider and bounds, or drives
 * the modal window through its buttons and the message loop.
 */
#include "ui/controls/GenerateStemsDialog.h"

#include "app/AppSettings.h"
#include "app/AppStemGeneration.h"
#include "core/Identifiers.h"
#include "separation/StemsDataModel.h"

#include <gtest/gtest.h>

namespace
{
const std::vector<std::string> fourNames = { "Vocals", "Drums", "Bass", "the rest" };
const std::vector<std::string> sixNames = { "Vocals", "Drums", "Bass", "Guitar", "Piano", "the rest" };

juce::StringArray tickedNames(const GenerateStemsDialog& dialog)
{
    // Only visible ticked toggles count, in toggle order, so ticks hidden by the current model are
    // left out.
    juce::StringArray names;
    for (const auto& toggle : dialog.getToggles())
        if (toggle->isVisible() && toggle->getToggleState())
            names.add(toggle->getButtonText());
    return names;
}

TEST(GenerateStemsDialogTest, LayoutFollowsTheLongerNameList)
{
    GenerateStemsDialog dialog(fourNames, fourNames, {}, 4, 0);
    EXPECT_EQ(dialog.getWidth(), 200);
    EXPECT_EQ(dialog.getHeight(), 219);
    EXPECT_EQ(dialog.getQualityLabel().getY(), 150);
    EXPECT_EQ(dialog.getQualitySlider().getY(), 172);
    EXPECT_EQ(dialog.getLowEndLabel().getY(), 194);
    EXPECT_EQ(dialog.getHighEndLabel().getY(), 194);
    ASSERT_EQ(dialog.getToggles().size(), 4u);
    EXPECT_EQ(dialog.getToggles()[3]->getBounds(), juce::Rectangle<int>(24, 117, 170, 22));

    GenerateStemsDialog six(fourNames, sixNames, {}, 6, 0);
    // Height grows by 25 per name on top of 119: four names give 25*4+119 = 219, as checked above,
    // and six give 269.
    EXPECT_EQ(six.getHeight(), 25 * 6 + 119);
}

TEST(GenerateStemsDialogTest, InputsComeFromTheSettings)
{
    struct Case
    {
        const char* name;
        juce::StringArray last;
        int modelSetting;
        int qualitySetting;
        std::vector<std::string> names6;
        juce::StringArray expectedTicks;
        int expectedModel;
        int expectedSlider;
    };
    // Each case runs gatherInputs, then builds a dialog from its result. The second case asks for
    // the six-stem model with no six-stem names and gets model 4; the third stores quality 2 and
    // expects the slider at 1.
    const std::vector<Case> cases = {
        { "nothing generated before", {}, 6, 0, sixNames, { "Vocals", "Drums", "Bass", "the rest" }, 6, 0 },
        { "no 6-stem names", { "Bass" }, 6, 1, {}, { "Bass" }, 4, 1 },
        { "quality 2 reads as highest", { "Drums" }, 4, 2, sixNames, { "Drums" }, 4, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::StringArray lastGenerated = c.last;
        juce::ValueTree settings(IDs::AppSettings);
        settings.setProperty(IDs::StemModelId, c.modelSetting, nullptr);
        settings.setProperty(IDs::StemQuality, c.qualitySetting, nullptr);

        const auto inputs = GenerateStemsDialog::gatherInputs(lastGenerated, settings, fourNames, c.names6);
        // The defaults are remembered as soon as the dialog opens, whatever the user does then.
        EXPECT_EQ(lastGenerated, c.last.isEmpty() ? GenerateStemsDialog::defaultStems() : c.last);
        EXPECT_EQ(inputs.model, c.expectedModel);

        GenerateStemsDialog dialog(inputs.names4, inputs.names6, inputs.lastSelection, inputs.model, inputs.quality);
        EXPECT_EQ(dialog.getModelBox().getSelectedId(), c.expectedModel);
        EXPECT_EQ(tickedNames(dialog), c.expectedTicks);
        EXPECT_EQ(dialog.getQuality(), c.expectedSlider);
    }
}

TEST(GenerateStemsDialogTest, ModelChangeRemembersTheTicksOfEachModel)
{
    GenerateStemsDialog dialog(fourNames, sixNames, { "Vocals" }, 6, 0);
    // In the six-name list, toggle 3 is Guitar, a name the four-stem model lacks.
    dialog.getToggles()[3]->setToggleState(true, juce::dontSendNotification); // Guitar
    dialog.getModelBox().setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(dialog.getModel(), 4);
    // Under the four-stem model, toggle 4 is hidden and Guitar drops out of the ticks. Going back
    // to six brings Guitar back, so each model keeps its own ticks.
    EXPECT_FALSE(dialog.getToggles()[4]->isVisible());
    EXPECT_EQ(tickedNames(dialog), juce::StringArray({ "Vocals" }));
    dialog.getModelBox().setSelectedId(6, juce::sendNotificationSync);
    EXPECT_EQ(tickedNames(dialog), juce::StringArray({ "Vocals", "Guitar" }));
}

TEST(GenerateStemsDialogTest, ConfirmedChoiceIsStoredAndRequested)
{
    AppSettings settings(AppSettings::defaultFileOptions());
    StemsDataModel stems;
    generateChosenStems(settings, stems, { "Vocals", "Bass" }, 1, 4);
    EXPECT_EQ(settings.m_lastGeneratedStems, juce::StringArray({ "Vocals", "Bass" }));
    // The properties file holds the names joined by newlines.
    EXPECT_EQ(settings.getPropertiesFile().getValue(IDs::LastGeneratedStems.toString()), "Vocals\nBass");
    EXPECT_EQ(static_cast<int>(settings.m_settings[IDs::StemQuality]), 1);
    EXPECT_EQ(static_cast<int>(settings.m_settings[IDs::StemModelId]), 4);

    // An empty choice changes nothing.
    generateChosenStems(settings, stems, {}, 0, 6);
    EXPECT_EQ(settings.m_lastGeneratedStems, juce::StringArray({ "Vocals", "Bass" }));
    EXPECT_EQ(static_cast<int>(settings.m_settings[IDs::StemModelId]), 4);
}

TEST(GenerateStemsDialogTest, GenerateButtonHandsTheChoiceOverAndCloseDoesNot)
{
    for (const bool confirm : { true, false })
    {
        SCOPED_TRACE(confirm);
        GenerateStemsDialog::Inputs inputs;
        inputs.names4 = fourNames;
        inputs.lastSelection = { "Bass", "Drums" };
        inputs.model = 4;
        inputs.quality = 1;
        int calls = 0;
        juce::StringArray chosen;
        int quality = -1;
        int model = -1;
        GenerateStemsDialog::ShowDialog(inputs,
                                        [&](const juce::StringArray& names, int q, int m)
                                        {
                                            ++calls;
                                            chosen = names;
                                            quality = q;
                                            model = m;
                                        });

        auto* modal = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE(modal, nullptr);
        auto* window = dynamic_cast<juce::DialogWindow*>(modal);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getName(), "Generate Stems");
        juce::TextButton* button = nullptr;
        // The button is found by its text among the content component's visible children.
        for (auto* child : window->getContentComponent()->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->isVisible())
                if (b->getButtonText() == (confirm ? "Generate" : "Cancel"))
                    button = b;
        ASSERT_NE(button, nullptr);
        button->triggerClick();
        // The dialog closes through the message loop, which is pumped for up to 100 slices of 10
        // ms.
        for (int i = 0; i < 100 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);

        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        EXPECT_EQ(calls, confirm ? 1 : 0);
        if (confirm)
        {
            // The order follows the name list, not lastSelection, which had Bass first.
            EXPECT_EQ(chosen, juce::StringArray({ "Drums", "Bass" }));
            EXPECT_EQ(quality, 1);
            EXPECT_EQ(model, 4);
        }
    }
}
} // namespace
