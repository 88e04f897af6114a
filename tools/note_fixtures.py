#!/usr/bin/python3
"""Renders single piano notes with fluidsynth (FluidR3_GM) for the note
transcription's checks, in the format of tools/pitch_fixtures.py:

    /usr/bin/python3 tools/note_fixtures.py single_notes OUT_PREFIX

writes OUT_PREFIX.mid, OUT_PREFIX.raw (interleaved stereo float32 at 22050 Hz)
and OUT_PREFIX.json ({"notes": [[onset, offset, MIDI pitch], ...]}).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pitch_fixtures  # noqa: E402

PITCHES = [36, 43, 48, 55, 60, 64, 67, 69, 72, 76, 81, 88]


def single_notes():
    notes = [(0.4 + 1.1 * i, 0.4 + 1.1 * i + 0.7, p, 90) for i, p in enumerate(PITCHES)]
    return pitch_fixtures.PIANO, notes, [], 0.4 + 1.1 * len(PITCHES) + 0.5


if __name__ == "__main__":
    pitch_fixtures.CASES = {"single_notes": single_notes}
    sys.exit(pitch_fixtures.main(sys.argv))
