#!/usr/bin/python3
"""Makes the training corpus: generated songs rendered to audio, with their labels.

Usage:
    /usr/bin/python3 tools/songgen/make_corpus.py [--out /work/data/corpus] --train 150 --heldout 16
        [--seed 1000] [--jobs 3] [--vocab basic|full]

Layout:
    OUT/train/SEED.mid, SEED.wav, SEED.json     (labels from generate.py plus "render" settings)
    OUT/heldout/...
    OUT/manifest.json                           seeds, counts, minutes per split and soundfont

Seeds: train songs are SEED, SEED+1, ...; held-out songs start at SEED + 1000000,
so the splits never share a song. Soundfonts alternate with the seed's parity,
so both are in each split. A song is done when its .json exists (written last),
so an interrupted run resumes where it stopped. --vocab picks the generator's
chord vocabulary (see generate.py); a corpus holds one vocabulary. Songs are made in parallel by
--jobs processes. The corpus stays outside the repository.
"""
import argparse
import json
import multiprocessing
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402
import render  # noqa: E402

HELDOUT_SEED_OFFSET = 1000000
MIN_HELDOUT_MINUTES = 30.0


def make_song(task):
    split_dir, seed, vocab = task
    base = os.path.join(split_dir, str(seed))
    if os.path.exists(base + ".json"):
        with open(base + ".json") as f:
            labels = json.load(f)
        return seed, labels["duration"], labels["render"]["soundfont"], 0.0, None
    started = time.time()
    try:
        mid, labels = generate.generate(seed, vocab)
        mid.save(base + ".mid")
        labels["render"] = render.render(base + ".mid", base + ".wav", seed, labels["duration"])
        generate.write_json(base + ".json", labels)
    except Exception as e:  # one bad song must not stop the others; it is reported and retried next run
        return seed, 0.0, None, time.time() - started, "%s: %s" % (type(e).__name__, e)
    return seed, labels["duration"], labels["render"]["soundfont"], time.time() - started, None


def main(argv):
    parser = argparse.ArgumentParser(description="Generate and render the train and held-out corpus.")
    parser.add_argument("--out", default="/work/data/corpus")
    parser.add_argument("--train", type=int, required=True, help="number of training songs")
    parser.add_argument("--heldout", type=int, required=True, help="number of held-out songs")
    parser.add_argument("--seed", type=int, default=1000, help="first training seed")
    parser.add_argument("--vocab", choices=generate.VOCABULARIES, default="basic", help="chord vocabulary")
    parser.add_argument("--jobs", type=int, default=max(1, os.cpu_count() // 2))
    args = parser.parse_args(argv)
    if args.train < 0 or args.heldout < 0 or args.seed < 0 or args.jobs < 1:
        parser.error("counts and seed must be non-negative, jobs at least 1")
    if args.train > HELDOUT_SEED_OFFSET:
        parser.error("at most %d training songs" % HELDOUT_SEED_OFFSET)

    splits = {"train": range(args.seed, args.seed + args.train),
              "heldout": range(args.seed + HELDOUT_SEED_OFFSET, args.seed + HELDOUT_SEED_OFFSET + args.heldout)}
    tasks = []
    for name, seeds in splits.items():
        os.makedirs(os.path.join(args.out, name), exist_ok=True)
        tasks += [(os.path.join(args.out, name), s, args.vocab) for s in seeds]

    started = time.time()
    results = {}
    failures = []
    with multiprocessing.Pool(args.jobs) as pool:
        for i, (seed, duration, soundfont, seconds, error) in enumerate(pool.imap_unordered(make_song, tasks)):
            if error:
                failures.append((seed, error))
                print("song %d FAILED: %s" % (seed, error), flush=True)
            else:
                results[seed] = (duration, soundfont)
                if seconds:
                    print("[%d/%d] song %d: %.1f s of audio in %.1f s" % (i + 1, len(tasks), seed, duration, seconds),
                          flush=True)

    manifest = {"generator_version": generate.GENERATOR_VERSION, "vocab": args.vocab, "sample_rate": render.SAMPLE_RATE,
                "wall_seconds_this_run": round(time.time() - started, 1), "jobs": args.jobs, "splits": {}}
    for name, seeds in splits.items():
        done = [s for s in seeds if s in results]
        per_sf = {}
        for s in done:
            duration, sf = results[s]
            entry = per_sf.setdefault(sf, {"songs": 0, "minutes": 0.0})
            entry["songs"] += 1
            entry["minutes"] += duration / 60.0
        for entry in per_sf.values():
            entry["minutes"] = round(entry["minutes"], 2)
        manifest["splits"][name] = {
            "first_seed": seeds.start, "last_seed": seeds.stop - 1, "songs": len(done),
            "minutes": round(sum(results[s][0] for s in done) / 60.0, 2), "per_soundfont": per_sf,
            "missing_seeds": [s for s in seeds if s not in results]}
    generate.write_json(os.path.join(args.out, "manifest.json"), manifest)
    print(json.dumps(manifest["splits"], indent=1))
    held = manifest["splits"]["heldout"]["minutes"]
    if args.heldout and held < MIN_HELDOUT_MINUTES:
        print("WARNING: held-out split has %.1f minutes of audio, less than %.0f; raise --heldout" %
              (held, MIN_HELDOUT_MINUTES))
    if failures:
        print("%d songs failed; run again to retry them" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
