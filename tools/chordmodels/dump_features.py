#!/usr/bin/python3
"""Dumps the band chroma of every render in corpus splits with the program's
own front end (cadenzo_chord_tool features), for the chord-model training.

Usage:
    /usr/bin/python3 tools/chordmodels/dump_features.py --tool build/bin/cadenzo_chord_tool \\
        --out /work/data/chordfeatures /work/data/chords/train /work/data/corpus/train [--jobs 3]

Writes OUT/<split name>/<seed>.bandJ.mat and <seed>.json next to nothing else;
a song whose .json exists is skipped, so an interrupted run resumes.
"""
import argparse
import multiprocessing
import os
import subprocess
import sys


def split_name(folder):
    folder = os.path.abspath(folder)
    return os.path.basename(os.path.dirname(folder)) + "-" + os.path.basename(folder)


def run_batch(task):
    tool, pairs = task
    args = [tool, "features"]
    for wav, prefix in pairs:
        args += [wav, prefix]
    result = subprocess.run(args, capture_output=True, text=True)
    return result.returncode, result.stdout.strip()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("splits", nargs="+")
    args = parser.parse_args(argv)
    pairs = []
    for split in args.splits:
        out = os.path.join(args.out, split_name(split))
        os.makedirs(out, exist_ok=True)
        for name in sorted(os.listdir(split)):
            if name.endswith(".wav"):
                prefix = os.path.join(out, name[:-4])
                if not os.path.exists(prefix + ".json"):
                    pairs.append((os.path.join(split, name), prefix))
    batches = [(args.tool, pairs[i:i + 8]) for i in range(0, len(pairs), 8)]
    failed = 0
    with multiprocessing.Pool(args.jobs) as pool:
        for i, (code, output) in enumerate(pool.imap_unordered(run_batch, batches)):
            if code != 0:
                failed += 1
                print(output, flush=True)
            print("[%d/%d] batches" % (i + 1, len(batches)), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
