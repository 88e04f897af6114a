/*
 * Transcribes audio with one of three embedded ONNX note networks. Each call builds its own
 * session, runs the samples in overlapping chunks, and stitches each chunk's onset, velocity and
 * note outputs into 88-row matrices. It then decodes them with OVF_Decoder and moves the note
 * times back by the lead-in. requestStop reaches the run in progress through m_activeRun, which is
 * guarded by m_runLock and set only while process is running chunks.
 */
#include "transcription/OVF_PitchProcessor.h"

#include "transcription/OVF_Decoder.h"
#include "transcription/SharedOrtEnv.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

// Linked in by the build from assembler .incbin files (cmake/EmbedBinary.cmake).
extern "C" const unsigned char cadenzo_note_guitar_dist_model_data[];
extern "C" const unsigned long long cadenzo_note_guitar_dist_model_size;
extern "C" const unsigned char cadenzo_note_general_model_data[];
extern "C" const unsigned long long cadenzo_note_general_model_size;
extern "C" const unsigned char cadenzo_note_grand_piano_model_data[];
extern "C" const unsigned long long cadenzo_note_grand_piano_model_size;

namespace
{
// The order of outputNames is also the order of the matrices and of the activation keys they are
// stored under.
constexpr std::array<const char*, 2> inputNames { "input", "onset_thresh" };
constexpr std::array<const char*, 3> outputNames { "onset", "velocity", "note" };
// Shorter audio is never run: the matrices stay zero, which decodes to no notes, and process still
// returns true.
constexpr int minimumSamples = 2048;
// A later chunk drops its first frames so that it takes over in the middle of
// the overlap with the chunk before.
constexpr int skippedFrames = 150;
// So a later chunk's first kept frame is written 148 frames before the point where the previous
// chunk ended; the 115200-sample overlap is 300 frames.
constexpr int takeOverBack = 148;
} // namespace

OVF_PitchProcessor::OVF_PitchProcessor()
    : OVF_PitchProcessor(builtInModels())
{
}

OVF_PitchProcessor::OVF_PitchProcessor(const Models& models)
    : m_models(models)
{
}

OVF_PitchProcessor::~OVF_PitchProcessor() = default;

OVF_PitchProcessor::Models OVF_PitchProcessor::builtInModels()
{
    // The table order matches networkIndex: 0 guitar dist, 1 general, 2 grand piano.
    return {
        Model { cadenzo_note_guitar_dist_model_data, static_cast<std::size_t>(cadenzo_note_guitar_dist_model_size) },
        Model { cadenzo_note_general_model_data, static_cast<std::size_t>(cadenzo_note_general_model_size) },
        Model { cadenzo_note_grand_piano_model_data, static_cast<std::size_t>(cadenzo_note_grand_piano_model_size) }
    };
}

int OVF_PitchProcessor::networkIndex(const juce::String& algoName)
{
    // Names ending in ".onnx" go to the general network before the exact names are checked.
    if (algoName.length() > 4 && algoName.endsWith(".onnx"))
        return 1;
    if (algoName == "guitar dist")
        return 0;
    if (algoName == "grand piano")
        return 2;
    return 1;
}

std::shared_ptr<APitchActivationsToNotes> OVF_PitchProcessor::createDecoder() const
{
    return std::make_shared<OVF_Decoder>();
}

void OVF_PitchProcessor::requestStop()
{
    // The flag is never cleared, so every later run is terminated as soon as it is registered; the
    // lock keeps the pointer from being cleared while it is being terminated.
    m_stopRequested.store(true);
    std::lock_guard<std::mutex> lock(m_runLock);
    if (m_activeRun != nullptr)
        m_activeRun->SetTerminate();
}

bool OVF_PitchProcessor::process(const float* samples, int numSamples, const InstrumentProfile*,
                                 const juce::String& algoName, OutputResults& results, double, float tempoBpm)
{
    // A negative count counts as none, and null samples are accepted only with none.
    const int n = std::max(0, numSamples);
    if (n > 0 && samples == nullptr)
        return false;
    if (!std::all_of(samples, samples + n, [](float x) { return std::isfinite(x); }))
    {
        std::cerr << "ERROR: the audio holds samples that are not numbers or infinite" << std::endl;
        return false;
    }

    const Model& model = m_models[static_cast<size_t>(networkIndex(algoName))];
    std::unique_ptr<Ort::Session> session;
    // Starts empty and is built inside the try, so an error while building it is caught and logged
    // with the session errors.
    Ort::RunOptions runOptions { nullptr };
    try
    {
        runOptions = Ort::RunOptions();
        Ort::SessionOptions sessionOptions;
        configureOrtOptions(sessionOptions, runOptions);
        sessionOptions.SetGraphOptimizationLevel(ORT_ENABLE_EXTENDED);
        // A new session from the model bytes on each call; a load failure returns before results
        // are touched.
        session = std::make_unique<Ort::Session>(getSharedOrtEnv(), model.data, model.size, sessionOptions);
    }
    catch (const std::exception& e)
    {
        std::cerr << "ERROR Loading model: " << e.what() << std::endl;
        return false;
    }
    catch (...)
    {
        std::cerr << "ERROR Loading model: Unknown exception occurred." << std::endl;
        return false;
    }

    // From here on requestStop() ends the runs through the terminate flag.
    struct ActiveRun
    {
        ActiveRun(OVF_PitchProcessor& p, Ort::RunOptions& options)
            : owner(p)
        {
            std::lock_guard<std::mutex> lock(owner.m_runLock);
            owner.m_activeRun = &options;
            if (owner.m_stopRequested.load())
                options.SetTerminate();
        }
        ~ActiveRun()
        {
            std::lock_guard<std::mutex> lock(owner.m_runLock);
            owner.m_activeRun = nullptr;
        }
        OVF_PitchProcessor& owner;
    } activeRun(*this, runOptions);

    // Example: 16000 samples give ceil(16000 / 384) = 42 columns; anything up to 2048 samples
    // gives 6.
    const int analysed = std::max(n, minimumSamples);
    const int frames = (analysed + hopSize - 1) / hopSize;
    // Old activations are dropped here, so a failure after this point leaves zero or partly filled
    // matrices in results.
    results.activations.clear();
    std::array<Block2d<float>*, 3> matrices {};
    for (size_t o = 0; o < outputNames.size(); ++o)
    {
        auto m = std::make_shared<Block2d<float>>();
        m->resize(numBins, frames);
        matrices[o] = m.get();
        results.activations[outputNames[o]] = std::move(m);
    }

    try
    {
        // Chunk starts are 6720000 - 115200 = 6604800 samples apart; audio shorter than one chunk
        // is run once.
        const int64_t step = n >= chunkSamples ? chunkSamples - overlapSamples : chunkSamples;
        float threshold = onsetThreshold;
        const int64_t thresholdShape = 1;
        int64_t position = 0;
        int end = 0;
        while (n >= minimumSamples)
        {
            // Stops when the samples are used up, or when what remains is shorter than the overlap
            // the previous chunk already covered.
            if (position >= n || (position > 0 && n - position < overlapSamples))
                break;
            const int64_t length = std::min<int64_t>(n - position, chunkSamples);
            const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
            // The chunk is passed in place as a one-dimensional tensor of length samples, and the
            // threshold as a one-element tensor.
            std::array<Ort::Value, 2> inputs {
                Ort::Value::CreateTensor<float>(memory, const_cast<float*>(samples + position),
                                                static_cast<size_t>(length), &length, 1),
                Ort::Value::CreateTensor<float>(memory, &threshold, 1, &thresholdShape, 1)
            };
            std::vector<Ort::Value> outputs;
            try
            {
                // A terminated run throws Ort::Exception here, so a stop makes process return
                // false.
                outputs = session->Run(runOptions, inputNames.data(), inputs.data(), inputs.size(), outputNames.data(),
                                       outputNames.size());
            }
            catch (const Ort::Exception& e)
            {
                std::cout << e.what() << std::endl;
                return false;
            }

            // The first chunk is copied whole from frame 0.
            const int skip = end == 0 ? 0 : skippedFrames;
            const int dest = end == 0 ? 0 : end - takeOverBack;
            // Every output must be [1, 88, T], all with the same T, before anything is copied.
            int64_t chunkFrames = -1;
            for (size_t o = 0; o < outputs.size(); ++o)
            {
                const auto shape = outputs[o].GetTensorTypeAndShapeInfo().GetShape();
                if (shape.size() != 3 || shape[0] != 1 || shape[1] != numBins || shape[2] < 0
                    || (chunkFrames >= 0 && shape[2] != chunkFrames))
                {
                    std::cerr << "ERROR: the note network's \"" << outputNames[o] << "\" output has an unexpected shape"
                              << std::endl;
                    return false;
                }
                chunkFrames = shape[2];
            }
            // Clipped to the matrix width, since the last chunk may give more frames than remain.
            const int64_t count = std::min<int64_t>(chunkFrames - skip, frames - dest);
            const int newEnd = count > 0 ? dest + static_cast<int>(count) : end;
            if (count > 0)
                for (size_t o = 0; o < outputs.size(); ++o)
                {
                    const float* data = outputs[o].GetTensorData<float>();
                    for (int r = 0; r < numBins; ++r)
                        std::copy_n(data + r * chunkFrames + skip, count, &matrices[o]->at(r, dest));
                }
            // A first chunk that yields no frames counts as a failure.
            if (newEnd == 0)
                return false;
            // A chunk that adds no frames ends the loop instead of repeating.
            if (newEnd == end)
                break;
            end = newEnd;
            position += step;
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "ERROR: " << e.what() << std::endl;
        return false;
    }

    OVF_Decoder decoder;
    decoder.tempoBpm = tempoBpm;
    decoder.setActivations(results.activations);
    results.notes = decoder.decode();
    // Records the onset threshold the decoder used, which matches its noteStart of 0.1.
    results.noteStartApplied = 0.1f;

    // The network saw the lead-in zeros first: move the notes back by them.
    const float shift = -static_cast<float>(leadInSamples) / static_cast<float>(sampleRate);
    for (const auto& note : results.notes->byStart())
    {
        note->startTime = std::max(0.0f, note->startTime + shift);
        note->endTime = std::max(0.0f, note->endTime + shift);
    }
    return true;
}
