#include "analysis/BeatModelCache.h"

#include "transcription/SharedOrtEnv.h"

#include <array>
#include <stdexcept>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

// The built-in beat network, linked into the program.
extern "C" const unsigned char cadenzo_beat_network_model_data[];
extern "C" const unsigned long long cadenzo_beat_network_model_size;

namespace
{
// The processors this process may run on, when it is restricted to fewer than
// the machine has (taskset, a container's CPU set); 0 otherwise. The runtime's
// default pool has one thread per core of the machine, which on a restricted
// set only contend for the same processors.
int allowedProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
    {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0 && static_cast<unsigned>(allowed) < std::thread::hardware_concurrency())
            return allowed;
    }
#endif
    return 0;
}
} // namespace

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
    static const auto cache = std::make_shared<BeatModelCache>(cadenzo_beat_network_model_data,
                                                               static_cast<size_t>(cadenzo_beat_network_model_size));
    return cache;
}

void BeatModelCache::ensureLoaded()
{
    if (loaded.load())
        return;
    std::lock_guard<std::mutex> lock(m_loadMutex);
    if (!loaded.load())
        loadModel();
}

void BeatModelCache::loadModel()
{
    if (m_modelData == nullptr || m_modelSize == 0)
        throw std::runtime_error("the beat network is missing from the program");

    checkedOrtApi();
    runOptions.emplace();
    Ort::SessionOptions options;
    configureOrtOptions(options, *runOptions);
    options.EnableMemPattern();
    options.SetIntraOpNumThreads(allowedProcessors());
    session.emplace(getSharedOrtEnv(), m_modelData, m_modelSize, options);
    ++m_sessionsCreated;

    hop = 512;
    fps = sampleRate / hop;
    tracker = BeatTracker::create(fps);
    loaded.store(true);
}

std::vector<float> BeatModelCache::runNetwork(FloatMatrix& input)
{
    return std::move(runNetwork(input, { "beats" }).front());
}

std::vector<std::vector<float>> BeatModelCache::runNetwork(FloatMatrix& input,
                                                           const std::vector<const char*>& outputNames)
{
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::array<int64_t, 4> shape { 1, input.rows, input.cols, 1 };
    auto tensor
        = Ort::Value::CreateTensor<float>(memory, input.data.data(), input.data.size(), shape.data(), shape.size());
    const char* inputNames[] = { "input" };
    auto outputs = session->Run(*runOptions, inputNames, &tensor, 1, outputNames.data(), outputNames.size());
    std::vector<std::vector<float>> result;
    for (auto& output : outputs)
    {
        const auto count = output.GetTensorTypeAndShapeInfo().GetElementCount();
        const float* data = output.GetTensorData<float>();
        result.emplace_back(data, data + count);
    }
    return result;
}
