#include "support/DesktopWindows.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
// Points HOME at the folder given and clears the variables that would send the
// per-user folders (settings, logs, trash) anywhere else.
void useHome(const std::filesystem::path& home)
{
    setenv("HOME", home.c_str(), 1);
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        unsetenv(name);
}

// Every test runs with HOME in a fresh empty folder of its own, so nothing a
// test writes (settings, logs, caches, trash) reaches a later test, whatever
// the order, and nothing ever touches the real home folder. The folders live
// under one temporary root per process; each is removed when its test ends.
class FreshHomePerTest : public testing::EmptyTestEventListener
{
public:
    explicit FreshHomePerTest(std::filesystem::path root)
        : m_root(std::move(root))
    {
    }

    void OnTestStart(const testing::TestInfo&) override
    {
        m_home = m_root / ("test-" + std::to_string(++m_count));
        std::filesystem::create_directory(m_home);
        useHome(m_home);
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        useHome(m_root);
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }

private:
    std::filesystem::path m_root;
    std::filesystem::path m_home;
    int m_count = 0;
};
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    std::string pattern = (std::filesystem::temp_directory_path() / "cadenzo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 2;
    const std::filesystem::path root = pattern;
    useHome(root);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest(root));

    makeWindowManagerAtomsExist();
    tolerateXErrors();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return result;
}
