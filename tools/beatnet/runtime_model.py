#!/usr/bin/python3
"""Writes the form of the trained beat network that the program runs.

Usage:
    /usr/bin/python3 tools/beatnet/runtime_model.py <trained.onnx> <out.onnx>

Same weights, same inputs and outputs, the same values up to float rounding.
Only the front end (three convolution, ELU and band max-pooling stages, which
look at 5 input frames per output frame) is re-expressed:

  - it runs in a Loop over pieces of CHUNK output frames (CHUNK + 4 input
    frames each). Whole, its first convolution writes 20 x T x 79 floats (about
    130 MB for a 4-minute song) into fresh memory on every run; a piece's
    intermediates are a few megabytes that stay in cache and are reused by the
    next piece. The input is zero-padded at its end to whole pieces and the
    result cut back to T - 4 frames; no kept frame reads the padding.
  - each stage pools before its ELU: ELU increases monotonically, so
    max(ELU(a), ELU(b), ELU(c)) = ELU(max(a, b, c)), with a third of the ELUs.
  - the pieces hold only the bands the output depends on: the poolings leave
    the last convolution outputs of the first two stages unread, and with them
    the 7 highest of the 81 bands.

The graph after the front end (the temporal blocks and the three heads) is
left as it is.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

CHUNK = 1024
BANDS = 81
FRONT_END_FRAMES = 4
STAGES = [("/conv1/Conv", "/Elu", "/pool/MaxPool"), ("/conv2/Conv", "/Elu_1", "/pool_1/MaxPool"),
          ("/conv3/Conv", "/Elu_2", "/pool_2/MaxPool")]


def ints(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)


def node(op, inputs, outputs, like=None, **attributes):
    made = helper.make_node(op, inputs, outputs, **attributes)
    if like is not None:
        made.attribute.extend(like.attribute)
    return made


def attribute(n, name, default):
    for a in n.attribute:
        if a.name == name:
            return list(a.ints)
    return default


def bands_read(by_name, bands):
    """How many of the lowest input bands the front end's output depends on.

    Each stage is an unpadded, unstrided convolution and a pooling over bands
    that may leave the last few convolution outputs unread; walking back from
    the final width gives the bands that are read at all.
    """
    width = bands
    for conv, _, pool in STAGES:
        kernel = attribute(by_name[conv], "kernel_shape", None)[1]
        if (attribute(by_name[conv], "pads", [0] * 4) != [0] * 4 or attribute(by_name[conv], "strides", [1, 1]) != [1, 1]
                or attribute(by_name[conv], "dilations", [1, 1]) != [1, 1]
                or attribute(by_name[pool], "pads", [0] * 4) != [0] * 4):
            raise ValueError("the front end is not unpadded and unstrided")
        width = (width - kernel + 1 - attribute(by_name[pool], "kernel_shape", None)[1]) // attribute(
            by_name[pool], "strides", None)[1] + 1
    for conv, _, pool in reversed(STAGES):
        width = (width - 1) * attribute(by_name[pool], "strides", None)[1] + attribute(by_name[pool], "kernel_shape",
                                                                                         None)[1]
        width += attribute(by_name[conv], "kernel_shape", None)[1] - 1
    return width


def front_end_body(by_name):
    """One piece: input frames [i * CHUNK, i * CHUNK + CHUNK + 4) -> [1, 20, CHUNK, 1]."""
    nodes = [
        node("Mul", ["i", "fe_chunk"], ["start"]),
        node("Add", ["start", "fe_span"], ["stop"]),
        node("Unsqueeze", ["start", "fe_axis0"], ["start1"]),
        node("Unsqueeze", ["stop", "fe_axis0"], ["stop1"]),
        node("Concat", ["start1", "fe_zero"], ["starts"], axis=0),
        node("Concat", ["stop1", "fe_bands_read"], ["stops"], axis=0),
        node("Slice", ["fe_padded", "starts", "stops", "fe_time_and_bands"], ["x0"]),
    ]
    x = "x0"
    for k, (conv, elu, pool) in enumerate(STAGES, start=1):
        weights = list(by_name[conv].input[1:])
        nodes += [node("Conv", [x] + weights, [f"conv{k}"], like=by_name[conv]),
                  node("MaxPool", [f"conv{k}"], [f"pool{k}"], like=by_name[pool]),
                  node("Elu", [f"pool{k}"], [f"x{k}"], like=by_name[elu])]
        x = f"x{k}"
    nodes += [node("Identity", ["cond_in"], ["cond_out"]), node("Identity", [x], ["piece"])]
    return helper.make_graph(
        nodes, "front_end_piece",
        [helper.make_tensor_value_info("i", TensorProto.INT64, []),
         helper.make_tensor_value_info("cond_in", TensorProto.BOOL, [])],
        [helper.make_tensor_value_info("cond_out", TensorProto.BOOL, []),
         helper.make_tensor_value_info("piece", TensorProto.FLOAT, [1, None, CHUNK, 1])])


def convert(model):
    graph = model.graph
    nodes = list(graph.node)
    by_name = {n.name: n for n in nodes}
    missing = [name for stage in STAGES for name in stage if name not in by_name]
    if missing:
        raise ValueError("not the trained beat network: no node " + ", ".join(missing))
    # Each stage must be conv -> ELU -> pool, the pooling over bands only.
    for conv, elu, pool in STAGES:
        if (by_name[elu].input[0] != by_name[conv].output[0] or by_name[pool].input[0] != by_name[elu].output[0]):
            raise ValueError("the front end is not a chain of convolution, ELU and pooling stages")
        for a in by_name[pool].attribute:
            if a.name == "kernel_shape" and list(a.ints)[0] != 1:
                raise ValueError("the front end pools over time")
    for first, second in zip(STAGES, STAGES[1:]):
        if by_name[second[0]].input[0] != by_name[first[2]].output[0]:
            raise ValueError("the front end is not a chain of convolution, ELU and pooling stages")

    front_in = by_name[STAGES[0][0]].input[0]  # [1, 1, T, 81]
    front_out = by_name[STAGES[-1][2]].output[0]  # [1, 20, T - 4, 1]
    outer = [
        node("Shape", [front_in], ["fe_shape"]),
        node("Gather", ["fe_shape", "fe_axis2"], ["fe_frames"], axis=0),  # [T]
        node("Sub", ["fe_frames", "fe_front"], ["fe_kept"]),  # [T - 4]
        node("Add", ["fe_kept", "fe_chunk_less_one"], ["fe_rounded"]),
        node("Div", ["fe_rounded", "fe_chunk"], ["fe_pieces1"]),  # [K]: whole pieces
        node("Mul", ["fe_pieces1", "fe_chunk"], ["fe_covered"]),  # [K * CHUNK]
        node("Sub", ["fe_covered", "fe_kept"], ["fe_extra"]),
        node("Concat", ["fe_no_pads", "fe_extra", "fe_one_zero"], ["fe_pads"], axis=0),
        node("Pad", [front_in, "fe_pads"], ["fe_padded"]),
        node("Squeeze", ["fe_pieces1", "fe_axis0"], ["fe_pieces"]),
        helper.make_node("Loop", ["fe_pieces", "fe_true"], ["fe_stacked"], body=front_end_body(by_name),
                         name="front_end_loop"),
        # [K, 1, 20, CHUNK, 1] -> [1, 20, K * CHUNK, 1] -> [1, 20, T - 4, 1]
        node("Transpose", ["fe_stacked"], ["fe_ordered"], perm=[1, 2, 0, 3, 4]),
        node("Shape", ["fe_ordered"], ["fe_ordered_shape"]),
        node("Slice", ["fe_ordered_shape", "fe_axis0", "fe_axis2"], ["fe_lead"]),
        node("Concat", ["fe_lead", "fe_covered", "fe_one"], ["fe_joined_shape"], axis=0),
        node("Reshape", ["fe_ordered", "fe_joined_shape"], ["fe_joined"]),
        node("Slice", ["fe_joined", "fe_axis0", "fe_kept", "fe_axis2"], [front_out]),
    ]
    graph.initializer.extend([
        ints("fe_chunk", CHUNK), ints("fe_span", CHUNK + FRONT_END_FRAMES), ints("fe_front", [FRONT_END_FRAMES]),
        ints("fe_chunk_less_one", [CHUNK - 1]), ints("fe_axis0", [0]), ints("fe_axis2", [2]), ints("fe_one", [1]),
        ints("fe_no_pads", [0, 0, 0, 0, 0, 0]), ints("fe_one_zero", [0]), ints("fe_zero", [0]),
        ints("fe_bands_read", [bands_read(by_name, BANDS)]), ints("fe_time_and_bands", [2, 3]),
        numpy_helper.from_array(np.array(True), "fe_true")])

    replaced = {name for stage in STAGES for name in stage}
    kept = [n for n in nodes if n.name not in replaced]
    at = next(k for k, n in enumerate(kept) if front_in in n.output) + 1
    del graph.node[:]
    graph.node.extend(kept[:at] + outer + kept[at:])
    del graph.value_info[:]
    onnx.checker.check_model(model)
    return model


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    model = convert(onnx.load(sys.argv[1]))
    temporary = sys.argv[2] + ".part"
    onnx.save(model, temporary)
    os.replace(temporary, sys.argv[2])


if __name__ == "__main__":
    main()
