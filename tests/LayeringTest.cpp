/*
 * Scans every .h, .cpp and .mm file under a source folder line by line with regular expressions
 * and reports each line that breaks a layering rule, with its path relative to that folder and its
 * line number. The first test runs the scan over the real src/ tree and turns each finding into a
 * failure. The second writes a small tree to disk, scans it, and checks that each rule fires
 * exactly where it should and stays quiet where a folder is allowed the same line. The scan is
 * purely textual, so an include that sits inside a comment still counts.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The folders below the application: free of the user interface and of the
// application's own code.
const std::vector<std::string> lowerFolders
    = { "core", "models", "document", "audio", "analysis", "transcription", "separation", "export" };

// One broken rule: the file (relative to src/), its line and what it breaks.
struct Violation
{
    std::string file;
    int line;
    std::string rule;
};

// The first component of the path, or an empty string for an empty path; "ui/look/View.cpp" gives
// "ui", while a file directly under the root gives its own file name, which matches no folder.
std::string topFolder(const fs::path& relative)
{
    return relative.begin() != relative.end() ? relative.begin()->string() : std::string();
}

// Every rule broken by the sources under the folder: outside app/ and main/
// nothing includes or calls the application object; the lower folders include
// nothing of app/, nothing of ui/ and no JUCE GUI module.
std::vector<Violation> findViolations(const fs::path& sourceRoot)
{
    // Allows spaces between '#' and "include" and either quotes or angle brackets, so "#  include"
    // is still caught.
    static const std::regex includesApp(R"(#\s*include\s*["<]app/TheApp\.h[">])");
    // The word boundary keeps a longer name such as "MyTheApp::" or "forgetApp(" from matching.
    static const std::regex callsApp(R"(\bTheApp\s*::|\bgetApp\s*\()");
    static const std::regex includesAppCode(R"(#\s*include\s*["<]app/[^">]*[">])");
    // Any ui/ header, and any header inside a juce_gui_ module folder such as juce_gui_basics or
    // juce_gui_extra.
    static const std::regex includesUi(R"(#\s*include\s*["<](ui/[^">]*|juce_gui_[a-z_]+/[^">]*)[">])");

    std::vector<Violation> violations;
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot))
    {
        const auto extension = entry.path().extension();
        // Directories, links to non-files and sources of other kinds are skipped.
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".mm"))
            continue;

        const auto relative = fs::relative(entry.path(), sourceRoot);
        const auto folder = topFolder(relative);
        // Only app/ and main/ may include or call the application object.
        const bool isTop = folder == "app" || folder == "main";
        // Folders that are in neither list, such as ui or lyrics, are held only to the
        // application-object rules.
        const bool isLower = std::find(lowerFolders.begin(), lowerFolders.end(), folder) != lowerFolders.end();

        std::ifstream in(entry.path());
        std::string text;
        for (int number = 1; std::getline(in, text); ++number)
        {
            // The else-if chain records at most one application rule per line, so a lower folder
            // that includes TheApp.h is reported only as including the application object, not
            // also as including application code.
            if (!isTop && std::regex_search(text, includesApp))
                violations.push_back({ relative.string(), number, "includes the application object" });
            else if (!isTop && std::regex_search(text, callsApp))
                violations.push_back({ relative.string(), number, "calls the application object" });
            else if (isLower && std::regex_search(text, includesAppCode))
                violations.push_back({ relative.string(), number, "includes application code" });
            // Checked on its own, so a line can add a user-interface finding next to an
            // application one.
            if (isLower && std::regex_search(text, includesUi))
                violations.push_back({ relative.string(), number, "includes user-interface code" });
        }
    }
    return violations;
}
} // namespace

TEST(Layering, NothingBelowTheApplicationReachesUpOrIntoTheUserInterface)
{
    const fs::path sourceRoot = fs::path(CADENZO_SOURCE_DIR) / "src";
    // Guards against a wrong source directory, which would be scanned without finding anything to
    // report.
    ASSERT_TRUE(fs::is_directory(sourceRoot / "app")) << sourceRoot;

    for (const auto& v : findViolations(sourceRoot))
        ADD_FAILURE() << "src/" << v.file << ":" << v.line << " " << v.rule;
}

// The scan itself: a small tree with one file of each kind of violation, and
// the same lines where they are allowed.
TEST(Layering, TheScanFindsEachKindOfViolation)
{
    // A scratch tree in the home folder, cleared before writing and again after the scan.
    const auto root = fs::path(juce::File("~").getFullPathName().toStdString()) / "layering_scan";
    fs::remove_all(root);
    const auto write = [&root](const std::string& file, const std::string& text)
    {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text << "\n";
    };
    // None of these lines is reported: app/ may use the application object, and app/ is not a
    // lower folder, so its ui/ include is allowed.
    write("app/Top.cpp", "#include \"app/TheApp.h\"\nauto* a = TheApp::getApp();\n#include \"ui/main/MainWindow.h\"");
    write("main/main.cpp", "#include \"app/TheApp.h\"");
    write("ui/look/View.cpp", "#include <juce_gui_basics/juce_gui_basics.h>\nvoid f() { getApp(); }");
    // lyrics is not a lower folder, so its GUI include is allowed.
    write("lyrics/Window.h", "#include <juce_gui_extra/juce_gui_extra.h>");
    write("models/Model.h", "#include \"ui/look/Colours.h\"");
    write("document/Doc.h", "#include <juce_gui_extra/juce_gui_extra.h>");
    // The extra spaces after '#' still match; the else-if chain makes this a single finding.
    write("core/Base.cpp", "#  include \"app/TheApp.h\"");
    write("document/Song.cpp", "#include \"core/Identifiers.h\"\n#include \"app/AppSettings.h\"");
    // ui/ may include app/ code other than the application object.
    write("ui/settings/Panel.cpp", "#include \"app/AppSettings.h\"");

    std::vector<std::string> found;
    for (const auto& v : findViolations(root))
        found.push_back(v.file + ":" + std::to_string(v.line) + " " + v.rule);
    // Sorted because directory iteration order is unspecified.
    std::sort(found.begin(), found.end());
    fs::remove_all(root);

    EXPECT_EQ(found,
              (std::vector<std::string> {
                  "core/Base.cpp:1 includes the application object", "document/Doc.h:1 includes user-interface code",
                  "document/Song.cpp:2 includes application code", "models/Model.h:1 includes user-interface code",
                  "ui/look/View.cpp:2 calls the application object" }));
}
