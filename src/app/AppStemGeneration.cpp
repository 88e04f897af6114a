/*
 * Opens the generate-stems dialog and carries out its choice. showGenerateStemsDialog builds the
 * dialog's inputs from the settings and the separation models' stem names, and the dialog's
 * confirm callback passes the chosen names, quality and model to generateChosenStems, which
 * records them in the settings before the stems model starts generating.
 */
#include "app/AppStemGeneration.h"

#include "app/AppSettings.h"
#include "core/Identifiers.h"
#include "separation/StemsDataModel.h"
#include "ui/controls/GenerateStemsDialog.h"

namespace
{
// The stems of the 4-stem model, whose names every separation engine shares.
std::vector<std::string> fourStemNames()
{
    std::vector<std::string> names;
    for (const auto& name : GenerateStemsDialog::defaultStems())
        names.push_back(name.toStdString());
    return names;
}
} // namespace

void showGenerateStemsDialog(AppSettings& settings, StemsDataModel& stems, juce::Component* centreAround)
{
    // The separation engine's models; without one there is no 6-stem model to offer.
    auto* backend = stems.getBackend();
    const auto inputs
        = GenerateStemsDialog::gatherInputs(settings.m_lastGeneratedStems, settings.m_settings,
                                            backend != nullptr ? backend->GetStemNames(4) : fourStemNames(),
                                            backend != nullptr ? backend->GetStemNames(6) : std::vector<std::string>());
    // The callback keeps references to settings and stems, so both must outlive the dialog.
    GenerateStemsDialog::ShowDialog(
        inputs,
        [&settings, &stems](const juce::StringArray& names, int quality, int model)
        { generateChosenStems(settings, stems, names, quality, model); },
        centreAround);
}

void generateChosenStems(AppSettings& settings, StemsDataModel& stems, const juce::StringArray& names, int quality,
                         int model)
{
    // An empty choice leaves the settings untouched and generates nothing.
    if (names.isEmpty())
        return;
    settings.m_lastGeneratedStems = names;
    settings.getPropertiesFile().setValue(IDs::LastGeneratedStems.toString(), names.joinIntoString("\n"));
    // Any positive quality is stored as 1 and zero or below as 0, so quality 3 stores 1.
    settings.m_settings.setProperty(IDs::StemQuality, quality > 0 ? 1 : 0, nullptr);
    settings.m_settings.setProperty(IDs::StemModelId, model, nullptr);
    stems.GenerateStems(names, model);
}
