#include "support/DesktopWindows.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Every test process runs with HOME in a fresh temporary folder, so nothing a
// test writes (settings, logs, caches) ever touches the real home folder.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    std::string pattern = (std::filesystem::temp_directory_path() / "cadenzo-test-XXXXXX").string();
    const char* home = mkdtemp(pattern.data());
    if (home == nullptr)
        return 2;
    setenv("HOME", home, 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");

    makeWindowManagerAtomsExist();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return result;
}
