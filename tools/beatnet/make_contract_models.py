#!/usr/bin/python3
"""Writes small ONNX models with the beat network's names and shapes, for tests.

None of them is trained:
  beat_contract.onnx   "input" [1, T, 81, 1] -> "beats", "downbeats" [1, T - 4, 1]
                       and "tempo" [1, 300]. "beats" (and "downbeats") is the
                       squashed loudness of input frame k, sigmoid(20 * (mean
                       over bands of x[k]) - 4), for output frame k, which peaks
                       on clicks and stays below 0.05 in silence; "tempo" is a
                       fixed uniform distribution.
  wrapper_fixture.onnx "input" [1, ?, 81, 1] and a scalar "gain" -> "scaled"
                       (input * gain) and "parts", a sequence of both tensors.
  long_chain.onnx      "x" [512, 512] -> "y": 400 matrix products in a row, a
                       run long enough to be cancelled.

Usage: /usr/bin/python3 tools/beatnet/make_contract_models.py <output folder>
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def save(model, path):
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def ints(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)


def beat_contract(path):
    nodes = [
        helper.make_node("Shape", ["input"], ["shape"]),
        helper.make_node("Gather", ["shape", "one"], ["frames"], axis=0),
        helper.make_node("Sub", ["frames", "four"], ["end0"]),
        helper.make_node("Slice", ["input", "zero", "end0", "one"], ["now"]),
        helper.make_node("ReduceMean", ["now"], ["flux"], axes=[2], keepdims=0),
        helper.make_node("Mul", ["flux", "gain"], ["scaled"]),
        helper.make_node("Sub", ["scaled", "bias"], ["logit"]),
        helper.make_node("Sigmoid", ["logit"], ["beats"]),
        helper.make_node("Identity", ["beats"], ["downbeats"]),
        helper.make_node("Identity", ["uniform"], ["tempo"]),
    ]
    inits = [ints("zero", [0]), ints("one", [1]), ints("four", [4]),
             numpy_helper.from_array(np.array(20.0, dtype=np.float32), "gain"),
             numpy_helper.from_array(np.array(4.0, dtype=np.float32), "bias"),
             numpy_helper.from_array(np.full((1, 300), 1.0 / 300, dtype=np.float32), "uniform")]
    graph = helper.make_graph(
        nodes, "beat_contract",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, "T", 81, 1])],
        [helper.make_tensor_value_info("beats", TensorProto.FLOAT, [1, "T4", 1]),
         helper.make_tensor_value_info("downbeats", TensorProto.FLOAT, [1, "T4", 1]),
         helper.make_tensor_value_info("tempo", TensorProto.FLOAT, [1, 300])],
        inits)
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)]), path)


def wrapper_fixture(path):
    nodes = [helper.make_node("Mul", ["input", "gain"], ["scaled"]),
             helper.make_node("SequenceConstruct", ["input", "scaled"], ["parts"])]
    graph = helper.make_graph(
        nodes, "wrapper_fixture",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, None, 81, 1]),
         helper.make_tensor_value_info("gain", TensorProto.FLOAT, [])],
        [helper.make_tensor_value_info("scaled", TensorProto.FLOAT, [1, None, 81, 1]),
         helper.make_tensor_sequence_value_info("parts", TensorProto.FLOAT, None)])
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)]), path)


def long_chain(path):
    rng = np.random.default_rng(1)
    w = (rng.standard_normal((512, 512)) / 22.6).astype(np.float32)
    nodes, previous = [], "x"
    for i in range(400):
        out = "y" if i == 399 else f"h{i}"
        nodes.append(helper.make_node("MatMul", [previous, "w"], [out]))
        previous = out
    graph = helper.make_graph(
        nodes, "long_chain",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [512, 512])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, [512, 512])],
        [numpy_helper.from_array(w, "w")])
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)]), path)


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    beat_contract(os.path.join(folder, "beat_contract.onnx"))
    wrapper_fixture(os.path.join(folder, "wrapper_fixture.onnx"))
    long_chain(os.path.join(folder, "long_chain.onnx"))
