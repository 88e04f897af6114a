#!/usr/bin/python3
"""Writes a generated stand-in with the note networks' inputs, outputs and
framing, for tests of the code that runs them. It is not a trained network.

    /usr/bin/python3 tools/make_note_stand_in.py OUT.onnx [ROWS]
    /usr/bin/python3 tools/make_note_stand_in.py OUT.onnx onsets

Inputs "input" float [N] and "onset_thresh" float [1]; outputs "onset",
"velocity" and "note" float [1, ROWS, T] (ROWS 88 by default; other values
make a stand-in with a wrong shape), framed like the networks: a Conv with a
2048-sample kernel, stride 384 and 512 zeros on each side, so
T = floor((N - 1024) / 384) + 1. Frame f of "note" and "velocity" holds input
sample 384 f, and "onset" its negation (so that no note starts): a test that
feeds sample i the value i + 1 reads which samples each column came from.
With "onsets", "onset" holds input sample 384 f and "note" and "velocity"
sample 384 f + 1 instead, so a test can place onsets and sounding notes.
IR version 8, operator set 17, like the networks.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def main(path, rows, onsets=False):
    kernel = np.zeros((1, 1, 2048), np.float32)
    kernel[0, 0, 512] = 1.0
    nodes = [helper.make_node("Reshape", ["input", "batch_shape"], ["batch"]),
             helper.make_node("Conv", ["batch", "kernel"], ["framed"], strides=[384], pads=[512, 512]),
             helper.make_node("Shape", ["framed"], ["framed_shape"]),
             helper.make_node("Mul", ["framed_shape", "row_scale"], ["out_shape"]),
             helper.make_node("Expand", ["framed", "out_shape"], ["note"]),
             helper.make_node("Identity", ["note"], ["velocity"])]
    if onsets:
        nodes[-2:] = [helper.make_node("Expand", ["framed", "out_shape"], ["onset"]),
                      helper.make_node("Conv", ["batch", "next_kernel"], ["framed_next"], strides=[384],
                                       pads=[512, 512]),
                      helper.make_node("Expand", ["framed_next", "out_shape"], ["note"]),
                      helper.make_node("Identity", ["note"], ["velocity"])]
    else:
        nodes.append(helper.make_node("Neg", ["note"], ["onset"]))
    next_kernel = np.zeros((1, 1, 2048), np.float32)
    next_kernel[0, 0, 513] = 1.0
    inits = [numpy_helper.from_array(np.array([1, 1, -1], np.int64), "batch_shape"),
             numpy_helper.from_array(kernel, "kernel"),
             numpy_helper.from_array(np.array([1, rows, 1], np.int64), "row_scale")]
    if onsets:
        inits.append(numpy_helper.from_array(next_kernel, "next_kernel"))
    outputs = [helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, rows, "frames"])
               for n in ("onset", "velocity", "note")]
    graph = helper.make_graph(nodes, "note_network_stand_in",
                              [helper.make_tensor_value_info("input", TensorProto.FLOAT, ["samples"]),
                               helper.make_tensor_value_info("onset_thresh", TensorProto.FLOAT, [1])],
                              outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    onnx.save(model, path)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        print("usage: make_note_stand_in.py OUT.onnx [ROWS | onsets]", file=sys.stderr)
        sys.exit(2)
    if len(sys.argv) == 3 and sys.argv[2] == "onsets":
        main(sys.argv[1], 88, onsets=True)
    else:
        main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 88)
