#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The choice of stems to generate: the separation model (4 or 6 stems), the
// stems to produce and the quality. The dialog's "Generate" button hands the
// choice to the result function.
class GenerateStemsDialog : public juce::Component
{
public:
    // (ticked stem names in toggle order, quality 0 or 1, model 4 or 6)
    using Result = std::function<void(const juce::StringArray&, int, int)>;

    // What the dialog is opened with.
    struct Inputs
    {
        std::vector<std::string> names4;
        std::vector<std::string> names6;
        juce::StringArray lastSelection;
        int model = 6;
        int quality = 0;
    };

    static constexpr int width = 200;
    static constexpr int rowHeight = 25;
    static constexpr int toggleX = 24;
    static constexpr int firstToggleY = 42;
    static constexpr int toggleWidth = 170;

    // The stems ticked when none were generated before.
    static juce::StringArray defaultStems();

    // The dialog's inputs from the settings: the last selection (the four
    // defaults, added to the list, when it is empty), the model (4 when
    // there are no 6-stem names, else the setting "StemModelId", 4 or 6) and
    // the setting "StemQuality".
    static Inputs gatherInputs(juce::StringArray& lastGeneratedStems, const juce::ValueTree& settings,
                               std::vector<std::string> names4, std::vector<std::string> names6);

    // Builds the dialog and shows it modally, centred on the component;
    // returns at once. The result is called only when the user confirms.
    static void ShowDialog(const Inputs& inputs, Result result, juce::Component* centreAround = nullptr);

    GenerateStemsDialog(const std::vector<std::string>& names4, const std::vector<std::string>& names6,
                        const juce::StringArray& lastSelection, int model, int quality);
    ~GenerateStemsDialog() override;

    // Shows one toggle per stem of the model (4, or 6 for any other value),
    // ticked as remembered for that model or else as last selected.
    void setNumStems(int model);

    int getModel() const { return m_model; }
    juce::StringArray getSelectedStems() const;
    int getQuality() const { return static_cast<int>(m_qualitySlider.getValue()); }

    // For the dialog's owner and tests.
    juce::ComboBox& getModelBox() { return m_modelBox; }
    juce::Slider& getQualitySlider() { return m_qualitySlider; }
    juce::Label& getQualityLabel() { return m_qualityLabel; }
    juce::Label& getLowEndLabel() { return m_lowEndLabel; }
    juce::Label& getHighEndLabel() { return m_highEndLabel; }
    const std::vector<std::unique_ptr<juce::ToggleButton>>& getToggles() const { return m_toggles; }

private:
    void modelChanged();
    const std::vector<std::string>& namesOf(int model) const { return model == 4 ? m_names4 : m_names6; }

    juce::GroupComponent m_group { "grp" };
    std::vector<std::unique_ptr<juce::ToggleButton>> m_toggles;
    std::vector<std::string> m_names4;
    std::vector<std::string> m_names6;
    juce::StringArray m_lastSelection;
    juce::StringArray m_remembered4;
    juce::StringArray m_remembered6;
    bool m_hasRemembered4 = false;
    bool m_hasRemembered6 = false;
    int m_model = 6;
    int m_rows = 0;
    juce::Label m_modelLabel { "lblStemModel", "Model:" };
    juce::ComboBox m_modelBox;
    juce::Label m_qualityLabel { {}, "Stem Quality:" };
    juce::Slider m_qualitySlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Label m_lowEndLabel { {}, "high (faster)" };
    juce::Label m_highEndLabel { {}, "highest" };

    JUCE_DECLARE_NON_COPYABLE(GenerateStemsDialog)
};
