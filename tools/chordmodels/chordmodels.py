"""Shared pieces of the chord-model tools: the model labels, the mapping from
the generator's Harte labels to them, the program's label spelling rewritten
to Harte, matrix files and the chord model image writer.

The image layout (little-endian): "ChordModels\\0", int16 version 2, int16
record length 192, the 192-byte front-end record, then one model set per
pitch band: "GMM Models\\0", uint16 1, int16 mixture count, and per mixture
"GMM\\0", a 15-byte zero-padded label, int16 component count K, int16 flag 1,
K float64 weights, then K components of int16 dimension D, D float64 means
and D float64 variances.
"""
import struct

import numpy as np

# The mixtures of every model set, in file order.
MODEL_LABELS = ["7", "maj/3", "min/5", "dim", "maj/5", "min", "min/b3", "maj", "sus4", "5", "sus2", "maj6", "1",
                "aug", "maj/7", "min7", "maj/2", "min/b7", "min11", "maj7", "maj/b7", "#9", "maj9", "13", "11", "min9",
                "minmaj7", "dim7", "#11", "9", "hdim7", "b9", "maj13", "min13"]
BANDS = 5
DIMENSION = 12
IMAGE_SIZE = 4798663


def components_for(label):
    return 127 if label == "#11" else 140


# Harte quality (and bass degree) of the generator's labels -> model label.
_HARTE_QUALITY = {"7(#9)": "#9", "7(b9)": "b9", "9(#11)": "#11"}
_INVERSIONS = {("maj", "3"): "maj/3", ("maj", "5"): "maj/5", ("maj", "7"): "maj/7", ("maj", "2"): "maj/2",
               ("maj", "b7"): "maj/b7", ("min", "5"): "min/5", ("min", "b3"): "min/b3", ("min", "b7"): "min/b7"}
_PITCH = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def root_pitch_class(root):
    pc = _PITCH[root[0]]
    for accidental in root[1:]:
        pc += 1 if accidental == "#" else -1 if accidental == "b" else 0
    return pc % 12


def model_label_of(harte):
    """(root pitch class, model label) of a Harte label, or None when it is no
    chord ("N", "X") or a chord none of the models stands for."""
    if harte in ("N", "X") or ":" not in harte:
        return None
    root, rest = harte.split(":", 1)
    quality, _, bass = rest.partition("/")
    if bass:
        label = _INVERSIONS.get((quality, bass))
    else:
        label = _HARTE_QUALITY.get(quality, quality)
    if label not in MODEL_LABELS:
        return None
    return root_pitch_class(root), label


_TO_HARTE = {"m": "min", "6": "maj6", "#9": "7(#9)", "b9": "7(b9)", "#11": "9(#11)"}


def program_label_to_harte(label):
    """The program's chord label ("C", "Db:m7", "C:mM7", "A/3") in Harte syntax."""
    if label == "N":
        return "N"
    head, _, bass = label.partition("/")
    root, _, quality = head.partition(":")
    if not quality:
        quality = "maj"
    elif quality.startswith("mM"):
        quality = "minmaj" + quality[2:]
    elif quality in _TO_HARTE:
        quality = _TO_HARTE[quality]
    elif quality.startswith("m") and len(quality) > 1 and not quality[1].isalpha():
        quality = "min" + quality[1:]
    return root + ":" + quality + ("/" + bass if bass and bass != "1" else "")


def program_vocabulary():
    """The 409 labels of the program's vocabulary, in index order."""
    roots = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]
    labels = ["N"]
    for m in MODEL_LABELS:
        quality, _, bass = m.partition("/")
        if quality == "minmaj7":
            quality = "mM7"
        elif quality == "maj":
            quality = ""
        elif quality == "maj6":
            quality = "6"
        else:
            quality = quality.replace("min", "m")
        suffix = (":" + quality if quality else "") + ("/" + bass if bass else "")
        labels += [r + suffix for r in roots]
    return labels


def read_matrix_file(path):
    """A float32 ('2') or float64 ('3') matrix file as a numpy array."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"blok":
        raise ValueError("%s is not a matrix file" % path)
    tag = chr(data[6])
    rows, cols, _ = struct.unpack_from("<iii", data, 7)
    dtype = "<f4" if tag == "2" else "<f8"
    return np.frombuffer(data, dtype=dtype, offset=19, count=rows * cols).reshape(rows, cols)


def write_image(path, record, model_sets):
    """Writes a chord model image. model_sets: one list per band of
    (label, weights[K], means[K, D], variances[K, D])."""
    if len(record) != 192:
        raise ValueError("the front-end record must be 192 bytes")
    out = bytearray(b"ChordModels\0")
    out += struct.pack("<hh", 2, len(record)) + bytes(record)
    for mixtures in model_sets:
        out += b"GMM Models\0" + struct.pack("<Hh", 1, len(mixtures))
        for label, weights, means, variances in mixtures:
            encoded = label.encode("ascii")
            if len(encoded) > 15:
                raise ValueError("label too long: %s" % label)
            k, d = means.shape
            out += b"GMM\0" + encoded.ljust(15, b"\0") + struct.pack("<hh", k, 1)
            out += np.asarray(weights, dtype="<f8").tobytes()
            for c in range(k):
                out += struct.pack("<h", d)
                out += np.asarray(means[c], dtype="<f8").tobytes()
                out += np.asarray(variances[c], dtype="<f8").tobytes()
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(out)
    import os
    os.replace(tmp, path)
    return len(out)
