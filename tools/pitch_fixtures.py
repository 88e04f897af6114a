#!/usr/bin/python3
"""Writes small MIDI pieces with python3-mido and renders them with fluidsynth
(FluidR3_GM) for the pitch detection network's checks.

    /usr/bin/python3 tools/pitch_fixtures.py CASE OUT_PREFIX

writes OUT_PREFIX.mid, OUT_PREFIX.raw (interleaved stereo float32 at 22050 Hz,
as fluidsynth renders it) and OUT_PREFIX.json with the notes as played:
{"notes": [[onset seconds, offset seconds, MIDI pitch], ...]}, sorted.

Cases:
  piano_excerpt  two seconds of piano: a melody over chords
  melody         piano melodies, one note at a time, several tempos
  chords         piano triads over a bass line
  flute_bend     a flute (GM program 73) A4 with the pitch wheel at +1365 (a
                 third of a semitone up), then an unbent C5 after it
"""
import json
import os
import subprocess
import sys

import mido

SAMPLE_RATE = 22050
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TPB = 480
PIANO, FLUTE = 0, 73


def piano_excerpt():
    notes = []
    for i, (root, melody) in enumerate([(48, [72, 76]), (53, [77, 74]), (55, [79, 71]), (48, [72, 67])]):
        t = 0.5 * i
        for p in (root, root + 4 if i != 1 else root + 3, root + 7):
            notes.append((t, t + 0.48, p, 70))
        notes.append((t, t + 0.24, melody[0], 96))
        notes.append((t + 0.25, t + 0.49, melody[1], 90))
    return PIANO, notes, [], 2.6


def melody():
    notes = []
    t = 0.3
    lines = [
        (0.50, [60, 62, 64, 65, 67, 69, 71, 72]),
        (0.35, [76, 74, 72, 71, 69, 67, 65, 64, 62, 60]),
        (0.25, [57, 60, 64, 69, 72, 69, 64, 60, 57, 55, 52, 48]),
        (0.40, [84, 79, 76, 72, 67, 64, 55, 48]),
    ]
    for step, pitches in lines:
        for p in pitches:
            notes.append((t, t + step * 0.9, p, 80 + (p % 5) * 6))
            t += step
        t += 0.4
    return PIANO, notes, [], t + 0.8


def chords():
    notes = []
    t = 0.3
    # Triads over a bass note, a common left-hand and right-hand texture.
    progression = [(48, (60, 64, 67)), (45, (60, 64, 69)), (41, (60, 65, 69)), (43, (59, 62, 67)),
                   (40, (59, 64, 68)), (38, (62, 65, 69)), (43, (62, 67, 71)), (36, (60, 64, 67))]
    for i, (bass, upper) in enumerate(progression):
        step = 0.6 if i % 2 == 0 else 0.45
        notes.append((t, t + step * 0.95, bass, 85))
        for p in upper:
            notes.append((t, t + step * 0.95, p, 80))
        t += step
    return PIANO, notes, [], t + 0.8


def flute_bend():
    notes = [(0.3, 1.5, 69, 100), (1.7, 2.6, 72, 100)]
    wheel = [(0.0, 1365), (1.6, 0)]
    return FLUTE, notes, wheel, 3.2


CASES = {"piano_excerpt": piano_excerpt, "melody": melody, "chords": chords, "flute_bend": flute_bend}


def write_midi(path, program, notes, wheel):
    # 120 BPM: one beat is 0.5 s.
    ticks = lambda seconds: int(round(seconds * 2 * TPB))
    events = [(0, 0, mido.Message("program_change", program=program, channel=0))]
    for time, value in wheel:
        events.append((ticks(time), 1, mido.Message("pitchwheel", pitch=value, channel=0)))
    for on, off, pitch, velocity in notes:
        events.append((ticks(off), 2, mido.Message("note_off", note=pitch, velocity=0, channel=0)))
        events.append((ticks(on), 3, mido.Message("note_on", note=pitch, velocity=velocity, channel=0)))
    track = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0)])
    last = 0
    for tick, _, msg in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(msg.copy(time=tick - last))
        last = tick
    mid = mido.MidiFile(type=0, ticks_per_beat=TPB)
    mid.tracks.append(track)
    mid.save(path)


def main(argv):
    if len(argv) != 3 or argv[1] not in CASES:
        print("usage: pitch_fixtures.py {%s} OUT_PREFIX" % "|".join(CASES), file=sys.stderr)
        return 2
    if not os.path.exists(SOUNDFONT):
        print("pitch_fixtures: %s is missing (install fluid-soundfont-gm)" % SOUNDFONT, file=sys.stderr)
        return 1
    prefix = argv[2]
    program, notes, wheel, duration = CASES[argv[1]]()
    write_midi(prefix + ".mid", program, notes, wheel)
    raw = prefix + ".raw"
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.5", "-r", str(SAMPLE_RATE),
                    "-T", "raw", "-O", "float", "-E", "little", "-F", raw, SOUNDFONT, prefix + ".mid"],
                   check=True, stdout=subprocess.DEVNULL)
    # At least the piece's length (fluidsynth stops at the last event).
    frames = os.path.getsize(raw) // 8
    wanted = int(duration * SAMPLE_RATE)
    if frames < wanted:
        with open(raw, "ab") as f:
            f.write(bytes(8 * (wanted - frames)))
    with open(prefix + ".json", "w") as f:
        json.dump({"notes": sorted([round(on, 6), round(off, 6), p] for on, off, p, _ in notes)}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
