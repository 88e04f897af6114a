/*
 * Keeps a song's sections as a hierarchy of analysed levels plus two marker lists, the main
 * sections and the sub-sections, each showing one level. Each level is a Level child holding
 * comma-separated start times, '|'-separated labels and optional comma-separated colours.
 * SetMainIndex and SetSubIndex first write the markers of the level being left back into its
 * Level, then build markers from the new one; when both tracks show one level they share one
 * marker tree. The lists are fitted to the song end, their numBars are kept from the beats model's
 * bar grid, and listeners hear of replaced lists and marker edits.
 */
#include "models/SectionsDataModel.h"

#include "core/StringHelpers.h"
#include "models/MarkerLabelSet.h"
#include "models/MarkerListTimes.h"
#include "models/ViewAreaDataModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace
{

constexpr const char* invalidLevelMessage = "Invalid section hierarchy times and/or labels for index=";

// Stream default notation of a single-precision value: six significant digits,
// no trailing zeros (0 is "0", 123.4567 is "123.457").
std::string timeToText(float seconds)
{
    // The classic locale keeps the decimal point a '.' whatever the global locale is, so the text
    // reads back through textToTime; the default precision of six significant digits limits each
    // stored time.
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << seconds;
    return stream.str();
}

// The longest decimal number at the start of the piece (after white space);
// false when the piece does not start with a finite number.
bool textToTime(const std::string& piece, float& seconds)
{
    const char* first = piece.data();
    const char* last = first + piece.size();
    while (first != last && std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    bool negative = false;
    // std::from_chars takes no leading '+', so the sign is read here and applied after the
    // conversion.
    if (first != last && (*first == '+' || *first == '-'))
        negative = *first++ == '-';
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.'))
        return false; // also keeps "inf" and "nan" out

    // Parsing stops at the first character that cannot continue the number, so " -1.5s" gives -1.5
    // and the rest of the piece is ignored.
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first || !std::isfinite(value))
        return false;
    seconds = static_cast<float>(negative ? -value : value);
    // A double beyond float's range becomes infinite here, so "1e39" is refused too.
    return std::isfinite(seconds);
}

float startOf(const juce::ValueTree& marker)
{
    return static_cast<float>(static_cast<double>(marker.getProperty(IDs::startTime, 0.0)));
}

// Index of the marker the time belongs to; -1 without markers, 0 before the first.
int indexAtTime(const juce::ValueTree& markers, double time)
{
    const int count = markers.getNumChildren();
    // Assumes markers in order of start. Markers that start at least timeTolerance before the time
    // are passed over; the first marker left is the answer when it starts within the tolerance,
    // and otherwise the one before it is. With starts 0, 10 and 20, time 15 gives 1, time 10 gives
    // 1, time -5 gives 0, and time 25 passes all three and gives 2.
    for (int i = 0; i < count; ++i)
    {
        const double start = startOf(markers.getChild(i));
        if (time >= start && std::abs(start - time) >= SectionsDataModel::timeTolerance)
            continue;
        return std::abs(start - time) < SectionsDataModel::timeTolerance ? i : std::max(i - 1, 0);
    }
    return count - 1;
}

juce::Range<float> rangeAt(const juce::ValueTree& markers, int index)
{
    // An index out of range gives the empty range at 0, and an end stored before the start is
    // raised to it.
    if (index < 0 || index >= markers.getNumChildren())
        return {};
    const auto marker = markers.getChild(index);
    const float start = startOf(marker);
    const auto end = static_cast<float>(static_cast<double>(marker.getProperty(IDs::endTime, 0.0)));
    return { start, std::max(start, end) };
}

float previousStart(const juce::ValueTree& markers, double time)
{
    const int index = indexAtTime(markers, time);
    const float start = rangeAt(markers, index).getStart();
    // Inside a marker the answer is its own start; only at its start (within timeTolerance) is it
    // the start of the marker before. With starts 0, 10 and 20, time 15 gives 10, time 10 gives 0,
    // and time 0 gives 0 again because the index before the first is clamped to the first.
    if (std::abs(start - time) >= SectionsDataModel::timeTolerance)
        return start;
    const auto before = markers.getChild(std::max(index - 1, 0));
    // An empty list gives 0 either way: its range is empty at 0 and its child is invalid.
    return before.isValid() ? startOf(before) : 0.0f;
}

// The bar a time lies nearest to, the later one on a tie. Times are compared in
// single precision, as the grid holds them.
int barAtTime(const BeatTimings& bars, double seconds)
{
    const auto t = static_cast<float>(seconds);
    // Finds the last entry at or before the time (with 0.00001 s of slack), steps back to beat 1
    // of that bar, then finds the first entry of the next bar. With bar 3 at 10.0 and bar 4 at
    // 12.0, time 11.0 is equally near both and gives 4, while time 10.9 gives 3. A time before the
    // first entry starts from the first entry.
    auto p = std::lower_bound(bars.begin(), bars.end(), t + 0.00001f,
                              [](const BarBeat& entry, float limit) { return entry.time < limit; });
    if (p != bars.begin())
        --p;
    while (p != bars.begin() && p->beat != 1)
        --p;
    auto n = p + 1;
    while (n != bars.end() && n->bar == p->bar)
        ++n;
    if (n != bars.end() && n->time - t <= t - p->time)
        return n->bar;
    return p->bar;
}

} // namespace

SectionsDataModel::SectionsDataModel(juce::ValueTree sectionsTree)
    : m_tree(std::move(sectionsTree))
{
    bindCachedValues();
    m_tree.addListener(this);
    if (m_tree.isValid())
        m_tree.appendChild(m_sectionTimings, nullptr);
}

SectionsDataModel::~SectionsDataModel()
{
    if (m_beats != nullptr)
        m_beats->removeListener(this);
    m_tree.removeListener(this);
}

void SectionsDataModel::bindCachedValues()
{
    // An index of -1 means no level is shown. AutoExpand defaults to 1, and RestoreCollapsed
    // defaults to -1, the value that SetAutoExpand(0) puts back.
    m_mainIndex.referTo(m_tree, IDs::MainIndex, nullptr, -1);
    m_subIndex.referTo(m_tree, IDs::SubIndex, nullptr, -1);
    m_restoreCollapsed.referTo(m_tree, IDs::RestoreCollapsed, nullptr, -1);
    m_autoExpand.referTo(m_tree, IDs::AutoExpand, nullptr, 1);
}

void SectionsDataModel::SetBeatsModel(BeatsDataModel* beats)
{
    // The listener moves with the model, so beatTimingsChanged only comes from the beats model set
    // now.
    if (m_beats != nullptr)
        m_beats->removeListener(this);
    m_beats = beats;
    if (m_beats != nullptr)
        m_beats->addListener(this);
}

void SectionsDataModel::SetTree(juce::ValueTree sectionsTree)
{
    // The old tree stops calling back before it is replaced. The new tree is listened to only
    // after unusable sections are dropped, so those removals never reach valueTreeChildRemoved or
    // the listeners. SetTree itself tells no listeners.
    m_tree.removeListener(this);
    m_tree = std::move(sectionsTree);
    bindCachedValues();

    m_hierarchy = m_tree.getChildWithName(IDs::Hierarchy);
    // A song without a hierarchy gets an empty one, so the level code has a Hierarchy child to
    // read from and append to.
    if (!m_hierarchy.isValid() && m_tree.isValid())
    {
        m_hierarchy = juce::ValueTree(IDs::Hierarchy);
        m_tree.appendChild(m_hierarchy, nullptr);
    }
    m_sectionTimings = m_tree.getChildWithName(IDs::SectionTimings);
    m_subSectionTimings = m_tree.getChildWithName(IDs::SubSectionTimings);
    // Before anything reads them: a section without usable times is dropped.
    for (auto* markers : { &m_sectionTimings, &m_subSectionTimings })
        if (markers->isValid())
            MarkerListTimes::dropUnusable(*markers);
    m_tree.addListener(this);
}

// ---------------------------------------------------------------------------------------------------------------
// Helpers

double SectionsDataModel::songEnd() const
{
    // The song end that the lists are fitted to and that the last marker of a level ends at; 0
    // without a view-area model.
    return m_viewAreaModel != nullptr ? m_viewAreaModel->totalRange().get().getEnd() : 0.0;
}

double SectionsDataModel::audioLength() const
{
    // Where navigation past the last main section goes; 0 without a length source.
    return m_audioLengthSource ? m_audioLengthSource() : 0.0;
}

bool SectionsDataModel::hasBarGrid() const
{
    return m_beats != nullptr && m_beats->GetBeatTimings() != nullptr && !m_beats->GetBeatTimings()->empty();
}

BeatsDataModel* SectionsDataModel::snappingModel() const
{
    return m_beats;
}

void SectionsDataModel::updateNumBarsOf(juce::ValueTree& marker) const
{
    // Needs a bar grid, which both callers check through hasBarGrid first. numBars is the bar
    // nearest the end minus the bar nearest the start: a section from bar 3 at 10 s to bar 7 at 18
    // s counts 4.
    const auto& bars = *m_beats->GetBeatTimings();
    const double start = marker.getProperty(IDs::startTime, 0.0);
    const double end = marker.getProperty(IDs::endTime, 0.0);
    marker.setProperty(IDs::numBars, barAtTime(bars, end) - barAtTime(bars, start), nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Marker lists

void SectionsDataModel::NormaliseSectionTree(bool mainSections, juce::ValueTree& tree, double songEnd)
{
    // An invalid list is replaced in place by an empty one of the matching type, so the caller's
    // reference is valid before it is normalised.
    if (!tree.isValid())
        tree = juce::ValueTree(mainSections ? IDs::SectionTimings : IDs::SubSectionTimings);

    MarkerListTimes::normalise(tree, songEnd);
}

void SectionsDataModel::FitToSongLength()
{
    // Only the main list has its bars recounted, and a list shared by both tracks is normalised
    // once.
    if (m_sectionTimings.isValid())
    {
        NormaliseSectionTree(true, m_sectionTimings, songEnd());
        UpdateNumBars(m_sectionTimings);
    }
    if (m_subSectionTimings.isValid() && m_subSectionTimings != m_sectionTimings)
        NormaliseSectionTree(false, m_subSectionTimings, songEnd());
}

void SectionsDataModel::UpdateNumBars(juce::ValueTree sectionTimings)
{
    // Without a bar grid, the stored numBars values are left as they are.
    if (!hasBarGrid())
        return;
    for (auto marker : sectionTimings)
        updateNumBarsOf(marker);
}

void SectionsDataModel::SetSectionTimings(juce::ValueTree sectionTimings, juce::UndoManager* undoManager)
{
    // The list is fitted to the song end before it is installed and announced.
    NormaliseSectionTree(true, sectionTimings, songEnd());
    // A list that also shows the sub-sections stays: taking it out would leave
    // the sub-section track with a list that is no longer part of the song.
    if (m_sectionTimings.isValid() && m_sectionTimings.getParent() == m_tree && m_sectionTimings != m_subSectionTimings)
        m_tree.removeChild(m_sectionTimings, undoManager);
    // Assigned before the insertion, which the tree callback would otherwise take
    // for a new list to install.
    m_sectionTimings = sectionTimings;
    // The new list goes in as the first child unless it is already in the sections tree, as a list
    // shared with the sub-sections or put back by an undo is.
    if (m_sectionTimings.getParent() != m_tree)
        m_tree.addChild(m_sectionTimings, 0, undoManager);

    auto tree = m_sectionTimings;
    m_listeners.call([&tree, undoManager](Listener& l) { l.sectionTimingsChanged(tree, undoManager); });
}

void SectionsDataModel::SetSubSectionTimings(juce::ValueTree subSectionTimings, juce::UndoManager* undoManager)
{
    NormaliseSectionTree(false, subSectionTimings, songEnd());
    // The same for a list that also shows the main sections (clearing the
    // sub-sections of a shared level would otherwise drop the main ones).
    if (m_subSectionTimings.isValid() && m_subSectionTimings.getParent() == m_tree
        && m_subSectionTimings != m_sectionTimings)
        m_tree.removeChild(m_subSectionTimings, undoManager);
    m_subSectionTimings = subSectionTimings;
    // Unlike the main list, a new sub-section list is appended at the end.
    if (m_subSectionTimings.getParent() != m_tree)
        m_tree.appendChild(m_subSectionTimings, undoManager);

    auto tree = m_subSectionTimings;
    m_listeners.call([&tree, undoManager](Listener& l) { l.subSectionTimingsChanged(tree, undoManager); });
}

void SectionsDataModel::NotifyTreesReplaced(juce::UndoManager* undoManager)
{
    // Copies: a listener that replaces a list must not change what the next one is told.
    auto hierarchy = m_hierarchy;
    auto sections = m_sectionTimings;
    auto subSections = m_subSectionTimings;
    m_listeners.call([&hierarchy, undoManager](Listener& l) { l.hierarchyChanged(hierarchy, undoManager); });
    m_listeners.call([&sections, undoManager](Listener& l) { l.sectionTimingsChanged(sections, undoManager); });
    m_listeners.call([&subSections, undoManager](Listener& l)
                     { l.subSectionTimingsChanged(subSections, undoManager); });
}

// ---------------------------------------------------------------------------------------------------------------
// Hierarchy

void SectionsDataModel::ApplyHierarchy(juce::ValueTree hierarchy, juce::UndoManager* undoManager)
{
    // The old hierarchy leaves the tree, and the new one goes in as the first child, through the
    // given undo manager.
    if (m_hierarchy.isValid() && m_hierarchy.getParent() == m_tree)
        m_tree.removeChild(m_hierarchy, undoManager);
    m_hierarchy = hierarchy;
    if (m_hierarchy.isValid() && m_hierarchy.getParent() != m_tree)
        m_tree.addChild(m_hierarchy, 0, undoManager);

    // No level is shown after a new hierarchy is applied, which also makes GetDefaultSubLevel
    // below start from the default main level.
    m_mainIndex = -1;
    m_subIndex = -1;

    // Levels finer than the default sub level (or level 5) are never shown, but
    // the second-to-last is kept: it is the finest useful segmentation.
    const int keep = std::max(GetDefaultSubLevel(), 4) + 1;
    const int count = GetNumLevels();
    // Removes from the last level down, so earlier indices stay put. With 10 levels and a default
    // sub level of 3, keep is 5: levels 9, 7 and 6 go and level 8 stays, leaving levels 0 to 5 and
    // the old level 8. These removals pass no undo manager.
    for (int i = count - 1; i > keep; --i)
        if (i != count - 2)
            m_hierarchy.removeChild(i, nullptr);

    auto tree = m_hierarchy;
    m_listeners.call([&tree, undoManager](Listener& l) { l.hierarchyChanged(tree, undoManager); });
}

int SectionsDataModel::GetDefaultMainLevel() const
{
    if (!m_hierarchy.isValid())
        return -1;
    const int count = GetNumLevels();
    // Takes the first level that its Id decides, with a missing Id reading as 1. An Id of 5
    // chooses that level; an Id of 4 chooses it too, unless it is the first level, in which case
    // the next one is chosen; an Id of 6 or more chooses the level before it. Ids 2, 3, 4, 6 give
    // 2, Ids 4, 6 give 1, and Ids 2, 3, 7 give 1.
    for (int i = 0; i < count; ++i)
    {
        const int id = m_hierarchy.getChild(i).getProperty(IDs::Id, 1);
        if (id == 5)
            return i;
        if (id == 4)
            return i == 0 ? 1 : i;
        if (id >= 6)
            return std::max(i - 1, 0);
    }
    return count - 1;
}

int SectionsDataModel::GetDefaultSubLevel() const
{
    if (!m_hierarchy.isValid())
        return -1;
    const int main = m_mainIndex.get() != -1 ? m_mainIndex.get() : GetDefaultMainLevel();
    const int count = GetNumLevels();
    const auto mainLevel = main >= 0 && main < count ? m_hierarchy.getChild(main) : juce::ValueTree();
    // The target is two above the main level's Id, or 2 when there is no main level. After the
    // main level, a level with exactly that Id is chosen; at the first Id beyond the target, the
    // level before it is taken, unless that is the main level itself. Ids 3, 4, 5, 6, 8 with main
    // level 2 (Id 5) aim at 7 and give 3; if nothing decides, the last level is chosen.
    const int target = static_cast<int>(mainLevel.getProperty(IDs::Id, 0)) + 2;

    for (int i = std::max(main + 1, 0); i < count; ++i)
    {
        const int id = m_hierarchy.getChild(i).getProperty(IDs::Id, 1);
        if (id == target)
            return i;
        if (id > target)
            return i == main + 1 ? i : i - 1;
    }
    return count - 1;
}

bool SectionsDataModel::LevelToMarkers(int levelIndex, juce::ValueTree& markers)
{
    // The list is emptied first, so a level that cannot be used leaves it without markers.
    for (int i = markers.getNumChildren(); --i >= 0;)
        markers.removeChild(i, nullptr);

    // The index is clamped into the levels, so -1 reads level 0; with no levels the child is
    // invalid, its times are empty and the level is unusable.
    const int index = std::clamp(levelIndex, 0, std::max(GetNumLevels() - 1, 0));
    const auto level = m_hierarchy.getChild(index);
    const auto timesText = level.getProperty(IDs::Times).toString().toStdString();
    const auto labelsText = level.getProperty(IDs::Labels).toString().toStdString();
    const auto coloursText = level.getProperty(IDs::Colors).toString().toStdString();

    const auto timeTexts = splitString(timesText, ',');
    const auto labels = splitString(labelsText, '|');
    const auto colours = coloursText.empty() ? std::vector<std::string> {} : splitString(coloursText, ',');

    // A piece that is no number makes the level as unusable as a missing one.
    std::vector<float> times(timeTexts.size());
    // A level is usable only when it has some times text and as many labels as times.
    bool usable = !timesText.empty() && timeTexts.size() == labels.size();
    for (std::size_t k = 0; usable && k < timeTexts.size(); ++k)
        usable = textToTime(timeTexts[k], times[k]);
    if (!usable)
    {
        juce::Logger::writeToLog(invalidLevelMessage + juce::String(index));
        return false;
    }

    // Each marker ends where the next one starts, and the last one ends at the song end.
    const auto end = static_cast<float>(songEnd());
    for (std::size_t k = 0; k < times.size(); ++k)
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::startTime, static_cast<double>(times[k]), nullptr);
        marker.setProperty(IDs::endTime, static_cast<double>(k + 1 < times.size() ? times[k + 1] : end), nullptr);
        marker.setProperty(IDs::markerText, juce::String(labels[k]), nullptr);
        // Colours are stored in the text form that colourToText gives, whatever form the level
        // held them in.
        if (k < colours.size())
            marker.setProperty(IDs::markerColor,
                               MarkerLabelSet::colourToText(MarkerLabelSet::colourFromText(colours[k])), nullptr);
        markers.appendChild(marker, nullptr);
    }

    // A level straight from the analysis: put its starts on bar lines and colour
    // it by label. Levels written back from edited markers are taken as they are.
    if (colours.empty())
    {
        if (auto* beats = snappingModel())
            beats->SnapMarkersToGrid(markers, SnappingValue::Bar, nullptr, snapSeparation);
        if (m_labelSet != nullptr)
            m_labelSet->applyColoursToMarkers(markers);
    }
    return true;
}

void SectionsDataModel::MarkersToLevel(int levelIndex, const juce::ValueTree& markers)
{
    const int count = GetNumLevels();
    // levelIndex may equal the number of levels, which appends a new level; anything further out
    // is ignored.
    if (levelIndex < 0 || levelIndex > count)
        return;

    juce::StringArray times;
    juce::StringArray labels;
    juce::StringArray colours;
    for (const auto& marker : markers)
    {
        // Only starts are stored: when the level is read back, the ends follow from the next start
        // and the song end.
        times.add(timeToText(startOf(marker)));
        labels.add(marker.getProperty(IDs::markerText).toString());
        // A colour is written for every marker, so the level reads back as edited and is not
        // snapped or recoloured again.
        colours.add(MarkerLabelSet::colourToText(
            MarkerLabelSet::colourFromText(marker.getProperty(IDs::markerColor).toString())));
    }

    if (levelIndex == count)
    {
        if (!m_hierarchy.isValid())
            return;
        juce::ValueTree level(IDs::Level);
        // A new first level gets Id 3; any other new level copies the Id of the level before it.
        const int id
            = levelIndex == 0 ? 3 : static_cast<int>(m_hierarchy.getChild(levelIndex - 1).getProperty(IDs::Id, 0));
        level.setProperty(IDs::Id, id, nullptr);
        m_hierarchy.appendChild(level, nullptr);
    }

    auto level = m_hierarchy.getChild(levelIndex);
    level.setProperty(IDs::Times, times.joinIntoString(","), nullptr);
    level.setProperty(IDs::Labels, labels.joinIntoString("|"), nullptr);
    level.setProperty(IDs::Colors, colours.joinIntoString(","), nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Shown levels

void SectionsDataModel::SetMainIndex(int level, juce::UndoManager* undoManager)
{
    const int main = m_mainIndex.get();
    const int sub = m_subIndex.get();
    if (level == main)
        return;

    if (main != -1)
    {
        // The edits made on the level being left are saved into it before another level is read.
        MarkersToLevel(main, m_sectionTimings);
        // The sub-sections showed the same level: show them the edits just saved.
        if (main == sub)
        {
            juce::ValueTree subSections(IDs::SubSectionTimings);
            if (LevelToMarkers(sub, subSections))
                SetSubSectionTimings(subSections, undoManager);
        }
    }

    // Here level -1 reads level 0's markers, because LevelToMarkers clamps it, while the stored
    // index stays -1.
    if (level == -1 || level != sub)
    {
        juce::ValueTree sections(IDs::SectionTimings);
        // An unusable level leaves the main index and the shown main list as they were.
        if (!LevelToMarkers(level, sections))
            return;
        m_mainIndex = level;
        // Bars are counted before the list is installed, so the listeners see the counts.
        UpdateNumBars(sections);
        SetSectionTimings(sections, undoManager);
    }
    else
    {
        // Both tracks show one level: they share one marker tree.
        m_mainIndex = level;
        auto shared = m_subSectionTimings;
        UpdateNumBars(shared);
        SetSectionTimings(shared, nullptr);
    }
}

void SectionsDataModel::SetSubIndex(int level, juce::UndoManager* undoManager)
{
    const int main = m_mainIndex.get();
    const int sub = m_subIndex.get();
    if (level == sub)
        return;

    // The edits of a level shared with the main track are saved by SetMainIndex, not here.
    if (sub != -1 && sub != main)
        MarkersToLevel(sub, m_subSectionTimings);

    if (level == main)
    {
        m_subIndex = level;
        SetSubSectionTimings(m_sectionTimings, nullptr);
        return;
    }

    juce::ValueTree subSections(IDs::SubSectionTimings);
    // An unusable level leaves the sub index and the sub list as they were.
    if (LevelToMarkers(level, subSections))
    {
        m_subIndex = level;
        SetSubSectionTimings(subSections, undoManager);
    }
    // The main tree left the sections tree when it stopped being the shared sub tree.
    if (m_sectionTimings.isValid() && !m_sectionTimings.getParent().isValid())
        m_tree.addChild(m_sectionTimings, 0, undoManager);
}

void SectionsDataModel::SetAutoExpand(int value)
{
    m_autoExpand = value;
    if (value == 0)
        m_restoreCollapsed = -1;
}

void SectionsDataModel::ClearSections(bool mainSections, juce::UndoManager* undoManager)
{
    juce::ValueTree tree(mainSections ? IDs::SectionTimings : IDs::SubSectionTimings);
    const double end = songEnd();
    juce::ValueTree marker(IDs::Marker);
    marker.setProperty(IDs::startTime, 0.0, nullptr);
    // One marker spans the whole song with the cleared label, or spans 0..1 s while the song end
    // is 0.
    marker.setProperty(IDs::endTime, end != 0.0 ? end : 1.0, nullptr);
    marker.setProperty(IDs::markerText, clearedSectionLabel, nullptr);
    tree.appendChild(marker, nullptr);

    if (mainSections)
        SetSectionTimings(tree, undoManager);
    else
        SetSubSectionTimings(tree, undoManager);
}

// ---------------------------------------------------------------------------------------------------------------
// Navigation

int SectionsDataModel::GetSectionIndexAtTime(double time) const
{
    return indexAtTime(m_sectionTimings, time);
}

int SectionsDataModel::GetSubSectionIndexAtTime(double time) const
{
    return indexAtTime(m_subSectionTimings, time);
}

juce::Range<float> SectionsDataModel::GetSectionRange(int index) const
{
    return rangeAt(m_sectionTimings, index);
}

juce::Range<float> SectionsDataModel::GetSubSectionRange(int index) const
{
    return rangeAt(m_subSectionTimings, index);
}

float SectionsDataModel::GetPreviousSectionStart(double time) const
{
    return previousStart(m_sectionTimings, time);
}

float SectionsDataModel::GetPreviousSubSectionStart(double time) const
{
    return previousStart(m_subSectionTimings, time);
}

float SectionsDataModel::GetNextSectionStart(double time) const
{
    const int index = GetSectionIndexAtTime(time);
    // From the last section, and from an empty list (index -1), the answer is the audio length.
    if (index < m_sectionTimings.getNumChildren() - 1)
        return startOf(m_sectionTimings.getChild(index + 1));
    return static_cast<float>(audioLength());
}

float SectionsDataModel::GetNextSubSectionStart(double time) const
{
    const int count = m_subSectionTimings.getNumChildren();
    if (count == 0)
        return 0.0f;
    const int index = GetSubSectionIndexAtTime(time);
    if (index < count - 1)
        return startOf(m_subSectionTimings.getChild(index + 1));
    // From the last sub-section there is no next one to go to: stay where we
    // are. Returning its own start would send "next" backwards.
    return static_cast<float>(time);
}

bool SectionsDataModel::GetSectionInfo(int index, SectionInfo& info) const
{
    // Out of range returns false and leaves info untouched. The end is copied as stored, unlike
    // GetSectionRange, which raises it to the start.
    if (index < 0 || index >= m_sectionTimings.getNumChildren())
        return false;
    const auto marker = m_sectionTimings.getChild(index);
    info.index = index;
    info.startTime = startOf(marker);
    info.endTime = static_cast<float>(static_cast<double>(marker.getProperty(IDs::endTime, 0.0)));
    info.markerText = marker.getProperty(IDs::markerText).toString();
    info.markerColor = marker.getProperty(IDs::markerColor).toString();
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Callbacks

void SectionsDataModel::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Without a bar grid nothing below runs, including the listener calls.
    if (!hasBarGrid())
        return;
    // Bars are recounted for a moved marker in any list of the main-sections type, including a
    // list shared with the sub track.
    if ((property == IDs::startTime || property == IDs::endTime) && tree.getParent().hasType(IDs::SectionTimings))
        updateNumBarsOf(tree);
    // An end time change is not passed on to the listeners; start, label and colour changes are.
    if (property == IDs::startTime || property == IDs::markerText || property == IDs::markerColor)
        m_listeners.call([&tree](Listener& l) { l.sectionMarkersChanged(tree); });
}

void SectionsDataModel::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == m_tree)
    {
        // A list added from outside (an undo puts the previous one back) becomes
        // the shown one. Either list that is shown already is not installed again:
        // the main tree put back after sharing the sub-section role would
        // otherwise be taken for new sub-sections.
        const bool shown = child == m_sectionTimings || child == m_subSectionTimings;
        if (!shown && child.hasType(IDs::SectionTimings))
            SetSectionTimings(child, nullptr);
        else if (!shown && child.hasType(IDs::SubSectionTimings))
            SetSubSectionTimings(child, nullptr);
    }
    else if (parent.hasType(IDs::SectionTimings))
    {
        // A marker added to a main-sections list makes the shown main list recount its bars, which
        // is not necessarily the list it went into.
        UpdateNumBars(m_sectionTimings);
    }
    // Listeners hear of every added child, a whole list as well as a single marker.
    m_listeners.call([&child](Listener& l) { l.sectionMarkersChanged(child); });
}

void SectionsDataModel::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // The list a marker left is recounted; UpdateNumBars does nothing without a bar grid.
    if (parent.hasType(IDs::SectionTimings))
        UpdateNumBars(parent);
    m_listeners.call([&child](Listener& l) { l.sectionMarkersChanged(child); });
}

void SectionsDataModel::beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr&, bool first, bool)
{
    // The first timings a beats model sends are skipped; later ones recount the main list.
    if (!first)
        UpdateNumBars(m_sectionTimings);
}
