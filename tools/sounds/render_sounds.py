#!/usr/bin/env python3
"""Renders the program's built-in sounds: the piano zones, the bass and guitar
zones and the metronome clicks, from the FluidR3_GM soundfont (MIT licence) with
fluidsynth, and a few clicks synthesised with sox. Reverb, chorus and dither are
off, so a second run gives the same bytes.

    render_sounds.py OUTPUT_DIR [SOUNDFONT]
"""
import os
import struct
import subprocess
import sys
import tempfile

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TICKS = 480  # per quarter note; the default tempo of 120 BPM makes it 0.5 s


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def midi_file(channel, program, note, seconds, velocity=100):
    ticks = int(seconds * 2 * TICKS)
    events = b""
    if program is not None:
        events += vlq(0) + bytes([0xC0 | channel, program])
    events += vlq(0) + bytes([0x90 | channel, note, velocity])
    events += vlq(ticks) + bytes([0x80 | channel, note, 0])
    events += vlq(0) + b"\xFF\x2F\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS)
            + b"MTrk" + struct.pack(">I", len(events)) + events)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def render(work, out, channel, program, note, seconds, channels, rate, soundfont):
    mid = os.path.join(work, "note.mid")
    raw = os.path.join(work, "raw.wav")
    with open(mid, "wb") as f:
        f.write(midi_file(channel, program, note, seconds))
    run("fluidsynth", "-ni", "-R", "0", "-C", "0", "-g", "0.8", "-r", str(rate), "-O", "s16", "-T", "wav",
        "-F", raw, soundfont, mid)
    # Cut to length (padding with silence when the note died sooner).
    run("sox", "-D", raw, "-b", "16", "-c", str(channels), out, "pad", "0", str(seconds), "trim", "0", str(seconds))


def synth(out, seconds, effect):
    run("sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "1", out, "synth", str(seconds), *effect)


PIANO = [("piano_Fs5", 78, 4.38), ("piano_Fs4", 66, 6.12), ("piano_Fs3", 54, 7.52), ("piano_Fs2", 42, 7.93)]
# Finger bass (33) and steel-string guitar (25), one recording per zone root.
BASS = [("bass_E1", 28), ("bass_E2", 38), ("bass_E3", 49), ("bass_E4", 61)]
GUITAR = [("guitar_E2", 40), ("guitar_Gs2", 44), ("guitar_C3", 48), ("guitar_E3", 52), ("guitar_Gs3", 56),
          ("guitar_C4", 60), ("guitar_E4", 64), ("guitar_Gs4", 68), ("guitar_C5", 72), ("guitar_Ds5", 75),
          ("guitar_G5", 79)]
# Clicks from the General MIDI percussion kit: file, key, length, rate.
KIT = [("click01", 75, 0.115, 44100), ("click02", 76, 0.115, 44100), ("click03", 39, 0.111, 44100),
       ("click04", 54, 0.093, 44100), ("click05", 37, 0.249, 44100), ("click06", 37, 0.249, 48000),
       ("click07", 77, 0.170, 44100), ("click08", 36, 0.170, 44100)]
SYNTH = [("click09", 0.170, ["sine", "880", "fade", "0", "0.170", "0.160"]),
         ("click10", 0.170, ["sine", "1760", "fade", "0", "0.170", "0.160"]),
         ("click11", 0.170, ["sine", "440-110", "fade", "0", "0.170", "0.165"]),
         ("click12", 0.170, ["sine", "880-220", "fade", "0", "0.170", "0.165"]),
         ("click13", 0.010, ["square", "2000", "fade", "0", "0.010", "0.008"]),
         ("click14", 0.004, ["square", "3000", "vol", "0.4", "fade", "0", "0.004", "0.003"])]


def main():
    out_dir = sys.argv[1]
    soundfont = sys.argv[2] if len(sys.argv) > 2 else SOUNDFONT
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        def target(name):
            return os.path.join(out_dir, name + ".wav")
        for name, note, seconds in PIANO:
            render(work, target(name), 0, 0, note, seconds, 2, 44100, soundfont)
        for name, note in BASS:
            render(work, target(name), 0, 33, note, 3.0, 2, 44100, soundfont)
        for name, note in GUITAR:
            render(work, target(name), 0, 25, note, 3.0, 2, 44100, soundfont)
        for name, key, seconds, rate in KIT:
            render(work, target(name), 9, None, key, seconds, 1, rate, soundfont)
        for name, seconds, effect in SYNTH:
            synth(target(name), seconds, effect)


if __name__ == "__main__":
    main()
