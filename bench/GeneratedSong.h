#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// The 4-minute song the analysis benchmarks share: generated and rendered once
// by the project's song generator (seed 4242424) into a folder of the system's
// temporary folder, where later runs find it. Its labels lie beside it as
// "song4242424.json". An empty file when the tools fail.
inline juce::File generatedBenchSong()
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("cadenzo-bench-beats");
    const auto wav = folder.getChildFile("song4242424.wav");
    if (!wav.existsAsFile() || !folder.getChildFile("song4242424.json").existsAsFile())
    {
        folder.createDirectory();
        const juce::String tools = juce::String(CADENZO_SOURCE_DIR) + "/tools/songgen/";
        const auto base = folder.getChildFile("song4242424").getFullPathName();
        const auto command = "/usr/bin/python3 '" + tools + "generate.py' --seed 4242424 --out '" + base
            + "' && /usr/bin/python3 '" + tools + "render.py' '" + base + ".mid' '" + wav.getFullPathName()
            + "' --seed 4242424 >/dev/null";
        if (std::system(command.toRawUTF8()) != 0)
            return {};
    }
    return wav;
}
