#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Ids, names and built-in values of the colours a theme sets, and of the
// application colours derived from them. Views look both up by id in the look
// and feel's colour table; the look and feel fills it (applyColourScheme).
struct ThemeColours
{
    // The colours a theme file supplies and the user edits.
    enum ThemeColourId : int
    {
        surface0 = 0x2340000,
        surface1 = 0x2340001,
        surface2 = 0x2340002,
        onSurface = 0x2340003,
        controlPrimary = 0x2340004,
        onPrimary = 0x2340005,
        controlSurface = 0x2340006,
        onControl = 0x2340007,
        controlBarText = 0x2340008,
        groupTitle = 0x2340009,
        controlBarSurface = 0x234000a,
        onControlBar = 0x234000b,
        menuSurface = 0x234000c,
        onMenu = 0x234000d,
        tooltipSurface = 0x234000e,
        onTooltip = 0x234000f,
        audioWaveformBg = 0x2340010,
        audioWaveform = 0x2340011,
        playhead = 0x2340012,
        displayScreen = 0x2340013,
        onDisplayScreen = 0x2340014,
        timeBarBg = 0x2340015,
        onTimeBar = 0x2340016,
        outline = 0x2340017,
        dragReferenceLine = 0x2340018,
        barLineColour = 0x2340019,
    };

    static constexpr int firstThemeColourId = surface0;
    static constexpr int numThemeColours = 26;

    // Colours of the application's own views, copied from theme colours or
    // fixed. Nothing is stored under 0x231000d or 0x2310025.
    enum DerivedColourId : int
    {
        overviewWaveformColourId = 0x2310001,
        overviewLensEdgeColourId = 0x2310002,
        spareColourId3 = 0x2310003,
        waveformRangeColourId = 0x2310004,
        loopColourId = 0x2310005,
        spareColourId6 = 0x2310006,
        spareColourId7 = 0x2310007,
        outsideLoopShadeColourId = 0x2310008,
        loopEdgeColourId = 0x2310009,
        spareColourId10 = 0x231000a,
        barLineEditColourId = 0x231000b,
        barLineFixedBpmColourId = 0x231000c,
        // Marker-track groups: a track reads base + 0 (background) to base + 4 (label text).
        sectionTrackBackgroundColourId = 0x231000e,
        sectionTrackSpareColourId = 0x231000f,
        sectionMarkerOutlineColourId = 0x2310010,
        sectionMarkerSelectedOutlineColourId = 0x2310011,
        sectionMarkerTextColourId = 0x2310012,
        chordTrackBackgroundColourId = 0x2310013,
        chordTrackExtraColourId = 0x2310014,
        chordMarkerOutlineColourId = 0x2310015,
        chordMarkerSelectedOutlineColourId = 0x2310016,
        chordMarkerTextColourId = 0x2310017,
        timeSigTrackBackgroundColourId = 0x2310018,
        timeSigTrackSpareColourId = 0x2310019,
        timeSigMarkerOutlineColourId = 0x231001a,
        timeSigMarkerSelectedOutlineColourId = 0x231001b,
        timeSigMarkerTextColourId = 0x231001c,
        noteTrackBackgroundColourId = 0x231001d,
        noteTrackSpareColourId = 0x231001e,
        noteMarkerOutlineColourId = 0x231001f,
        noteMarkerSelectedOutlineColourId = 0x2310020,
        noteMarkerTextColourId = 0x2310021,
        timeDisplayDividerColourId = 0x2310022,
        spareColourId35 = 0x2310023,
        spareColourId36 = 0x2310024,
        spareColourId38 = 0x2310026,
        spareColourId39 = 0x2310027,
    };

    static constexpr int numDerivedColours = 37;

    struct ThemeColour
    {
        ThemeColourId id;
        const char* name; // as stored in theme files and shown by the theme editor
        uint32_t defaultArgb;
    };

    // How a derived colour is made: a copy of a theme colour, or a fixed value.
    struct DerivedColour
    {
        DerivedColourId id;
        int sourceThemeColour; // a ThemeColourId, or 0 for the fixed value
        uint32_t fixedArgb;
        bool onlyWithDefaults; // stored only when the built-in defaults are applied
    };

    // The 26 theme colours in name-table order: the order theme files list them in.
    static const std::array<ThemeColour, numThemeColours>& nameTable();

    // The same entries in id order: element i has the id firstThemeColourId + i.
    static const std::array<const ThemeColour*, numThemeColours>& idTable();

    static const std::array<DerivedColour, numDerivedColours>& derivedTable();

    static constexpr int indexOf(ThemeColourId id) { return id - firstThemeColourId; }

    // The entry with exactly this name (letter case counts), or null.
    static const ThemeColour* findByName(std::string_view name);

    static const char* nameOf(ThemeColourId id) { return idTable()[(size_t)indexOf(id)]->name; }
};
