/*
 * Tests the main menu model. The test builds a main window whose services point at a test app's
 * models and store, and registers the clear-recent command itself. It then writes three song
 * files, deletes the middle one, and hands the model three callbacks: the recent list, a file
 * opener and a viewer value. Because the callbacks capture local variables by reference, the test
 * can change `recent` and `viewer` between calls to `getMenuForIndex` and see the next menu follow
 * them. `describe` and `subMenu` flatten a `PopupMenu` into strings so that whole menus can be
 * compared.
 */
#include "ui/main/MainMenuModel.h"
#include "core/DataModelStore.h"
#include "support/AppPieces.h"
#include "ui/main/MainWindow.h"

#include <gtest/gtest.h>

namespace
{
// The items of a menu as "id:text", separators as "-", submenus as ">name".
juce::StringArray describe(const juce::PopupMenu& menu)
{
    juce::StringArray items;
    // Only top-level items are walked: a submenu is recorded by its name and not entered, so
    // nested items never appear in the result.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            items.add("-");
        else if (item.subMenu != nullptr)
            items.add(">" + item.text);
        else
            items.add(juce::String(item.itemID) + ":" + item.text);
    }
    return items;
}

// Returns the first top-level submenu whose text equals `name`, or null. The pointer refers into
// `menu`, so it is valid only while `menu` lives.
const juce::PopupMenu* subMenu(const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}
} // namespace

TEST(MainMenuModel, RecentSongsKeepTheirListIndexAndOpenTheChosenOne)
{
    AppPieces app;
    DataModelStore store;
    app.models.registerNames(store);
    juce::ApplicationCommandManager commands;
    MainWindow::Services services;
    services.content.models = &app.models;
    services.content.store = &store;
    services.content.appSettings = app.settings->m_settings;
    services.content.layout = app.settings->m_layout;
    services.windowPositions = app.settings->m_windowPos;
    MainWindow window("Cadenzo Pro 5", commands, nullptr, services);
    // The application registers "Clear Recent Files" itself.
    juce::ApplicationCommandInfo clear(0x100007);
    clear.setInfo("Clear Recent Files", "", "General", 0);
    // 1048583 is 0x100007 in decimal, so the submenu's last item expected below carries this
    // command's ID and its registered name.
    commands.registerCommand(clear);

    const auto folder = juce::File("~/recent");
    folder.createDirectory();
    juce::StringArray recent;
    // Each file gets the same small content, and the full paths go into `recent` in order 0, 1, 2.
    for (const auto* name : { "one.song", "two.song", "three.song" })
    {
        const auto file = folder.getChildFile(name);
        file.replaceWithText("<SongData/>");
        recent.add(file.getFullPathName());
    }
    // The file at list index 1 now no longer exists, so the submenu should leave it out.
    ASSERT_TRUE(juce::File(recent[1]).deleteFile());
    int viewer = 0;
    juce::File opened;
    // The callbacks return the recent list, record the file asked to be opened, and return the
    // viewer value.
    MainMenuModel model(commands,
                        { [&] { return recent; }, [&](const juce::File& f) { opened = f; }, [&] { return viewer; } });

    EXPECT_EQ(model.getMenuBarNames().joinIntoString(","),
              "File,Edit,View,Metronome,Bars,Chords,Sections,Stems,Lyrics,Notes,Song Sheet,Playlist,Help");
    const auto file = model.getMenuForIndex(0, "File");
    const auto* openRecent = subMenu(file, "Open Recent");
    ASSERT_NE(openRecent, nullptr);
    juce::StringArray expected;
    // Item IDs are 256 plus the list index: `recent[0]` gets 256 and `recent[2]` gets 258. The
    // deleted file's 257 is skipped rather than the rest being renumbered, and a separator comes
    // before the clear command.
    expected.addArray({ "256:" + recent[0], "258:" + recent[2], "-", "1048583:Clear Recent Files" });
    EXPECT_EQ(describe(*openRecent), expected);
    // Selecting 258 maps back to list index 2, so the opener is called with that path.
    model.menuItemSelected(258, 0);
    EXPECT_EQ(opened, juce::File(recent[2]));

    // An empty list gives an empty submenu.
    recent.clear();
    // The temporary menu from `getMenuForIndex` lives until the end of this statement, so
    // dereferencing the pointer `subMenu` returns is valid here.
    EXPECT_TRUE(describe(*subMenu(model.getMenuForIndex(0, "File"), "Open Recent")).isEmpty());

    // Command items show the command's state when the menu opens.
    auto view = describe(model.getMenuForIndex(2, "View"));
    EXPECT_TRUE(view.contains(juce::String(0x200014) + ":Show Waveform"));
    // With `viewer` at 0, the first Notes item is the command with ID 0x200016. Once `viewer` is
    // 2, the same first item no longer matches.
    EXPECT_EQ(describe(model.getMenuForIndex(9, "Notes"))[0], juce::String(0x200016) + ":Show Pitches");
    viewer = 2;
    EXPECT_NE(describe(model.getMenuForIndex(9, "Notes"))[0], juce::String(0x200016) + ":Show Pitches");
    // An index past the menu bar names, with an unknown name, gives an empty menu.
    EXPECT_TRUE(describe(model.getMenuForIndex(99, "Unknown")).isEmpty());
}
