#!/usr/bin/python3
"""Writes the chord tests' fixtures and the front-end guard values.

Usage:
    /usr/bin/python3 tools/chordmodels/make_fixtures.py --tool build/bin/cadenzo_chord_tool \\
        --fixtures tests/fixtures/chords --out resources/models

- four_bars.mid: piano, 120 BPM, one bar each of C, A minor, F and G major
  (bass note plus a close triad); the tests render it with fluidsynth.
- waltz.mid: piano in 3/4 at 90 BPM, G major: one pickup beat (a lone D),
  then one bar each of G, C, G, D, G, C, D and G (bass note plus a close
  triad held for the bar); beat k lies at k * 2/3 s, bar 1 starts on beat 1.
- guard.wav: 3 s, 11025 Hz, 16-bit mono: a C major triad then an A minor
  triad of harmonic tones, made here with numpy.
- OUT/ChordModels.guard.json: the band chroma of guard.wav as the program's
  front end computes it. The models were trained on that front end; a test
  compares it with the values stored here, so a change of the front end
  shows up as a request to retrain.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chordmodels as cm  # noqa: E402

CHORDS = [(48, [60, 64, 67]), (45, [57, 60, 64]), (41, [57, 60, 65]), (43, [55, 59, 62])]


def write_midi(path):
    tpb = 480
    track = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0),
                            mido.Message("program_change", program=0, time=0)])
    events = []
    for bar, (bass, triad) in enumerate(CHORDS):
        start, end = bar * 4 * tpb, (bar + 1) * 4 * tpb - 20
        for note in [bass] + triad:
            events.append((start, 1, mido.Message("note_on", note=note, velocity=90)))
            events.append((end, 0, mido.Message("note_off", note=note, velocity=0)))
    now = 0
    for tick, _, msg in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(msg.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=0))
    mid = mido.MidiFile(type=0, ticks_per_beat=tpb)
    mid.tracks.append(track)
    mid.save(path)


WALTZ = [(43, [59, 62, 67]), (48, [60, 64, 67]), (43, [59, 62, 67]), (50, [57, 62, 66]),
         (43, [59, 62, 67]), (48, [60, 64, 67]), (50, [57, 62, 66]), (43, [59, 62, 67])]


def write_waltz_midi(path):
    tpb = 480
    track = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=666667, time=0),
                            mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0),
                            mido.Message("program_change", program=0, time=0)])
    events = [(0, 1, mido.Message("note_on", note=74, velocity=80)),
              (tpb - 20, 0, mido.Message("note_off", note=74, velocity=0))]
    for bar, (bass, triad) in enumerate(WALTZ):
        start, end = (1 + bar * 3) * tpb, (1 + (bar + 1) * 3) * tpb - 20
        for note in [bass] + triad:
            events.append((start, 1, mido.Message("note_on", note=note, velocity=90)))
            events.append((end, 0, mido.Message("note_off", note=note, velocity=0)))
    now = 0
    for tick, _, msg in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(msg.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=0))
    mid = mido.MidiFile(type=0, ticks_per_beat=tpb)
    mid.tracks.append(track)
    mid.save(path)


def write_guard_wav(path):
    rate = 11025
    t = np.arange(int(1.5 * rate)) / rate
    out = []
    for notes in ([48, 52, 55, 60], [45, 48, 52, 57]):
        x = np.zeros_like(t)
        for n in notes:
            f = 440.0 * 2 ** ((n - 69) / 12)
            for h in range(1, 6):
                if f * h < rate / 2:
                    x += np.sin(2 * np.pi * f * h * t) / h
        out.append(x)
    x = np.concatenate(out)
    x = (0.5 * x / np.abs(x).max() * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(x.tobytes())


def main(argv):
    parser = argparse.ArgumentParser(description="Write the chord test fixtures and the guard values.")
    parser.add_argument("--tool", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    os.makedirs(args.fixtures, exist_ok=True)
    write_midi(os.path.join(args.fixtures, "four_bars.mid"))
    write_waltz_midi(os.path.join(args.fixtures, "waltz.mid"))
    wav = os.path.join(args.fixtures, "guard.wav")
    write_guard_wav(wav)
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "guard")
        subprocess.run([args.tool, "features", wav, prefix], check=True)
        bands = [cm.read_matrix_file("%s.band%d.mat" % (prefix, j)).astype(float).round(7).tolist()
                 for j in range(cm.BANDS)]
    with open(os.path.join(args.out, "ChordModels.guard.json"), "w") as f:
        json.dump({"fixture": "tests/fixtures/chords/guard.wav", "tolerance": 1e-4, "bands": bands}, f)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
