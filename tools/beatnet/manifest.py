#!/usr/bin/python3
"""Writes the manifest of a shipped beat network.

Usage:
    /usr/bin/python3 tools/beatnet/manifest.py --checkpoint WORK/checkpoint.pt
        --model resources/builtin/models/beatnet.onnx --scores SCORES.json --out MANIFEST.json

Records the training seed, step count and data size from the checkpoint, the
model file's SHA-256 and the held-out figures of tools/beatnet/score.py.
"""
import argparse
import hashlib
import json
import os

import torch


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--scores", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    state = torch.load(args.checkpoint)
    train_args = state["args"]
    with open(args.model, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(args.scores) as f:
        scores = json.load(f)["summary"]
    manifest = {
        "model": os.path.basename(args.model),
        "sha256": digest,
        "bytes": os.path.getsize(args.model),
        "onnx_opset": 13,
        "trained_by": "tools/beatnet/train.py",
        "seed": state["seed"],
        "steps": state["step"],
        "steps_planned": train_args["epochs"] * train_args["steps_per_epoch"],
        "batch": train_args["batch"],
        "excerpt_frames": train_args["length"],
        "training_data": {"songs": state["songs"], "frames": state["frames"],
                          "hours": round(state["frames"] / (11025.0 / 128.0) / 3600.0, 3),
                          "source": "tools/songgen corpus, split train (seeds 1000-1164)"},
        "heldout": {"source": "tools/songgen corpus, split heldout (seeds 1001000-1001015)",
                    "scoring": "tools/beatnet/score.py (mir_eval, 70 ms, first 5 s skipped)",
                    "figures": scores},
    }
    with open(args.out, "w") as f:
        json.dump(manifest, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
