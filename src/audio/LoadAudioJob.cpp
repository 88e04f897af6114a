#include "audio/LoadAudioJob.h"

#include "audio/MP3ReaderFast.h"
#include "audio/SpeexResampler.h"
#include "audio/SpeexResamplingSource.h"
#include "core/BatchWorkers.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <numeric>
#include <vector>

struct LoadAudioJob::Delivery
{
    AudioFileLoader::LoadCallback callback;
    int userValue = 0;
    std::atomic<bool> progressPending { false };
    std::atomic<int> latestDone { 0 };
    int lastDeliveredProgress = -1; // message thread only

    static void post(const std::shared_ptr<Delivery>& delivery, ReferenceCountedBuffer::Ptr buffer,
                     AudioFileLoader::CallbackStatus status, int done)
    {
        juce::MessageManager::callAsync([delivery, buffer = std::move(buffer), status, done]
                                        { delivery->callback(buffer, status, done, delivery->userValue); });
    }

    // At most one Progress waits in the message queue; it reports the newest count when it runs.
    // Posted before the final report, so it always arrives before it.
    static void postProgress(const std::shared_ptr<Delivery>& delivery, const ReferenceCountedBuffer::Ptr& buffer,
                             int done)
    {
        delivery->latestDone.store(done, std::memory_order_release);
        if (delivery->progressPending.exchange(true, std::memory_order_acq_rel))
            return;
        const bool posted = juce::MessageManager::callAsync(
            [delivery, buffer]
            {
                delivery->progressPending.store(false, std::memory_order_release);
                const int latest = delivery->latestDone.load(std::memory_order_acquire);
                if (latest == delivery->lastDeliveredProgress)
                    return; // already reported by the message before
                delivery->lastDeliveredProgress = latest;
                delivery->callback(buffer, AudioFileLoader::Progress, latest, delivery->userValue);
            });
        if (!posted)
            delivery->progressPending.store(false, std::memory_order_release);
    }
};

namespace
{
// Pulls a reader front to back as an audio source, with silence after its end (the resampler
// reads past it to drain its filter). Reads the reader could not deliver are zero-filled and
// counted, so that a truncated file still loads and the loss is reported.
class ReaderPullSource : public juce::AudioSource
{
public:
    explicit ReaderPullSource(juce::AudioFormatReader& reader)
        : m_reader(reader)
        , m_fastMp3(dynamic_cast<MP3ReaderFast*>(&reader))
        , m_length(std::max<juce::int64>(reader.lengthInSamples, 0))
        , m_pointers(reader.numChannels)
    {
    }

    void prepareToPlay(int, double) override { }
    void releaseResources() override { }

    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        auto& buffer = *info.buffer;
        const int channels = std::min(buffer.getNumChannels(), static_cast<int>(m_pointers.size()));
        const int toRead
            = static_cast<int>(std::clamp<juce::int64>(m_length - m_position, 0, std::max(info.numSamples, 0)));
        if (toRead > 0 && channels > 0)
        {
            for (int ch = 0; ch < channels; ++ch)
                m_pointers[static_cast<size_t>(ch)] = buffer.getWritePointer(ch, info.startSample);
            const auto missingBefore = m_fastMp3 != nullptr ? m_fastMp3->getNumSamplesMissing() : 0;
            if (!m_reader.read(m_pointers.data(), channels, m_position, toRead))
            {
                if (m_fastMp3 != nullptr)
                {
                    m_samplesMissing += m_fastMp3->getNumSamplesMissing() - missingBefore; // it zero-fills
                }
                else
                {
                    // A fixed-point reader that failed leaves unconverted data: keep none of it.
                    for (int ch = 0; ch < channels; ++ch)
                        buffer.clear(ch, info.startSample, toRead);
                    m_samplesMissing += toRead;
                }
            }
        }
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const int from = ch < channels ? std::max(toRead, 0) : 0;
            if (from < info.numSamples)
                buffer.clear(ch, info.startSample + from, info.numSamples - from);
        }
        m_position += info.numSamples;
    }

    juce::int64 getSamplesMissing() const { return m_samplesMissing; }

private:
    juce::AudioFormatReader& m_reader;
    MP3ReaderFast* const m_fastMp3;
    const juce::int64 m_length;
    std::vector<float*> m_pointers;
    juce::int64 m_position = 0;
    juce::int64 m_samplesMissing = 0;
};

// Converts the file in chunks that start on whole periods of the two rates
// (160 input samples to 147 output samples from 48 kHz to 44.1 kHz). A chunk
// that starts on a period boundary has the filter phase of a fresh resampler,
// so one primed with the samples just before the chunk and fed the samples
// just after it gives the same output as one that ran through the whole file.
// The chunks of a batch are then converted side by side by worker threads that
// live as long as the converter (at most one per core), while the loading
// thread decodes the next batch.
class PeriodResampler
{
public:
    static constexpr int maxPeriod = 4096;

    struct Periods
    {
        int in = 0;
        int out = 0;
    };

    // The rates' period, or none (in = 0) when it is too long for chunks of this size.
    static Periods periodsOf(double inputRate, double outputRate)
    {
        const auto in = static_cast<int64_t>(inputRate);
        const auto out = static_cast<int64_t>(outputRate);
        if (in <= 0 || out <= 0)
            return {};
        const auto divisor = std::gcd(in, out);
        if (in / divisor > maxPeriod || out / divisor > maxPeriod)
            return {};
        return { static_cast<int>(in / divisor), static_cast<int>(out / divisor) };
    }

    PeriodResampler(int channels, double inputRate, double outputRate, Periods periods)
        : m_channels(channels)
        , m_periods(periods)
        , m_chunkIn(periods.in * std::max(1, AudioFileLoader::chunkSize / periods.in))
        , m_chunkOut(m_chunkIn / periods.in * periods.out)
    {
        m_batchChunks = std::max(1, BatchWorkers::maxThreads() / std::max(channels, 1));
        m_threads = std::make_unique<BatchWorkers>(channels * m_batchChunks);
        for (int i = 0; i < m_threads->size(); ++i)
            m_workers.push_back(std::make_unique<Worker>(inputRate, outputRate));
        // Whole periods on both sides, at least the filter's reach.
        const int reach = m_workers.front()->resampler.getInputLatency() + 16;
        m_margin = (reach + periods.in - 1) / periods.in * periods.in;
        const int stageLength = m_margin + m_batchChunks * m_chunkIn + m_margin;
        for (auto& worker : m_workers)
            worker->output.resize(static_cast<size_t>(stageLength / periods.in * periods.out + 64));
        m_stage.setSize(channels, stageLength);
        m_nextStage.setSize(channels, stageLength);
    }

    int outputPerBatch() const { return m_batchChunks * m_chunkOut; }

    // Decodes the first batch: silence before the file's start, then the file.
    void start(juce::AudioSource& input)
    {
        m_stage.clear(0, m_margin);
        input.getNextAudioBlock(juce::AudioSourceChannelInfo(&m_stage, m_margin, m_stage.getNumSamples() - m_margin));
    }

    // Converts the decoded batch into destination from sample `done` (at most up to its end)
    // while decoding the next batch; returns the samples written per channel, or 0 when
    // stopRequested() came true before the workers had converted all of it.
    template <typename StopRequested>
    int convertBatch(juce::AudioSource& input, juce::AudioBuffer<float>& destination, int done,
                     const StopRequested& stopRequested)
    {
        const int total = destination.getNumSamples();
        const int tasks = m_channels * m_batchChunks;
        // Taken here, once: the workers then write through plain pointers, never the buffer object.
        float* const* const channelStarts = destination.getArrayOfWritePointers();
        std::atomic<bool> abandoned { false };
        const auto runWorker = [&](int first)
        {
            auto& worker = *m_workers[static_cast<size_t>(first)];
            for (int task = first; task < tasks; task += static_cast<int>(m_workers.size()))
            {
                if (stopRequested())
                {
                    abandoned.store(true, std::memory_order_relaxed);
                    return;
                }
                const int chunk = task / m_channels;
                const int channel = task % m_channels;
                const int outStart = done + chunk * m_chunkOut;
                if (outStart >= total)
                    continue;
                worker.resampler.reset();
                worker.resampler.skipZeros();
                const auto result
                    = worker.resampler.process(m_stage.getReadPointer(channel, chunk * m_chunkIn),
                                               static_cast<uint32_t>(m_margin + m_chunkIn + m_margin),
                                               worker.output.data(), static_cast<uint32_t>(worker.output.size()));
                const int skip = m_margin / m_periods.in * m_periods.out;
                const int wanted = std::min(m_chunkOut, total - outStart);
                const int available = std::clamp(static_cast<int>(result.produced) - skip, 0, wanted);
                auto* out = channelStarts[channel] + outStart;
                juce::FloatVectorOperations::copy(out, worker.output.data() + skip, available);
                // Cannot happen with the margins above; never leave samples undefined.
                if (available < wanted)
                    juce::FloatVectorOperations::clear(out + available, wanted - available);
            }
        };

        m_threads->start(runWorker);

        // Meanwhile the next batch: it starts where this one's chunks end, so its leading
        // margin and the trailing margin of this one are the same samples.
        const int carried = m_margin + m_margin;
        const int carryFrom = m_stage.getNumSamples() - carried;
        for (int ch = 0; ch < m_channels; ++ch)
            m_nextStage.copyFrom(ch, 0, m_stage, ch, carryFrom, carried);
        input.getNextAudioBlock(
            juce::AudioSourceChannelInfo(&m_nextStage, carried, m_nextStage.getNumSamples() - carried));

        m_threads->wait();
        std::swap(m_stage, m_nextStage);
        if (abandoned.load(std::memory_order_relaxed))
            return 0;
        return std::min(outputPerBatch(), total - done);
    }

private:
    struct Worker
    {
        Worker(double inputRate, double outputRate)
            : resampler(static_cast<uint32_t>(inputRate), static_cast<uint32_t>(outputRate),
                        SpeexResamplingSource::quality)
        {
        }
        SpeexResampler resampler;
        std::vector<float> output;
    };

    const int m_channels;
    const Periods m_periods;
    const int m_chunkIn;
    const int m_chunkOut;
    int m_batchChunks = 1;
    int m_margin = 0;
    std::vector<std::unique_ptr<Worker>> m_workers; // one per thread
    // Declared after the workers' state: the threads are joined before it goes.
    std::unique_ptr<BatchWorkers> m_threads;
    juce::AudioBuffer<float> m_stage, m_nextStage;
};

juce::String describeReader(const juce::AudioFormatReader& reader, const juce::String& fallback)
{
    if (auto* file = dynamic_cast<juce::FileInputStream*>(reader.input))
        return "'" + file->getFile().getFullPathName() + "'";
    return "'" + fallback + "'";
}
} // namespace

LoadAudioJob::LoadAudioJob(const juce::String& title, std::unique_ptr<juce::AudioFormatReader> reader,
                           AudioFileLoader::LoadCallback callback, double targetSampleRate, int userValue)
    : JobWithTaskMonitoring(title)
    , m_reader(std::move(reader))
    , m_delivery(std::make_shared<Delivery>())
    , m_targetSampleRate(targetSampleRate)
{
    m_delivery->callback = std::move(callback);
    m_delivery->userValue = userValue;
}

LoadAudioJob::~LoadAudioJob()
{
    // Removed from the pool before it ran: its receiver still waits for an end.
    if (!m_hasRun)
        Delivery::post(m_delivery, nullptr, AudioFileLoader::Cancelled, 0);
}

juce::ThreadPoolJob::JobStatus LoadAudioJob::runJob()
{
    m_hasRun = true;
    const auto reader = std::move(m_reader);
    if (reader != nullptr)
        decode(*reader);
    else
        Delivery::post(m_delivery, nullptr, AudioFileLoader::NoReader, 0);
    return jobHasFinished;
}

void LoadAudioJob::decode(juce::AudioFormatReader& reader)
{
    const double fileRate = reader.sampleRate;
    const double targetRate = m_targetSampleRate;
    const int channels = static_cast<int>(reader.numChannels);
    const auto fileLength = std::max<juce::int64>(reader.lengthInSamples, 0);
    const auto total64 = AudioFileLoader::decodedLength(fileLength, fileRate, targetRate);

    const auto fail = [&](const juce::String& why)
    {
        juce::Logger::writeToLog("ERROR: cannot load " + describeReader(reader, getJobName()) + ": " + why);
        setProgress(1.0);
        Delivery::post(m_delivery, nullptr, AudioFileLoader::NoReader, 0);
    };
    if (!(fileRate >= 1.0) || !(targetRate >= 1.0) || channels <= 0)
        return fail("it reports " + juce::String(channels) + " channels at " + juce::String(fileRate) + " Hz");
    if (total64 > INT_MAX)
        return fail("it is too long to be held in memory");

    const int total = static_cast<int>(total64);
    const int chunk = AudioFileLoader::decodingChunkSize(fileRate, targetRate);
    const bool resample = fileRate != targetRate;

    ReferenceCountedBuffer::Ptr buffer
        = new ReferenceCountedBuffer(AudioFileLoader::bufferName, targetRate, channels, total);
    // Write through a view of our own, taken before the buffer is shared: the shared buffer's
    // silent flag is then never written while the audio thread may read it.
    juce::AudioBuffer<float> destination(buffer->buffer.getArrayOfWritePointers(), channels, total);

    ReaderPullSource pull(reader);
    // Rates whose common period is too long for whole-period chunks go through one converter,
    // front to back; the reader gives silence past its end, which drains the filter.
    std::unique_ptr<SpeexResamplingSource> resampler;
    juce::AudioSource* source = &pull;
    std::unique_ptr<PeriodResampler> periodResampler;
    if (const auto periods = PeriodResampler::periodsOf(fileRate, targetRate); resample && periods.in > 0)
    {
        periodResampler = std::make_unique<PeriodResampler>(channels, fileRate, targetRate, periods);
        periodResampler->start(pull);
    }
    else if (resample)
    {
        resampler = std::make_unique<SpeexResamplingSource>(&pull, channels, fileRate, targetRate);
        source = resampler.get();
        source->prepareToPlay(chunk, targetRate);
    }

    if (m_taskProgressMonitor != nullptr)
        m_taskProgressMonitor->startTiming();
    Delivery::post(m_delivery, buffer, AudioFileLoader::Started, 0);

    int done = 0;
    bool stopped = false;
    while (done < total)
    {
        int n = std::min(chunk, total - done);
        if (periodResampler != nullptr)
        {
            n = periodResampler->convertBatch(pull, destination, done, [this] { return shouldStop(); });
            if (n == 0)
            {
                stopped = true;
                break;
            }
        }
        else
        {
            source->getNextAudioBlock(juce::AudioSourceChannelInfo(&destination, done, n));
        }
        done += n;
        buffer->setNumSamplesLoaded(done);
        Delivery::postProgress(m_delivery, buffer, done);

        if (m_taskProgressMonitor != nullptr)
        {
            setProgress(std::min(static_cast<double>(done) / total, 1.0));
            if (shouldStop())
            {
                stopped = true;
                break;
            }
        }
    }

    source->releaseResources();
    // Its worker threads end before the final report.
    periodResampler.reset();

    if (pull.getSamplesMissing() > 0)
        juce::Logger::writeToLog("ERROR: " + juce::String(pull.getSamplesMissing()) + " samples of "
                                 + describeReader(reader, getJobName())
                                 + " could not be decoded (the file is cut short or damaged); they play as silence");

    if (m_taskProgressMonitor != nullptr)
    {
        setProgress(1.0);
        if (m_taskProgressMonitor->m_state.load(std::memory_order_relaxed) == ProgressMonitorTask::stateTiming)
            m_taskProgressMonitor->m_estimatedFinishMs.store(-1, std::memory_order_relaxed);
    }
    Delivery::post(m_delivery, buffer,
                   stopped || done != total ? AudioFileLoader::Cancelled : AudioFileLoader::Finished, done);
}
