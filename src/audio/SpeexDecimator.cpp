/*
 * Reproduces speexdsp's single-phase decimation for whole-number rate ratios with hand-written SSE
 * inner products, and AVX ones for a ratio of 4. create reads the filter taps out of a real
 * SpeexResampler by feeding it impulses. It then runs a fixed noise probe through that resampler
 * and through a copy of the new decimator, and keeps the decimator only if every sample matches
 * bit for bit. process appends input to a history, emits every output whose full window is
 * present, and drops the consumed head. resampleAll is the driver both sides of the probe share.
 */
#include "audio/SpeexDecimator.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SSE__)
#include <immintrin.h>
#endif

namespace
{
#if defined(__SSE__)
// speexdsp's SSE inner product: four lanes, two products of each added per
// step of 8, then lanes (0 + 2) + (1 + 3).
inline float lanesTotal(__m128 sum)
{
    // Adds lanes 2 and 3 onto lanes 0 and 1, then lane 1 onto lane 0, leaving (0 + 2) + (1 + 3) in
    // lane 0.
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 0x55));
    return _mm_cvtss_f32(sum);
}

float innerProduct(const float* taps, const float* x, size_t length)
{
    __m128 sum = _mm_setzero_ps();
    // There is no tail loop, so length must be a multiple of 8; create checks this before any
    // instance exists.
    for (size_t i = 0; i < length; i += 8)
    {
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(taps + i), _mm_loadu_ps(x + i)));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(taps + i + 4), _mm_loadu_ps(x + i + 4)));
    }
    return lanesTotal(sum);
}

// Four outputs whose windows start `step` samples apart, each summed as above;
// side by side, their additions do not wait for one another.
void fourInnerProducts(const float* taps, const float* x, size_t step, size_t length, float* out)
{
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
    const float* x1 = x + step;
    const float* x2 = x + 2 * step;
    const float* x3 = x + 3 * step;
    for (size_t i = 0; i < length; i += 8)
    {
        // Each tap quad is loaded once and shared by the four windows; within a lane the additions
        // still run a before b, as in innerProduct, so every sum keeps the same order.
        const __m128 a = _mm_loadu_ps(taps + i);
        const __m128 b = _mm_loadu_ps(taps + i + 4);
        s0 = _mm_add_ps(s0, _mm_mul_ps(a, _mm_loadu_ps(x + i)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(a, _mm_loadu_ps(x1 + i)));
        s2 = _mm_add_ps(s2, _mm_mul_ps(a, _mm_loadu_ps(x2 + i)));
        s3 = _mm_add_ps(s3, _mm_mul_ps(a, _mm_loadu_ps(x3 + i)));
        s0 = _mm_add_ps(s0, _mm_mul_ps(b, _mm_loadu_ps(x + i + 4)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(b, _mm_loadu_ps(x1 + i + 4)));
        s2 = _mm_add_ps(s2, _mm_mul_ps(b, _mm_loadu_ps(x2 + i + 4)));
        s3 = _mm_add_ps(s3, _mm_mul_ps(b, _mm_loadu_ps(x3 + i + 4)));
    }
    out[0] = lanesTotal(s0);
    out[1] = lanesTotal(s1);
    out[2] = lanesTotal(s2);
    out[3] = lanesTotal(s3);
}

// For a ratio of 4, output j + 1's window starts 4 samples after output j's,
// so one 8-sample load holds the same 4 samples of both windows: an AVX
// register then carries two outputs, each in its own 128-bit half, with the
// very same products and additions per lane. Eight outputs at a time.
__attribute__((target("avx"))) void eightInnerProductsRatio4(const float* taps, const float* x, size_t length,
                                                             float* out)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    for (size_t i = 0; i < length; i += 8)
    {
        // Both halves hold the same four taps, so the low half pairs them with output 2k's window
        // and the high half with output 2k + 1's window, which starts 4 samples later.
        const __m256 a = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(taps + i));
        const __m256 b = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(taps + i + 4));
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(a, _mm256_loadu_ps(x + i)));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(a, _mm256_loadu_ps(x + 8 + i)));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(a, _mm256_loadu_ps(x + 16 + i)));
        s3 = _mm256_add_ps(s3, _mm256_mul_ps(a, _mm256_loadu_ps(x + 24 + i)));
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(b, _mm256_loadu_ps(x + i + 4)));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(b, _mm256_loadu_ps(x + 8 + i + 4)));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(b, _mm256_loadu_ps(x + 16 + i + 4)));
        s3 = _mm256_add_ps(s3, _mm256_mul_ps(b, _mm256_loadu_ps(x + 24 + i + 4)));
    }
    const __m256 sums[4] = { s0, s1, s2, s3 };
    for (int k = 0; k < 4; ++k)
    {
        // The low half is the even output of each pair and the high half the odd one, so out[0..7]
        // come out in window order.
        out[2 * k] = lanesTotal(_mm256_castps256_ps128(sums[k]));
        out[2 * k + 1] = lanesTotal(_mm256_extractf128_ps(sums[k], 1));
    }
}
#endif

// The whole output of a resampler for `input` (fed in uneven pieces, then the
// filter drained with zeros), `count` samples.
template <typename Resampler>
std::vector<float> resampleAll(Resampler& resampler, const std::vector<float>& input, size_t count)
{
    std::vector<float> out(count);
    // Piece sizes run 97, 292, 877, 632, ..., and output is capped at 211 per call, so both the
    // input-limited and the output-limited paths are exercised.
    size_t done = 0, fed = 0, piece = 97;
    while (fed < input.size() && done < count)
    {
        const auto n = static_cast<uint32_t>(std::min(piece, input.size() - fed));
        const auto r = resampler.process(input.data() + fed, n, out.data() + done,
                                         static_cast<uint32_t>(std::min<size_t>(count - done, 211)));
        fed += r.consumed;
        done += r.produced;
        piece = piece * 3 % 1000 + 1;
    }
    // Each call feeds one latency's worth of zeros to push the last samples out; the guard stops
    // after 1000 calls if count is never reached.
    for (int guard = 0; done < count && guard < 1000; ++guard)
        done += resampler
                    .process(nullptr, static_cast<uint32_t>(resampler.getInputLatency()), out.data() + done,
                             static_cast<uint32_t>(count - done))
                    .produced;
    out.resize(done);
    return out;
}
} // namespace

// History starts as length - 1 zeros, so output 0's window ends at input sample 0, as speexdsp's
// output does without skipZeros.
SpeexDecimator::SpeexDecimator(std::vector<float> taps, uint32_t ratio)
    : m_taps(std::move(taps))
    , m_ratio(ratio)
    , m_history(m_taps.size() - 1, 0.0f)
{
}

std::unique_ptr<SpeexDecimator> SpeexDecimator::create(uint32_t inputRate, uint32_t outputRate, int quality)
{
#if defined(__SSE__)
    // Refuses a zero output rate, a non-whole ratio and a ratio of 1; for example, 176400 to 44100
    // gives ratio 4, while 48000 to 44100 is refused.
    if (outputRate == 0 || inputRate % outputRate != 0 || inputRate / outputRate < 2)
        return {};
    const uint32_t ratio = inputRate / outputRate;
    // The filter length is read back from speexdsp as twice its input latency; the inner loops
    // step by 8 with no tail, hence the multiple-of-8 check.
    const auto length = static_cast<size_t>(SpeexResampler(inputRate, outputRate, quality).getInputLatency()) * 2;
    if (length == 0 || length % 8 != 0)
        return {};

    // An impulse at input sample p meets tap p + length - 1 - ratio * j in
    // output j; impulses at 0 ... ratio - 1 meet every tap once.
    std::vector<float> taps(length, 0.0f);
    std::vector<bool> seen(length, false);
    for (uint32_t p = 0; p < ratio; ++p)
    {
        // A fresh resampler for each impulse, so no history from an earlier impulse reaches these
        // outputs.
        SpeexResampler resampler(inputRate, outputRate, quality);
        std::vector<float> impulse(length + ratio, 0.0f);
        impulse[p] = 1.0f;
        std::vector<float> out(impulse.size());
        const auto r = resampler.process(impulse.data(), static_cast<uint32_t>(impulse.size()), out.data(),
                                         static_cast<uint32_t>(out.size()));
        for (size_t j = 0; j < r.produced; ++j)
        {
            // For ratio 2 and length 8, the impulse at p = 0 fills taps 7, 5, 3 and 1 (j = 0..3),
            // and p = 1 fills taps 6, 4, 2 and 0 (j = 1..4).
            const auto k = static_cast<int64_t>(p + length - 1) - static_cast<int64_t>(ratio * j);
            if (k >= 0 && k < static_cast<int64_t>(length))
            {
                taps[static_cast<size_t>(k)] = out[j];
                seen[static_cast<size_t>(k)] = true;
            }
        }
    }
    // A tap that no impulse reached would stay zero and give different samples, so the decimator
    // is refused.
    if (std::find(seen.begin(), seen.end(), false) != seen.end())
        return {};
    std::unique_ptr<SpeexDecimator> decimator(new SpeexDecimator(std::move(taps), ratio));

    // A library built to sum otherwise (another instruction set, another
    // filter path) shows here; it is then used as it is.
    std::vector<float> probe(8 * length + 1001);
    // A fixed linear congruential sequence scaled to about -1..1, so every call probes with the
    // same noise.
    uint32_t seed = 12345;
    for (auto& v : probe)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(seed)) * (1.0f / 2147483648.0f);
    }
    const size_t count = probe.size() / ratio;
    SpeexResampler reference(inputRate, outputRate, quality);
    // The probe runs on a copy built from the same taps, so the returned decimator keeps its fresh
    // history of zeros.
    SpeexDecimator candidate(decimator->m_taps, ratio);
    const auto expected = resampleAll(reference, probe, count);
    const auto actual = resampleAll(candidate, probe, count);
    // The comparison is bitwise: any rounding difference, or a short result from either side,
    // refuses the decimator.
    if (expected.size() != count || actual.size() != count
        || std::memcmp(expected.data(), actual.data(), count * sizeof(float)) != 0)
        return {};
    return decimator;
#else
    juce::ignoreUnused(inputRate, outputRate, quality);
    return {};
#endif
}

SpeexResampler::Result SpeexDecimator::process(const float* input, uint32_t numInput, float* output, uint32_t maxOutput)
{
    // A null input appends zeros, matching speexdsp's behaviour when it is drained.
    if (input != nullptr)
        m_history.insert(m_history.end(), input, input + numInput);
    else
        m_history.resize(m_history.size() + numInput, 0.0f);

    const size_t length = m_taps.size();
    // Counts the outputs whose whole window is held: with length 8, ratio 2 and 12 samples, (12 -
    // 8) / 2 + 1 = 3 outputs, at offsets 0, 2 and 4.
    const size_t available = m_history.size() >= length ? (m_history.size() - length) / m_ratio + 1 : 0;
    const size_t produced = std::min<size_t>(available, maxOutput);
#if defined(__SSE__)
    const float* taps = m_taps.data();
    const float* x = m_history.data();
    size_t j = 0;
    // A function-local static, so the CPU is queried once, on the first call; the AVX routine runs
    // only when that query reports AVX.
    static const bool avx = __builtin_cpu_supports("avx");
    if (m_ratio == 4 && avx)
        for (; j + 8 <= produced; j += 8)
            eightInnerProductsRatio4(taps, x + j * m_ratio, length, output + j);
    // Widest first: for 13 outputs at ratio 4 with AVX, 8 go through the AVX routine, 4 through
    // fourInnerProducts and 1 through innerProduct.
    for (; j + 4 <= produced; j += 4)
        fourInnerProducts(taps, x + j * m_ratio, m_ratio, length, output + j);
    for (; j < produced; ++j)
        output[j] = innerProduct(taps, x + j * m_ratio, length);
#endif
    // Drops everything before the next output's window; in the example above, 6 samples go and the
    // remaining 6 start output 3's window.
    m_history.erase(m_history.begin(), m_history.begin() + static_cast<std::ptrdiff_t>(produced * m_ratio));
    // Every input sample is reported as consumed; outputs beyond maxOutput stay pending in the
    // history until the next call.
    return { numInput, static_cast<uint32_t>(produced) };
}
