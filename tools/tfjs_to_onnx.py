#!/usr/bin/python3
"""Converts a TensorFlow.js graph model (model.json and its weight shards) to ONNX.

    /usr/bin/python3 tools/tfjs_to_onnx.py MODEL_DIR OUT.onnx

Written for the pitch detection network the program ships: one float input
"input_2" of shape [1, 43844, 1] and the three outputs of the graph's
Identity, Identity_1 and Identity_2 nodes, named "contour", "note" and
"onset". The batch size is fixed to 1, so every shape is known here: the
graph's shape arithmetic (Shape, StridedSlice and Pack over shapes) is worked
out while converting and only the operations on audio data become ONNX nodes.
TensorFlow's NHWC convolutions become ONNX Conv between two transposes, which
the runtime's optimiser folds away.

Needs only the onnx and numpy modules (Debian's python3-onnx and
python3-numpy). The output is ONNX IR version 7, operator set 13; it passes
onnx.checker, and two runs on the same files write the same bytes.
"""
import base64
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

INPUT_NAME = "input_2"
INPUT_SHAPE = [1, 43844, 1]
OUTPUTS = {"Identity": "contour", "Identity_1": "note", "Identity_2": "onset"}
IR_VERSION = 7
OPSET = 13

DTYPES = {"float32": np.float32, "int32": np.int32}


class ConversionError(Exception):
    pass


def load_weights(model_dir, manifest):
    values = {}
    for group in manifest:
        blob = b"".join(open(os.path.join(model_dir, p), "rb").read() for p in group["paths"])
        offset = 0
        for w in group["weights"]:
            if w.get("quantization"):
                raise ConversionError("quantised weight %s is not supported" % w["name"])
            if w["dtype"] not in DTYPES:
                raise ConversionError("weight %s has unsupported type %s" % (w["name"], w["dtype"]))
            dtype = np.dtype(DTYPES[w["dtype"]]).newbyteorder("<")
            count = int(np.prod(w["shape"], dtype=np.int64))
            size = count * dtype.itemsize
            if offset + size > len(blob):
                raise ConversionError("weight %s runs past the end of its shard" % w["name"])
            values[w["name"]] = np.frombuffer(blob, dtype, count, offset).reshape(w["shape"]).astype(DTYPES[w["dtype"]])
            offset += size
        if offset != len(blob):
            raise ConversionError("weight shards hold %d bytes, the manifest describes %d" % (len(blob), offset))
    return values


def attr_int(node, key, default=0):
    a = node.get("attr", {}).get(key)
    return int(a["i"]) if a and "i" in a else default


def attr_ints(node, key):
    a = node.get("attr", {}).get(key, {})
    return [int(v) for v in a.get("list", {}).get("i", [])]


def attr_str(node, key):
    a = node.get("attr", {}).get(key)
    return base64.b64decode(a["s"]).decode() if a and "s" in a else ""


def attr_strs(node, key):
    a = node.get("attr", {}).get(key, {})
    return [base64.b64decode(v).decode() for v in a.get("list", {}).get("s", [])]


def attr_bool(node, key):
    a = node.get("attr", {}).get(key)
    return bool(a and a.get("b"))


def tensor_name(ref):
    # "name:0" and "name" both mean output 0 of node "name"; control inputs start with "^".
    if ref.startswith("^"):
        return None
    name, _, index = ref.partition(":")
    if index not in ("", "0"):
        raise ConversionError("input %s: only single-output nodes are supported" % ref)
    return name


def strided_slice_index(node, begin, end, strides):
    """The numpy index that TensorFlow's StridedSlice attributes describe."""
    if attr_int(node, "ellipsis_mask"):
        raise ConversionError("%s: ellipsis masks are not supported" % node["name"])
    begin_mask, end_mask = attr_int(node, "begin_mask"), attr_int(node, "end_mask")
    new_axis, shrink = attr_int(node, "new_axis_mask"), attr_int(node, "shrink_axis_mask")
    index = []
    for i in range(len(begin)):
        bit = 1 << i
        if new_axis & bit:
            index.append(np.newaxis)
        elif shrink & bit:
            index.append(int(begin[i]))
        else:
            index.append(slice(None if begin_mask & bit else int(begin[i]),
                               None if end_mask & bit else int(end[i]), int(strides[i])))
    return tuple(index)


def shape_of(shape, index):
    return list(np.broadcast_to(np.zeros((), np.float32), shape)[index].shape)


def same_pads(in_size, kernel, stride, dilation):
    out = -(-in_size // stride)
    total = max((out - 1) * stride + (kernel - 1) * dilation + 1 - in_size, 0)
    return total // 2, total - total // 2


class Converter:
    def __init__(self, weights):
        self.weights = weights
        self.consts = {}  # name -> numpy value, for tensors known while converting
        self.shapes = {}  # name -> list of ints, for data tensors
        self.nodes = []
        self.initializers = []
        self.counter = 0
        self.tf_nodes = {}  # name -> the graph model's node, for recognising patterns

    def fresh(self, base):
        self.counter += 1
        return "%s__%d" % (base, self.counter)

    def initializer(self, value, base):
        name = self.fresh(base)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(value), name))
        return name

    def int64s(self, values, base):
        return self.initializer(np.asarray(values, np.int64), base)

    def emit(self, op, inputs, output, **attrs):
        self.nodes.append(helper.make_node(op, inputs, [output], name=output, **attrs))
        return output

    def data(self, name):
        """The ONNX name of an input that may be a known value."""
        if name in self.shapes:
            return name
        if name in self.consts:
            value = self.consts[name]
            if value.dtype != np.float32:
                raise ConversionError("integer tensor %s used as data" % name)
            return self.initializer(value, name.split("/")[-1])
        raise ConversionError("tensor %s is used before it is made" % name)

    def shape(self, name):
        return self.shapes[name] if name in self.shapes else list(self.consts[name].shape)

    def convert(self, node):
        op, name = node["op"], node["name"]
        inputs = [t for t in (tensor_name(r) for r in node.get("input", [])) if t is not None]
        handler = getattr(self, "op_" + op.lstrip("_"), None)
        if handler is None:
            raise ConversionError("operation %s (%s) is not supported" % (op, name))
        known = all(i in self.consts for i in inputs)
        handler(node, name, inputs, known)

    # ---- graph inputs and known values
    def op_Placeholder(self, node, name, inputs, known):
        if name != INPUT_NAME:
            raise ConversionError("unexpected graph input %s" % name)
        self.shapes[name] = list(INPUT_SHAPE)

    def op_Const(self, node, name, inputs, known):
        if name not in self.weights:
            raise ConversionError("constant %s has no weights" % name)
        self.consts[name] = self.weights[name]

    def op_Shape(self, node, name, inputs, known):
        self.consts[name] = np.asarray(self.shape(inputs[0]), np.int32)

    def op_Identity(self, node, name, inputs, known):
        if known:
            self.consts[name] = self.consts[inputs[0]]
            return
        self.emit("Identity", [self.data(inputs[0])], OUTPUTS.get(name, name))
        self.shapes[OUTPUTS.get(name, name)] = self.shapes[name] = self.shape(inputs[0])

    # ---- shape handling
    def op_StridedSlice(self, node, name, inputs, known):
        begin, end, strides = (self.consts[i] for i in inputs[1:4])
        index = strided_slice_index(node, begin, end, strides)
        if known:
            self.consts[name] = np.asarray(self.consts[inputs[0]][index])
            return
        in_shape = self.shape(inputs[0])
        out_shape = shape_of(in_shape, index)
        starts, ends, axes, steps = [], [], [], []
        axis = 0
        for item in index:
            if item is np.newaxis:
                continue
            if isinstance(item, int):
                starts.append(item)
                ends.append(item + 1 if item != -1 else np.iinfo(np.int64).max)
                steps.append(1)
                axes.append(axis)
            elif item != slice(None):
                step = 1 if item.step is None else item.step
                big = np.iinfo(np.int64).max
                starts.append(item.start if item.start is not None else (0 if step > 0 else big))
                ends.append(item.stop if item.stop is not None else (big if step > 0 else -big))
                steps.append(step)
                axes.append(axis)
            axis += 1
        current = self.data(inputs[0])
        if axes:
            current = self.emit("Slice", [current, self.int64s(starts, "starts"), self.int64s(ends, "ends"),
                                          self.int64s(axes, "axes"), self.int64s(steps, "steps")],
                                self.fresh(name + "/slice"))
        self.emit("Reshape", [current, self.int64s(out_shape, "shape")], name)
        self.shapes[name] = out_shape

    def op_Pack(self, node, name, inputs, known):
        axis = attr_int(node, "axis")
        if known:
            self.consts[name] = np.stack([self.consts[i] for i in inputs], axis=axis)
            return
        rank = len(self.shape(inputs[0]))
        axis = axis + rank + 1 if axis < 0 else axis
        parts = [self.emit("Unsqueeze", [self.data(i), self.int64s([axis], "axes")], self.fresh(name + "/unsq"))
                 for i in inputs]
        self.emit("Concat", parts, name, axis=axis)
        shape = self.shape(inputs[0])
        self.shapes[name] = shape[:axis] + [len(inputs)] + shape[axis:]

    def op_ConcatV2(self, node, name, inputs, known):
        axis = int(self.consts[inputs[-1]])
        parts = inputs[:-1]
        if all(p in self.consts for p in parts):
            self.consts[name] = np.concatenate([self.consts[p] for p in parts], axis=axis)
            return
        shapes = [self.shape(p) for p in parts]
        rank = len(shapes[0])
        axis = axis + rank if axis < 0 else axis
        self.emit("Concat", [self.data(p) for p in parts], name, axis=axis)
        out = list(shapes[0])
        out[axis] = sum(s[axis] for s in shapes)
        self.shapes[name] = out

    def op_Reshape(self, node, name, inputs, known):
        target = [int(v) for v in self.consts[inputs[1]].reshape(-1)]
        if known:
            self.consts[name] = self.consts[inputs[0]].reshape(target)
            return
        out = list(np.broadcast_to(np.zeros((), np.float32), self.shape(inputs[0])).reshape(target).shape)
        self.emit("Reshape", [self.data(inputs[0]), self.int64s(out, "shape")], name)
        self.shapes[name] = out

    def op_ExpandDims(self, node, name, inputs, known):
        axis = int(self.consts[inputs[1]])
        rank = len(self.shape(inputs[0]))
        axis = axis + rank + 1 if axis < 0 else axis
        if known:
            self.consts[name] = np.expand_dims(self.consts[inputs[0]], axis)
            return
        self.emit("Unsqueeze", [self.data(inputs[0]), self.int64s([axis], "axes")], name)
        shape = self.shape(inputs[0])
        self.shapes[name] = shape[:axis] + [1] + shape[axis:]

    def op_Squeeze(self, node, name, inputs, known):
        shape = self.shape(inputs[0])
        rank = len(shape)
        axes = sorted(a + rank if a < 0 else a for a in attr_ints(node, "squeeze_dims"))
        if not axes:
            axes = [i for i, d in enumerate(shape) if d == 1]
        if known:
            self.consts[name] = np.squeeze(self.consts[inputs[0]], tuple(axes))
            return
        self.emit("Squeeze", [self.data(inputs[0]), self.int64s(axes, "axes")], name)
        self.shapes[name] = [d for i, d in enumerate(shape) if i not in axes]

    def op_Transpose(self, node, name, inputs, known):
        perm = [int(v) for v in self.consts[inputs[1]]]
        if known:
            self.consts[name] = np.transpose(self.consts[inputs[0]], perm)
            return
        self.emit("Transpose", [self.data(inputs[0])], name, perm=perm)
        shape = self.shape(inputs[0])
        self.shapes[name] = [shape[p] for p in perm]

    def pad(self, name, inputs, mode):
        paddings = self.consts[inputs[1]].astype(np.int64)
        pads = list(paddings[:, 0]) + list(paddings[:, 1])
        self.emit("Pad", [self.data(inputs[0]), self.int64s(pads, "pads")], name, mode=mode)
        self.shapes[name] = [d + int(b) + int(a) for d, (b, a) in zip(self.shape(inputs[0]), paddings)]

    def op_Pad(self, node, name, inputs, known):
        if len(inputs) > 2:
            raise ConversionError("%s: padding with a value is not supported" % name)
        self.pad(name, inputs, "constant")

    def op_MirrorPad(self, node, name, inputs, known):
        if attr_str(node, "mode") != "REFLECT":
            raise ConversionError("%s: only REFLECT mirror padding is supported" % name)
        self.pad(name, inputs, "reflect")

    # ---- convolutions (TensorFlow NHWC, filters [kh, kw, in, out])
    def conv(self, node, name, inputs, bias=None, relu=False):
        if attr_str(node, "data_format") not in ("", "NHWC"):
            raise ConversionError("%s: only NHWC convolutions are supported" % name)
        n, h, w, _ = self.shape(inputs[0])
        weights = self.consts[inputs[1]]
        kh, kw, _, out_channels = weights.shape
        strides = attr_ints(node, "strides") or [1, 1, 1, 1]
        dilations = attr_ints(node, "dilations") or [1, 1, 1, 1]
        padding = attr_str(node, "padding")
        if padding == "VALID":
            pads = [0, 0, 0, 0]
        elif padding == "SAME":
            top, bottom = same_pads(h, kh, strides[1], dilations[1])
            left, right = same_pads(w, kw, strides[2], dilations[2])
            pads = [top, left, bottom, right]
        else:
            raise ConversionError("%s: padding %s is not supported" % (name, padding))
        nchw = self.emit("Transpose", [self.data(inputs[0])], self.fresh(name + "/nchw"), perm=[0, 3, 1, 2])
        conv_inputs = [nchw, self.initializer(np.transpose(weights, (3, 2, 0, 1)), "weights")]
        if bias is not None:
            conv_inputs.append(self.initializer(bias, "bias"))
        out = self.emit("Conv", conv_inputs, self.fresh(name + "/conv"), kernel_shape=[int(kh), int(kw)],
                        strides=strides[1:3], dilations=dilations[1:3], pads=pads)
        if relu:
            out = self.emit("Relu", [out], self.fresh(name + "/relu"))
        self.emit("Transpose", [out], name, perm=[0, 2, 3, 1])
        out_h = (h + pads[0] + pads[2] - dilations[1] * (kh - 1) - 1) // strides[1] + 1
        out_w = (w + pads[1] + pads[3] - dilations[2] * (kw - 1) - 1) // strides[2] + 1
        self.shapes[name] = [n, out_h, out_w, int(out_channels)]

    def op_Conv2D(self, node, name, inputs, known):
        self.conv(node, name, inputs)

    def op_FusedConv2D(self, node, name, inputs, known):
        fused = attr_strs(node, "fused_ops")
        if fused not in (["BiasAdd"], ["BiasAdd", "Relu"]) or attr_int(node, "num_args") != 1:
            raise ConversionError("%s: fused operations %s are not supported" % (name, fused))
        self.conv(node, name, inputs, bias=self.consts[inputs[2]], relu=fused[-1] == "Relu")

    # ---- element-wise and reductions
    def unary(self, onnx_op, numpy_op):
        def handler(node, name, inputs, known):
            if known:
                self.consts[name] = numpy_op(self.consts[inputs[0]])
                return
            self.emit(onnx_op, [self.data(inputs[0])], name)
            self.shapes[name] = self.shape(inputs[0])
        return handler

    def binary(self, onnx_op, numpy_op):
        def handler(node, name, inputs, known):
            if known:
                self.consts[name] = numpy_op(self.consts[inputs[0]], self.consts[inputs[1]])
                return
            self.emit(onnx_op, [self.data(inputs[0]), self.data(inputs[1])], name)
            self.shapes[name] = list(np.broadcast_shapes(tuple(self.shape(inputs[0])), tuple(self.shape(inputs[1]))))
        return handler

    def __getattr__(self, key):
        unary = {"op_Neg": ("Neg", np.negative), "op_Sigmoid": ("Sigmoid", lambda x: 1 / (1 + np.exp(-x))), "op_Log": ("Log", np.log),
                 "op_Sqrt": ("Sqrt", np.sqrt)}
        binary = {"op_Mul": ("Mul", np.multiply), "op_Add": ("Add", np.add), "op_AddV2": ("Add", np.add)}
        if key in unary:
            return self.unary(*unary[key])
        if key in binary:
            return self.binary(*binary[key])
        raise AttributeError(key)

    def op_Sub(self, node, name, inputs, known):
        if not known and self.sub_of_log_minimum(name, inputs):
            return
        self.binary("Sub", np.subtract)(node, name, inputs, known)

    def sub_of_log_minimum(self, name, inputs):
        """c * log(x) - min(c * log(x)) over some axes, c > 0, becomes c * log(x / min(x)).

        The same value, but exactly 0 wherever x is at its minimum: the runtime's
        vectorised Log may round equal inputs differently from lane to lane, and
        a graph that then divides by the largest difference (a normalised
        logarithm) would turn silence, where the original gives 0 / 0 = 0, into
        rounding noise scaled up to 0..1.
        """
        mul = self.tf_nodes.get(inputs[0])
        reshape = self.tf_nodes.get(inputs[1])
        if not mul or not reshape or mul["op"] != "Mul" or reshape["op"] != "Reshape":
            return False
        log, scale = (tensor_name(r) for r in mul["input"])
        reduce_min = self.tf_nodes.get(tensor_name(reshape["input"][0]))
        if (self.tf_nodes.get(log, {}).get("op") != "Log" or scale not in self.consts
                or self.consts[scale].size != 1 or not float(self.consts[scale]) > 0
                or not reduce_min or reduce_min["op"] != "Min"
                or tensor_name(reduce_min["input"][0]) != inputs[0]):
            return False
        x = tensor_name(self.tf_nodes[log]["input"][0])
        shape = self.shape(x)
        axes = sorted(int(a) + len(shape) if a < 0 else int(a)
                      for a in self.consts[tensor_name(reduce_min["input"][1])].reshape(-1))
        smallest = self.emit("ReduceMin", [self.data(x)], self.fresh(name + "/min"), axes=axes, keepdims=1)
        ratio = self.emit("Div", [self.data(x), smallest], self.fresh(name + "/ratio"))
        log_ratio = self.emit("Log", [ratio], self.fresh(name + "/log"))
        self.emit("Mul", [log_ratio, self.data(scale)], name)
        self.shapes[name] = shape
        return True

    def op_Square(self, node, name, inputs, known):
        x = self.data(inputs[0])
        self.emit("Mul", [x, x], name)
        self.shapes[name] = self.shape(inputs[0])

    def reduce(self, onnx_op, node, name, inputs):
        shape = self.shape(inputs[0])
        axes = sorted(int(a) + len(shape) if a < 0 else int(a) for a in self.consts[inputs[1]].reshape(-1))
        keep = attr_bool(node, "keep_dims")
        if onnx_op == "ReduceSum":  # takes its axes as an input from operator set 13 on
            self.emit(onnx_op, [self.data(inputs[0]), self.int64s(axes, "axes")], name, keepdims=int(keep))
        else:
            self.emit(onnx_op, [self.data(inputs[0])], name, axes=axes, keepdims=int(keep))
        self.shapes[name] = [1 if i in axes else d for i, d in enumerate(shape) if keep or i not in axes]

    def op_Sum(self, node, name, inputs, known):
        self.reduce("ReduceSum", node, name, inputs)

    def op_Min(self, node, name, inputs, known):
        self.reduce("ReduceMin", node, name, inputs)

    def op_Max(self, node, name, inputs, known):
        self.reduce("ReduceMax", node, name, inputs)

    def op_DivNoNan(self, node, name, inputs, known):
        # x / y, and 0 wherever y is 0.
        x, y = self.data(inputs[0]), self.data(inputs[1])
        zero = self.initializer(np.zeros((), np.float32), "zero")
        one = self.initializer(np.ones((), np.float32), "one")
        is_zero = self.emit("Equal", [y, zero], self.fresh(name + "/is_zero"))
        safe = self.emit("Where", [is_zero, one, y], self.fresh(name + "/safe"))
        quotient = self.emit("Div", [x, safe], self.fresh(name + "/div"))
        self.emit("Where", [is_zero, zero, quotient], name)
        self.shapes[name] = list(np.broadcast_shapes(tuple(self.shape(inputs[0])), tuple(self.shape(inputs[1]))))


def convert(model_dir, out_path):
    with open(os.path.join(model_dir, "model.json")) as f:
        model = json.load(f)
    if model.get("format") != "graph-model":
        raise ConversionError("not a TensorFlow.js graph model")
    converter = Converter(load_weights(model_dir, model["weightsManifest"]))
    converter.tf_nodes = {n["name"]: n for n in model["modelTopology"]["node"]}
    pending = list(model["modelTopology"]["node"])
    # Nodes are converted once all their inputs exist (the file does not promise an order).
    while pending:
        made = set(converter.consts) | set(converter.shapes)
        ready = [n for n in pending
                 if all(t is None or t in made for t in (tensor_name(r) for r in n.get("input", [])))]
        if not ready:
            raise ConversionError("the graph has a cycle or a missing input: %s" % pending[0]["name"])
        for n in ready:
            converter.convert(n)
        pending = [n for n in pending if n not in ready]
    for source, target in OUTPUTS.items():
        if target not in converter.shapes:
            raise ConversionError("the graph has no output node %s" % source)
    graph = helper.make_graph(
        converter.nodes, "pitch_detection",
        [helper.make_tensor_value_info(INPUT_NAME, TensorProto.FLOAT, INPUT_SHAPE)],
        [helper.make_tensor_value_info(t, TensorProto.FLOAT, converter.shapes[t]) for t in OUTPUTS.values()],
        converter.initializers)
    onnx_model = helper.make_model(graph, producer_name="cadenzo tfjs_to_onnx",
                                   opset_imports=[helper.make_opsetid("", OPSET)])
    onnx_model.ir_version = IR_VERSION
    onnx.checker.check_model(onnx_model)
    tmp = out_path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(onnx_model.SerializeToString())
    os.replace(tmp, out_path)
    return onnx_model


def main(argv):
    if len(argv) != 3:
        print("usage: tfjs_to_onnx.py MODEL_DIR OUT.onnx", file=sys.stderr)
        return 2
    try:
        model = convert(argv[1], argv[2])
    except (ConversionError, OSError, ValueError, KeyError) as e:
        print("tfjs_to_onnx: %s" % e, file=sys.stderr)
        return 1
    outputs = ", ".join("%s %s" % (o.name, [d.dim_value for d in o.type.tensor_type.shape.dim])
                        for o in model.graph.output)
    print("tfjs_to_onnx: wrote %s (%d nodes; %s)" % (argv[2], len(model.graph.node), outputs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
