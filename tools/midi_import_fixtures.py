#!/usr/bin/python3
"""Writes MIDI files with python3-mido for the MIDI import checks.

    /usr/bin/python3 tools/midi_import_fixtures.py OUT_FOLDER

writes into OUT_FOLDER:
  tick480.mid      480 ticks per quarter, no tempo event: one note at tick 480
  tempo.mid        tempo changes on the tempo track, notes on a second track
  velocity0.mid    a note-on of velocity 0 ends the note before it
  tracks.mid       two note tracks on several channels, out of time order
  controllers.mid  controller and program changes only
  unended.mid      a note-on without a note-off, the track ending later
  smpte.mid        25 frames per second, 40 ticks per frame
  notes.json       {file: [[start seconds, end seconds, pitch, velocity], ...]}
                   with mido's own seconds, for every file with notes
"""
import json
import os
import struct
import sys

import mido


def notes_in_seconds(path):
    """Note-ons (velocity above 0) with their matching note-offs, timed by mido."""
    now = 0.0
    sounding = {}
    notes = []
    for message in mido.MidiFile(path):
        now += message.time
        if message.type == "note_on" and message.velocity > 0:
            sounding.setdefault((message.channel, message.note), []).append(len(notes))
            notes.append([now, None, message.note, message.velocity])
        elif message.type in ("note_off", "note_on"):
            started = sounding.get((message.channel, message.note))
            if started:
                notes[started.pop(0)][1] = now
    return sorted(notes)


def write(folder, name, tracks, ticks_per_beat=480):
    mid = mido.MidiFile(type=1, ticks_per_beat=ticks_per_beat)
    for events in tracks:
        track = mido.MidiTrack()
        for message in events:
            track.append(message)
        mid.tracks.append(track)
    path = os.path.join(folder, name)
    mid.save(path)
    return path


def main(folder):
    os.makedirs(folder, exist_ok=True)
    on = lambda note, time, velocity=100, channel=0: mido.Message("note_on", note=note, velocity=velocity, time=time, channel=channel)
    off = lambda note, time, channel=0: mido.Message("note_off", note=note, velocity=0, time=time, channel=channel)
    expected = {}

    expected["tick480.mid"] = notes_in_seconds(write(folder, "tick480.mid", [[on(60, 480), off(60, 480)]]))

    tempo_track = [
        mido.MetaMessage("set_tempo", tempo=500000, time=0),
        mido.MetaMessage("set_tempo", tempo=250000, time=960),
        mido.MetaMessage("set_tempo", tempo=1000000, time=960),
    ]
    melody = []
    for i in range(12):
        melody += [on(60 + i, 0 if i else 240), off(60 + i, 300)]
    expected["tempo.mid"] = notes_in_seconds(write(folder, "tempo.mid", [tempo_track, melody]))

    expected["velocity0.mid"] = notes_in_seconds(
        write(folder, "velocity0.mid", [[on(64, 0), on(64, 480, velocity=0), on(67, 0), off(67, 480)]]))

    first = [on(72, 960, channel=1), off(72, 480, channel=1), on(48, 0, channel=9), off(48, 480, channel=9)]
    second = [on(60, 0, channel=2), on(55, 0, channel=3), off(60, 480, channel=2), off(55, 0, channel=3)]
    expected["tracks.mid"] = notes_in_seconds(write(folder, "tracks.mid", [first, second]))

    write(folder, "controllers.mid", [[
        mido.Message("program_change", program=5, time=0),
        mido.Message("control_change", control=7, value=100, time=240),
        mido.Message("pitchwheel", pitch=100, time=240),
    ]])

    write(folder, "unended.mid", [[on(62, 480), mido.MetaMessage("marker", text="end", time=960)]])

    # SMPTE division: the header's division word is -25 << 8 | 40.
    smpte = write(folder, "smpte.mid", [[on(60, 1000), off(60, 1000)]])
    with open(smpte, "r+b") as f:
        f.seek(12)
        f.write(struct.pack(">bB", -25, 40))

    with open(os.path.join(folder, "notes.json"), "w") as f:
        json.dump(expected, f)


if __name__ == "__main__":
    main(sys.argv[1])
