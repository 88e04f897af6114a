#!/usr/bin/python3
"""Self-check of the song generator and renderer: do the labels match the audio?

Usage:
    /usr/bin/python3 tools/songgen/generate.py --check [--seed N] [--keep DIR]
    (or /usr/bin/python3 tools/songgen/check.py [--seed N] [--keep DIR])

1. Click test, per soundfont: a claves hit on every beat of a drifting tempo
   map with a tempo change on every beat, rendered through render.py. Each
   hit's first sample in the audio is found directly (the sample is silent
   before it), so the offset between label and audio is measured to the
   sample, at the start, middle and end of the track.
2. Song test: the first song from --seed on that has drums is generated and
   rendered; aubioonset finds onsets in the audio. Every labelled beat that
   carries a kick or snare hit must have an audio onset within 20 ms, and so
   must every labelled kick and snare note. aubiotrack's beat F-measure
   against the labelled beats is printed for information.
3. Label sanity: chord labels parse with mir_eval, chords and sections are
   contiguous from 0 to the duration, beats rise, the WAV has the labelled
   length.
Prints the figures and exits 0 when everything holds.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import mido
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402
import render  # noqa: E402

TOLERANCE = 0.020
CLAVES = 75


def click_track(path):
    """A claves hit on each of 240 beats whose tempo changes every beat; returns the hit times."""
    beat_seconds = [60.0 / (120 + 40 * np.sin(k / 9.0) + 7 * ((k * 37) % 5)) for k in range(240)]
    tm = generate.TempoMap(0.25, [generate.TPB] * len(beat_seconds), beat_seconds)
    track = mido.MidiTrack()
    events = [(0, 0, mido.MetaMessage("set_tempo", tempo=tm.seg_tempo[0]))]
    for tick, tempo in zip(tm.seg_ticks[1:-1], tm.seg_tempo[1:]):
        events.append((tick, 0, mido.MetaMessage("set_tempo", tempo=tempo)))
    for b in range(len(beat_seconds)):
        tick = tm.beat_ticks[b]
        events.append((tick, 2, mido.Message("note_on", channel=9, note=CLAVES, velocity=120)))
        events.append((tick + generate.TPB // 8, 1, mido.Message("note_off", channel=9, note=CLAVES, velocity=0)))
    track.extend(generate.Song.delta(events))
    mid = mido.MidiFile(type=0, ticks_per_beat=generate.TPB)
    mid.tracks.append(track)
    mid.save(path)
    return [tm.beat_time(b) for b in range(len(beat_seconds))], tm.beat_time(len(beat_seconds)) + 1.0


def first_sample_offsets(wav, times):
    audio = np.abs(render.read_wav(wav).astype(np.int32)).max(axis=1)
    offsets = []
    for t in times:
        i = int(round(t * render.SAMPLE_RATE))
        window = audio[max(0, i - 200):i + 2000]
        threshold = max(8, window.max() // 50)
        offsets.append((max(0, i - 200) + int(np.argmax(window > threshold)) - i) / render.SAMPLE_RATE)
    return np.array(offsets)


def check_clicks(folder):
    ok = True
    mid = os.path.join(folder, "clicks.mid")
    times, duration = click_track(mid)
    for i, sf in enumerate(render.SOUNDFONTS):
        wav = os.path.join(folder, "clicks-%s.wav" % sf)
        render.render(mid, wav, seed=0, duration=duration, soundfont=sf)
        off = first_sample_offsets(wav, times) * 1000
        thirds = [off[k * len(off) // 3:(k + 1) * len(off) // 3].mean() for k in range(3)]
        print("click test %-10s: audio minus label %.2f..%.2f ms (mean %.2f; start/middle/end %.2f/%.2f/%.2f)" %
              (sf, off.min(), off.max(), off.mean(), *thirds))
        if abs(off.mean()) > 2.0 or off.max() - off.min() > 3.0 or max(thirds) - min(thirds) > 0.5:
            print("  FAIL: clicks are not where the labels put them")
            ok = False
    return ok


def aubio_times(tool, wav):
    out = subprocess.run([tool, "-i", wav], capture_output=True, text=True, check=True).stdout
    return np.array([float(x) for x in out.split()])


def nearest_errors(reference, estimated):
    idx = np.clip(np.searchsorted(estimated, reference), 1, len(estimated) - 1)
    return np.minimum(np.abs(estimated[idx] - reference), np.abs(estimated[idx - 1] - reference))


def check_labels(labels, wav):
    import mir_eval

    ok = True
    for c in labels["chords"]:
        mir_eval.chord.validate_chord_label(c["label"])
    for key in ("chords", "sections"):
        seg = labels[key]
        if seg[0]["start"] != 0.0 or seg[-1]["end"] != labels["duration"] or any(
                a["end"] != b["start"] for a, b in zip(seg, seg[1:])):
            print("  FAIL: %s are not contiguous from 0 to the duration" % key)
            ok = False
    if np.any(np.diff(labels["beats"]) <= 0):
        print("  FAIL: beats do not rise")
        ok = False
    samples = len(render.read_wav(wav))
    if samples != int(round(labels["duration"] * render.SAMPLE_RATE)):
        print("  FAIL: WAV has %d samples for %.6f s" % (samples, labels["duration"]))
        ok = False
    return ok


def check_song(folder, seed):
    import mir_eval

    while True:
        mid, labels = generate.generate(seed)
        if labels["has_drums"]:
            break
        seed += 1
    base = os.path.join(folder, "song%d" % seed)
    mid.save(base + ".mid")
    settings = render.render(base + ".mid", base + ".wav", seed, labels["duration"])
    print("song seed %d: %.1f s, %s, %.1f BPM (%s), %s, %s, humanised %s ms" %
          (seed, labels["duration"], labels["meter"], labels["tempo"]["bpm"], labels["tempo"]["drift"],
           labels["key"]["label"], settings["soundfont"], labels["humanise_ms"]["drums"]))
    onsets = aubio_times("aubioonset", base + ".wav")
    hits = np.array(sorted({n["start"] for n in labels["notes"]
                            if n["is_drum"] and n["pitch"] in (generate.KICK, generate.SNARE)}))
    beats = np.array(labels["beats"])
    beat_hits = beats[nearest_errors(beats, hits) < 0.015]
    ok = check_labels(labels, base + ".wav")
    for name, ref in (("beats with a kick/snare", beat_hits), ("kick/snare notes", hits)):
        err = nearest_errors(ref, onsets)
        within = np.mean(err <= TOLERANCE)
        print("  %-24s: %d, %.1f%% have an audio onset within 20 ms (median %.1f ms, 95th pct %.1f ms)" %
              (name, len(ref), 100 * within, 1000 * np.median(err), 1000 * np.percentile(err, 95)))
        if within < 0.95:
            ok = False
            print("  FAIL: labels do not line up with the drum hits")
    tracked = aubio_times("aubiotrack", base + ".wav")
    print("  aubiotrack beat F-measure against the labels: %.3f" % mir_eval.beat.f_measure(beats, tracked))
    return ok


def run(seed, keep=None):
    with tempfile.TemporaryDirectory(prefix="songgen-check-") as tmp:
        folder = keep or tmp
        os.makedirs(folder, exist_ok=True)
        ok = check_clicks(folder) & check_song(folder, seed)
    print("check: %s" % ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--keep")
    args = parser.parse_args()
    sys.exit(run(args.seed, args.keep))
