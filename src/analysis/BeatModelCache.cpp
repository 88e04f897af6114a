/*
 * Holds one ONNX Runtime session for the beat network, created lazily from an in-memory model,
 * plus a beat tracker made for the network's frame rate; builtIn shares a single instance of it.
 * ensureLoaded must run before runNetwork, which uses the session and run options it sets up.
 * runNetwork feeds a short input through in one run. A longer input is split into overlapping
 * windows of maxFramesPerRun frames, and their outputs are stitched together so that each output
 * frame comes from a window covering its full context.
 */
#include "analysis/BeatModelCache.h"

#include "transcription/SharedOrtEnv.h"

#include <array>
#include <stdexcept>
#include <string>

// The built-in beat network, linked into the program.
extern "C" const unsigned char cadenzo_beat_network_model_data[];
extern "C" const unsigned long long cadenzo_beat_network_model_size;

BeatModelCache::BeatModelCache(const void* modelData, size_t modelSize)
    : m_modelData(modelData)
    , m_modelSize(modelSize)
{
}

BeatModelCache::~BeatModelCache()
{
    tracker.reset();
    session.reset();
    runOptions.reset();
}

std::shared_ptr<BeatModelCache> BeatModelCache::builtIn()
{
    // A function-local static: one cache per process, created on the first call, so every job
    // shares one session.
    static const auto cache = std::make_shared<BeatModelCache>(cadenzo_beat_network_model_data,
                                                               static_cast<size_t>(cadenzo_beat_network_model_size));
    return cache;
}

void BeatModelCache::ensureLoaded()
{
    // The fast path skips the lock once loading is done; the second check under the lock makes
    // concurrent first callers create only one session.
    if (loaded.load())
        return;
    std::lock_guard<std::mutex> lock(m_loadMutex);
    if (!loaded.load())
        loadModel();
}

void BeatModelCache::loadModel()
{
    // Throws instead of returning, so findBeats passes the error on and runJob catches it.
    if (m_modelData == nullptr || m_modelSize == 0)
        throw std::runtime_error("the beat network is missing from the program");

    checkedOrtApi();
    runOptions.emplace();
    Ort::SessionOptions options;
    configureOrtOptions(options, *runOptions);
    options.EnableMemPattern();
    session.emplace(getSharedOrtEnv(), m_modelData, m_modelSize, options);
    ++m_sessionsCreated;

    hop = 512;
    fps = sampleRate / hop;
    tracker = BeatTracker::create(fps);
    // loaded is stored last, so a thread that sees it true finds the session, run options and
    // tracker already set.
    loaded.store(true);
}

std::vector<float> BeatModelCache::runNetwork(FloatMatrix& input, int32_t maxFramesPerRun)
{
    // Asks only for the "beats" output and moves its single vector out.
    return std::move(runNetwork(input, { "beats" }, maxFramesPerRun).front());
}

std::vector<std::vector<float>>
BeatModelCache::runNetwork(FloatMatrix& input, const std::vector<const char*>& outputNames, int32_t maxFramesPerRun)
{
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const char* inputNames[] = { "input" };
    auto run = [&](int32_t firstRow, int32_t rows)
    {
        // The tensor points into input's storage at firstRow without copying, so input must stay
        // alive during Run.
        const std::array<int64_t, 4> shape { 1, rows, input.cols, 1 };
        const size_t offset = static_cast<size_t>(firstRow) * static_cast<size_t>(input.cols);
        const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(input.cols);
        auto tensor
            = Ort::Value::CreateTensor<float>(memory, input.data.data() + offset, count, shape.data(), shape.size());
        return session->Run(*runOptions, inputNames, &tensor, 1, outputNames.data(), outputNames.size());
    };

    std::vector<std::vector<float>> result;
    const int32_t frames = input.rows;
    if (frames <= maxFramesPerRun)
    {
        for (auto& output : run(0, frames))
        {
            const auto count = output.GetTensorTypeAndShapeInfo().GetElementCount();
            const float* data = output.GetTensorData<float>();
            result.emplace_back(data, data + count);
        }
        return result;
    }

    const int32_t context = contextFrames();
    // Each window must yield at least one exact new frame after losing the front-end frames and
    // context on both sides; with 100 frames per run, 4 front-end frames and a context of 48, the
    // count is 100-4-96 = 0 and the call throws.
    if (maxFramesPerRun - frontEndFrames - 2 * context < 1)
        throw std::invalid_argument("the beat network needs runs longer than " + std::to_string(maxFramesPerRun)
                                    + " frames");
    // An output with a fixed frame dimension (shape[1] not dynamic) cannot be stitched from
    // windows, so this is rejected before any run.
    for (const char* name : outputNames)
    {
        for (size_t i = 0; i < session->GetOutputCount(); ++i)
        {
            Ort::AllocatorWithDefaultOptions allocator;
            if (std::string(session->GetOutputNameAllocated(i, allocator).get()) != name)
                continue;
            const auto shape = session->GetOutputTypeInfo(i).GetTensorTypeAndShapeInfo().GetShape();
            if (shape.size() < 2 || shape[1] >= 0)
                throw std::invalid_argument(std::string("the beat network output \"") + name
                                            + "\" covers the whole input and cannot be computed in pieces");
        }
    }

    // Output frames [done, end) of each run are exact: their reach stays inside
    // the run's input, or ends where the whole input ends.
    const int32_t outputFrames = frames - frontEndFrames;
    result.resize(outputNames.size());
    for (int32_t done = 0; done < outputFrames;)
    {
        // The window starts context frames before done, clamped so that it stays inside the input.
        // With 1000 frames, 400 per run, context 50 and 4 front-end frames, the windows start at
        // 0, 296, 592 and 600 and cover the output frames up to 346, 642, 938 and 996.
        const int32_t first = std::max(0, std::min(done - context, frames - maxFramesPerRun));
        const int32_t last = first + maxFramesPerRun;
        // Only the window reaching the input's end covers every remaining output frame; otherwise
        // its trailing front-end and context frames are left to the next window.
        const int32_t end = last == frames ? outputFrames : last - frontEndFrames - context;
        const auto outputs = run(first, maxFramesPerRun);
        for (size_t k = 0; k < outputs.size(); ++k)
        {
            const auto info = outputs[k].GetTensorTypeAndShapeInfo();
            const auto shape = info.GetShape();
            const int32_t runOutputFrames = maxFramesPerRun - frontEndFrames;
            // Each run must give one entry per output frame along the second axis; perFrame allows
            // several values per frame.
            if (shape.size() < 2 || shape[1] != runOutputFrames)
                throw std::runtime_error(std::string("the beat network output \"") + outputNames[k]
                                         + "\" does not have one value per frame");
            const size_t perFrame = info.GetElementCount() / static_cast<size_t>(runOutputFrames);
            const float* data = outputs[k].GetTensorData<float>();
            // Only frames [done, end) of this window are kept, offset by first, so overlapping
            // frames appear once.
            result[k].insert(result[k].end(), data + static_cast<size_t>(done - first) * perFrame,
                             data + static_cast<size_t>(end - first) * perFrame);
        }
        done = end;
    }
    return result;
}
