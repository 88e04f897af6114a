/*
 * Tests DataModelStore's lookup by name. Each of the program's model names, registered with a
 * pointer, resolves back to that pointer through Get<int>. A name that was never registered makes
 * Get throw a C string with one fixed message.
 */
#include "core/DataModelStore.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace
{
const std::array<const char*, 23> modelNames {
    "Dsp",           "Transport",  "Metronome", "Audio",           "AudioThumbnail", "Bars",
    "Chords",        "Lyric",      "Sections",  "TimeSignatures",  "Markers",        "ViewArea",
    "PhraseTrainer", "KeyTrainer", "Stems",     "SongInfo",        "Playlists",      "ControllerData",
    "Pitch",         "SongSheet",  "PianoBar",  "MultiMidiPlayer", "SynthFactory"
};

// Returns the C string that Get throws for name. If nothing is thrown it returns "nothing thrown",
// so a missing throw shows up as a mismatched string.
std::string thrownText(const DataModelStore& store, const std::string& name)
{
    try
    {
        store.Get(name);
    }
    catch (const char* text)
    {
        return text;
    }
    return "nothing thrown";
}
} // namespace

TEST(DataModelStore, RegisteredNamesResolveToTheirModels)
{
    // Distinct ints give each name a distinct address, so a lookup that returned the wrong entry
    // would fail.
    std::array<int, modelNames.size()> models {};
    DataModelStore store;
    for (size_t i = 0; i < modelNames.size(); ++i)
        store.Register(modelNames[i], &models[i]);

    for (size_t i = 0; i < modelNames.size(); ++i)
    {
        SCOPED_TRACE(modelNames[i]);
        EXPECT_EQ(store.Get<int>(modelNames[i]), &models[i]);
    }
}

TEST(DataModelStore, UnknownNamesThrowTheStoreText)
{
    int bars = 0;
    DataModelStore store;
    // An empty store fails the lookup before anything is registered.
    EXPECT_EQ(thrownText(store, "Bars"), "DataModelStore::Get: data model name was not found.");

    store.Register("Bars", &bars);
    // Lookups go by store name, not by the model's tree type; names are case-sensitive.
    for (const char* name : { "Beats", "bars", "", "Bars " })
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(thrownText(store, name), "DataModelStore::Get: data model name was not found.");
    }
}
