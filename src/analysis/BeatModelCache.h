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

    // Output frame k of the network reads input frames k ... k + frontEndFrames
    // through its unpadded front end (time kernels 3, 1 and 3).
    static constexpr int32_t frontEndFrames = 4;

    // How far an output frame of the network reaches beyond its own front-end
    // frame on either side: each temporal block runs a kernel-5 convolution
    // with dilation d beside one with dilation 2d, so it reaches 2 * 2d frames
    // each way, for d = 1, 2, 4, ..., 1024. Every block is zero-padded to keep
    // the length, so an output frame depends on the input's ends only when its
    // reach crosses them.
    static constexpr int32_t contextFrames()
    {
        int32_t reach = 0;
        for (int32_t d = 1; d <= 1024; d *= 2)
            reach += (5 - 1) / 2 * 2 * d;
        return reach;
    }

    // Input frames per network run: an input this long or shorter takes one
    // run; a longer one runs in overlapping pieces of this length, each
    // keeping only the output frames whose whole reach lies inside it, so the
    // stitched outputs equal those of one run in bounded memory.
    static constexpr int32_t chunkFrames = 32768;

    // The "beats" output for a frames x 81 input, handed to the runtime without
    // a copy. Runtime errors raise Ort::Exception.
    std::vector<float> runNetwork(FloatMatrix& input, int32_t maxFramesPerRun = chunkFrames);

    // The named outputs, in the order asked for. Outputs with a value per
    // frame ("beats", "downbeats") are stitched together from the pieces; an
    // output over the whole input ("tempo") can be asked for only when the
    // input takes one run (std::invalid_argument otherwise), as can any input
    // when maxFramesPerRun leaves no frame between the two reaches.
    std::vector<std::vector<float>> runNetwork(FloatMatrix& input, const std::vector<const char*>& outputNames,
                                               int32_t maxFramesPerRun = chunkFrames);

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
