#!/usr/bin/python3
"""Fits the chord models and writes the built-in chord model image.

Usage:
    /usr/bin/python3 tools/chordmodels/train.py --features /work/data/chordfeatures \\
        --record RECORD.bin --cache /work/data/chordfit --out resources/models \\
        /work/data/chords/train /work/data/corpus/train [--jobs 3]

For every labelled song of the given splits (features made by dump_features.py)
the frames that lie wholly inside one chord that a model stands for are kept,
unless they are silent by the recogniser's rule (mean below 0.1), and rotated
so that the chord's root comes first. One diagonal Gaussian mixture is fitted
per model label and pitch band (scikit-learn, EM after k-means, fixed seeds,
one thread per process, a variance floor), at most MAX_FRAMES frames each.
Each fit is cached in --cache, so an interrupted run resumes. Writes
ChordModels.bin and ChordModels.manifest.json into --out.
"""
import os

for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[_name] = "1"

import argparse  # noqa: E402
import hashlib  # noqa: E402
import json  # noqa: E402
import multiprocessing  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chordmodels as cm  # noqa: E402
from dump_features import split_name  # noqa: E402

SEED = 20240601
MAX_FRAMES = 12000
EDGE_SECONDS = 0.15  # a kept frame is this far from every chord change
VARIANCE_FLOOR = 1e-4
MAX_ITER = 100
SILENCE_MEAN = 0.1


def song_frames(labels, info):
    """(frame index, root, model label) of every usable frame of one song."""
    hop = info["hop"]
    frames = info["frames"]
    out = []
    for chord in labels["chords"]:
        mapped = cm.model_label_of(chord["label"])
        if mapped is None:
            continue
        root, label = mapped
        first = int(np.ceil((chord["start"] + EDGE_SECONDS) / hop))
        last = int(np.floor((chord["end"] - EDGE_SECONDS) / hop))
        for k in range(max(first, 0), min(last, frames - 1) + 1):
            out.append((k, root, label))
    return out


def collect(features_dir, splits):
    """Per model label: a list of (frames x 12) arrays per band, rotated root-first."""
    data = {label: [[] for _ in range(cm.BANDS)] for label in cm.MODEL_LABELS}
    songs = 0
    seconds = 0.0
    seeds = {}
    for split in splits:
        fdir = os.path.join(features_dir, split_name(split))
        seeds[split] = []
        for name in sorted(os.listdir(split)):
            if not name.endswith(".json"):
                continue
            base = name[:-5]
            info_path = os.path.join(fdir, base + ".json")
            if not os.path.exists(info_path):
                continue
            with open(os.path.join(split, name)) as f:
                labels = json.load(f)
            with open(info_path) as f:
                info = json.load(f)
            bands = [cm.read_matrix_file(os.path.join(fdir, "%s.band%d.mat" % (base, j))) for j in range(cm.BANDS)]
            rows = song_frames(labels, info)
            songs += 1
            seconds += labels["duration"]
            seeds[split].append(labels["seed"])
            by_label = {}
            for k, root, label in rows:
                by_label.setdefault(label, []).append((k, root))
            for label, items in by_label.items():
                ks = np.array([k for k, _ in items])
                roots = np.array([r for _, r in items])
                index = (np.arange(12)[None, :] + roots[:, None]) % 12
                for j in range(cm.BANDS):
                    x = bands[j][ks].astype(np.float64)
                    x = np.take_along_axis(x, index, axis=1)
                    keep = x.sum(axis=1) / 12.0 >= SILENCE_MEAN
                    data[label][j].append(x[keep])
    return data, songs, seconds, seeds


def fit(task):
    label, band, x, cache = task
    path = os.path.join(cache, "%s_band%d.npz" % (label.replace("/", "_").replace("#", "sharp"), band))
    if os.path.exists(path):
        with np.load(path) as f:
            return label, band, f["weights"], f["means"], f["variances"], int(f["frames"]), True
    from sklearn.mixture import GaussianMixture
    k = cm.components_for(label)
    gmm = GaussianMixture(n_components=k, covariance_type="diag", reg_covar=VARIANCE_FLOOR, max_iter=MAX_ITER,
                          tol=1e-3, init_params="kmeans", random_state=SEED + cm.MODEL_LABELS.index(label) * 10 + band)
    gmm.fit(x)
    weights = gmm.weights_ / gmm.weights_.sum()
    variances = np.maximum(gmm.covariances_, VARIANCE_FLOOR)
    tmp = path + ".tmp.npz"
    np.savez(tmp, weights=weights, means=gmm.means_, variances=variances, frames=len(x))
    os.replace(tmp, path)
    return label, band, weights, gmm.means_, variances, len(x), False


def main(argv):
    parser = argparse.ArgumentParser(description="Fit the chord models and write the chord model image.")
    parser.add_argument("--features", required=True)
    parser.add_argument("--record", required=True, help="the 192-byte front-end record (cadenzo_chord_tool record)")
    parser.add_argument("--cache", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("splits", nargs="+")
    args = parser.parse_args(argv)
    with open(args.record, "rb") as f:
        record = f.read()
    os.makedirs(args.cache, exist_ok=True)
    started = time.time()
    data, songs, seconds, seeds = collect(args.features, args.splits)
    print("collected %d songs, %.1f h, %.0f s" % (songs, seconds / 3600, time.time() - started), flush=True)

    tasks = []
    counts = {}
    for li, label in enumerate(cm.MODEL_LABELS):
        for j in range(cm.BANDS):
            x = np.concatenate(data[label][j]) if data[label][j] else np.zeros((0, 12))
            counts.setdefault(label, []).append(int(len(x)))
            if len(x) < 4 * cm.components_for(label):
                raise SystemExit("too few frames for %s band %d: %d" % (label, j, len(x)))
            if len(x) > MAX_FRAMES:
                pick = np.random.RandomState(SEED + li * 10 + j).choice(len(x), MAX_FRAMES, replace=False)
                x = x[np.sort(pick)]
            tasks.append((label, j, x, args.cache))
    del data
    fitted = {}
    with multiprocessing.Pool(args.jobs) as pool:
        for i, (label, band, w, m, v, n, cached) in enumerate(pool.imap_unordered(fit, tasks)):
            fitted[(label, band)] = (w, m, v)
            print("[%d/%d] %s band %d: %d frames%s (%.0f s)" % (i + 1, len(tasks), label, band, n,
                                                              " (cached)" if cached else "", time.time() - started),
                  flush=True)
    sets = [[(label,) + fitted[(label, j)] for label in cm.MODEL_LABELS] for j in range(cm.BANDS)]
    image = os.path.join(args.out, "ChordModels.bin")
    size = cm.write_image(image, record, sets)
    with open(image, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    manifest = {
        "image": "ChordModels.bin", "bytes": size, "sha256": digest,
        "trainer": "scikit-learn GaussianMixture, diagonal, k-means start, one thread",
        "seed": SEED, "max_frames_per_model": MAX_FRAMES, "edge_seconds": EDGE_SECONDS,
        "variance_floor": VARIANCE_FLOOR, "max_iter": MAX_ITER,
        "training_songs": songs, "training_hours": round(seconds / 3600, 2),
        "training_splits": {os.path.abspath(s): {"first_seed": min(v), "last_seed": max(v), "songs": len(v)}
                            for s, v in seeds.items() if v},
        "frames_per_model_and_band": counts,
    }
    manifest_path = os.path.join(args.out, "ChordModels.manifest.json")
    if os.path.exists(manifest_path):
        with open(manifest_path) as f:
            old = json.load(f)
        if old.get("sha256") == digest and "evaluation" in old:
            manifest["evaluation"] = old["evaluation"]
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=1)
        f.write("\n")
    print("wrote %s: %d bytes, sha256 %s" % (image, size, digest))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
