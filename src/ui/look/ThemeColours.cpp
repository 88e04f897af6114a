/*
 * Holds the three static tables behind ThemeColours. The first lists the theme colours in file
 * order with their names and built-in ARGB values. The second indexes those same entries by id,
 * and the third holds the rules for derived colours. Each table is a function-local static, built
 * on first call and shared afterwards. idTable is built from nameTable and points into it, so both
 * describe the same 26 entries. findByName maps a name read from a theme file back to its entry.
 */
#include "ui/look/ThemeColours.h"

const std::array<ThemeColours::ThemeColour, ThemeColours::numThemeColours>& ThemeColours::nameTable()
{
    // The order here is the order theme files list the colours in, not id order. For example,
    // audioWaveform has id index 17 but sits at position 14.
    static const std::array<ThemeColour, numThemeColours> table { {
        { surface0, "Surface 0", 0xff121212 },
        { surface1, "Surface 1", 0xff1b1b1b },
        { surface2, "Surface 2", 0xff252525 },
        { onSurface, "On Surface", 0xdeffffff },
        { controlBarSurface, "ControlBar Surface", 0xff1b1b1b },
        { onControlBar, "On ControlBar", 0xffceaf5a },
        { controlBarText, "ControlBar Text", 0xdeffffff },
        { controlPrimary, "Control Primary", 0xffceaf5a },
        { onPrimary, "On Primary", 0xff000000 },
        { controlSurface, "Control Surface", 0xff363640 },
        { onControl, "On Control", 0x99ffffff },
        { groupTitle, "Group Title", 0x80ceaf5a },
        { outline, "Outline", 0x80ceaf5a },
        { audioWaveformBg, "Audio Waveform BG", 0xff000000 },
        { audioWaveform, "Audio Waveform", 0xff018786 },
        { barLineColour, "Bar Line Color", 0xccb0e0e6 },
        { playhead, "Playhead", 0xd9ff0000 },
        { dragReferenceLine, "Drag Reference Line", 0xff5c9df4 },
        { menuSurface, "Menu Surface", 0xff1b1b1b },
        { onMenu, "On Menu", 0xdeffffff },
        { displayScreen, "Display Screen", 0xff000000 },
        { onDisplayScreen, "On Display Screen", 0xffa0bbff },
        { tooltipSurface, "Tooltip Surface", 0xff1b1b1b },
        { onTooltip, "On Tooltip", 0xdeffffff },
        { timeBarBg, "Time Bar BG", 0xff263238 },
        { onTimeBar, "On Time Bar", 0xffd3d3d3 },
    } };
    return table;
}

const std::array<const ThemeColours::ThemeColour*, ThemeColours::numThemeColours>& ThemeColours::idTable()
{
    // Built once by an immediately run lambda that puts each entry's pointer in the slot for its
    // id. For example, audioWaveform, 0x2340011, lands in byId[17]. The 26 entries carry 26
    // different ids, so every slot is filled.
    static const auto table = []
    {
        std::array<const ThemeColour*, numThemeColours> byId {};
        for (const auto& entry : nameTable())
            byId[(size_t)indexOf(entry.id)] = &entry;
        return byId;
    }();
    return table;
}

const std::array<ThemeColours::DerivedColour, ThemeColours::numDerivedColours>& ThemeColours::derivedTable()
{
    // Each entry either names a source theme colour with fixedArgb 0, or has source 0 and a fixed
    // value. spareColourId3 is therefore a fixed, fully transparent value, not a copy. Copies
    // follow the theme; for example, the section, chord, time-signature and note track backgrounds
    // all take surface0.
    static const std::array<DerivedColour, numDerivedColours> table { {
        { overviewWaveformColourId, audioWaveform, 0, false },
        { overviewLensEdgeColourId, 0, 0xff00ff00, false },
        { spareColourId3, 0, 0x00000000, false },
        { waveformRangeColourId, audioWaveform, 0, false },
        { loopColourId, 0, 0xffffd700, false },
        { spareColourId6, 0, 0xff000000, false },
        { spareColourId7, 0, 0xffff0000, false },
        { outsideLoopShadeColourId, 0, 0x66484848, false },
        { loopEdgeColourId, 0, 0xffc4a500, false },
        { spareColourId10, 0, 0xffffffff, false },
        { barLineEditColourId, 0, 0xffffa500, false },
        { barLineFixedBpmColourId, 0, 0xffff4500, false },
        { sectionTrackBackgroundColourId, surface0, 0, false },
        { sectionTrackSpareColourId, 0, 0xffffffff, false },
        { sectionMarkerOutlineColourId, 0, 0xff000000, false },
        { sectionMarkerSelectedOutlineColourId, 0, 0xffffa500, false },
        { sectionMarkerTextColourId, 0, 0xff000000, false },
        { chordTrackBackgroundColourId, surface0, 0, false },
        { chordTrackExtraColourId, 0, 0xffe1dfdf, false },
        { chordMarkerOutlineColourId, 0, 0xff000000, false },
        { chordMarkerSelectedOutlineColourId, 0, 0xffffa500, false },
        { chordMarkerTextColourId, 0, 0xffffffff, false },
        { timeSigTrackBackgroundColourId, surface0, 0, false },
        { timeSigTrackSpareColourId, 0, 0xfff2f3eb, false },
        { timeSigMarkerOutlineColourId, 0, 0xfff2f3eb, false },
        { timeSigMarkerSelectedOutlineColourId, 0, 0xffffa500, false },
        { timeSigMarkerTextColourId, 0, 0xff000000, false },
        { noteTrackBackgroundColourId, surface0, 0, false },
        { noteTrackSpareColourId, 0, 0xffb8d6eb, false },
        { noteMarkerOutlineColourId, 0, 0xff224863, false },
        { noteMarkerSelectedOutlineColourId, 0, 0xffe3e754, false },
        { noteMarkerTextColourId, 0, 0xffffffff, false },
        { timeDisplayDividerColourId, onDisplayScreen, 0, false },
        { spareColourId35, onSurface, 0, false },
        { spareColourId36, surface2, 0, false },
        // Only the built-in defaults set these two, so a theme leaves them alone.
        { spareColourId38, 0, 0xffcf6679, true },
        { spareColourId39, 0, 0xff000000, true },
    } };
    return table;
}

const ThemeColours::ThemeColour* ThemeColours::findByName(std::string_view name)
{
    // A linear search over the 26 names with exact comparison, so "surface 0" or a name with a
    // trailing space gives null.
    for (const auto& entry : nameTable())
        if (name == entry.name)
            return &entry;
    return nullptr;
}
