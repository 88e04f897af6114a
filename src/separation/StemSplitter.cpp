/*
 * Separates a sample buffer into stems by running an ONNX model over overlapping fixed-length
 * chunks. makePlan sets the chunk, overlap, hop and fade, and decides whether to pad both ends by
 * reflection. makeWindow builds the cross-fade weights. separateSourceToResult walks the padded
 * signal one hop at a time: it fills the model input, runs the engine's session, and adds each
 * windowed output into per-stem accumulators, with the window itself added into a weight sum. The
 * engine's input and output tensors are kept across chunks, and cancellation from the callback or
 * the run context is checked around every chunk.
 */
#include "separation/StemSplitter.h"

#include "analysis/OnnxRuntimeEngine.h"
#include "analysis/OnnxRuntimeRunContext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace
{
// std::round rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int64_t roundHalfAway(double v)
{
    return static_cast<int64_t>(std::round(v));
}

// For example, the shape {1, 6, 2, 352800} becomes "1, 6, 2, 352800" for error text.
juce::String joinDims(const std::vector<int64_t>& shape)
{
    juce::StringArray dims;
    for (auto d : shape)
        dims.add(juce::String(d));
    return dims.joinIntoString(", ");
}

// The engine keeps one float tensor over its own buffer; it is made again only
// when the shape or the length changes.
OnnxRuntimeResult prepareTensor(OnnxRuntimeEngine& engine, const std::vector<int64_t>& shape, uint64_t count,
                                std::vector<int64_t>& keptShape, std::vector<float>& buffer,
                                std::optional<Ort::Value>& tensor)
{
    // Reused when the shape and length match, so with constant shapes the tensors are built only
    // on the first chunk. The old tensor is dropped before assign, because assign may move the
    // buffer that the tensor points into.
    if (tensor.has_value() && keptShape == shape && buffer.size() == count)
        return { true, {} };
    tensor.reset();
    buffer.assign(static_cast<size_t>(count), 0.0f);
    keptShape = shape;
    if (!engine.memoryInfo.has_value())
        engine.memoryInfo.emplace(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault));
    tensor.emplace(
        Ort::Value::CreateTensor<float>(*engine.memoryInfo, buffer.data(), buffer.size(), shape.data(), shape.size()));
    return { true, {} };
}
} // namespace

StemSplitter::Plan StemSplitter::makePlan(int64_t modelChunk, int64_t numSamples) const
{
    Plan plan;
    // A fixed third dimension of the model wins when it lies between 1 and INT32_MAX. A dynamic or
    // non-positive dimension falls back to config.chunkSamples.
    plan.chunk
        = modelChunk >= 1 && modelChunk <= std::numeric_limits<int32_t>::max() ? modelChunk : config.chunkSamples;
    const auto n = plan.chunk;
    if (n >= 2 && config.sampleRate >= 1 && config.overlapSeconds > 0.0)
    {
        // For example, 0.1 s at 44100 Hz gives 4410 samples. With a 352800 chunk, the overlap is
        // 4410, the hop is 348390 and the fade is min(4410, 35280) = 4410.
        const auto o = roundHalfAway(config.overlapSeconds * config.sampleRate);
        // The overlap is capped at n - 1, so the hop is always at least 1.
        plan.overlap = o >= n - 1 ? n - 1 : std::max<int64_t>(o, 0);
    }
    plan.hop = n - plan.overlap;
    plan.fade = plan.overlap >= 1 ? std::min(plan.overlap, n / 10) : 0;
    // Reflection needs the signal to be longer than the overlap on each side. For example, 1000000
    // samples with an overlap of 4410 pad to 1008820, which divides into ceil(1008820 / 348390) =
    // 3 chunks.
    if (plan.overlap > 0 && numSamples > 2 * plan.overlap)
    {
        plan.padOffset = plan.overlap;
        plan.padded = numSamples + 2 * plan.overlap;
    }
    else
        plan.padded = numSamples;
    plan.chunks = plan.hop >= 1 ? (plan.padded + plan.hop - 1) / plan.hop : 0;
    return plan;
}

std::vector<float> StemSplitter::makeWindow(int64_t chunk, int64_t fade)
{
    // A negative chunk length gives an empty window.
    std::vector<float> w(static_cast<size_t>(std::max<int64_t>(chunk, 0)), 1.0f);
    if (fade >= 2)
    {
        // For example, with a fade of 4 both ends ramp 0, 1/3, 2/3, 1. The first and last samples
        // get weight 0, and the ramps never meet because makePlan keeps the fade at or below a
        // tenth of the chunk.
        const float step = 1.0f / static_cast<float>(fade - 1);
        for (int64_t j = 0; j < std::min(fade, chunk); ++j)
        {
            const float r = static_cast<float>(j) * step;
            w[static_cast<size_t>(j)] *= r;
            w[static_cast<size_t>(chunk - 1 - j)] *= r;
        }
    }
    return w;
}

StemSplitter::Result StemSplitter::separateSourceToResult(OnnxRuntimeEngine& engine, const SourceView& source,
                                                          const Progress& progress, const ShouldCancel& shouldCancel,
                                                          OnnxRuntimeRunContext* runContext) const
{
    auto fail = [](const juce::String& message)
    {
        Result r;
        r.message = message;
        return r;
    };

    if (!engine.session.has_value())
        return fail("ONNX model is not loaded");
    if (engine.modelInfo.inputs.empty() || engine.modelInfo.outputs.empty())
        return fail("ONNX model does not expose input/output tensor metadata");
    // The rate is rounded before comparing, so 44100.4 is accepted as 44100.
    const auto sourceRate = roundHalfAway(source.sampleRate);
    if (sourceRate != config.sampleRate)
        return fail("Expected " + juce::String(config.sampleRate) + " Hz audio, got " + juce::String(sourceRate)
                    + " Hz");
    if (source.channels < 1 || source.numSamples < 1)
        return fail("Audio buffer is empty");
    if (source.samples == nullptr
        || source.samples->size() < static_cast<size_t>(source.channels) * static_cast<size_t>(source.numSamples))
        return fail("Audio sample vector is smaller than the supplied channel/sample dimensions");

    const auto& inputShape = engine.modelInfo.inputs.front().shape;
    // The chunk length is taken from the third dimension of the first input, read as [batch,
    // channels, samples].
    const auto plan = makePlan(inputShape.size() >= 3 ? inputShape[2] : 0, source.numSamples);
    const int64_t C = config.channels;
    const int64_t S = static_cast<int64_t>(config.stemNames.size());
    const int64_t N = plan.chunk, O = plan.overlap, H = plan.hop, F = plan.fade, P = plan.padded;
    const int64_t L = source.numSamples;
    if (N < 1 || H < 1 || S < 1 || C < 1)
        return fail("Invalid stem splitter chunk configuration");
    if (static_cast<double>(N) > maxChunkSeconds * config.sampleRate)
        return fail("The model's chunk of " + juce::String(N) + " samples is longer than "
                    + juce::String(maxChunkSeconds, 0) + " s");
    // Every sample count in the result is an int32, so the padded length has to fit in one.
    if (P > std::numeric_limits<int32_t>::max())
        return fail("Audio buffer is too long to separate");

    auto isCancelled
        = [&] { return (shouldCancel && shouldCancel()) || (runContext != nullptr && runContext->cancelled.load()); };

    Result result;
    // Each stem holds C planar channels of P padded samples, with channel c starting at c * P.
    result.stemAudio.assign(static_cast<size_t>(S), std::vector<float>(static_cast<size_t>(C * P), 0.0f));
    result.weightSum.assign(static_cast<size_t>(P), 0.0f);
    const auto window = makeWindow(N, F);
    const int64_t fadeKept = std::min(F, N);

    std::vector<const float*> channelSources(static_cast<size_t>(C), nullptr);
    bool anyMissing = false;
    // A mono source feeds every model channel. When a multichannel source has fewer channels than
    // the model, the extra channels stay null, and their input stays zero.
    for (int64_t c = 0; c < C; ++c)
    {
        if (source.channels == 1)
            channelSources[static_cast<size_t>(c)] = source.samples->data();
        else if (c < source.channels)
            channelSources[static_cast<size_t>(c)] = source.samples->data() + c * L;
        anyMissing = anyMissing || channelSources[static_cast<size_t>(c)] == nullptr;
    }

    std::vector<float> input(static_cast<size_t>(C * N), 0.0f);
    std::vector<float> chunkWindow(static_cast<size_t>(N), 0.0f);
    const std::vector<int64_t> inShape { 1, C, N };
    const std::vector<int64_t> outShape { 1, S, C, N };
    const auto started = std::chrono::steady_clock::now();
    auto elapsed
        = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(); };

    auto percentOf
        = [&](int64_t k) { return plan.chunks < 1 ? 0 : static_cast<int32_t>(roundHalfAway(k * 100.0 / plan.chunks)); };

    auto cancelledResult = [&](int64_t k)
    {
        if (progress)
            progress("Aborted", percentOf(k));
        Result r;
        r.cancelled = true;
        r.message = "Aborted";
        r.chunks = static_cast<int32_t>(k);
        r.elapsedMs = elapsed();
        return r;
    };

    // The padded signal at q: mirror images at both ends that do not repeat the first or last sample.
    auto padded = [&](const float* x, int64_t q)
    {
        // For example, with O = 3 and L = 10, q = 0..3 read x[3], x[2], x[1], x[0], and q = 13..15
        // read x[8], x[7], x[6]. x[9] is not repeated.
        if (plan.padOffset == 0)
            return x[q];
        if (q < O)
            return x[O - q];
        if (q < L + O)
            return x[q - O];
        return x[2 * L + O - q - 2];
    };

    // Adds one chunk's network output into the accumulators.
    auto accumulate = [&](const float* y, uint64_t count, const std::vector<int64_t>& shape, int rank, int64_t p,
                          int64_t valid) -> juce::String
    {
        // Checked before anything is added, so the output of an aborted run never enters the
        // accumulators.
        if (isCancelled())
            return "Aborted";
        if (rank != 4)
            return "Expected ONNX output rank 4, got rank " + juce::String(rank);
        if (shape.empty())
            return "ONNX output shape is empty";
        if (shape != outShape)
            return "Unexpected ONNX output shape: [" + joinDims(shape) + "]";
        if (y == nullptr || count != static_cast<uint64_t>(S * N * C))
            return "ONNX output tensor element count does not match the expected stem output";
        const float* cw = chunkWindow.data();
        for (int64_t s = 0; s < S; ++s)
            for (int64_t c = 0; c < C; ++c)
            {
                // p is where the chunk starts in padded coordinates. Only the first valid samples
                // are added, so the padding of a short last chunk is discarded.
                float* acc = result.stemAudio[static_cast<size_t>(s)].data() + c * P + p;
                const float* out = y + (s * C + c) * N;
                for (int64_t i = 0; i < valid; ++i)
                    acc[i] += cw[i] * out[i];
            }
        float* weights = result.weightSum.data() + p;
        for (int64_t i = 0; i < valid; ++i)
            weights[i] += cw[i];
        return {};
    };

    // Runs the network on `input` and accumulates its output; an empty text on success.
    auto infer = [&](int64_t p, int64_t valid) -> juce::String
    {
        try
        {
            if (!engine.session.has_value())
                return "ONNX model is not loaded";
            if (engine.inputName.empty() || engine.outputName.empty())
                return "ONNX model does not expose primary input/output names";
            uint64_t inCount = 0, outCount = 0;
            if (auto r = validateTensorShape(inShape, "input", inCount); !r.ok)
                return r.message;
            if (inCount != input.size())
                return "ONNX input tensor shape does not match the input buffer size";
            if (auto r = validateTensorShape(outShape, "output", outCount); !r.ok)
                return r.message;
            prepareTensor(engine, inShape, inCount, engine.inputShape, engine.inputBuffer, engine.inputTensor);
            prepareTensor(engine, outShape, outCount, engine.outputShape, engine.outputBuffer, engine.outputTensor);
            // The input tensor wraps inputBuffer, so this copy is what Run reads. Run writes its
            // result straight into outputBuffer.
            std::copy(input.begin(), input.end(), engine.inputBuffer.begin());

            const char* inName = engine.inputName.c_str();
            const char* outName = engine.outputName.c_str();
            // Running with the context's options lets a cancel issued through that context reach
            // the inference that is under way.
            if (runContext != nullptr)
                engine.session->Run(runContext->runOptions, &inName, &*engine.inputTensor, 1, &outName,
                                    &*engine.outputTensor, 1);
            else
                engine.session->Run(Ort::RunOptions {}, &inName, &*engine.inputTensor, 1, &outName,
                                    &*engine.outputTensor, 1);
            return accumulate(engine.outputBuffer.data(), engine.outputBuffer.size(), engine.outputShape, 4, p, valid);
        }
        catch (const std::exception& e)
        {
            // Exceptions come back as text, so the chunk loop treats them like any other chunk
            // error.
            return "ONNX inference failed: " + juce::String(e.what());
        }
    };

    int64_t k = 0;
    for (int64_t p = 0; p < P; p += H)
    {
        if (isCancelled())
            return cancelledResult(k);
        const int64_t count = std::min(P - p, N);

        // The window is restored for every chunk, because the edits below change it for the first
        // and last chunks.
        std::copy(window.begin(), window.end(), chunkWindow.begin());
        // Nothing comes before the first chunk, so its leading fade is flattened to 1. The last
        // chunk's trailing fade is flattened only where it falls inside its valid samples.
        if (p == 0)
            std::fill_n(chunkWindow.begin(), std::min(count, fadeKept), 1.0f);
        else if (p + N >= P && N - fadeKept < count)
            std::fill(chunkWindow.begin() + (N - fadeKept), chunkWindow.begin() + count, 1.0f);

        // For example, with N = 10 and count = 7, which is more than 6, in[7], in[8] and in[9]
        // take in[5], in[4] and in[3]. With count = 5 the tail stays zero instead.
        const bool mirrorTail = count < N && count > N / 2 + 1;
        if ((count < N && !mirrorTail) || anyMissing)
            std::fill(input.begin(), input.end(), 0.0f);
        for (int64_t c = 0; c < C; ++c)
        {
            const float* x = channelSources[static_cast<size_t>(c)];
            if (x == nullptr)
                continue;
            float* in = input.data() + c * N;
            if (plan.padOffset == 0)
                std::copy_n(x + p, count, in);
            else
            {
                // The mirrored head, the source itself, the mirrored tail.
                int64_t i = 0;
                for (; i < count && p + i < O; ++i)
                    in[i] = padded(x, p + i);
                // The number of real source samples in this chunk after its mirrored head. It is 0
                // once the chunk lies wholly in the mirrored tail.
                const int64_t middle = std::max<int64_t>(0, std::min(count, L + O - p) - i);
                std::copy_n(x + (p + i - O), middle, in + i);
                for (i += middle; i < count; ++i)
                    in[i] = padded(x, p + i);
            }
            if (mirrorTail)
                for (int64_t i = 0; count + i < N; ++i)
                    in[count + i] = in[count - 2 - i];
        }

        // k also counts a chunk that failed or was aborted, and that count is what the result
        // reports.
        const auto error = infer(p, count);
        ++k;
        if (error.isNotEmpty())
        {
            // An inference stopped by a cancel fails with an exception. This check turns that
            // failure into a cancellation.
            if (isCancelled())
                return cancelledResult(k);
            return fail(error);
        }
        if (isCancelled())
            return cancelledResult(k);
        if (progress)
            progress("Processing", percentOf(k));
    }

    // The accumulators are returned padded and without normalisation, together with padOffset and
    // weightSum. The reported output length is the source length.
    result.ok = true;
    result.message = "Separated " + juce::String(S) + " stems";
    result.channels = static_cast<int32_t>(C);
    result.sourceSamples = static_cast<int32_t>(L);
    result.paddedSamples = static_cast<int32_t>(P);
    result.padOffset = static_cast<int32_t>(plan.padOffset);
    result.outputSamples = static_cast<int32_t>(L);
    result.chunks = static_cast<int32_t>(k);
    result.elapsedMs = elapsed();
    return result;
}
