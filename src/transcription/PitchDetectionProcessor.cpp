/*
 * Runs the pitch network over the audio in overlapping windows, stitches each window's kept middle
 * frames into whole-recording matrices, and decodes those into notes. process() checks the input,
 * builds a session from the model bytes, gates a copy of the audio and steps a window through it:
 * the first is padded with leading zeros, middle ones are read straight from the audio, and the
 * last is zero-padded. Each run's three outputs are copied into frame-major buffers, which
 * publish() transposes into results.activations; the decoder then reads those same matrices.
 */
#include "transcription/PitchDetectionProcessor.h"

#include "analysis/ActivityGate.h"
#include "transcription/PitchGramsToNoteEvents.h"
#include "transcription/SharedOrtEnv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <vector>

namespace
{
constexpr std::array<const char*, 3> outputNames { "contour", "note", "onset" };
constexpr std::array<int, 3> outputBins { PitchDetectionProcessor::numContourBins, PitchDetectionProcessor::numBins,
                                          PitchDetectionProcessor::numBins };
// The first window puts the audio after this many zeros, so that its kept
// frame 15 is audio frame 0; later windows start 141 frames apart.
constexpr int firstWindowOffset = PitchDetectionProcessor::firstKeptFrame * PitchDetectionProcessor::hopSize;
// With hop 256 the offset is 15 × 256 = 3840 samples and a later window moves 141 × 256 = 36096,
// but the first step is only 36096 − 3840 = 32256, so the second window's frame 15 is audio frame
// 126 + 15 = 141, right after the first window's last kept frame.
constexpr int64_t firstWindowStep
    = PitchDetectionProcessor::keptFramesPerWindow * PitchDetectionProcessor::hopSize - firstWindowOffset;
constexpr int64_t windowStep = PitchDetectionProcessor::keptFramesPerWindow * PitchDetectionProcessor::hopSize;

constexpr float gateOpenLevel = 0.0005f;
constexpr uint32_t gateBlockSize = 256;

// Swaps rows and columns into a new matrix, so the decoder gets bins as rows and frames as
// columns.
std::shared_ptr<Block2d<float>> transposed(const Block2d<float>& m)
{
    auto t = std::make_shared<Block2d<float>>();
    t->resize(m.cols, m.rows);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            t->at(c, r) = m.at(r, c);
    return t;
}
} // namespace

PitchDetectionProcessor::PitchDetectionProcessor()
    : PitchDetectionProcessor(PitchDetectionModel::builtIn())
{
}

PitchDetectionProcessor::PitchDetectionProcessor(PitchDetectionModel model)
    : m_model(model)
{
}

std::shared_ptr<APitchActivationsToNotes> PitchDetectionProcessor::createDecoder() const
{
    return std::make_shared<PitchGramsToNoteEvents>();
}

NoteDecoderParameters PitchDetectionProcessor::decoderParameters(const InstrumentProfile* profile)
{
    auto p = PitchGramsToNoteEvents::defaultParameters();
    if (profile == nullptr)
        return p;
    // Fields other than the two note bounds are taken as they stand, with no range check.
    p.lowestNote = profile->lowestNote == -1 ? 21 : profile->lowestNote;
    p.highestNote = profile->highestNote == -1 ? 108 : profile->highestNote;
    p.isVocal = profile->isVocal;
    p.showPitchbends = profile->showPitchbends;
    p.noteStart = profile->noteStart;
    p.noteEnd = profile->noteEnd;
    p.noteAmp = profile->noteAmp;
    p.minNoteFrames = profile->minNoteFrames;
    return p;
}

bool PitchDetectionProcessor::process(const float* samples, int numSamples, const InstrumentProfile* profile,
                                      const juce::String& algoName, OutputResults& results, double, float tempoBpm)
{
    if (algoName.isNotEmpty())
        return false;
    // A negative count is read as no audio; nullptr is refused only when there are samples to
    // read.
    const int64_t n = std::max(0, numSamples);
    if (n > 0 && samples == nullptr)
        return false;
    if (!std::all_of(samples, samples + n, [](float x) { return std::isfinite(x); }))
    {
        std::cerr << "ERROR: the audio holds samples that are not numbers or infinite" << std::endl;
        return false;
    }

    std::unique_ptr<Ort::Session> session;
    Ort::RunOptions runOptions { nullptr };
    try
    {
        runOptions = Ort::RunOptions();
        Ort::SessionOptions sessionOptions;
        configureOrtOptions(sessionOptions, runOptions);
        // The session is built afresh from the model bytes on each call; a failure here returns
        // before results is touched.
        session = std::make_unique<Ort::Session>(getSharedOrtEnv(), m_model.data, m_model.size, sessionOptions);
    }
    catch (const std::exception& e)
    {
        std::cerr << "ERROR: " << e.what() << std::endl;
        return false;
    }

    // The gate works on a copy: the caller's samples are read only.
    std::vector<float> audio(samples, samples + n);
    activityGate(audio.data(), n, gateBlockSize, NoiseGateParams {}, gateOpenLevel);

    // Filled frame by frame (rows are frames) and turned round at the end.
    const auto frames = static_cast<int>((n + hopSize - 1) / hopSize);
    // Frames are computed with one per started hop: 1000 samples give (1000 + 255) / 256 = 4, and
    // each buffer gets that many rows.
    std::array<Block2d<float>, 3> byFrame;
    for (size_t o = 0; o < outputNames.size(); ++o)
        byFrame[o].resize(frames, outputBins[o]);
    // Each exit after this point calls publish, so a failed run still hands over the rows filled
    // so far.
    const auto publish = [&]
    {
        results.activations.clear();
        for (size_t o = 0; o < outputNames.size(); ++o)
            results.activations[outputNames[o]] = transposed(byFrame[o]);
    };

    try
    {
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
        const std::array<int64_t, 3> inputShape { 1, windowSamples, 1 };
        const char* inputName = "input_2";
        std::vector<float> window(static_cast<size_t>(windowSamples));
        int64_t position = 0;
        int row = 0;
        while (position < n)
        {
            float* input = nullptr;
            int64_t step = windowStep;
            // The first window holds zeros and then the audio from sample 3840 on, at most 40004
            // samples of it.
            if (position == 0)
            {
                std::fill(window.begin(), window.end(), 0.0f);
                std::copy_n(audio.data(), std::min<int64_t>(n, windowSamples - firstWindowOffset),
                            window.begin() + firstWindowOffset);
                input = window.data();
                step = firstWindowStep;
            }
            else if (n - position >= windowSamples)
            {
                // A window that fits wholly in the audio is read in place, with no copy.
                input = audio.data() + position;
            }
            else
            {
                // The last partial window is copied to the buffer's front and the rest zeroed.
                const auto remaining = std::copy(audio.begin() + position, audio.end(), window.begin());
                std::fill(remaining, window.end(), 0.0f);
                input = window.data();
            }

            // The tensor is built over the chosen buffer without copying it, so that buffer must
            // stay unchanged until Run returns.
            auto inputTensor = Ort::Value::CreateTensor<float>(memory, input, static_cast<size_t>(windowSamples),
                                                               inputShape.data(), inputShape.size());
            std::vector<Ort::Value> outputs;
            try
            {
                outputs = session->Run(runOptions, &inputName, &inputTensor, 1, outputNames.data(), outputNames.size());
            }
            catch (const Ort::Exception& e)
            {
                std::cout << e.what() << std::endl;
                publish();
                return false;
            }

            // Frames 15 .. 15 + count - 1 of every output go to rows row .. row + count - 1.
            int64_t count = frames - row;
            // Each output caps count at its frames minus the 31 dropped: a 172-frame output gives
            // 141, a shorter one less, and a negative result becomes 0.
            for (size_t o = 0; o < outputNames.size(); ++o)
            {
                const auto elements = static_cast<int64_t>(outputs[o].GetTensorTypeAndShapeInfo().GetElementCount());
                count = std::min(count, elements / outputBins[o] - (framesPerWindow - keptFramesPerWindow));
            }
            count = std::max<int64_t>(count, 0);
            for (size_t o = 0; o < outputNames.size() && count > 0; ++o)
                std::copy_n(outputs[o].GetTensorData<float>() + static_cast<size_t>(firstKeptFrame) * outputBins[o],
                            static_cast<size_t>(count) * outputBins[o], &byFrame[o].at(row, 0));
            const int newRow = row + static_cast<int>(count);
            // No row from the very first window fails the call, publishing the unfilled buffers.
            if (newRow == 0)
            {
                publish();
                return false;
            }
            // A later window that adds no rows ends the loop; what was filled is still published
            // and decoded as a success.
            if (newRow == row)
                break;
            row = newRow;
            position += step;
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "ERROR: " << e.what() << std::endl;
        publish();
        return false;
    }
    publish();

    // Frames become seconds with the network's own rate and hop.
    PitchGramsToNoteEvents decoder(hopSize, static_cast<float>(sampleRate), decoderParameters(profile), tempoBpm);
    decoder.setActivations(results.activations);
    results.notes = decoder.decode();
    return true;
}
