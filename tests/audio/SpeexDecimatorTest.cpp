#include "audio/SpeexDecimator.h"
#include "audio/SpeexResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Everything a resampler gives for `input` fed in pieces of `piece` samples
// with at most `room` outputs a call, then drained with zeros, as the analysis
// buffer is built; `count` samples at most.
template <typename Resampler>
std::vector<float> resampleInPieces(Resampler& resampler, const std::vector<float>& input, uint32_t piece,
                                    uint32_t room, size_t count)
{
    std::vector<float> out(count);
    size_t done = 0, fed = 0;
    while (fed < input.size() && done < count)
    {
        const auto n = static_cast<uint32_t>(std::min<size_t>(piece, input.size() - fed));
        const auto r = resampler.process(input.data() + fed, n, out.data() + done,
                                         static_cast<uint32_t>(std::min<size_t>(room, count - done)));
        if (r.consumed == 0 && r.produced == 0)
            break;
        fed += r.consumed;
        done += r.produced;
    }
    if (done < count)
        done += resampler
                    .process(nullptr, static_cast<uint32_t>(resampler.getInputLatency()), out.data() + done,
                             static_cast<uint32_t>(count - done))
                    .produced;
    out.resize(done);
    return out;
}
} // namespace

// For whole-multiple rates the decimator gives speexdsp's own samples, bit for
// bit, whatever the piece and output sizes; other rate pairs are left to
// speexdsp.
TEST(SpeexDecimator, GivesSpeexdspsSamplesBitForBitForWholeMultipleRates)
{
    struct Case
    {
        uint32_t inputRate, outputRate;
        int quality;
        bool made;
    };
    const Case cases[] = { { 44100, 11025, 4, true },  { 22050, 11025, 4, true },  { 88200, 11025, 4, true },
                           { 44100, 11025, 8, true },  { 48000, 11025, 4, false }, { 11025, 11025, 4, false },
                           { 11025, 44100, 4, false }, { 44100, 0, 4, false } };

    // Noise over a swept tone, with a stretch of silence and a full-scale click.
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> input(200003);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * std::sin(1e-7f * static_cast<float>(i * i)) + noise(random);
    std::fill(input.begin() + 50000, input.begin() + 60000, 0.0f);
    input[123457] = 1.0f;

    for (const auto& c : cases)
    {
        const auto decimator = SpeexDecimator::create(c.inputRate, c.outputRate, c.quality);
        EXPECT_EQ(decimator != nullptr, c.made) << c.inputRate << " -> " << c.outputRate << " q" << c.quality;
        if (decimator == nullptr)
            continue;
        EXPECT_EQ(decimator->getInputLatency(), SpeexResampler(c.inputRate, c.outputRate, c.quality).getInputLatency());
        const size_t count = input.size() * c.outputRate / c.inputRate;
        for (const auto& [piece, room] : { std::pair<uint32_t, uint32_t> { 32768, 1u << 20 }, { 1001, 77 } })
        {
            SpeexResampler speex(c.inputRate, c.outputRate, c.quality);
            auto fresh = SpeexDecimator::create(c.inputRate, c.outputRate, c.quality);
            const auto expected = resampleInPieces(speex, input, piece, room, count);
            const auto actual = resampleInPieces(*fresh, input, piece, room, count);
            ASSERT_EQ(expected.size(), count);
            ASSERT_EQ(actual.size(), count);
            size_t differing = 0;
            for (size_t i = 0; i < count; ++i)
                differing += std::memcmp(&expected[i], &actual[i], sizeof(float)) != 0 ? 1 : 0;
            EXPECT_EQ(differing, 0u) << c.inputRate << " -> " << c.outputRate << " q" << c.quality << ", pieces of "
                                     << piece;
        }
    }
}
