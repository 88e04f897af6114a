#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <memory>

// Audio fixtures made by the command-line tools on the machine (sox, lame,
// flac, oggenc, mpg123), in a folder that is removed again.
class AudioTestFolder
{
public:
    AudioTestFolder()
        // Below this test process's own HOME: parallel test processes never share it.
        : m_folder(juce::File("~").getNonexistentChildFile("audio-test", ""))
    {
        m_folder.createDirectory();
    }
    ~AudioTestFolder() { m_folder.deleteRecursively(); }

    const juce::File& folder() const { return m_folder; }
    juce::File file(const juce::String& name) const { return m_folder.getChildFile(name); }

    // Runs a shell command quietly; true when it exits with 0.
    static bool run(const juce::String& command)
    {
        return std::system((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
    }

    static juce::String quoted(const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

    // A tone of `seconds` with a different frequency on every channel, written by sox
    // in the format the file name's extension gives. The frequencies fall with the
    // channel number, so that a sixth (LFE) channel keeps its tone in lossy codecs.
    juce::File makeTone(const juce::String& name, int sampleRate, int channels, double seconds = 3.0) const
    {
        auto out = file(name);
        juce::String synth;
        for (int ch = 0; ch < channels; ++ch)
            synth << " sine " << (55 * (6 - ch));
        // No dither: the same fixture every run (encoders then make the same pages).
        run("sox -D -n -r " + juce::String(sampleRate) + " -c " + juce::String(channels) + " -b 16 " + quoted(out)
            + " synth " + juce::String(seconds) + synth + " gain -6");
        return out;
    }

    // lame's MP3 of a WAV, with extra options (tags, cover picture).
    juce::File makeMp3(const juce::String& name, const juce::File& wav, const juce::String& options = {}) const
    {
        auto out = file(name);
        run("lame --quiet " + options + " " + quoted(wav) + " " + quoted(out));
        return out;
    }

    juce::File makeRandomBytes(const juce::String& name, int numBytes, juce::int64 seed = 1) const
    {
        juce::MemoryBlock bytes(static_cast<size_t>(numBytes));
        juce::Random random(seed);
        random.fillBitsRandomly(bytes.getData(), bytes.getSize());
        auto out = file(name);
        out.replaceWithData(bytes.getData(), bytes.getSize());
        return out;
    }

    // Writes a small PNG picture with a solid left edge in edgeColour and returns its bytes.
    static juce::MemoryBlock makePng(int width, int height, juce::Colour edgeColour, juce::Colour bodyColour)
    {
        juce::Image image(juce::Image::RGB, width, height, true);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt(x, y, x < 3 ? edgeColour : bodyColour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream(image, out);
        return out.getMemoryBlock();
    }

    juce::File writeBytes(const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        auto out = file(name);
        out.create();
        out.replaceWithData(bytes.getData(), bytes.getSize()); // deletes the file for 0 bytes
        if (bytes.isEmpty())
            out.create();
        return out;
    }

private:
    juce::File m_folder;
};

// Reads a whole file with the framework's readers (the independent reference).
inline std::unique_ptr<juce::AudioBuffer<float>> readWithFramework(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return nullptr;
    auto buffer = std::make_unique<juce::AudioBuffer<float>>(static_cast<int>(reader->numChannels),
                                                             static_cast<int>(reader->lengthInSamples));
    reader->read(buffer.get(), 0, buffer->getNumSamples(), 0, true, true);
    return buffer;
}
