#!/usr/bin/env bash
# Makes the built-in chord models again from nothing: renders the training and
# held-out songs, dumps their chroma with the program's own front end, fits
# the mixtures, writes resources/models/ChordModels.bin with its manifest and
# guard values, rebuilds, and scores the held-out songs.
# Environment: DATA (default /work/data), JOBS (default 3).
set -euo pipefail
cd "$(dirname "$0")/../.."
DATA=${DATA:-/work/data}
JOBS=${JOBS:-3}
PY=/usr/bin/python3
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$JOBS" --target cadenzo_chord_tool
TOOL=build/bin/cadenzo_chord_tool

# Songs: the full chord vocabulary, and the basic corpus the other models use.
$PY tools/songgen/make_corpus.py --out "$DATA/chords" --train 240 --heldout 16 --seed 5000 --jobs "$JOBS" --vocab full
$PY tools/songgen/make_corpus.py --out "$DATA/corpus" --train 165 --heldout 16 --seed 1000 --jobs "$JOBS"

mkdir -p "$DATA/chordfeatures"
$TOOL record "$DATA/chordfeatures/record.bin"
$PY tools/chordmodels/dump_features.py --tool "$TOOL" --out "$DATA/chordfeatures" --jobs "$JOBS" \
    "$DATA/chords/train" "$DATA/corpus/train"
$PY tools/chordmodels/train.py --features "$DATA/chordfeatures" --record "$DATA/chordfeatures/record.bin" \
    --cache "$DATA/chordfit" --out resources/models --jobs "$JOBS" "$DATA/chords/train" "$DATA/corpus/train"
$PY tools/chordmodels/make_fixtures.py --tool "$TOOL" --fixtures tests/fixtures/chords --out resources/models

cmake --build build --parallel "$JOBS" --target cadenzo_chord_tool
$PY tools/chordmodels/evaluate.py --tool "$TOOL" --work "$DATA/chordeval" --jobs "$JOBS" \
    --manifest resources/models/ChordModels.manifest.json "$DATA/corpus/heldout" "$DATA/chords/heldout"
