#!/usr/bin/python3
"""Writes a generated stand-in with the pitch detection network's inputs and
outputs, for tests of the code that runs it. It is not a trained network.

    /usr/bin/python3 tools/make_pitch_stand_in.py OUT.onnx [INPUT_NAME]

Input INPUT_NAME (default "input_2"), float [1, 43844, 1]; outputs "contour"
[1, 172, 264], "note" [1, 172, 88] and "onset" [1, 172, 88]. Every value of
frame f is the input sample at 256 * f, so a test that feeds sample i the
value i + 1 can read from each output row which samples a window held.
IR version 7, operator set 13, like the real model.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

WINDOW, FRAMES, HOP = 43844, 172, 256


def main(path, input_name):
    nodes = [helper.make_node("Reshape", [input_name, "flat_shape"], ["flat"]),
             helper.make_node("Gather", ["flat", "frame_starts"], ["per_frame"], axis=0),
             helper.make_node("Reshape", ["per_frame", "column_shape"], ["column"])]
    outputs = []
    for name, bins in (("contour", 264), ("note", 88), ("onset", 88)):
        nodes.append(helper.make_node("Expand", ["column", "shape_%d" % bins], [name]))
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, FRAMES, bins]))
    initializers = [numpy_helper.from_array(np.array([WINDOW], np.int64), "flat_shape"),
                    numpy_helper.from_array(np.arange(FRAMES, dtype=np.int64) * HOP, "frame_starts"),
                    numpy_helper.from_array(np.array([1, FRAMES, 1], np.int64), "column_shape")]
    for bins in (264, 88):
        initializers.append(numpy_helper.from_array(np.array([1, FRAMES, bins], np.int64), "shape_%d" % bins))
    graph = helper.make_graph(nodes, "pitch_detection_stand_in",
                              [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, WINDOW, 1])],
                              outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    onnx.save(model, path)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        print("usage: make_pitch_stand_in.py OUT.onnx [INPUT_NAME]", file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else "input_2")
