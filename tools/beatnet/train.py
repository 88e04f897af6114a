#!/usr/bin/python3
"""Trains the built-in beat network and exports it as ONNX (opset 13).

Usage:
    /usr/bin/python3 tools/beatnet/train.py --features DIR --corpus DIR --work DIR
        [--epochs N] [--seed S] [--threads N] [--export FILE]

--features holds <split>/<seed>.npy written by tools/beatnet/extract.sh (the
program's own beat network input, float32 [frames, 81]); --corpus holds the
matching <split>/<seed>.json labels of tools/songgen. Only the "train" split
is read. The run is deterministic for a given seed and thread count, writes a
checkpoint to --work after every epoch (and every few minutes inside one) and
resumes from the latest checkpoint when started again. After the last epoch
it exports the network to --export (default <work>/beatnet.onnx).

The graph: "input" [1, T, 81, 1] -> three unpadded convolution stages over
(time, band) with ELU and max-pooling over bands -> 11 dilated temporal blocks
-> "beats" and "downbeats" [1, T - 4, 1] (sigmoid) and "tempo" [1, 300]
(softmax over 0 ... 299 beats per minute, from the mean of the blocks' skip
outputs). Output frame k is trained as the activation of input frame k.

Installs python3-torch with apt when it is missing.
"""
import argparse
import glob
import json
import math
import os
import random
import subprocess
import sys
import time

FPS = 11025.0 / 128.0
BANDS = 81
FILTERS = 20
DILATIONS = [2 ** i for i in range(11)]
TEMPO_BINS = 300


def ensure_torch():
    try:
        import torch  # noqa: F401
    except ImportError:
        print("installing python3-torch with apt ...", flush=True)
        subprocess.run(["apt-get", "install", "-y", "python3-torch"], check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


ensure_torch()
import numpy as np  # noqa: E402
import torch  # noqa: E402
import torch.nn as nn  # noqa: E402
import torch.nn.functional as F  # noqa: E402


class TemporalBlock(nn.Module):
    def __init__(self, dilation, dropout):
        super().__init__()
        self.conv1 = nn.Conv1d(FILTERS, FILTERS, 5, dilation=dilation, padding=2 * dilation)
        self.conv2 = nn.Conv1d(FILTERS, FILTERS, 5, dilation=2 * dilation, padding=4 * dilation)
        self.mix = nn.Conv1d(2 * FILTERS, FILTERS, 1)
        self.residual = nn.Conv1d(FILTERS, FILTERS, 1)
        self.dropout = nn.Dropout(dropout)

    def forward(self, x):
        y = torch.cat([self.conv1(x), self.conv2(x)], dim=1)
        skip = self.mix(self.dropout(F.elu(y)))
        return skip + self.residual(x), skip


class BeatNet(nn.Module):
    def __init__(self, dropout=0.0):
        super().__init__()
        self.conv1 = nn.Conv2d(1, FILTERS, (3, 3))
        self.conv2 = nn.Conv2d(FILTERS, FILTERS, (1, 10))
        self.conv3 = nn.Conv2d(FILTERS, FILTERS, (3, 3))
        self.pool = nn.MaxPool2d((1, 3))
        self.blocks = nn.ModuleList([TemporalBlock(d, dropout) for d in DILATIONS])
        self.beat = nn.Linear(FILTERS, 1)
        self.downbeat = nn.Linear(FILTERS, 1)
        self.tempo = nn.Linear(FILTERS, TEMPO_BINS)
        self.dropout = nn.Dropout(dropout)

    def logits(self, x):
        # x: [B, T, 81, 1] -> one channel of T x 81
        x = x.reshape(x.shape[0], 1, -1, BANDS)
        x = self.pool(F.elu(self.conv1(x)))
        x = self.pool(F.elu(self.conv2(x)))
        x = self.pool(F.elu(self.conv3(x)))  # [B, 20, T - 4, 1]
        x = self.dropout(x.squeeze(3))
        skips = None
        for block in self.blocks:
            x, skip = block(x)
            skips = skip if skips is None else skips + skip
        h = F.elu(x).transpose(1, 2)  # [B, T - 4, 20]
        tempo = self.tempo(skips.mean(dim=2))
        return self.beat(h), self.downbeat(h), tempo

    def forward(self, x):
        beats, downbeats, tempo = self.logits(x)
        return torch.sigmoid(beats), torch.sigmoid(downbeats), torch.softmax(tempo, dim=1)


def frame_targets(times, frames):
    """1 at the frame of each time, 0.5 at its neighbours (when not a label)."""
    target = np.zeros(frames, dtype=np.float32)
    idx = np.round(np.asarray(times) * FPS).astype(np.int64)
    idx = idx[(idx >= 0) & (idx < frames)]
    for n in (-1, 1):
        j = idx + n
        j = j[(j >= 0) & (j < frames)]
        target[j] = np.maximum(target[j], 0.5)
    target[idx] = 1.0
    return target


class Song:
    def __init__(self, npy, labels):
        self.features = np.load(npy, mmap_mode="r")
        frames = self.features.shape[0]
        with open(labels) as f:
            meta = json.load(f)
        self.beats = frame_targets(meta["beats"], frames)
        self.downbeats = frame_targets(meta["downbeats"], frames)
        self.beat_times = np.asarray(meta["beats"], dtype=np.float64)
        self.soundfont = meta["render"]["soundfont"]

    def tempo_target(self, first, last):
        """Soft histogram around the median beat rate within the excerpt."""
        t0, t1 = first / FPS, last / FPS
        inside = self.beat_times[(self.beat_times >= t0) & (self.beat_times <= t1)]
        if len(inside) < 3:
            inside = self.beat_times
        bpm = 60.0 / float(np.median(np.diff(inside)))
        bins = np.arange(TEMPO_BINS, dtype=np.float64)
        target = np.exp(-0.5 * ((bins - bpm) / 1.0) ** 2)
        return (target / target.sum()).astype(np.float32)


def load_songs(features, corpus):
    songs = []
    for npy in sorted(glob.glob(os.path.join(features, "train", "*.npy"))):
        seed = os.path.splitext(os.path.basename(npy))[0]
        songs.append(Song(npy, os.path.join(corpus, "train", seed + ".json")))
    return songs


def make_batch(songs, rng, batch, length):
    xs, beats, downs, tempos = [], [], [], []
    for _ in range(batch):
        song = songs[rng.randrange(len(songs))]
        frames = song.features.shape[0]
        start = rng.randrange(max(frames - length, 0) + 1)
        end = min(start + length, frames)
        x = np.zeros((length, BANDS), dtype=np.float32)
        x[: end - start] = song.features[start:end]
        b = np.zeros(length, dtype=np.float32)
        d = np.zeros(length, dtype=np.float32)
        b[: end - start] = song.beats[start:end]
        d[: end - start] = song.downbeats[start:end]
        xs.append(x)
        beats.append(b[: length - 4])
        downs.append(d[: length - 4])
        tempos.append(song.tempo_target(start, end))
    return (torch.from_numpy(np.stack(xs))[..., None], torch.from_numpy(np.stack(beats))[..., None],
            torch.from_numpy(np.stack(downs))[..., None], torch.from_numpy(np.stack(tempos)))


def loss_of(model, batch):
    x, beats, downs, tempo = batch
    b, d, t = model.logits(x)
    # Beats are rare: weight the positive frames up so the network commits to peaks.
    weight_b = 1.0 + 4.0 * (beats > 0).float()
    weight_d = 1.0 + 4.0 * (downs > 0).float()
    lb = F.binary_cross_entropy_with_logits(b, beats, weight=weight_b)
    ld = F.binary_cross_entropy_with_logits(d, downs, weight=weight_d)
    lt = -(tempo * F.log_softmax(t, dim=1)).sum(dim=1).mean()
    return lb + ld + 0.1 * lt, (lb.item(), ld.item(), lt.item())


def export_onnx(model, path):
    model.eval()
    dummy = torch.zeros(1, 400, BANDS, 1)
    tmp = path + ".part"
    torch.onnx.export(model, dummy, tmp, opset_version=13, input_names=["input"],
                      output_names=["beats", "downbeats", "tempo"],
                      dynamic_axes={"input": {1: "frames"}, "beats": {1: "frames_out"},
                                    "downbeats": {1: "frames_out"}})
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--features", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--epochs", type=int, default=10)
    ap.add_argument("--steps-per-epoch", type=int, default=100)
    ap.add_argument("--batch", type=int, default=4)
    ap.add_argument("--length", type=int, default=2048)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--seed", type=int, default=20240516)
    ap.add_argument("--threads", type=int, default=3)
    ap.add_argument("--export", default=None)
    ap.add_argument("--export-only", action="store_true",
                    help="export the latest checkpoint without training further")
    args = ap.parse_args()

    torch.set_num_threads(args.threads)
    os.makedirs(args.work, exist_ok=True)
    export_path = args.export or os.path.join(args.work, "beatnet.onnx")
    songs = load_songs(args.features, args.corpus)
    frames = sum(s.features.shape[0] for s in songs)
    print(f"{len(songs)} songs, {frames} frames ({frames / FPS / 3600:.2f} h)", flush=True)

    torch.manual_seed(args.seed)
    model = BeatNet()
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    total_steps = args.epochs * args.steps_per_epoch
    schedule = torch.optim.lr_scheduler.LambdaLR(
        optimiser, lambda s: 0.5 * (1.0 + math.cos(math.pi * min(s, total_steps) / total_steps)))

    checkpoint = os.path.join(args.work, "checkpoint.pt")
    step = 0
    if os.path.exists(checkpoint):
        state = torch.load(checkpoint)
        model.load_state_dict(state["model"])
        optimiser.load_state_dict(state["optimiser"])
        schedule.load_state_dict(state["schedule"])
        step = state["step"]
        print(f"resumed at step {step}", flush=True)

    def save():
        state = {"model": model.state_dict(), "optimiser": optimiser.state_dict(),
                 "schedule": schedule.state_dict(), "step": step, "seed": args.seed,
                 "songs": len(songs), "frames": frames, "args": vars(args)}
        torch.save(state, checkpoint + ".part")
        os.replace(checkpoint + ".part", checkpoint)

    if args.export_only:
        export_onnx(model, export_path)
        print(f"exported step {step} to {export_path}", flush=True)
        return

    model.train()
    started = time.time()
    last_save = started
    running = None
    while step < total_steps:
        # Every step draws its batch from a generator seeded by (seed, step), so a
        # resumed run sees the same batches as an uninterrupted one.
        rng = random.Random(args.seed * 1000003 + step)
        torch.manual_seed(args.seed + step)
        loss, parts = loss_of(model, make_batch(songs, rng, args.batch, args.length))
        optimiser.zero_grad()
        loss.backward()
        nn.utils.clip_grad_norm_(model.parameters(), 5.0)
        optimiser.step()
        schedule.step()
        step += 1
        running = parts if running is None else tuple(0.98 * r + 0.02 * p for r, p in zip(running, parts))
        if step % 25 == 0:
            print(f"step {step}/{total_steps} epoch {step / args.steps_per_epoch:.2f} "
                  f"loss beats {running[0]:.4f} downbeats {running[1]:.4f} tempo {running[2]:.3f} "
                  f"lr {schedule.get_last_lr()[0]:.2e} {time.time() - started:.0f} s", flush=True)
        if step % args.steps_per_epoch == 0 or time.time() - last_save > 180:
            save()
            last_save = time.time()
    save()
    export_onnx(model, export_path)
    print(f"exported {export_path}", flush=True)


if __name__ == "__main__":
    main()
