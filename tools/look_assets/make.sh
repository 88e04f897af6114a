#!/usr/bin/env bash
# Makes the look-and-feel assets in resources/builtin/look from the sources
# here: the icons (our own SVGs, rendered to PNG) and the chord-symbol font.
# Needs librsvg2-bin and python3-fontforge.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../../resources/builtin/look"
mkdir -p "$out"
for name in song_file audio_file alert_question alert_warning alert_info; do
  rsvg-convert "$here/$name.svg" -o "$out/$name.png"
done
/usr/bin/python3 "$here/make_chord_font.py" "$out/ChordSymbols.otf"
