#!/usr/bin/python3
"""Writes small stem separation models with the model contract's shapes, for tests.

None of them separates music; each gives stems whose values a test can predict:
  gain4_<n>.onnx      "input" [1, 2, n] -> "stems" [1, 3, 2, n]: stem s = g_s * x,
                      g = 0.25, 0.5, 0.125 (so "the rest" is 0.125 * x).
  gain6_<n>.onnx      the same with 6 outputs, g = 0.1, 0.2, 0.05, 0.3, 0.15, 0.2.
  bank4_<n>.onnx      "input" [1, 2, n] -> "stems" [1, 3, 2, n]: three fixed FIR
                      bands (a depthwise Conv over each channel); with the
                      residual they sum to the input.
  bank6_<n>.onnx      six complementary FIR bands that sum to the input.
  <n> is a fixed chunk length, or "dyn" for a dynamic third input dimension.
Broken ones:
  rank3.onnx          "stems" [1, 3, 2 * n] (rank 3), n = 22050.
  nan4.onnx           3 outputs of NaN, n = 22050.
  random.onnx         4096 random bytes.

Usage: /usr/bin/python3 tools/make_stem_test_models.py <output folder>
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

GAINS4 = [0.25, 0.5, 0.125]
GAINS6 = [0.1, 0.2, 0.05, 0.3, 0.15, 0.2]
TAPS = 31


def save(model, path):
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def graph_io(n, stems):
    dim = "N" if n is None else n
    return ([helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 2, dim])],
            [helper.make_tensor_value_info("stems", TensorProto.FLOAT, [1, stems, 2, dim])])


def gain_model(path, n, gains):
    g = numpy_helper.from_array(np.array(gains, dtype=np.float32).reshape(1, len(gains), 1, 1), "gains")
    axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")
    nodes = [helper.make_node("Unsqueeze", ["input", "axes"], ["x4"]),
             helper.make_node("Mul", ["x4", "gains"], ["stems"])]
    inputs, outputs = graph_io(n, len(gains))
    graph = helper.make_graph(nodes, "stem_gains", inputs, outputs, [g, axes])
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)]), path)


def band_kernels(count):
    """count FIR kernels of TAPS taps that sum to a unit impulse: windowed-sinc
    low-pass differences at rising cut-offs, the last band the remainder."""
    centre = TAPS // 2
    t = np.arange(TAPS) - centre
    window = np.hanning(TAPS + 2)[1:-1]
    cuts = np.geomspace(0.01, 0.3, count - 1)
    lows = [2 * c * np.sinc(2 * c * t) * window for c in cuts]
    lows = [low / low.sum() for low in lows]
    bands = [lows[0]] + [lows[i] - lows[i - 1] for i in range(1, count - 1)]
    impulse = np.zeros(TAPS)
    impulse[centre] = 1.0
    bands.append(impulse - lows[-1])
    return np.array(bands, dtype=np.float32)


def bank_model(path, n, stems, bands):
    kernels = band_kernels(bands)[:stems]
    w = numpy_helper.from_array(kernels.reshape(stems, 1, TAPS), "w")
    shape = numpy_helper.from_array(np.array([2, 1, -1], dtype=np.int64), "chan_as_batch")
    axes = numpy_helper.from_array(np.array([0], dtype=np.int64), "axes")
    pad = TAPS // 2
    nodes = [helper.make_node("Reshape", ["input", "chan_as_batch"], ["x"]),
             helper.make_node("Conv", ["x", "w"], ["y"], pads=[pad, pad]),
             helper.make_node("Transpose", ["y"], ["yt"], perm=[1, 0, 2]),
             helper.make_node("Unsqueeze", ["yt", "axes"], ["stems"])]
    inputs, outputs = graph_io(n, stems)
    graph = helper.make_graph(nodes, "stem_bank", inputs, outputs, [w, shape, axes])
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)]), path)


def rank3_model(path, n):
    shape = numpy_helper.from_array(np.array([1, 3, 2 * n], dtype=np.int64), "shape3")
    axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")
    g = numpy_helper.from_array(np.ones((1, 3, 1, 1), dtype=np.float32), "gains")
    nodes = [helper.make_node("Unsqueeze", ["input", "axes"], ["x4"]),
             helper.make_node("Mul", ["x4", "gains"], ["y"]),
             helper.make_node("Reshape", ["y", "shape3"], ["stems"])]
    graph = helper.make_graph(
        nodes, "stem_rank3", [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 2, n])],
        [helper.make_tensor_value_info("stems", TensorProto.FLOAT, [1, 3, 2 * n])], [g, shape, axes])
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)]), path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for n in (22050, 352800, None):
        tag = "dyn" if n is None else str(n)
        gain_model(os.path.join(folder, "gain4_%s.onnx" % tag), n, GAINS4)
        gain_model(os.path.join(folder, "gain6_%s.onnx" % tag), n, GAINS6)
        bank_model(os.path.join(folder, "bank4_%s.onnx" % tag), n, 3, 4)
        bank_model(os.path.join(folder, "bank6_%s.onnx" % tag), n, 6, 6)
    rank3_model(os.path.join(folder, "rank3.onnx"), 22050)
    gain_model(os.path.join(folder, "nan4.onnx"), 22050, [float("nan")] * 3)
    rng = np.random.default_rng(20261217)
    with open(os.path.join(folder, "random.onnx"), "wb") as f:
        f.write(rng.integers(0, 256, 4096, dtype=np.uint8).tobytes())


if __name__ == "__main__":
    main()
