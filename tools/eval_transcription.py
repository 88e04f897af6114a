#!/usr/bin/python3
"""Scores the program's note transcription on rendered songs with mir_eval.

    /usr/bin/python3 tools/eval_transcription.py --runner build/bin/cadenzo_note_tool \\
        --dir /work/scratch/notes --split heldout --solo 20 --mix 20 [--algo NAME] [--model FILE.onnx]
    /usr/bin/python3 tools/eval_transcription.py ... --split tuning --tune
        scores a grid of the networks' constants on the tuning split and prints the best

Songs come from tools/songgen (seeded): the first --solo "solo piano" songs and
the first --mix band songs (3 to 6 instruments, with or without drums) at or
after the split's first seed, each rendered for 60 s, the soundfonts taking
turns (FluidR3_GM, TimGM6mb). The tuning split starts at seed 500000 and the
held-out split at 700000, so they never share a song. Rendered songs are kept
in --dir/<split> and reused.

The runner does what the transcription job does (preparation, network,
decoder); notes whose confidence reaches NoteStart (0.6, the profile's
default) count. Reference: every non-drum note starting in the 60 s. Score:
mir_eval.transcription.precision_recall_f1_overlap with 50 ms onsets and
offsets ignored. Prints one line per song and the mean F of each kind; with
--json the figures also go to that file. Exit status 1 when a mean F falls
below --min-solo / --min-mix.
"""
import argparse
import concurrent.futures
import itertools
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import mir_eval

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "songgen"))
import generate  # noqa: E402
import render  # noqa: E402

FIRST_SEED = {"tuning": 500000, "heldout": 700000}
SECONDS = 60.0
NOTE_START = 0.6
SOUNDFONTS = ["FluidR3_GM", "TimGM6mb"]


def pick_seeds(split, solo, mix):
    """The first `solo` solo-piano and `mix` band seeds of the split."""
    picked = {"solo": [], "mix": []}
    for seed in itertools.count(FIRST_SEED[split]):
        if len(picked["solo"]) >= solo and len(picked["mix"]) >= mix:
            break
        song = generate.Song(seed)
        kind = "solo" if song.texture == "solo piano" else "mix"
        want = solo if kind == "solo" else mix
        if len(picked[kind]) < want:
            picked[kind].append(seed)
    return picked


def make_song(args):
    folder, seed, soundfont = args
    base = os.path.join(folder, str(seed))
    if os.path.exists(base + ".ref.json"):
        return base
    os.makedirs(folder, exist_ok=True)
    labels = generate.write_song(seed, base)
    render.render(base + ".mid", base + ".wav", seed, duration=SECONDS, soundfont=soundfont)
    notes = [[n["pitch"], n["start"], min(n["end"], SECONDS)] for n in labels["notes"]
             if not n["is_drum"] and n["start"] < SECONDS - 0.05]
    with open(base + ".ref.json.tmp", "w") as f:
        json.dump({"seed": seed, "soundfont": soundfont, "texture": labels["texture"],
                   "instruments": len(labels["instruments"]), "notes": notes}, f)
    os.replace(base + ".ref.json.tmp", base + ".ref.json")
    os.remove(base + ".mid")
    return base


def transcribe(runner, wav, algo, model):
    cmd = [runner, "notes", wav]
    if algo:
        cmd += ["--algo", algo]
    if model:
        cmd += ["--model", model]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    notes = []
    for line in out.splitlines():
        pitch, start, end, confidence, _ = line.split()
        if float(confidence) >= NOTE_START:
            notes.append((int(pitch), float(start), float(end)))
    return notes


def score(ref, est):
    def arrays(notes):
        if not notes:
            return np.zeros((0, 2)), np.zeros(0)
        iv = np.array([[s, max(e, s + 0.01)] for _, s, e in notes])
        hz = np.array([440.0 * 2 ** ((p - 69) / 12.0) for p, _, _ in notes])
        return iv, hz
    ri, rp = arrays(ref)
    ei, ep = arrays(est)
    if len(rp) == 0:
        return 1.0 if len(ep) == 0 else 0.0
    if len(ep) == 0:
        return 0.0
    _, _, f, _ = mir_eval.transcription.precision_recall_f1_overlap(ri, rp, ei, ep, onset_tolerance=0.05,
                                                                   offset_ratio=None)
    return f


def evaluate(runner, bases, algo, model, jobs, quiet=False):
    def one(base):
        with open(base + ".ref.json") as f:
            ref = json.load(f)
        est = transcribe(runner, base + ".wav", algo, model)
        return base, ref, score([tuple(n) for n in ref["notes"]], est)
    results = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for base, ref, f in pool.map(one, bases):
            results[base] = f
            if not quiet:
                print("%s %-10s %-5s %d instruments  F %.3f" % (os.path.basename(base), ref["soundfont"],
                                                                "solo" if ref["texture"] == "solo piano" else "mix",
                                                                ref["instruments"], f), flush=True)
    return results


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--runner", required=True)
    p.add_argument("--dir", required=True)
    p.add_argument("--split", choices=sorted(FIRST_SEED), default="heldout")
    p.add_argument("--solo", type=int, default=20)
    p.add_argument("--mix", type=int, default=20)
    p.add_argument("--algo", default="")
    p.add_argument("--model")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--json")
    p.add_argument("--min-solo", type=float, default=0.0)
    p.add_argument("--min-mix", type=float, default=0.0)
    p.add_argument("--tune", action="store_true", help="grid over the networks' constants (tuning split only)")
    args = p.parse_args(argv)
    if args.tune and args.split != "tuning":
        p.error("--tune works on the tuning split only")

    picked = pick_seeds(args.split, args.solo, args.mix)
    folder = os.path.join(args.dir, args.split)
    tasks = [(folder, seed, SOUNDFONTS[i % 2]) for kind in ("solo", "mix") for i, seed in enumerate(picked[kind])]
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        bases = list(pool.map(make_song, tasks))
    kinds = {b: ("solo" if i < len(picked["solo"]) else "mix") for i, b in enumerate(bases)}

    if args.tune:
        return tune(args, bases, kinds)

    results = evaluate(args.runner, bases, args.algo, args.model, args.jobs)
    means = {}
    for kind in ("solo", "mix"):
        fs = [f for b, f in results.items() if kinds[b] == kind]
        if fs:
            means[kind] = float(np.mean(fs))
            print("mean onset F, %s (%d songs): %.3f" % (kind, len(fs), means[kind]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"algo": args.algo, "means": means,
                       "songs": {os.path.basename(b): f for b, f in results.items()}}, f, indent=1)
    if means.get("solo", 1.0) < args.min_solo or means.get("mix", 1.0) < args.min_mix:
        return 1
    return 0


def tune(args, bases, kinds):
    maker = os.path.join(HERE, "make_note_networks.py")
    pitch_model = os.path.join(HERE, "..", "deps", "pitch_model", "pitch_detection.onnx")
    grid = [(1.0, 1.0, 1.6), (0.0, 1.0, 1.6), (2.0, 1.0, 1.6), (1.0, 1.0, 1.3), (1.0, 1.0, 2.0), (1.0, 0.7, 1.6)]
    with tempfile.TemporaryDirectory() as tmp:
        for align, sigma, gain in grid:
            model = os.path.join(tmp, "net.onnx")
            subprocess.run([sys.executable, maker, pitch_model, model, "--align", str(align), "--sigma", str(sigma),
                            "--gain", str(gain)], check=True)
            results = evaluate(args.runner, bases, "", model, args.jobs, quiet=True)
            fs = {k: np.mean([f for b, f in results.items() if kinds[b] == k] or [0]) for k in ("solo", "mix")}
            print("align %.1f sigma %.1f gain %.1f: solo %.3f mix %.3f" % (align, sigma, gain, fs["solo"], fs["mix"]),
                  flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
