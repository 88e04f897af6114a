"""Builds the chord-symbol typeface from DejaVu Sans.

Keeps printable ASCII and puts the flat, sharp, "N.C." and repeat glyphs at
the code points that the chord formatter emits (168, 169, 181, 163), then
writes an OpenType (CFF) font. Run with /usr/bin/python3 (python3-fontforge).
"""
import sys

import fontforge

SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FLAT, SHARP, NO_CHORD, REPEAT = 168, 169, 181, 163


def copy_glyph(font, source_code, target_code):
    font.selection.select(source_code)
    font.copy()
    font.selection.select(target_code)
    font.paste()


def main(out_path):
    font = fontforge.open(SOURCE)
    # Chord symbols need no ligatures or kerning; dropping the lookups keeps
    # them from naming glyphs that the subset removes.
    for lookup in font.gsub_lookups + font.gpos_lookups:
        font.removeLookup(lookup)
    keep = list(range(0x20, 0x7F)) + [0x266D, 0x266F, 0x0025]
    font.selection.none()
    for code in keep:
        font.selection.select(("more", "unicode"), code)
    font.selection.invert()
    font.clear()

    copy_glyph(font, 0x266D, FLAT)
    copy_glyph(font, 0x266F, SHARP)
    copy_glyph(font, 0x0025, REPEAT)

    # "N.C." as one glyph: the four glyphs side by side.
    glyph = font.createChar(NO_CHORD, "nochord")
    glyph.clear()
    pen_x = 0
    for name in ("N", "period", "C", "period"):
        glyph.addReference(name, (1, 0, 0, 1, pen_x, 0))
        pen_x += font[name].width
    glyph.width = pen_x
    glyph.unlinkRef()

    for code in (0x266D, 0x266F):
        font.selection.select(code)
        font.clear()

    font.fontname = "CadenzoChords"
    font.familyname = "Cadenzo Chords"
    font.fullname = "Cadenzo Chords"
    font.generate(out_path)


if __name__ == "__main__":
    main(sys.argv[1])
