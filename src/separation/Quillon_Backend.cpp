/*
 * Runs stem separation with an ONNX Runtime model. The model path selects four or six stems. The
 * session is loaded lazily on the first Process and dropped when the path or the GPU flag changes.
 * Process copies the stereo input into planar form and passes it to StemSplitter, then divides
 * each accumulated stem by its overlap weights and trims the padding. The four-stem model outputs
 * only bass, drums and vocals, so the fourth stem is built as the source minus those three.
 */
#include "separation/Quillon_Backend.h"

#include "core/ProgressMonitorTask.h"
#include "separation/StemSplitter.h"
#include "transcription/SharedOrtEnv.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

namespace
{
void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

juce::String toText(const std::wstring& path)
{
    return juce::String(path.c_str());
}

// The first input's third dimension when the model fixes it, else 0.
int64_t modelChunk(const OnnxRuntimeEngine& engine)
{
    if (engine.modelInfo.inputs.empty())
        return 0;
    const auto& shape = engine.modelInfo.inputs.front().shape;
    // Dynamic dimensions, which are reported as negative, and sizes above the int32 range both
    // give 0, so the caller falls back to its default chunk.
    if (shape.size() >= 3 && shape[2] >= 1 && shape[2] <= std::numeric_limits<int32_t>::max())
        return shape[2];
    return 0;
}

} // namespace

Quillon_Backend::Quillon_Backend() = default;

Quillon_Backend::~Quillon_Backend()
{
    // A failing terminate request must not leave a destructor.
    try
    {
        m_runContext.cancel();
    }
    catch (...)
    {
    }
}

int32_t Quillon_Backend::GetStemCountForNames(const std::vector<std::string>& names)
{
    // Any request naming Piano or Guitar needs the six-stem model; otherwise four stems are
    // enough.
    for (const auto& name : names)
        if (name == "Piano" || name == "Guitar")
            return 6;
    return 4;
}

std::vector<std::string> Quillon_Backend::GetStemNames(int32_t stemCount)
{
    if (stemCount == 4)
        return { "Drums", "Bass", "the rest", "Vocals" };
    if (stemCount == 6)
        return { "Drums", "Bass", "the rest", "Vocals", "Guitar", "Piano" };
    return {};
}

std::vector<std::string> Quillon_Backend::getModelOutputNames(int32_t stemCount)
{
    // The four-stem model outputs three stems, so "the rest" is absent here and is built in
    // Process.
    if (stemCount == 4)
        return { "Bass", "Drums", "Vocals" };
    return { "Bass", "Drums", "the rest", "Vocals", "Guitar", "Piano" };
}

void Quillon_Backend::SetModelPath(const std::wstring& path)
{
    // A path containing assets4.dat selects the four-stem model; any other path selects the
    // six-stem one.
    const int32_t count = path.find(L"assets4.dat") != std::wstring::npos ? 4 : 6;
    // An unchanged path keeps the loaded session; a new one unloads it so the next Process loads
    // the new file.
    if (path == m_modelPath && count == m_stemCount)
        return;
    m_modelPath = path;
    m_stemCount = count;
    m_engine.unloadModel();
}

void Quillon_Backend::ClearModelPath()
{
    m_modelPath.clear();
    m_engine.unloadModel();
}

void Quillon_Backend::UnloadModel()
{
    m_engine.unloadModel();
}

OnnxRuntimeResult Quillon_Backend::loadModel()
{
    // The environment is created once and kept across model unloads; a failure resets it so the
    // next load tries again.
    if (!m_engine.env.has_value())
    {
        try
        {
            checkedOrtApi();
            m_engine.env.emplace(ORT_LOGGING_LEVEL_WARNING, "Quillon");
            m_engine.runtimeVersion = Ort::GetVersionString();
            m_engine.statusText = "ONNX Runtime initialized, version " + m_engine.runtimeVersion;
        }
        catch (const std::exception& e)
        {
            m_engine.env.reset();
            return { false, "ONNX Runtime failed: " + juce::String(e.what()) };
        }
    }

    const auto path = toText(m_modelPath);
    std::error_code error;
    const std::filesystem::path file(path.toStdString());
    // The error_code overloads keep filesystem errors from throwing, so an empty path, a missing
    // file or a directory fails here before ONNX Runtime sees it.
    if (path.isEmpty() || !std::filesystem::exists(file, error) || std::filesystem::is_directory(file, error))
        return { false, "ONNX model file does not exist: " + path };

    try
    {
        Ort::SessionOptions options;
        options.EnableCpuMemArena();
        options.SetExecutionMode(ORT_SEQUENTIAL);
        options.SetInterOpNumThreads(1);
        unsigned hardware = std::thread::hardware_concurrency();
        if (hardware == 0)
            hardware = std::max(1u, std::thread::hardware_concurrency());
        // Intra-op threads are set only above 8 hardware threads, to half of them clamped to
        // 4..16: 12 gives 6, 24 gives 12, 40 gives 16. At 8 or fewer, the runtime's default
        // applies.
        if (hardware > 8)
            options.SetIntraOpNumThreads(static_cast<int>(std::min(std::max(hardware / 2, 4u), 16u)));
        options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);

        // The session is built in a local and moved into the engine only after construction
        // succeeds.
        Ort::Session session(*m_engine.env, file.c_str(), options);
        m_engine.session.reset();
        m_engine.session.emplace(std::move(session));

        auto& info = m_engine.modelInfo;
        info.modelPath = path;
        info.executionProvider = "CPUExecutionProvider";
        info.inputs = OnnxRuntimeEngine::getTensorInfos(*m_engine.session, true);
        info.outputs = OnnxRuntimeEngine::getTensorInfos(*m_engine.session, false);
        info.inputCount = info.inputs.size();
        info.outputCount = info.outputs.size();
        // Only the first input and output names are kept for running the model.
        m_engine.inputName = info.inputs.empty() ? std::string() : info.inputs.front().name.toStdString();
        m_engine.outputName = info.outputs.empty() ? std::string() : info.outputs.front().name.toStdString();
        m_engine.statusText = "Loaded ONNX model: " + path.fromLastOccurrenceOf("/", false, false) + "\n"
            + "Execution provider: " + info.executionProvider;
    }
    catch (const std::exception& e)
    {
        m_engine.unloadModel();
        return { false, "ONNX model load failed: " + juce::String(e.what()) };
    }
    return { true, m_engine.statusText };
}

bool Quillon_Backend::Process(const float* const* channels, int32_t numSamples, StemBufferMap& stems,
                              const std::shared_ptr<ProgressMonitorTask>& progress, bool useGpu)
{
    // Both channel pointers are required because the input is always treated as stereo.
    if (channels == nullptr || channels[0] == nullptr || channels[1] == nullptr || numSamples < 1
        || m_modelPath.empty())
        return false;

    m_lastError.clear();
    auto fail = [this](const juce::String& line)
    {
        log(line);
        m_lastError = line.toStdString();
    };

    // Changing the GPU flag drops the session, so the load below runs again.
    if (useGpu != m_useGpu)
    {
        m_useGpu = useGpu;
        m_engine.unloadModel();
    }

    m_runContext.prepareRun();

    if (!m_engine.session.has_value())
    {
        const auto loaded = loadModel();
        if (!loaded.ok)
        {
            fail("Quillon model load failed: " + loaded.message);
            return false;
        }
        const auto& outputs = m_engine.modelInfo.outputs;
        // Checked only on a fresh load and only when the model fixes its stem dimension: the
        // four-stem model must output 3 stems and the six-stem one 6. A mismatch unloads the model
        // so the next call loads it again.
        if (!outputs.empty() && outputs.front().shape.size() >= 2 && outputs.front().shape[1] > 0)
        {
            const int32_t expected = m_stemCount == 4 ? 3 : 6;
            if (static_cast<int32_t>(outputs.front().shape[1]) != expected)
            {
                fail("Quillon model stem count mismatch: selected " + juce::String(m_stemCount) + "-stem model expects "
                     + juce::String(expected) + " ONNX output stems, but ONNX output shape is "
                     + outputs.front().shapeText);
                m_engine.unloadModel();
                return false;
            }
        }
    }

    if (progress != nullptr)
    {
        if (progress->isCancelled())
            return false;
        progress->startTiming();
        // Clears any finish estimate left from an earlier run.
        progress->m_estimatedFinishMs.store(-1, std::memory_order_relaxed);
    }

    const auto L = static_cast<size_t>(numSamples);
    // The layout is all L left samples followed by all L right samples; L=3 gives l0 l1 l2 r0 r1
    // r2.
    std::vector<float> planar(2 * L);
    std::copy_n(channels[0], L, planar.begin());
    std::copy_n(channels[1], L, planar.begin() + static_cast<std::ptrdiff_t>(L));

    StemSplitter splitter;
    splitter.config.sampleRate = sampleRate;
    splitter.config.channels = 2;
    splitter.config.chunkSamples = defaultChunkSamples;
    splitter.config.stemNames = getModelOutputNames(m_stemCount);
    const auto chunk = modelChunk(m_engine) > 0 ? modelChunk(m_engine) : defaultChunkSamples;
    // With highest quality the overlap is half a chunk in seconds, so 88200 samples at a rate of
    // 44100 gives 1 s; otherwise the overlap is a fixed 0.1 s.
    splitter.config.overlapSeconds = m_highestQuality != 0 ? std::max(0.0, chunk * 0.5 / sampleRate) : 0.1;

    // Whole percentages are passed on as a fraction clamped to 0..1, so 150 gives 1.0.
    auto onProgress = [&progress](const juce::String&, int32_t percent)
    {
        if (progress != nullptr)
            progress->setProgress(std::clamp(percent / 100.0, 0.0, 1.0));
    };
    auto shouldCancel = [&progress] { return progress != nullptr && progress->isCancelled(); };

    auto result = splitter.separateSourceToResult(m_engine, { &planar, 2, numSamples, double(sampleRate) }, onProgress,
                                                  shouldCancel, &m_runContext);
    m_engine.releaseTensors();
    // The chunk count is recorded even when the run fails or is cancelled.
    m_lastRunChunks = result.chunks;

    if (!result.ok)
    {
        // A cancelled run, or one without a message, fails quietly and leaves m_lastError empty.
        if (!result.cancelled && result.message.isNotEmpty())
            fail("Quillon stem separation failed: " + result.message);
        return false;
    }

    // Each accumulator becomes its stem in place: divided by the summed
    // weights and moved down over the padding, channel by channel (every
    // destination lies at or before its source).
    const auto P = static_cast<size_t>(result.paddedSamples);
    // Each stem holds two channels of P padded samples; the real audio starts offset samples into
    // each channel.
    const auto offset = static_cast<size_t>(result.padOffset);
    const float* weights = result.weightSum.data() + offset;
    StemBufferMap made;
    const auto names = splitter.config.stemNames;
    for (size_t s = 0; s < names.size(); ++s)
    {
        auto stem = std::make_shared<std::vector<float>>(std::move(result.stemAudio[s]));
        float* data = stem->data();
        // NaN and the infinities have every exponent bit set; an integer OR
        // collects them without a branch, so the loop still vectorises.
        uint32_t nonFinite = 0;
        for (size_t c = 0; c < 2; ++c)
        {
            // With P=10, offset=2 and L=6, channel 0 reads 2..7 and writes 0..5, and channel 1
            // reads 12..17 and writes 6..11, so no write lands on a sample not yet read.
            const float* from = data + c * P + offset;
            float* to = data + c * L;
            for (size_t j = 0; j < L; ++j)
            {
                // The 1e-8 floor keeps a zero weight from dividing by zero; such a sample becomes
                // the accumulator times 1e8.
                const float y = from[j] * (1.0f / std::max(weights[j], 1e-8f));
                to[j] = y;
                nonFinite |= (std::bit_cast<uint32_t>(y) & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
            }
        }
        // Drops the padded tail, leaving exactly 2·L planar samples.
        stem->resize(2 * L);
        // One non-finite sample rejects the whole run: stems built so far are discarded and the
        // caller's map is left untouched.
        if (nonFinite != 0)
        {
            fail("Quillon stem separation failed: the model's \"" + juce::String(names[s])
                 + "\" output holds samples that are not finite numbers");
            return false;
        }
        made[names[s]] = std::move(stem);
    }
    // Frees the weight buffer before the residual pass.
    result.weightSum = {};

    if (m_stemCount == 4)
    {
        if (planar.size() < 2 * L)
        {
            fail("Quillon 4-stem residual synthesis failed: source audio has an unexpected size");
            return false;
        }
        const auto find = [&made](const char* name)
        {
            const auto it = made.find(name);
            return it != made.end() ? it->second : nullptr;
        };
        const auto bass = find("Bass"), drums = find("Drums"), vocals = find("Vocals");
        if (bass == nullptr || drums == nullptr || vocals == nullptr)
        {
            fail("Quillon 4-stem residual synthesis failed: missing Bass, Drums, or Vocals output");
            return false;
        }
        if (bass->size() != 2 * L || drums->size() != 2 * L || vocals->size() != 2 * L)
        {
            fail("Quillon 4-stem residual synthesis failed: stem output sizes do not match source audio");
            return false;
        }
        // The source copy becomes "the rest".
        const float *b = bass->data(), *d = drums->data(), *v = vocals->data();
        float* rest = planar.data();
        // For each sample, rest = source − (bass + drums + vocals), over both channels in one loop
        // because all buffers share the planar layout.
        for (size_t i = 0; i < 2 * L; ++i)
            rest[i] = rest[i] - ((b[i] + d[i]) + v[i]);
        // The source buffer is moved, not copied, into the new stem.
        made["the rest"] = std::make_shared<std::vector<float>>(std::move(planar));
    }

    if (made.empty())
        return false;
    // The caller's map is replaced only here, so every failure path leaves it as it was.
    stems = std::move(made);
    return true;
}
