#!/usr/bin/python3
"""Scores the program's key and meter estimation on held-out renders with mir_eval.

Usage:
    /usr/bin/python3 tools/chordmodels/evaluate_key_meter.py --tool build/bin/cadenzo_chord_tool \\
        --work /work/data/chordeval /work/data/corpus/heldout /work/data/chords/heldout

Needs the program's chords of every song as WORK/<split name>/<seed>.lab, as
evaluate.py leaves them (run that first).

Key: the program's chords of each song -> key (cadenzo_chord_tool key), the
name rewritten for mir_eval ("C#m" -> "C# minor", "Db" -> "Db major") and
scored with mir_eval.key.weighted_score against the generator's key; an empty
key scores 0. Prints the share of songs with the exact key (score 1) and the
mean weighted score, overall and per split, and the same from the generator's
own chords, which shows how much of the error the chord recognition adds.

Meter: the generator's beats with the candidates 3 and 4 (cadenzo_chord_tool
meter), once with the generator's own chord changes and once with the program's
chords, on the 3/4 and 4/4 songs (6/8 and 2/4 are outside the candidates). The
numerator is checked against the song's, and the downbeats (the beat times at
the estimated downbeat indices) are scored with mir_eval.beat.f_measure
against the generator's downbeats.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import mir_eval
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dump_features import split_name  # noqa: E402


def mir_eval_key(name):
    if not name:
        return None
    if name.endswith("m"):
        return name[:-1] + " minor"
    return name + " major"


def program_key(tool, lab):
    result = subprocess.run([tool, "key", lab], capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("the key of %s failed: %s" % (lab, result.stdout.strip()))
    return result.stdout.rstrip("\n").split("\t")[1] if "\t" in result.stdout else ""


def program_meter(tool, beats, chords_lab):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(repr(t) for t in beats) + "\n")
        beats_path = f.name
    try:
        result = subprocess.run([tool, "meter", beats_path, chords_lab, "3,4"], capture_output=True, text=True)
    finally:
        os.unlink(beats_path)
    if result.returncode != 0:
        raise SystemExit("the meter from %s failed: %s" % (chords_lab, result.stdout.strip()))
    return json.loads(result.stdout)


def key_score(tool, lab, reference):
    key_name = mir_eval_key(program_key(tool, lab))
    return key_name, (mir_eval.key.weighted_score(reference["key"]["label"], key_name) if key_name else 0.0)


def summarise_key(scores):
    return {"songs": len(scores), "exact": round(sum(1 for s in scores if s == 1.0) / len(scores), 4),
            "mean_weighted_score": round(float(np.mean(scores)), 4)}


def write_reference_lab(reference, path):
    with open(path, "w") as f:
        for c in reference["chords"]:
            f.write("%r\t%r\t%s\n" % (c["start"], c["end"], c["label"]))


def meter_row(tool, reference, chords_lab):
    estimate = program_meter(tool, reference["beats"], chords_lab)
    beats = np.array(reference["beats"])
    downbeats = beats[np.array(estimate["downbeats"], dtype=int)]
    return {"numerator_right": estimate["numerator"] == int(reference["meter"].split("/")[0]),
            "numerator": estimate["numerator"], "phase": estimate["phase"],
            "downbeat_f": float(mir_eval.beat.f_measure(np.array(reference["downbeats"]), downbeats))}


def summarise_meter(rows):
    return {"songs": len(rows),
            "numerator_accuracy": round(sum(r["numerator_right"] for r in rows) / len(rows), 4) if rows else None,
            "mean_downbeat_f": round(float(np.mean([r["downbeat_f"] for r in rows])), 4) if rows else None}


def main(argv):
    parser = argparse.ArgumentParser(description="Score key and meter estimation on held-out renders.")
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("splits", nargs="+")
    args = parser.parse_args(argv)

    key_rows, from_generator, from_program, songs = [], [], [], []
    with tempfile.TemporaryDirectory() as scratch:
        for split in args.splits:
            labs = os.path.join(args.work, split_name(split))
            for name in sorted(os.listdir(split)):
                if not name.endswith(".json"):
                    continue
                with open(os.path.join(split, name)) as f:
                    reference = json.load(f)
                lab = os.path.join(labs, name[:-5] + ".lab")
                if not os.path.exists(lab):
                    raise SystemExit("no program chords for %s: run evaluate.py first" % name)
                reference_lab = os.path.join(scratch, name[:-5] + ".lab")
                write_reference_lab(reference, reference_lab)
                key_name, weighted = key_score(args.tool, lab, reference)
                key_rows.append((split_name(split), weighted, key_score(args.tool, reference_lab, reference)[1]))
                song = {"song": name[:-5], "key": reference["key"]["label"], "estimated_key": key_name,
                        "key_score": weighted, "meter": reference["meter"]}
                if reference["meter"] in ("3/4", "4/4"):
                    from_generator.append(meter_row(args.tool, reference, reference_lab))
                    from_program.append(meter_row(args.tool, reference, lab))
                    song["meter_from_generator_chords"] = from_generator[-1]
                    song["meter_from_program_chords"] = from_program[-1]
                songs.append(song)

    figures = {
        "key": summarise_key([r[1] for r in key_rows]),
        "key_by_split": {split: summarise_key([r[1] for r in key_rows if r[0] == split])
                         for split in sorted({r[0] for r in key_rows})},
        "key_from_generator_chords": summarise_key([r[2] for r in key_rows]),
        "meter_from_generator_chords": summarise_meter(from_generator),
        "meter_from_program_chords": summarise_meter(from_program),
        "songs": songs,
    }
    print(json.dumps(figures, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
