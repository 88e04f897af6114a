// Command-line front end of the note transcription, for tuning, scoring and
// measuring. It runs what the transcription job runs: the job's preparation
// of the audio, a note network, the decoder.
//
//   cadenzo_note_tool notes <file.wav> [--algo NAME] [--model FILE.onnx] [--cents C]
//       prints one note a line: pitch, start s, end s, confidence, volume.
//       --model runs that network file in place of the built-in ones.
//   cadenzo_note_tool chunk <seconds> [<algorithm name>]
//       runs a built-in network (general by default) once on that much seeded
//       noise at 16 kHz and prints the shapes of its outputs, one a line (for
//       measuring peak memory).
#include "transcription/OVF_Job.h"
#include "transcription/OVF_PitchProcessor.h"
#include "transcription/SharedOrtEnv.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>

namespace
{
int usage()
{
    std::cerr << "usage: cadenzo_note_tool notes <file.wav> [--algo NAME] [--model FILE.onnx] [--cents C]\n"
                 "       cadenzo_note_tool chunk <seconds> [<algorithm name>]\n";
    return 2;
}

int notes(int argc, char** argv)
{
    juce::String algo;
    juce::String modelPath;
    int cents = 0;
    for (int i = 3; i + 1 < argc; i += 2)
    {
        const std::string flag = argv[i];
        if (flag == "--algo")
            algo = argv[i + 1];
        else if (flag == "--model")
            modelPath = argv[i + 1];
        else if (flag == "--cents")
            cents = std::stoi(argv[i + 1]);
        else
            return usage();
    }

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        std::cerr << "ERROR: cannot read " << argv[2] << " as WAV\n";
        return 1;
    }
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);

    juce::MemoryBlock bytes;
    auto models = OVF_PitchProcessor::builtInModels();
    if (modelPath.isNotEmpty())
    {
        if (!juce::File::getCurrentWorkingDirectory().getChildFile(modelPath).loadFileAsData(bytes))
        {
            std::cerr << "ERROR: cannot read " << modelPath << "\n";
            return 1;
        }
        models.fill({ bytes.getData(), bytes.getSize() });
    }
    OVF_PitchProcessor processor(models);
    const auto samples = OVF_Job::prepareSamples(audio, reader->sampleRate, processor.getSampleRate(),
                                                 processor.getLeadInSamples(), processor.getHopSize(), cents);
    AAudioToPitch::OutputResults results;
    if (!processor.process(samples.data(), static_cast<int>(samples.size()), nullptr, algo, results,
                           processor.getSampleRate(), 120.0f))
        return 1;
    for (const auto& n : results.notes->byStart())
        std::printf("%d %.4f %.4f %.4f %.4f\n", n->pitch, n->startTime, n->endTime, n->confidence, n->volume);
    return 0;
}

int chunk(const char* seconds, const char* network)
{
    const auto n = static_cast<int64_t>(std::stod(seconds) * OVF_PitchProcessor::sampleRate);
    std::vector<float> samples(static_cast<size_t>(n));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (auto& s : samples)
        s = noise(random);
    const auto model
        = OVF_PitchProcessor::builtInModels()[static_cast<size_t>(OVF_PitchProcessor::networkIndex(network))];
    try
    {
        Ort::SessionOptions options;
        Ort::RunOptions runOptions;
        configureOrtOptions(options, runOptions);
        Ort::Session session(getSharedOrtEnv(), model.data, model.size, options);
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
        float threshold = OVF_PitchProcessor::onsetThreshold;
        const int64_t one = 1;
        std::array<Ort::Value, 2> inputs { Ort::Value::CreateTensor<float>(memory, samples.data(), samples.size(), &n,
                                                                           1),
                                           Ort::Value::CreateTensor<float>(memory, &threshold, 1, &one, 1) };
        const std::array<const char*, 2> inNames { "input", "onset_thresh" };
        const std::array<const char*, 3> outNames { "onset", "velocity", "note" };
        const auto outputs = session.Run(runOptions, inNames.data(), inputs.data(), 2, outNames.data(), 3);
        for (const auto& o : outputs)
        {
            for (const auto d : o.GetTensorTypeAndShapeInfo().GetShape())
                std::printf("%lld ", static_cast<long long>(d));
            std::printf("\n");
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "ERROR: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "notes" && argc >= 3)
        return notes(argc, argv);
    if (command == "chunk" && (argc == 3 || argc == 4))
        return chunk(argv[2], argc == 4 ? argv[3] : "");
    return usage();
}
