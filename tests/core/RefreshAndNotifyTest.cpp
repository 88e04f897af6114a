/*
 * Tests refreshAndNotify, which brings a CachedValue up to date with its tree and calls a listener
 * method or lambda on each listener with the new value. The Owner fixture registers with its tree
 * before its CachedValues do, so its callback runs while they still hold old values. The tests
 * show that every listener gets the new value in the list's order, that an enum can be read from
 * an int property, and that a removed property passes the CachedValue's default.
 */
#include "core/RefreshAndNotify.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

enum class Shade
{
    Light = 0,
    Dark = 1,
};

const juce::Identifier levelId { "level" };
const juce::Identifier shadeId { "shade" };

struct LevelListener
{
    virtual ~LevelListener() = default;
    virtual void levelChanged(int level) { }
    virtual void shadeChanged(Shade shade) { }
    virtual void levelRaised(const std::string& by, int level) { }
};

struct Recorder : LevelListener
{
    Recorder(std::string nameToUse, std::vector<std::string>& logToUse)
        : name(std::move(nameToUse))
        , log(logToUse)
    {
    }
    void levelChanged(int level) override { log.push_back(name + " level " + std::to_string(level)); }
    void shadeChanged(Shade shade) override { log.push_back(name + (shade == Shade::Dark ? " dark" : " light")); }
    void levelRaised(const std::string& by, int level) override
    {
        log.push_back(name + " raised by " + by + " to " + std::to_string(level));
    }

    std::string name;
    std::vector<std::string>& log;
};

// Listens to its tree before its cached values do, as a model that registers
// with its tree first: its callback runs while the cached values still hold the
// old property values.
struct Owner : juce::ValueTree::Listener
{
    Owner()
    {
        tree.addListener(this);
        // The default of 1 is the value listeners receive once the level property is removed.
        level.referTo(tree, levelId, nullptr, 1);
        shade.referTo(tree, shadeId, nullptr, 0);
    }
    ~Owner() override { tree.removeListener(this); }

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        if (property == levelId)
        {
            refreshAndNotify(level, listeners, &LevelListener::levelChanged);
            // Runs after the first refresh has already made level current, and still passes 7.
            refreshAndNotify(level, listeners, [](LevelListener& l, int value) { l.levelRaised("tree", value); });
        }
        else if (property == shadeId)
            refreshAndNotify<Shade>(shade, listeners, &LevelListener::shadeChanged);
    }

    juce::ValueTree tree { "Owner" };
    juce::CachedValue<int> level;
    juce::CachedValue<int> shade;
    juce::ListenerList<LevelListener> listeners;
};

TEST(RefreshAndNotifyTest, EveryListenerGetsTheNewValueInTheListsOrder)
{
    std::vector<std::string> log;
    Owner owner;
    Recorder first("first", log), second("second", log);
    owner.listeners.add(&first);
    owner.listeners.add(&second);
    std::vector<std::string> order;
    // The list's own call order is recorded rather than assumed, so the expected log follows
    // whatever order ListenerList uses.
    owner.listeners.call([&order](LevelListener& l) { order.push_back(static_cast<Recorder&>(l).name); });
    ASSERT_EQ(order.size(), 2u);

    owner.tree.setProperty(levelId, 7, nullptr);
    owner.tree.setProperty(shadeId, static_cast<int>(Shade::Dark), nullptr);

    const std::vector<std::string> expected = {
        order[0] + " level 7",
        order[1] + " level 7",
        order[0] + " raised by tree to 7",
        order[1] + " raised by tree to 7",
        order[0] + " dark",
        order[1] + " dark",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(owner.level.get(), 7);
}

TEST(RefreshAndNotifyTest, ARemovedPropertyPassesTheDefault)
{
    std::vector<std::string> log;
    Owner owner;
    owner.tree.setProperty(levelId, 7, nullptr);
    Recorder only("only", log);
    owner.listeners.add(&only);

    owner.tree.removeProperty(levelId, nullptr);

    ASSERT_FALSE(log.empty());
    // The first entry comes from levelChanged; the lambda's "raised" entry follows with the same
    // default of 1.
    EXPECT_EQ(log.front(), "only level 1");
}

} // namespace
