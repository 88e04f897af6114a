#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

// The constant-Q filters evaluated the plain way, in double precision: each
// band is the convolution of the signal (zero outside its samples) with the
// Gaussian-windowed complex exponential of unit window sum whose frequency
// response has its peak at the band centre and the standard deviation
// overlap * ln 2 / bandsPerOctave * centre. Slow, exact to far below the
// analyser's error bound; the analyser is measured against it.
namespace gabor_reference
{
struct Band
{
    double centre = 0.0; // fraction of the sample rate
    double spread = 0.0; // standard deviation of the response, fraction of the rate
};

inline Band makeBand(double centre, double bandsPerOctave, double overlap = 0.7)
{
    return { centre, overlap * std::log(2.0) / bandsPerOctave * centre };
}

// One band's filter, taps -reach ... reach.
struct Kernel
{
    int64_t reach = 0;
    std::vector<std::complex<double>> taps;
};

inline Kernel makeKernel(const Band& band)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    const double sigma = 1.0 / (twoPi * band.spread); // samples
    Kernel kernel;
    kernel.reach = static_cast<int64_t>(std::ceil(8.0 * sigma)) + 1;
    kernel.taps.resize(static_cast<std::size_t>(2 * kernel.reach + 1));
    const double norm = 1.0 / (std::sqrt(twoPi) * sigma);
    for (int64_t n = -kernel.reach; n <= kernel.reach; ++n)
    {
        const double t = static_cast<double>(n);
        kernel.taps[static_cast<std::size_t>(n + kernel.reach)]
            = norm * std::exp(-t * t / (2.0 * sigma * sigma)) * std::polar(1.0, twoPi * band.centre * t);
    }
    return kernel;
}

// |sum_m x(m) g(t - m)| at sample t.
inline double magnitudeAt(const std::vector<double>& signal, const Kernel& kernel, int64_t t)
{
    const auto count = static_cast<int64_t>(signal.size());
    const int64_t from = std::max<int64_t>(0, t - kernel.reach);
    const int64_t to = std::min<int64_t>(count - 1, t + kernel.reach);
    std::complex<double> sum;
    for (int64_t m = from; m <= to; ++m)
        sum += signal[static_cast<std::size_t>(m)] * kernel.taps[static_cast<std::size_t>(t - m + kernel.reach)];
    return std::abs(sum);
}
} // namespace gabor_reference
