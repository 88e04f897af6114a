#!/usr/bin/python3
"""Scores the beat tracker against aubiotrack on the held-out songs.

Usage:
    /usr/bin/python3 tools/beatnet/score.py --corpus DIR --tool BUILD/bin/cadenzo_beat_tool
        [--model FILE.onnx] [--json OUT.json]

For every <corpus>/heldout/*.wav (with its .json labels):
  - the program's beats: `cadenzo_beat_tool beats <wav> [model]`, which runs
    the beat job's own code (analysis buffer, constant-Q input, network,
    Viterbi decoding) on the file;
  - downbeats: `cadenzo_beat_tool downbeats` gives the network's "downbeats"
    output per frame. Rule: read it at each decoded beat's frame; for every
    bar length P in {2, 3, 4} beats and phase f in 0 ... P - 1, score =
    mean activation at beats f, f + P, f + 2P, ... minus the mean at the other
    beats; the best (P, f) gives the downbeats (one bar length and phase for
    the whole song);
  - aubiotrack's beats: `aubiotrack -i <wav>`.
Beat and downbeat F-measures are mir_eval's (70 ms window, the first 5 s of
both lists skipped), averaged over the songs, per soundfont and overall.
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile

import mir_eval
import numpy as np

FPS = 11025.0 / 128.0


def program_beats(tool, wav, model):
    args = [tool, "beats", wav] + ([model] if model else [])
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return np.array([float(x) for x in out.split()], dtype=np.float64)


def downbeats_at(tool, wav, model, beats):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "d.npy")
        subprocess.run([tool, "downbeats", wav, path] + ([model] if model else []), check=True,
                       capture_output=True)
        act = np.load(path)[:, 0]
    if len(beats) < 4:
        return beats[:1]
    frames = np.clip(np.round(beats * FPS).astype(int), 0, len(act) - 1)
    values = act[frames]
    best, choice = -np.inf, (4, 0)
    for period in (2, 3, 4):
        for phase in range(period):
            mask = np.zeros(len(beats), dtype=bool)
            mask[phase::period] = True
            score = values[mask].mean() - values[~mask].mean()
            if score > best:
                best, choice = score, (period, phase)
    period, phase = choice
    return beats[phase::period]


def aubio_beats(wav):
    out = subprocess.run(["aubiotrack", "-i", wav], check=True, capture_output=True, text=True).stdout
    return np.array([float(x) for x in out.split()], dtype=np.float64)


def f_measure(reference, estimated):
    return mir_eval.beat.f_measure(mir_eval.beat.trim_beats(np.asarray(reference)),
                                   mir_eval.beat.trim_beats(np.asarray(estimated)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--model", default=None)
    ap.add_argument("--json", default=None)
    args = ap.parse_args()

    rows = []
    for wav in sorted(glob.glob(os.path.join(args.corpus, "heldout", "*.wav"))):
        with open(wav[:-4] + ".json") as f:
            labels = json.load(f)
        beats = program_beats(args.tool, wav, args.model)
        downs = downbeats_at(args.tool, wav, args.model, beats)
        aubio = aubio_beats(wav)
        row = {"song": os.path.basename(wav), "soundfont": labels["render"]["soundfont"],
               "minutes": labels["duration"] / 60.0,
               "beat_f": f_measure(labels["beats"], beats),
               "downbeat_f": f_measure(labels["downbeats"], downs),
               "aubio_beat_f": f_measure(labels["beats"], aubio)}
        rows.append(row)
        print(f"{row['song']:>14} {row['soundfont']:>10} beat F {row['beat_f']:.3f} "
              f"downbeat F {row['downbeat_f']:.3f} aubiotrack beat F {row['aubio_beat_f']:.3f}",
              file=sys.stderr, flush=True)

    groups = sorted({r["soundfont"] for r in rows}) + ["all"]
    summary = {}
    print(f"{'soundfont':<12} {'songs':>5} {'minutes':>8} {'beat F':>7} {'downbeat F':>11} {'aubiotrack beat F':>18}")
    for g in groups:
        sel = [r for r in rows if g == "all" or r["soundfont"] == g]
        s = {"songs": len(sel), "minutes": sum(r["minutes"] for r in sel),
             "beat_f": float(np.mean([r["beat_f"] for r in sel])),
             "downbeat_f": float(np.mean([r["downbeat_f"] for r in sel])),
             "aubio_beat_f": float(np.mean([r["aubio_beat_f"] for r in sel]))}
        summary[g] = s
        print(f"{g:<12} {s['songs']:>5} {s['minutes']:>8.1f} {s['beat_f']:>7.3f} {s['downbeat_f']:>11.3f} "
              f"{s['aubio_beat_f']:>18.3f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"summary": summary, "songs": rows}, f, indent=1)


if __name__ == "__main__":
    main()
