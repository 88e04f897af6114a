#!/usr/bin/python3
"""Renders a generated song's MIDI file to a 44.1 kHz 16-bit stereo WAV with fluidsynth.

Usage:
    /usr/bin/python3 tools/songgen/render.py SONG.mid OUT.wav --seed N [--duration SECONDS]
        [--soundfont FluidR3_GM|TimGM6mb]
    prints the render settings as JSON

The seed picks the settings, so a song renders the same way every time:
  soundfont  even seeds FluidR3_GM, odd seeds TimGM6mb (so any run of
             consecutive seeds has both), from /usr/share/sounds/sf2/
  gain       fluidsynth -g, 0.15 to 0.6 (lowered in steps if the render clips)
  reverb     -R on or off, chorus -C on or off

Timing: fluidsynth's player re-anchors its clock at every tempo change to the
block it is rendering, which shifts all later events by up to half a tick; a
song whose tempo drifts changes tempo on every beat and so slowly drifts away
from its labels. The song is therefore rendered from a copy with one constant
tempo (60 BPM, 10000 ticks per quarter, 0.1 ms per tick) whose events sit at
their exact times from the original tempo map. The file renderer starts the
player after its first 64-sample block, and the player dispatches events at
block boundaries on a whole-millisecond clock, so an event sounds 64 samples
plus 0 to 2.3 ms (1.45 ms on average) after its time. Cutting 128 samples
from the start centres that: every event sounds within about 1.2 ms of its
labelled time (measured by check.py with a click track). The output is cut
or padded with silence to exactly round(duration * 44100) samples when
--duration is given (the generator's labels give it).
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

SAMPLE_RATE = 44100
PLAYER_LATENCY_SAMPLES = 128
SOUNDFONT_DIR = "/usr/share/sounds/sf2"
SOUNDFONTS = ["FluidR3_GM", "TimGM6mb"]


def settings_for_seed(seed):
    r = random.Random("render-%d" % seed)
    return {"soundfont": SOUNDFONTS[seed % 2], "gain": round(r.uniform(0.15, 0.6), 3),
            "reverb": r.random() < 0.5, "chorus": r.random() < 0.5}


FLAT_TPB = 10000
FLAT_TEMPO = 1000000


def flatten_tempo(mid_path, out_path):
    """Copies the channel messages of a MIDI file onto one constant tempo, each at its time in seconds."""
    events = []
    now = 0.0
    for order, msg in enumerate(mido.MidiFile(mid_path)):
        now += msg.time
        if not msg.is_meta and msg.type != "sysex":
            events.append((int(round(now * FLAT_TPB)), order, msg))
    track = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=FLAT_TEMPO, time=0)])
    last = 0
    for tick, _, msg in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(msg.copy(time=tick - last))
        last = tick
    flat = mido.MidiFile(type=0, ticks_per_beat=FLAT_TPB)
    flat.tracks.append(track)
    flat.save(out_path)


def run_fluidsynth(mid_path, wav_path, soundfont, gain, reverb, chorus):
    sf = os.path.join(SOUNDFONT_DIR, soundfont + ".sf2")
    if not os.path.exists(sf):
        raise RuntimeError("soundfont not found: %s (install fluid-soundfont-gm and timgm6mb-soundfont)" % sf)
    cmd = ["fluidsynth", "-ni", "-q", "-F", wav_path, "-r", str(SAMPLE_RATE), "-g", str(gain),
           "-R", "1" if reverb else "0", "-C", "1" if chorus else "0", "-T", "wav", "-O", "s16", sf, mid_path]
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0 or not os.path.exists(wav_path):
        raise RuntimeError("fluidsynth failed (%d): %s" % (result.returncode, result.stderr.strip()[-500:]))


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getframerate() != SAMPLE_RATE:
            raise RuntimeError("unexpected WAV format from fluidsynth: %s" % path)
        channels = w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return data.reshape(-1, channels)


def write_wav(path, samples):
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(samples.shape[1])
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(np.ascontiguousarray(samples, dtype="<i2").tobytes())
    os.replace(tmp, path)


def render(mid_path, wav_path, seed, duration=None, soundfont=None):
    """Renders mid_path to wav_path (written atomically); returns the settings used."""
    settings = settings_for_seed(seed)
    if soundfont:
        settings["soundfont"] = soundfont
    with tempfile.TemporaryDirectory(prefix="songgen-") as tmp:
        raw = os.path.join(tmp, "raw.wav")
        flat = os.path.join(tmp, "flat.mid")
        flatten_tempo(mid_path, flat)
        for _ in range(8):
            run_fluidsynth(flat, raw, settings["soundfont"], settings["gain"], settings["reverb"],
                           settings["chorus"])
            audio = read_wav(raw)
            if np.count_nonzero(np.abs(audio.astype(np.int32)) >= 32767) == 0:
                break
            settings["gain"] = round(settings["gain"] * 0.7, 3)
    audio = audio[PLAYER_LATENCY_SAMPLES:]
    if duration is not None:
        n = int(round(duration * SAMPLE_RATE))
        if len(audio) < n:
            audio = np.concatenate([audio, np.zeros((n - len(audio), audio.shape[1]), dtype=audio.dtype)])
        audio = audio[:n]
    write_wav(wav_path, audio)
    settings["samples"] = int(len(audio))
    settings["peak_dbfs"] = round(20 * np.log10(max(1, int(np.abs(audio.astype(np.int32)).max())) / 32768.0), 2)
    return settings


def main(argv):
    parser = argparse.ArgumentParser(description="Render a MIDI song with fluidsynth, timing kept exact.")
    parser.add_argument("mid")
    parser.add_argument("wav")
    parser.add_argument("--seed", type=int, required=True, help="song seed: picks soundfont, gain, reverb, chorus")
    parser.add_argument("--duration", type=float, help="cut or pad the audio to this many seconds")
    parser.add_argument("--soundfont", choices=SOUNDFONTS, help="override the soundfont picked by the seed")
    args = parser.parse_args(argv)
    try:
        print(json.dumps(render(args.mid, args.wav, args.seed, args.duration, args.soundfont)))
    except (RuntimeError, OSError, EOFError, ValueError, wave.Error) as e:
        print("ERROR: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
