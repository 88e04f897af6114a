#pragma once

#include "analysis/ChromaParams.h"
#include "analysis/ChromagramBand.h"
#include "analysis/ConstQSpectrogramBase.h"
#include "analysis/FloatMatrix.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Chroma of a mono 11025 Hz signal: a constant-Q spectrogram anchored to the
// tuning, one value per semitone, normalised and compressed, folded into the
// twelve pitch classes of each pitch band; optionally one row per beat
// segment. The chord recogniser extends it, the section detector uses it as
// it is. One computation per extractor, on one worker thread.
class ChromaExtractor
{
public:
    // Percentage done; answers true to stop.
    using Progress = std::function<bool(int percent)>;

    ChromaExtractor(const ChromaParams& params, double tuningFrequency, float deviation);
    virtual ~ChromaExtractor();

    // Fills m_chroma, and with beatSync also m_beatChroma and m_segmentTimes.
    // False when cancelled, or with an "ERROR: " line when the settings are
    // unusable (then nothing is analysed).
    bool computeFeatures(const std::vector<double>& signal, const std::string& name,
                         std::shared_ptr<const std::vector<double>> beatTimes, const Progress& progress,
                         float tuningFrequency, float deviation);

    // The frame step in samples and frames per second actually used.
    int getFrameStep() const { return m_frameStep; }
    double getFrameRate() const { return m_frameRate; }

    std::unique_ptr<FloatMatrix> m_pitchSpectrum; // frames x pitches, with debugDumps only
    ChromaParams m_params;
    ChromagramBands m_chroma;
    ChromagramBands m_beatChroma;
    std::unique_ptr<ConstQSpectrogramBase> m_spectrogram;
    std::vector<float> m_smoothingWindow;
    std::vector<std::vector<float>> m_bandProfiles;
    std::string m_name;
    int32_t m_sampleRate = 11025;
    double m_tuningFrequency = 440.0;
    float m_deviation = 0.0f;
    double m_frameRate = 0.0;
    std::vector<double> m_segmentTimes;

protected:
    void computeChroma();
    bool computeBeatChroma(const std::vector<double>& bounds, const Progress& progress);

private:
    // MIDI note nearest to a frequency.
    static int noteOf(double hz);
    bool dumpsWanted() const;
    std::string dumpBase() const;

    std::string m_problem; // set when the settings are unusable
    int m_frameStep = 1;
};
