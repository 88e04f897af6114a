#include "app/AppSettings.h"
#include "core/Identifiers.h"
#include "audio/CzAudioDeviceManager.h"

#include <gtest/gtest.h>

namespace
{
juce::File settingsFile()
{
    return AppSettings::defaultFileOptions().getDefaultFile();
}

// What a failing player start-up leaves behind: an audio set-up, and settings
// that have nothing to do with it.
const char* settingsWithAudioSetUp = R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="AppSettings"><AppSettings SettingsVersion="10" ThemeFilename="Dusk.theme"/></VALUE>
  <VALUE name="AudioSettings"><AudioSettings mainOutChannels="c" metroOutChannels="30"/></VALUE>
  <VALUE name="AudioDeviceState"><DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Broken Interface"/></VALUE>
  <VALUE name="ActivePlaylist">/music/practice.czpl</VALUE>
</PROPERTIES>
)";
} // namespace

TEST(AppSettingsAudioReset, ForgetsOnlyTheAudioDeviceSetUp)
{
    ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE(settingsFile().replaceWithText(settingsWithAudioSetUp));

    {
        auto settings = AppSettings::loadAtStartUp({});
        ASSERT_NE(settings, nullptr);
        settings->resetAudioDeviceState();

        // The file on disk is already up to date, before the program quits.
        auto xml = juce::parseXML(settingsFile());
        ASSERT_NE(xml, nullptr);
        juce::StringArray keys;
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            keys.add(value->getStringAttribute("name"));
        EXPECT_FALSE(keys.contains("AudioDeviceState"));
        EXPECT_TRUE(keys.contains("ActivePlaylist"));
    }

    auto settings = AppSettings::loadAtStartUp({});
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getPropertiesFile().getXmlValue(IDs::AudioDeviceState.toString()), nullptr);
    EXPECT_EQ(settings->m_settings[IDs::ThemeFilename].toString(), "Dusk.theme");
    EXPECT_EQ(settings->getPropertiesFile().getValue("ActivePlaylist"), "/music/practice.czpl");
    EXPECT_FALSE(settings->getSettingsFile().getSiblingFile("Cadenzo.settings.unreadable.xml").exists());

    // The channel sets are back at their defaults: the song on channels 0 and 1, no click.
    CzAudioDeviceManager manager(settings->m_audioSettings);
    manager.loadOutputChannelMasks();
    EXPECT_EQ(manager.getMainChannelIndices(), std::vector<int>({ 0, 1 }));
    EXPECT_TRUE(manager.getMetronomeChannelIndices().empty());
}
