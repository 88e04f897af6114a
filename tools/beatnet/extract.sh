#!/usr/bin/env bash
# Writes the beat network input of every corpus song (train and heldout) as
# <out>/<split>/<seed>.npy, three files at a time; files already written are
# kept, so an interrupted run resumes.
#   tools/beatnet/extract.sh <corpus folder> <output folder> <cadenzo_beat_tool>
set -euo pipefail
corpus=$1 out=$2 tool=$3
for split in train heldout; do
    mkdir -p "$out/$split"
    for wav in "$corpus/$split"/*.wav; do
        npy="$out/$split/$(basename "${wav%.wav}").npy"
        [ -f "$npy" ] || printf '%s\0%s\0' "$wav" "$npy"
    done
done | xargs -0 -n 2 -P 3 "$tool" features
