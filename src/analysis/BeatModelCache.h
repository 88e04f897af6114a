#pragma once

#include "analysis/BeatTracker.h"
#include "analysis/FloatMatrix.h"

#include <onnxruntime_cxx_api.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The beat network's inference session and the beat tracker, built once by
// the first beat job that needs them and then shared, read-only, by every
// later job. The process uses one cache over the built-in network; tests make
// their own over other model bytes.
class BeatModelCache
{
public:
    // The bytes must stay valid as long as the cache.
    BeatModelCache(const void* modelData, size_t modelSize);
    ~BeatModelCache();

    // The process-wide cache over the network built into the program.
    static std::shared_ptr<BeatModelCache> builtIn();

    // Creates the session and the tracker unless done already; at most one
    // thread does it. Runtime errors raise Ort::Exception, missing model bytes
    // std::runtime_error; a failed load is tried again by the next call.
    void ensureLoaded();

    // The "beats" output for a frames x 81 input, handed to the runtime without
    // a copy. Runtime errors raise Ort::Exception.
    std::vector<float> runNetwork(FloatMatrix& input);

    // The named outputs of one run, in the order asked for.
    std::vector<std::vector<float>> runNetwork(FloatMatrix& input, const std::vector<const char*>& outputNames);

    const BeatTracker& getTracker() const { return *tracker; }

    // How many sessions this cache has created.
    int sessionsCreated() const { return m_sessionsCreated.load(); }

    std::optional<Ort::RunOptions> runOptions;
    std::optional<Ort::Session> session;
    std::unique_ptr<BeatTracker> tracker;
    double sampleRate = 44100.0;
    int hop = 512;
    double fps = 86.1328125;
    std::atomic<bool> loaded { false };

private:
    void loadModel();

    const void* m_modelData;
    size_t m_modelSize;
    std::mutex m_loadMutex;
    std::atomic<int> m_sessionsCreated { 0 };
};
