/*
 * Estimates a tuning offset as a fraction of a semitone. findCandidates tracks instantaneous
 * frequencies frame by frame with a Hann window and its time derivative, then merges neighbouring
 * bins that agree into magnitude-weighted pitch candidates. estimate_tuning keeps the candidates
 * weighted above the median, histograms each one's distance from the nearest semitone and returns
 * the centre of the fullest bin. Bad input or parameters are reported on standard error and give
 * invalidTuning, while finding no pitch gives 0.
 */
#include "analysis/TuningEstimator.h"

#include "analysis/FftwPlans.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Candidate
{
    double frequency;
    double weight;
};

bool reportFindingFailed()
{
    std::cerr << "Error in estimate_tuning finding pitches." << std::endl;
    return false;
}

// Instantaneous frequency (I) and spectrum magnitude (S) of every frame, bin
// by bin, then the pitch candidates of each frame. False after an error.
bool findCandidates(const double* samples, int32_t count, uint32_t sampleRate, const PitchTrackParams& params,
                    std::vector<Candidate>& candidates)
{
    if (samples == nullptr || count <= 0)
    {
        std::cerr << "Error in ifptrack: the signal size is 0." << std::endl;
        return reportFindingFailed();
    }
    const int n = params.fftLength;
    const double sr = sampleRate;
    if (n < 1 || sampleRate == 0)
    {
        std::cerr << "Error in ifptrack: the parameters are not correct." << std::endl;
        return reportFindingFailed();
    }
    // Frames hold n / 2 samples and move by n / 4. Example: with n = 1024, 1000 samples give (1000
    // - 512) / 256 + 1 = 2 frames, and a signal shorter than a window gives none.
    const int window = n / 2;
    const int hop = n / 4;
    // Number of bins up to the high cut, rounded. Example: 1500 Hz at n = 1024 and 11025 Hz gives
    // 139 bins.
    const double binsUpToCut = std::floor(params.highCutHz * n / sr + 0.5);
    if (hop < 1 || !(binsUpToCut >= 1.0))
    {
        std::cerr << "Error in ifgram: the parameters are not correct." << std::endl;
        std::cerr << "Error in function ifptrack." << std::endl;
        return reportFindingFailed();
    }
    const int bins = static_cast<int>(std::min(binsUpToCut, static_cast<double>(n)));
    const int frames = count >= window ? (count - window) / hop + 1 : 0;

    std::vector<double> w(static_cast<size_t>(window)), d(static_cast<size_t>(window)),
        omega(static_cast<size_t>(bins));
    double windowSum = 0.0;
    for (int k = 0; k < window; ++k)
    {
        w[static_cast<size_t>(k)] = 0.5 - 0.5 * std::cos(2.0 * pi * k / window);
        // d is the negated time derivative of the Hann window in per-second units. Its spectrum
        // supplies the phase-derivative term used below.
        d[static_cast<size_t>(k)] = -(pi * sr / window) * std::sin(2.0 * pi * k / window);
        windowSum += w[static_cast<size_t>(k)];
    }
    // Scales magnitudes so that a sine centred on a bin reads about its amplitude, since the
    // window sums to about W / 2.
    const double norm = 2.0 / windowSum;
    for (int k = 0; k < bins; ++k)
        omega[static_cast<size_t>(k)] = 2.0 * pi * sr * k / n;

    const fftwf_plan plan = FftwPlans::realForward(n);
    FftwBuffer<float> bufferA(static_cast<size_t>(n)), bufferB(static_cast<size_t>(n));
    FftwBuffer<fftwf_complex> spectrumA(static_cast<size_t>(n / 2 + 1)), spectrumB(static_cast<size_t>(n / 2 + 1));
    std::fill(bufferA.data(), bufferA.data() + n, 0.0f);
    std::fill(bufferB.data(), bufferB.data() + n, 0.0f);

    // The window starts at (N - W) / 2 and the halves of the buffer are
    // swapped, so that the window's centre sits at index 0.
    const int start = (n - window) / 2;
    std::vector<double> inst(static_cast<size_t>(bins)), mag(static_cast<size_t>(bins)),
        delta(static_cast<size_t>(bins));
    std::vector<char> good(static_cast<size_t>(bins)), kept(static_cast<size_t>(bins));
    // Neighbouring bins must agree to within three quarters of a bin width, about 8.1 Hz at n =
    // 1024 and 11025 Hz.
    const double tolerance = 0.75 * sr / n;

    // The real FFT stores only bins up to n / 2, so higher bins are read as the conjugate of their
    // mirror bin.
    const auto binOf = [n](const fftwf_complex* spectrum, int k, double& re, double& im)
    {
        if (k <= n / 2)
        {
            re = spectrum[k][0];
            im = spectrum[k][1];
        }
        else
        {
            re = spectrum[n - k][0];
            im = -spectrum[n - k][1];
        }
    };

    for (int m = 0; m < frames; ++m)
    {
        const double* u = samples + static_cast<int64_t>(m) * hop;
        for (int k = 0; k < window; ++k)
        {
            const double x = std::isfinite(u[k]) ? u[k] : 0.0;
            // Example: n = 1024 puts window sample k at (768 + k) mod 1024, so the window centre,
            // k = 256, lands at index 0.
            const int at = (start + k + n / 2) % n;
            bufferA[static_cast<size_t>(at)] = static_cast<float>(w[static_cast<size_t>(k)] * x);
            bufferB[static_cast<size_t>(at)] = static_cast<float>(d[static_cast<size_t>(k)] * x);
        }
        fftwf_execute_dft_r2c(plan, bufferA.data(), spectrumA.data());
        fftwf_execute_dft_r2c(plan, bufferB.data(), spectrumB.data());

        for (int k = 0; k < bins; ++k)
        {
            double p, q, r1, i1;
            binOf(spectrumA.data(), k, p, q);
            binOf(spectrumB.data(), k, r1, i1);
            mag[static_cast<size_t>(k)] = norm * std::sqrt(p * p + q * q);
            // T = T1 + i omega T2
            const double tRe = r1 - omega[static_cast<size_t>(k)] * q;
            const double tIm = i1 + omega[static_cast<size_t>(k)] * p;
            // e keeps the denominator from being zero for an empty bin, whose frequency then reads
            // 0.
            const double e = (p == 0.0 && q == 0.0) ? 1.0 : 0.0;
            // Instantaneous frequency in hertz: Im(conj(A) T) / (2 pi |A|^2), with A the windowed
            // spectrum.
            inst[static_cast<size_t>(k)] = (p * tIm - q * tRe) / (2.0 * pi * (p * p + q * q + e));
        }

        // Bins that agree with their neighbours on one frequency.
        if (bins == 1)
            delta[0] = 0.0;
        else
        {
            delta[0] = inst[1] - inst[0];
            for (int k = 1; k + 1 < bins; ++k)
                delta[static_cast<size_t>(k)] = inst[static_cast<size_t>(k + 1)] - inst[static_cast<size_t>(k - 1)];
            delta[static_cast<size_t>(bins - 1)]
                = inst[static_cast<size_t>(bins - 1)] - inst[static_cast<size_t>(bins - 2)];
        }
        for (int k = 0; k < bins; ++k)
            good[static_cast<size_t>(k)] = std::abs(delta[static_cast<size_t>(k)]) < tolerance;
        kept = good;
        // A good bin whose two neighbours both fail is dropped as isolated. The first and last
        // bins are never dropped this way.
        for (int k = 1; k + 1 < bins; ++k)
            if (good[static_cast<size_t>(k)] && !good[static_cast<size_t>(k - 1)] && !good[static_cast<size_t>(k + 1)])
                kept[static_cast<size_t>(k)] = 0;

        for (int k = 0; k < bins; ++k)
        {
            if (!kept[static_cast<size_t>(k)] || (k > 0 && kept[static_cast<size_t>(k - 1)]))
                continue;
            int end = k;
            while (end + 1 < bins && kept[static_cast<size_t>(end + 1)])
                ++end;
            double total = 0.0, weighted = 0.0;
            for (int j = k; j <= end; ++j)
            {
                total += mag[static_cast<size_t>(j)];
                weighted += inst[static_cast<size_t>(j)] * mag[static_cast<size_t>(j)];
            }
            // The candidate is the run's magnitude-weighted mean frequency, and its weight is the
            // run's total magnitude.
            const double f = weighted / (total == 0.0 ? 1.0 : total);
            if (!std::isfinite(f) || f > params.highCutHz)
                continue;
            // Between highFullHz and highCutHz the weight fades linearly to 0; between lowCutHz
            // and lowFullHz it grows linearly from 0.
            if (f > params.highFullHz)
                total *= std::max(0.0, (params.highCutHz - f) / (params.highCutHz - params.highFullHz));
            if (f < params.lowCutHz || f <= 0.0)
                continue;
            const double weight
                = f < params.lowFullHz ? total * (f - params.lowCutHz) / (params.lowFullHz - params.lowCutHz) : total;
            candidates.push_back({ f, weight });
        }
    }
    return true;
}
} // namespace

double estimate_tuning(const double* samples, int32_t count, uint32_t sampleRate, const PitchTrackParams& params)
{
    std::vector<Candidate> candidates;
    if (!findCandidates(samples, count, sampleRate, params, candidates))
        return invalidTuning;
    if (candidates.empty())
    {
        std::cerr << "Estimate tuning didn't find any pitches!" << std::endl;
        return 0.0;
    }

    std::vector<double> weights;
    weights.reserve(candidates.size());
    for (const auto& c : candidates)
        weights.push_back(c.weight);
    std::sort(weights.begin(), weights.end());
    const size_t middle = weights.size() / 2;
    const double median = weights.size() % 2 == 1 ? weights[middle] : 0.5 * (weights[middle - 1] + weights[middle]);
    // When no weight exceeds the median, as when all weights are equal, the candidates at the
    // median are used instead.
    const bool anyAbove = weights.back() > median;

    // Edges -0.505 + 0.01 j; bin j (1 ... 100) holds e[j - 1] <= v <= e[j],
    // bin 101 what lies above e[100].
    constexpr int numBins = 102;
    const auto edge = [](int j) { return -0.505 + 0.01 * j; };
    int histogram[numBins] = {};
    bool counted = false;
    for (const auto& c : candidates)
    {
        if (anyAbove ? !(c.weight > median) : !(c.weight == median))
            continue;
        // Semitones above 27.5 Hz. deviation is the distance to the nearest whole semitone and
        // lies in [-0.5, 0.5).
        const double x = std::log(c.frequency / 27.5) * 12.0 / std::log(2.0);
        const double deviation = x - std::floor(x + 0.5);
        if (!std::isfinite(deviation))
            continue;
        // Rounding can make the ceil guess miss by a bin, so the loops move it until the edge rule
        // holds. Example: a deviation of 0.1 lies in (0.095, 0.105], which is bin 61.
        int bin = std::clamp(static_cast<int>(std::ceil((deviation + 0.505) / 0.01)), 1, 101);
        while (bin > 1 && deviation <= edge(bin - 1))
            --bin;
        while (bin <= 100 && deviation > edge(bin))
            ++bin;
        ++histogram[bin];
        counted = true;
    }
    if (!counted)
        return 0.0;

    int best = 1;
    for (int j = 1; j < numBins; ++j)
        if (histogram[j] > histogram[best])
            best = j;
    // Bin j stands for -0.5 + 0.01 (j - 1), so bin 61 returns 0.1. On ties the strict comparison
    // keeps the lowest bin.
    return best == 101 ? 0.501 : -0.5 + 0.01 * (best - 1);
}
