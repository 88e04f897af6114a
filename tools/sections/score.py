#!/usr/bin/python3
"""Scores the default main section level against the generator's sections.

Usage:
    /usr/bin/python3 tools/sections/score.py --tool build/bin/cadenzo_section_tool \
        --work DIR --seeds 5000 5019
renders each generated song (tools/songgen), runs the tool on it and prints
the mir_eval.segment boundary F-measure (3 s window) and the pairwise
F-measure per song and their means. The reference is the generator's
section list as it is, its "Silence" lead-in and tail included, so that it
covers the song without gaps as mir_eval expects.
"""
import argparse
import json
import os
import subprocess

import mir_eval
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SONGGEN = os.path.join(HERE, "..", "songgen")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--seeds", nargs=2, type=int, default=[5000, 5019])
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    rows = []
    for seed in range(args.seeds[0], args.seeds[1] + 1):
        base = os.path.join(args.work, "song%d" % seed)
        if not os.path.exists(base + ".wav"):
            subprocess.run(["/usr/bin/python3", os.path.join(SONGGEN, "generate.py"), "--seed", str(seed),
                            "--out", base], check=True, stdout=subprocess.DEVNULL)
            labels = json.load(open(base + ".json"))
            subprocess.run(["/usr/bin/python3", os.path.join(SONGGEN, "render.py"), base + ".mid", base + ".wav",
                            "--seed", str(seed), "--duration", str(labels["duration"])], check=True,
                           stdout=subprocess.DEVNULL)
        labels = json.load(open(base + ".json"))
        out = subprocess.run([args.tool, base + ".wav", base + ".json"], check=True, capture_output=True, text=True)
        est = json.loads(out.stdout.strip().splitlines()[-1])
        ref_int = np.array([[s["start"], s["end"]] for s in labels["sections"]])
        ref_lab = [s["name"] for s in labels["sections"]]
        end = ref_int[-1, 1]
        starts = [t for t in est["starts"] if t < end]
        est_int = np.array([[s, e] for s, e in zip(starts, starts[1:] + [end])])
        est_lab = est["labels"][:len(starts)]
        b_p, b_r, b_f = mir_eval.segment.detection(ref_int, est_int, window=3.0)
        p_p, p_r, p_f = mir_eval.segment.pairwise(ref_int, ref_lab, est_int, est_lab)
        rows.append((seed, b_f, p_f))
        print("%d boundary F %.3f pairwise F %.3f (%d sections found, %d labelled)" % (seed, b_f, p_f, len(starts),
                                                                                     len(ref_lab)))
    print("mean boundary F %.3f, mean pairwise F %.3f over %d songs" % (np.mean([r[1] for r in rows]),
                                                                        np.mean([r[2] for r in rows]), len(rows)))


if __name__ == "__main__":
    main()
