/*
 * Helpers that produce real audio for the analysis tests and read it back. makeMidiSong builds a
 * format-0 Standard MIDI File in memory, and renderSong writes it into the test folder. renderSong
 * then has fluidsynth render it with a fixed system soundfont, and sox trims that render, mixes it
 * to mono and applies any extra effects. makeSynth has sox generate a signal directly, with no
 * MIDI step. readMono loads either result as averaged mono doubles, and toFloat narrows them for
 * float APIs. Both render helpers return the output path without checking the result of
 * AudioTestFolder::run.
 */
#pragma once

#include "audio/AudioTestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <string>
#include <vector>

// Real recordings for the analysis tests: sox signals and fluidsynth renders
// of a small hand-written MIDI song, read back as mono samples.
namespace analysis_audio
{
// All channels of a WAV averaged into one; empty when unreadable.
inline std::vector<double> readMono(const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The second argument asks the reader to delete the stream if opening fails; a reader that
    // opens owns the stream, and the unique_ptr frees both.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    const int channels = static_cast<int>(reader->numChannels);
    // lengthInSamples is 64-bit and is narrowed to int here, which the short test files stay well
    // within.
    const int length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(channels, length);
    reader->read(&buffer, 0, length, 0, true, true);
    std::vector<double> mono(static_cast<size_t>(length), 0.0);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            mono[static_cast<size_t>(i)] += buffer.getSample(ch, i) / channels;
    return mono;
}

inline std::vector<float> toFloat(const std::vector<double>& samples)
{
    // The range constructor converts each double to float element by element.
    return { samples.begin(), samples.end() };
}

// A format-0 MIDI file: two bars of piano chords with a melody above and a
// bass line below, repeated to fill `seconds` at 120 beats per minute.
inline juce::MemoryBlock makeMidiSong(double seconds)
{
    // One channel message at an absolute tick; data2 is ignored for program changes, which carry a
    // single data byte.
    struct Event
    {
        uint32_t tick;
        uint8_t status, data1, data2;
    };
    std::vector<Event> events;
    // Ticks per quarter note; the same value is written as the header's division.
    constexpr uint32_t quarter = 480;
    events.push_back({ 0, 0xC0, 0, 0 }); // piano
    events.push_back({ 0, 0xC1, 32, 0 }); // acoustic bass
    const int chords[4][3] = { { 60, 64, 67 }, { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 } };
    const int melody[8] = { 76, 74, 72, 74, 76, 76, 79, 77 };
    // The file has no tempo event, so the MIDI default of 120 beats per minute applies, which is
    // two beats a second: 4.3 seconds gives 8 beats.
    const int beats = static_cast<int>(seconds * 2.0);
    // Each pass fills a two-beat block and runs only while both beats fit, so an odd beat count
    // drops its last beat; 8 beats give blocks at beats 0, 2, 4 and 6.
    for (int beat = 0; beat + 1 < beats; beat += 2)
    {
        const auto start = static_cast<uint32_t>(beat) * quarter;
        // The chord cycles every four blocks: beat 6 is block 3 and takes { 55, 59, 62 }.
        const auto& chord = chords[(beat / 2) % 4];
        for (int note : chord)
        {
            events.push_back({ start, 0x90, static_cast<uint8_t>(note), 80 });
            // The chord ends 10 ticks before its block does, so a note repeated in the next block
            // is released before it is struck again.
            events.push_back({ start + 2 * quarter - 10, 0x80, static_cast<uint8_t>(note), 0 });
        }
        // The bass is the chord's first note two octaves (24 semitones) lower, on channel 1.
        events.push_back({ start, 0x91, static_cast<uint8_t>(chord[0] - 24), 90 });
        events.push_back({ start + 2 * quarter - 10, 0x81, static_cast<uint8_t>(chord[0] - 24), 0 });
        for (int half = 0; half < 2; ++half)
        {
            // One melody note per beat, indexed by the beat: at beat 2 with half 1 it is
            // melody[3], which is 74.
            const auto note = static_cast<uint8_t>(melody[(beat + half) % 8]);
            events.push_back({ start + half * quarter, 0x90, note, 100 });
            events.push_back({ start + half * quarter + quarter - 20, 0x80, note, 0 });
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });

    juce::MemoryOutputStream track;
    // Writes a MIDI variable-length quantity: 7 bits per byte, most significant group first, with
    // 0x80 set on every byte but the last. 480 = 3*128 + 96 is written as 0x83 0x60, and five
    // bytes cover any 32-bit value.
    const auto writeVarLen = [&track](uint32_t value)
    {
        uint8_t bytes[5];
        int n = 0;
        bytes[n++] = value & 0x7F;
        while ((value >>= 7) != 0)
            bytes[n++] = static_cast<uint8_t>((value & 0x7F) | 0x80);
        while (n > 0)
            track.writeByte(static_cast<char>(bytes[--n]));
    };
    uint32_t now = 0;
    for (const auto& e : events)
    {
        writeVarLen(e.tick - now);
        now = e.tick;
        track.writeByte(static_cast<char>(e.status));
        track.writeByte(static_cast<char>(e.data1));
        // Program changes (0xC_) have one data byte. Every event writes its own status byte, so no
        // running status is used.
        if ((e.status & 0xF0) != 0xC0)
            track.writeByte(static_cast<char>(e.data2));
    }
    // The end-of-track meta event comes one quarter note after the last note-off, leaving a short
    // tail for the render.
    writeVarLen(quarter);
    track.writeByte(static_cast<char>(0xFF));
    track.writeByte(0x2F);
    track.writeByte(0);

    juce::MemoryOutputStream file;
    file.write("MThd", 4);
    // The header chunk length is 6, then format 0, one track and 480 ticks per quarter, all
    // big-endian as the file format requires.
    file.writeIntBigEndian(6);
    file.writeShortBigEndian(0);
    file.writeShortBigEndian(1);
    file.writeShortBigEndian(static_cast<short>(quarter));
    file.write("MTrk", 4);
    // The track chunk length is the byte count of the events written above.
    file.writeIntBigEndian(static_cast<int>(track.getDataSize()));
    file.write(track.getData(), track.getDataSize());
    return file.getMemoryBlock();
}

// fluidsynth's render of makeMidiSong at the given rate, trimmed to `seconds`
// and passed through the sox effects given (for example "pitch 30").
inline juce::File renderSong(const AudioTestFolder& folder, const juce::String& name, double seconds, int sampleRate,
                             const juce::String& soxEffects = {})
{
    auto midi = folder.writeBytes(name + ".mid", makeMidiSong(seconds));
    auto raw = folder.file(name + "-raw.wav");
    // -n and -i turn off MIDI input and the interactive shell, -q quiets output, -g sets the gain,
    // -r sets the sample rate and -F renders to the raw file.
    AudioTestFolder::run("fluidsynth -ni -q -g 0.8 -r " + juce::String(sampleRate) + " -F "
                         + AudioTestFolder::quoted(raw) + " /usr/share/sounds/sf2/FluidR3_GM.sf2 "
                         + AudioTestFolder::quoted(midi));
    auto out = folder.file(name + ".wav");
    // -D turns off dithering, -c 1 mixes down to mono and trim 0 keeps the first `seconds`; the
    // caller's effects follow trim in the effect chain.
    AudioTestFolder::run("sox -D " + AudioTestFolder::quoted(raw) + " -c 1 " + AudioTestFolder::quoted(out) + " trim 0 "
                         + juce::String(seconds) + " " + soxEffects);
    return out;
}

// sox's synth output (mono, 32-bit float) for the synth arguments given.
inline juce::File makeSynth(const AudioTestFolder& folder, const juce::String& name, int sampleRate, double seconds,
                            const juce::String& synthArgs, const juce::String& effects = {})
{
    auto out = folder.file(name + ".wav");
    // -n gives sox a null input, so synth creates the whole signal at the requested rate as 32-bit
    // float; extra effects come after the synth arguments.
    AudioTestFolder::run("sox -D -n -r " + juce::String(sampleRate) + " -c 1 -e floating-point -b 32 "
                         + AudioTestFolder::quoted(out) + " synth " + juce::String(seconds) + " " + synthArgs + " "
                         + effects);
    return out;
}
} // namespace analysis_audio
