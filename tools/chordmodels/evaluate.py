#!/usr/bin/python3
"""Scores the program's chord analysis on held-out renders with mir_eval.

Usage:
    /usr/bin/python3 tools/chordmodels/evaluate.py --tool build/bin/cadenzo_chord_tool \\
        --work /work/data/chordeval [--models IMAGE] [--manifest resources/models/ChordModels.manifest.json] \\
        /work/data/corpus/heldout /work/data/chords/heldout [--jobs 3]

Every song goes through the whole C++ chord analysis (cadenzo_chord_tool
chords, the built-in models unless --models names an image); its labels are
rewritten to Harte syntax and compared with the generator's labels by
mir_eval.chord (majmin, root, thirds, sevenths, mirex). Weighted overlap:
every song's matching time over all songs' scored time. Prints the figures
overall, per split, per soundfont and with / without drums; with --manifest
they are stored in the manifest's "evaluation" entry.
"""
import argparse
import json
import multiprocessing
import os
import subprocess
import sys

import mir_eval
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chordmodels as cm  # noqa: E402
from dump_features import split_name  # noqa: E402

METRICS = ["majmin", "root", "thirds", "sevenths", "mirex"]


def analyse(task):
    tool, wav, lab, models = task
    args = [tool, "chords", wav, lab] + (["--models", models] if models else [])
    result = subprocess.run(args, capture_output=True, text=True)
    return wav, result.returncode, result.stdout.strip()


def read_lab(path):
    intervals, labels = [], []
    with open(path) as f:
        for line in f:
            start, end, label = line.rstrip("\n").split("\t")
            intervals.append([float(start), float(end)])
            labels.append(cm.program_label_to_harte(label))
    return np.array(intervals), labels


def score(reference, estimate_intervals, estimate_labels):
    ref_intervals = np.array([[c["start"], c["end"]] for c in reference["chords"]])
    ref_labels = [c["label"] for c in reference["chords"]]
    est_intervals, est_labels = mir_eval.util.adjust_intervals(
        estimate_intervals, estimate_labels, ref_intervals.min(), ref_intervals.max(), mir_eval.chord.NO_CHORD,
        mir_eval.chord.NO_CHORD)
    intervals, ref, est = mir_eval.util.merge_labeled_intervals(ref_intervals, ref_labels, est_intervals, est_labels)
    durations = mir_eval.util.intervals_to_durations(intervals)
    out = {}
    for metric in METRICS:
        comparison = getattr(mir_eval.chord, metric)(ref, est)
        scored = comparison >= 0
        out[metric] = (float(np.sum(durations[scored] * comparison[scored])), float(np.sum(durations[scored])))
    return out


def summarise(rows):
    result = {"songs": len(rows)}
    for metric in METRICS:
        hit = sum(r["scores"][metric][0] for r in rows)
        total = sum(r["scores"][metric][1] for r in rows)
        result[metric] = round(hit / total, 4) if total else None
    result["minutes"] = round(sum(r["duration"] for r in rows) / 60.0, 2)
    return result


def main(argv):
    parser = argparse.ArgumentParser(description="Score the chord analysis on held-out renders.")
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--models", default="")
    parser.add_argument("--manifest", default="")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("splits", nargs="+")
    args = parser.parse_args(argv)

    tasks, songs = [], []
    for split in args.splits:
        out = os.path.join(args.work, split_name(split))
        os.makedirs(out, exist_ok=True)
        for name in sorted(os.listdir(split)):
            if name.endswith(".json") and os.path.exists(os.path.join(split, name[:-5] + ".wav")):
                lab = os.path.join(out, name[:-5] + ".lab")
                tasks.append((args.tool, os.path.join(split, name[:-5] + ".wav"), lab, args.models))
                songs.append((split, os.path.join(split, name), lab))
    with multiprocessing.Pool(args.jobs) as pool:
        for wav, code, output in pool.imap_unordered(analyse, tasks):
            if code != 0:
                raise SystemExit("the analysis of %s failed: %s" % (wav, output))

    # Every label the program can give must be one mir_eval reads.
    for label in cm.program_vocabulary():
        mir_eval.chord.encode(cm.program_label_to_harte(label))

    rows = []
    for split, reference_path, lab in songs:
        with open(reference_path) as f:
            reference = json.load(f)
        intervals, labels = read_lab(lab)
        rows.append({"split": split_name(split), "soundfont": reference["render"]["soundfont"],
                     "drums": reference["has_drums"], "duration": reference["duration"],
                     "scores": score(reference, intervals, labels)})
    figures = {"overall": summarise(rows), "vocabulary_labels_checked": len(cm.program_vocabulary())}
    for key, name in (("split", "split"), ("soundfont", "soundfont"), ("drums", "drums")):
        groups = {}
        for r in rows:
            groups.setdefault(str(r[key]), []).append(r)
        figures["by_" + name] = {k: summarise(v) for k, v in sorted(groups.items())}
    print(json.dumps(figures, indent=1))
    if args.manifest:
        with open(args.manifest) as f:
            manifest = json.load(f)
        manifest["evaluation"] = figures
        with open(args.manifest, "w") as f:
            json.dump(manifest, f, indent=1)
            f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
