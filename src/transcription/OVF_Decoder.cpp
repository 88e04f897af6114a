/*
 * Decodes the onset, note and velocity matrices into notes in two passes. First, every cell whose
 * onset value is above noteStart becomes a candidate. Second, each candidate is scanned forward
 * along its row to find where it ends and which later onsets of that row it swallows; the
 * candidates that survive become NoteEvents with times, pitch and an averaged velocity. Candidates
 * are gathered row by row, frame by frame, so each row's candidates sit next to each other in
 * frame order, and the scan depends on that.
 */
#include "transcription/OVF_Decoder.h"

#include <algorithm>
#include <vector>

namespace
{
// Five frames also make room for the three-frame velocity window, which for the last frame starts
// at frames - 3.
constexpr int minimumFrames = 5;
constexpr float absorbRatio = 0.9f; // a later onset weaker than this share of the note's own joins it
constexpr int earlyFrames = 3; // notes starting this early ...
constexpr int earlyMinimumLength = 4; // ... and lasting this long get earlyConfidence
constexpr float earlyConfidence = 0.7f;

// Frames a note of this row lasts at least before a gap can end it: low keys
// take longer to speak.
int minimumRun(int row)
{
    if (row < 17)
        return 4;
    if (row < 25)
        return 3;
    return 0;
}

// length is in frames and stays 0 for no note; confidence is the onset value, or -1 once an
// earlier note of the row absorbed it.
struct Candidate
{
    int row;
    int frame;
    int length;
    float confidence;
};
} // namespace

OVF_Decoder::OVF_Decoder()
{
    parameters.lowestNote = 21;
    parameters.highestNote = 108;
    parameters.noteStart = 0.1f;
    parameters.noteEnd = 0.3f;
    parameters.noteAmp = -2.0f;
    parameters.minNoteFrames = 2;
}

int OVF_Decoder::getNumFrames() const
{
    return onset != nullptr ? onset->cols : 0;
}

void OVF_Decoder::setActivations(const Activations& activations)
{
    // A missing name gives null, which decode treats as nothing to decode.
    const auto find = [&](const char* name) -> std::shared_ptr<Block2d<float>>
    {
        const auto it = activations.find(name);
        return it != activations.end() ? it->second : nullptr;
    };
    onset = find("onset");
    note = find("note");
    velocity = find("velocity");
}

std::shared_ptr<NoteEventList> OVF_Decoder::decode()
{
    auto list = std::make_shared<NoteEventList>();
    const int frames = getNumFrames();
    if (frames < minimumFrames || note == nullptr || velocity == nullptr)
        return list;
    // The three are read with the onset's grid: they must match it exactly.
    const auto sameSize = [&](const Block2d<float>& m)
    {
        return m.rows == onset->rows && m.cols == onset->cols
            && m.data.size() == static_cast<size_t>(m.rows) * static_cast<size_t>(m.cols);
    };
    if (!sameSize(*onset) || !sameSize(*note) || !sameSize(*velocity))
        return list;
    list->reserve(1000);

    const int rows = onset->rows;
    // Every cell over noteStart is its own candidate, so an onset spread over neighbouring frames
    // gives several in a row; the absorb step below merges them.
    std::vector<Candidate> candidates;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < frames; ++c)
            if (onset->at(r, c) > parameters.noteStart)
                candidates.push_back({ r, c, 0, onset->at(r, c) });

    // i jumps to next, which also passes over every candidate this one absorbed.
    for (size_t i = 0; i < candidates.size();)
    {
        auto& cand = candidates[i];
        const int r = cand.row;
        const int s = cand.frame;
        // The next candidate of the same row bounds the scan.
        size_t next = i + 1;
        int limit = next < candidates.size() && candidates[next].row == r ? candidates[next].frame : frames;
        const int minEnd = s + minimumRun(r);
        int gap = 0;
        int k = s;
        int length = 0;
        // The loop repeats only after an absorb, with limit moved to the candidate after the
        // absorbed one and the gap restarted.
        for (;;)
        {
            bool ended = false;
            for (; k < limit; ++k)
            {
                // Example with gapFrames 1 on a high row: s = 10, note at or above noteEnd for
                // frames 10 to 14, below at 15 and 16; gap reaches 2 after frame 16, so at k = 17
                // the length is 17 - (10 + 2) = 5 and the note spans frames 10 to 15.
                if (k >= minEnd && gap > gapFrames)
                {
                    length = k - (s + gap);
                    ended = true;
                    break;
                }
                gap = note->at(r, k) < parameters.noteEnd ? gap + 1 : 0;
            }
            if (ended)
                break;
            const bool followed = next < candidates.size() && candidates[next].row == r;
            // At limit, a note already fading, one running to the last frame, or one with no later
            // onset on its row ends at limit - 1, less any trailing gap.
            if (gap > 0 || limit == frames || !followed)
            {
                length = (limit - 1) - (s + gap);
                break;
            }
            // The comparison uses the note's own onset value: with 0.5 there, a following onset of
            // 0.4 (below 0.45) is absorbed and the note keeps going, while 0.46 is not absorbed.
            if (onset->at(r, limit) < absorbRatio * onset->at(r, s))
            {
                candidates[next].length = 0;
                candidates[next].confidence = -1.0f; // absorbed
                ++next;
                limit = next < candidates.size() && candidates[next].row == r ? candidates[next].frame : frames;
                gap = 0;
                continue;
            }
            // A strong enough next onset cuts this note one frame before it, and that onset then
            // starts its own note.
            length = limit - 1 - s;
            break;
        }
        // A length of 1 is raised to minNoteFrames (2); zero or less means no note.
        cand.length = length >= 1 ? std::max(length, static_cast<int>(parameters.minNoteFrames)) : 0;
        i = next;
    }

    // Start of the three-frame velocity window, one frame before the onset and clamped to the end:
    // frame 0 reads 0 to 2, frame 10 reads 9 to 11, and the last frame reads frames - 3 to frames
    // - 1.
    const auto k = [&](int s) { return s == 0 ? 0 : std::min(s - 1, frames - 3); };
    const float secondsPerSample = 1.0f / sampleRate;
    for (const auto& cand : candidates)
    {
        // Absorbed and empty candidates have length 0 and are skipped here.
        if (cand.length < 2)
            continue;
        auto n = std::make_unique<NoteEvent>();
        n->startFrame = cand.frame;
        n->endFrame = cand.frame + cand.length;
        n->pitch = cand.row + lowestPitch;
        const int v = k(cand.frame);
        n->volume
            = (velocity->at(cand.row, v) + velocity->at(cand.row, v + 1) + velocity->at(cand.row, v + 2)) * 0.33333334f;
        // Example: frame 100 is 384 * 100 / 16000 = 2.4 s, plus the 0.012 s offset, giving 2.412
        // s.
        n->startTime = secondsPerSample * static_cast<float>(hopSize * n->startFrame) + timeOffset;
        n->endTime = secondsPerSample * static_cast<float>(hopSize * n->endFrame) + timeOffset;
        n->confidence = cand.confidence;
        list->append(std::move(n));
    }
    list->sortAll();

    // Stops at the first note in byStart's order that starts after frame 3; of the notes before
    // it, those lasting at least 4 frames get confidence 0.7.
    for (const auto& n : list->byStart())
    {
        if (n->startFrame > earlyFrames)
            break;
        if (n->endFrame - n->startFrame >= earlyMinimumLength)
            n->confidence = earlyConfidence;
    }
    return list;
}
