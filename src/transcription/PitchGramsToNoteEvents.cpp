/*
 * Turns the network's onset, note and contour matrices into a list of notes. decode() copies note
 * and onset, smooths onset along time and scans each key's row from the end backwards for onset
 * peaks; each peak is followed forward in the note row until it stays below noteEnd, and its
 * frames are zeroed so no other onset reuses them. Notes far quieter than the rest are dropped
 * and, with showPitchbends set, addPitchBends reads the contour around each note's key before
 * overlaps are cleared. setActivations must come first: until onset and note are set, decode gives
 * no notes.
 */
#include "transcription/PitchGramsToNoteEvents.h"

#include "analysis/chords/FilterRowsReflect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
// A Gaussian of one frame's standard deviation, normalised to a sum of 1.
constexpr std::array<float, 7> onsetSmoothing { 0.004433048f, 0.054005582f, 0.24203624f, 0.39905027f,
                                                0.24203624f,  0.054005582f, 0.004433048f };

// Weights of the contour bins around a key's own bin, 6 bins either side.
const std::array<float, 13>& contourWeights()
{
    // Built once on first use: exp(−0.02·d²) for d = −6..6, 1 at the key's own bin and about 0.49
    // six bins (two semitones) away.
    static const std::array<float, 13> weights = []
    {
        std::array<float, 13> w {};
        for (int i = 0; i < 13; ++i)
            w[static_cast<size_t>(i)] = std::exp(-0.02f * static_cast<float>((i - 6) * (i - 6)));
        return w;
    }();
    return weights;
}

bool sameSize(const Block2d<float>& a, const Block2d<float>& b)
{
    return a.rows == b.rows && a.cols == b.cols;
}

bool isWellFormed(const Block2d<float>& m)
{
    return m.rows >= 0 && m.cols >= 0 && m.data.size() == static_cast<size_t>(m.rows) * static_cast<size_t>(m.cols);
}
} // namespace

PitchGramsToNoteEvents::PitchGramsToNoteEvents(int hopSize, float sampleRate, const NoteDecoderParameters& parameters,
                                               float tempoBpm)
    : m_hopSize(hopSize)
    , m_sampleRate(sampleRate)
    , m_parameters(parameters)
    , m_tempoBpm(tempoBpm)
{
}

NoteDecoderParameters PitchGramsToNoteEvents::defaultParameters()
{
    NoteDecoderParameters p;
    p.lowestNote = 21;
    p.highestNote = 108;
    p.isVocal = false;
    p.showPitchbends = false;
    p.noteStart = 0.5f;
    p.noteEnd = 0.3f;
    p.noteAmp = -2.0f;
    p.minNoteFrames = 5;
    return p;
}

int PitchGramsToNoteEvents::getNumFrames() const
{
    return m_note != nullptr ? m_note->cols : 0;
}

void PitchGramsToNoteEvents::setActivations(const Activations& activations)
{
    // A missing name gives a null pointer: decode then finds no notes, or adds no bends when it is
    // the contour.
    const auto find = [&](const char* name) -> std::shared_ptr<Block2d<float>>
    {
        const auto it = activations.find(name);
        return it != activations.end() ? it->second : nullptr;
    };
    m_onset = find("onset");
    m_note = find("note");
    m_contour = find("contour");
}

std::shared_ptr<NoteEventList> PitchGramsToNoteEvents::decode()
{
    auto list = std::make_shared<NoteEventList>();
    list->reserve(1000);
    // Onset and note are read at the same places: both must be there, whole and of one size.
    if (m_onset == nullptr || m_note == nullptr || !isWellFormed(*m_onset) || !isWellFormed(*m_note)
        || !sameSize(*m_onset, *m_note))
        return list;

    const auto& p = m_parameters;
    const int rows = m_onset->rows;
    const int frames = m_note->cols;
    // The defaults 21 and 108 give rows 0 to 87, end exclusive; any highest note below 21 gives
    // end 0, so no key is scanned.
    const int first = std::clamp(p.lowestNote - m_lowestPitch, 0, rows);
    const int end = p.highestNote - m_lowestPitch < -1 ? 0 : std::min(p.highestNote - m_lowestPitch + 1, rows);

    // Copies, because note is zeroed as notes are claimed and onset is smoothed in place.
    Block2d<float> note = *m_note;
    Block2d<float> onset = *m_onset;
    filterRowsReflect(onset, static_cast<int>(onsetSmoothing.size()), onsetSmoothing.data());

    std::vector<NoteEvent> found;
    if (first < end && frames > 2)
    {
        for (int r = first; r < end; ++r)
        {
            // Going backwards, a later note's frames are already zeroed when an earlier onset is
            // followed; zero is below any positive noteEnd, so the earlier note can end where the
            // later one starts.
            for (int t = frames - 2; t >= 1; --t)
            {
                const float o = onset.at(r, t);
                // A NaN onset never passes; past frame 1 it must also be strictly above the frame
                // before and not below the one after.
                if (!(o >= p.noteStart))
                    continue;
                if (t > 1 && !(o > onset.at(r, t - 1) && o >= onset.at(r, t + 1)))
                    continue;

                int below = 0;
                int stop = frames;
                // Eleven frames in a row under noteEnd end the note at that run's first frame.
                // Example: onset at 10, frames 20 to 30 below: at f = 31 below is 11, stop 31, end
                // 20, length 10. Running off the end trims any trailing run instead.
                for (int f = t + 1;; ++f)
                {
                    if (below >= m_energyTolerance)
                    {
                        stop = f;
                        break;
                    }
                    if (f >= frames)
                        break;
                    below = note.at(r, f) < p.noteEnd ? below + 1 : 0;
                }
                const int endFrame = stop - below;
                const int length = endFrame - t;
                if (length <= p.minNoteFrames)
                    continue;

                // Mean note activation over at most the first six frames, read before they are
                // zeroed.
                const int k = std::min(length, 6);
                double sum = 0.0;
                for (int i = 0; i < k; ++i)
                    sum += static_cast<double>(note.at(r, t + i));
                const auto volume = static_cast<float>(sum / k);

                // For vocal material the span is zeroed in this row and every row above it.
                for (int row = r; row < (p.isVocal ? rows : r + 1); ++row)
                    std::fill_n(&note.at(row, t), length, 0.0f);

                NoteEvent n;
                n.startFrame = t;
                n.endFrame = endFrame;
                n.pitch = r + m_lowestPitch;
                n.volume = volume;
                // At hop 256 and 22050 Hz, frame 10 is 2560 / 22050 ≈ 0.116 s.
                n.startTime = static_cast<float>(m_hopSize * t) / m_sampleRate;
                n.endTime = static_cast<float>(m_hopSize * endFrame) / m_sampleRate;
                n.confidence = 1.0f;
                found.push_back(std::move(n));
            }
        }
    }

    // Loudness filter: notes far below the recording's mean volume go.
    if (!found.empty())
    {
        double mean = 0.0;
        for (const auto& n : found)
            mean += n.volume;
        mean /= static_cast<double>(found.size());
        double squares = 0.0;
        for (const auto& n : found)
            squares += (n.volume - mean) * (n.volume - mean);
        // Divides by n − 1 from two notes on; a single note has deviation 0, equals the threshold
        // and stays.
        const double deviation
            = std::sqrt(squares / static_cast<double>(found.size() >= 2 ? found.size() - 1 : found.size()));
        const double threshold = mean + static_cast<double>(p.noteAmp) * deviation;
        for (auto& n : found)
            if (!(static_cast<double>(n.volume) < threshold))
                list->append(std::make_unique<NoteEvent>(std::move(n)));
    }
    list->sortAll();

    if (!p.showPitchbends)
        return list;

    const auto& notes = list->byStart();
    for (const auto& n : notes)
        addPitchBends(*n);

    // Where two notes overlap, neither bends: clear both over the overlap.
    for (size_t k = 1; k < notes.size(); ++k)
    {
        NoteEvent& previous = *notes[k - 1];
        // Each later note starting before the earlier one ends overlaps it. Example: frames 10 to
        // 30 and a note from 25: the first loses bends from index 15 on, the second its first 5.
        for (size_t l = k; l < notes.size() && notes[l]->startFrame < previous.endFrame; ++l)
        {
            NoteEvent& later = *notes[l];
            if (previous.pitchBends.empty() || later.pitchBends.empty())
                continue;
            const int from = std::max(
                0, std::min(static_cast<int>(previous.pitchBends.size()) - 1, later.startFrame - previous.startFrame));
            std::fill(previous.pitchBends.begin() + from, previous.pitchBends.end(), int8_t { 0 });
            const int overlap
                = std::clamp(previous.endFrame - later.startFrame, 0, static_cast<int>(later.pitchBends.size()));
            std::fill_n(later.pitchBends.begin(), overlap, int8_t { 0 });
        }
    }

    // Every note but the last ends its bends on one 0, so a player returns to the key.
    for (size_t k = 0; k + 1 < notes.size(); ++k)
    {
        // A note whose bends were all zero is left with none.
        auto& bends = notes[k]->pitchBends;
        while (!bends.empty() && bends.back() == 0)
            bends.pop_back();
        if (!bends.empty())
            bends.push_back(0);
    }
    return list;
}

void PitchGramsToNoteEvents::addPitchBends(NoteEvent& note) const
{
    const auto& contour = m_contour;
    if (contour == nullptr || !isWellFormed(*contour) || contour->rows == 0)
        return;
    const auto& weights = contourWeights();
    // Three bins per semitone from MIDI 21: note 21 is bin 1 and note 60 is bin 118; the window is
    // cut to the bins present.
    const int centre = 3 * (note.pitch - 21) + 1;
    const int lowBin = std::max(centre - 6, 0);
    const int highBin = std::min({ centre + 6, contourBins - 1, contour->rows - 1 });
    const int endFrame = std::min(note.endFrame, contour->cols);
    bool anyBend = false;
    for (int f = std::max(note.startFrame, 0); f < endFrame; ++f)
    {
        int winner = centre;
        float best = 0.0f;
        for (int b = lowBin; b <= highBin; ++b)
        {
            const float v = contour->at(b, f) * weights[static_cast<size_t>(b - centre + 6)];
            if (v > best)
            {
                best = v;
                winner = b;
            }
        }
        // Frames at or under 0.3 give no entry, so the list can be shorter than the note; entries
        // run from −6 to 6.
        if (best > m_pitchBendThreshold)
        {
            note.pitchBends.push_back(static_cast<int8_t>(winner - centre));
            anyBend = anyBend || winner != centre;
        }
    }
    if (!anyBend)
        note.pitchBends.clear();
}
