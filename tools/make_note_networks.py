#!/usr/bin/python3
"""Writes the three note transcription networks, each built on the converted
pitch detection network (tools/tfjs_to_onnx.py): the same trained model runs
inside all three, only a few constants around it differ.

    /usr/bin/python3 tools/make_note_networks.py PITCH_MODEL.onnx OUT_DIR
        writes OUT_DIR/note_general.onnx, note_guitar_dist.onnx, note_grand_piano.onnx
    /usr/bin/python3 tools/make_note_networks.py PITCH_MODEL.onnx OUT.onnx --align A --sigma S --gain G
        writes one network with the given constants (for tuning)
    /usr/bin/python3 tools/make_note_networks.py --resampler-probe OUT.onnx
        writes a test network of the in-graph resampler alone

Contract (IR 8, operator set 17):
  in  "input"        float [N]   mono audio at 16 kHz
  in  "onset_thresh" float [1]
  out "onset", "velocity", "note"  float [1, 88, T], T = floor((N - 1024) / 384) + 1

Inside the graph:
  1. A fixed windowed-sinc resampler (Kaiser window, 32 taps per phase, 441
     phases) takes the audio from 16,000 to 22,050 Hz, one window of 43,844
     samples at a time, in a Loop: window i starts at 22,050 Hz sample
     i * 36,096 - 3,840, so the middle 141 of its 172 frames follow on from
     the previous window's. Only one window's intermediates live at a time.
     Each window is one strided Conv over the padded input (441 output
     channels, one per phase, stride 320), its blocks laid end to end and
     cut to the window.
  2. The pitch model's note and onset activations (a frame every 256 samples
     at 22,050 Hz) are put on the 384-sample grid at 16 kHz: output frame c
     reads model frame f = c * 2.0671875 + align; "note" interpolates
     linearly between the two model frames around f, "onset" takes the larger.
  3. "velocity" is the note activation (its amplitude).
  4. "onset" is scaled by gain, smoothed along time with an 11-frame Gaussian
     kernel (sigma frames, summing to 1) and kept only where it is at least
     the value of both neighbouring frames and at least onset_thresh.
All values are clipped to 0..1. Two runs write byte-identical files.
"""
import argparse
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

IN_RATE, MODEL_RATE = 16000, 22050
WINDOW, MODEL_FRAMES, MODEL_HOP = 43844, 172, 256
FIRST_KEPT, KEPT = 15, 141
WINDOW_STEP = KEPT * MODEL_HOP  # 36,096
WINDOW_LEAD = FIRST_KEPT * MODEL_HOP  # 3,840
HOP, FRAME_SPAN = 384, 1024
UP, DOWN = 441, 320  # 22,050 / 16,000 in lowest terms
HALF_TAPS = 16
CUTOFF = 0.9  # of the 8 kHz input Nyquist frequency
KAISER_BETA = 8.0
FRAME_RATIO = (HOP / IN_RATE) * (MODEL_RATE / MODEL_HOP)  # model frames per output frame
SMOOTH_TAPS = 11
# The resampler runs as one strided Conv per window over whole blocks of 441
# outputs: 101 blocks cover a window wherever it starts within a block.
CONV_TAPS = 2 * HALF_TAPS + DOWN - 1  # 351
CONV_BLOCKS = -(-(WINDOW + UP - 1) // UP)  # 101
CONV_SPAN = DOWN * (CONV_BLOCKS - 1) + CONV_TAPS  # input samples one window's Conv reads
# Window starts are shifted by whole blocks so that the integer division in the
# loop never sees a negative number; the front padding puts the first tap of
# that shifted block at padded index 320 * block.
SHIFT_BLOCKS = -(-WINDOW_LEAD // UP)  # 9
FRONT_PAD = SHIFT_BLOCKS * DOWN + HALF_TAPS - 1  # 2,895

# Constants chosen on the tuning set (tools/eval_transcription.py --tune), never the held-out set:
# align in model frames, sigma of the onset kernel in output frames, gain of the onset before smoothing.
NETWORKS = {
    # Chosen on the tuning mixes.
    "note_general.onnx": dict(align=2.0, sigma=1.2, gain=1.45),
    # No distorted-guitar data was tuned for: the general constants.
    "note_guitar_dist.onnx": dict(align=2.0, sigma=1.2, gain=1.45),
    # Chosen on the tuning solo-piano songs.
    "note_grand_piano.onnx": dict(align=2.0, sigma=1.2, gain=1.3),
}


def resampler_bank():
    """[441, 32] taps: phase p is the output at input position base + p / 441,
    tap t weighs input sample base - 15 + t. Each phase sums to 1."""
    taps = 2 * HALF_TAPS
    bank = np.zeros((UP, taps), np.float64)
    for p in range(UP):
        frac = p / UP
        d = np.arange(taps) - (HALF_TAPS - 1) - frac
        window = np.kaiser(2 * 4096 + 1, KAISER_BETA)
        w = np.interp(d / HALF_TAPS, np.linspace(-1, 1, len(window)), window, left=0.0, right=0.0)
        h = CUTOFF * np.sinc(CUTOFF * d) * w
        bank[p] = h / h.sum()
    return bank.astype(np.float32)


def resampler_conv_weights():
    """[441, 1, 351] Conv weights: the bank laid out so that one strided Conv
    (stride 320) gives 441 outputs for every 320 input samples. Output channel
    p of block b is the output at input position 320 b + p * 320 / 441; its
    taps start at input sample 320 b + floor(p * 320 / 441) - 15."""
    bank = resampler_bank()
    weights = np.zeros((UP, 1, CONV_TAPS), np.float32)
    for p in range(UP):
        first, phase = divmod(p * DOWN, UP)
        weights[p, 0, first:first + 2 * HALF_TAPS] = bank[phase]
    return weights


def gaussian(sigma):
    x = np.arange(SMOOTH_TAPS) - SMOOTH_TAPS // 2
    k = np.exp(-0.5 * (x / sigma) ** 2)
    return (k / k.sum()).astype(np.float32)


def const(name, value, dtype):
    return numpy_helper.from_array(np.array(value, dtype), name)


def pitch_model_body(pitch_model):
    """The pitch model's nodes that the note and onset outputs need, renamed
    under "bp/", its input being "bp/window"; and its initializers, renamed."""
    g = pitch_model.graph
    needed = {"note", "onset"}
    nodes = []
    for node in reversed(g.node):
        if any(o in needed for o in node.output):
            nodes.append(node)
            needed.update(i for i in node.input if i)
    nodes.reverse()
    input_name = g.input[0].name
    rename = lambda n: "bp/window" if n == input_name else ("bp/" + n if n else n)  # noqa: E731
    out = []
    for node in nodes:
        copy = onnx.NodeProto()
        copy.CopyFrom(node)
        del copy.input[:]
        del copy.output[:]
        copy.input.extend(rename(i) for i in node.input)
        copy.output.extend(rename(o) for o in node.output)
        copy.name = "bp/" + node.name if node.name else ""
        out.append(copy)
    used = {i for n in out for i in n.input}
    inits = []
    for init in g.initializer:
        if rename(init.name) in used:
            copy = onnx.TensorProto()
            copy.CopyFrom(init)
            copy.name = rename(init.name)
            inits.append(copy)
    return out, inits


def resampler_inits():
    return [
        const("zero_i", [0], np.int64), const("front_pad", [FRONT_PAD], np.int64),
        const("back_pad", [CONV_SPAN], np.int64),
        const("window_step", [WINDOW_STEP], np.int64), const("down_i", [DOWN], np.int64),
        const("up_i", [UP], np.int64), const("first_output", [SHIFT_BLOCKS * UP - WINDOW_LEAD], np.int64),
        const("conv_span", [CONV_SPAN], np.int64), const("window_len", [WINDOW], np.int64),
        const("segment_shape", [1, 1, CONV_SPAN], np.int64), const("flat_i", [-1], np.int64),
        numpy_helper.from_array(resampler_conv_weights(), "resampler_weights"),
        const("window_shape", [1, WINDOW, 1], np.int64),
    ]


def padding_nodes():
    """"input" with enough zeros on both sides for every window: "x_pad"."""
    N = helper.make_node
    return [
        N("ConstantOfShape", ["front_pad"], ["zeros_front"],
          value=numpy_helper.from_array(np.zeros(1, np.float32))),
        N("ConstantOfShape", ["back_pad"], ["zeros_back"],
          value=numpy_helper.from_array(np.zeros(1, np.float32))),
        N("Concat", ["zeros_front", "input", "zeros_back"], ["x_pad"], axis=0),
    ]


def resampler_nodes(out):
    """Loop body nodes: window "iter" of "x_pad" at 22,050 Hz, [1, 43844, 1] in out."""
    N = helper.make_node
    return [
        # The window's first 22,050 Hz sample, shifted by whole blocks: its
        # block, and its place in that block.
        N("Mul", ["iter", "window_step"], ["w_step"]),
        N("Add", ["w_step", "first_output"], ["w_start"]),
        N("Div", ["w_start", "up_i"], ["block"]),
        N("Mod", ["w_start", "up_i"], ["in_block"], fmod=0),
        N("Mul", ["block", "down_i"], ["seg_start"]),
        N("Add", ["seg_start", "conv_span"], ["seg_end"]),
        N("Slice", ["x_pad", "seg_start", "seg_end", "zero_i"], ["segment"]),
        N("Reshape", ["segment", "segment_shape"], ["segment_3d"]),
        N("Conv", ["segment_3d", "resampler_weights"], ["blocks"], strides=[DOWN]),  # [1, 441, 101]
        N("Transpose", ["blocks"], ["blocks_t"], perm=[0, 2, 1]),
        N("Reshape", ["blocks_t", "flat_i"], ["resampled_blocks"]),
        N("Add", ["in_block", "window_len"], ["in_block_end"]),
        N("Slice", ["resampled_blocks", "in_block", "in_block_end", "zero_i"], ["resampled"]),
        N("Reshape", ["resampled", "window_shape"], [out]),
    ]


def build_resampler_probe():
    """A test network of the resampler alone: "input" [N] at 16 kHz and
    "windows" (int64 scalar) in, "resampled" out: 22,050 Hz samples 0 ..
    windows * 36,096 - 1, each window giving the samples whose model frames it
    keeps, as the note networks resample them."""
    N = helper.make_node
    body = helper.make_graph(
        [N("Identity", ["cond_in"], ["cond_out"])] + resampler_nodes("window") + [
            N("Reshape", ["window", "flat_i"], ["window_flat"]),
            N("Slice", ["window_flat", "lead", "lead_end", "zero_i"], ["kept"]),
        ], "window",
        [helper.make_tensor_value_info("iter", TensorProto.INT64, []),
         helper.make_tensor_value_info("cond_in", TensorProto.BOOL, [])],
        [helper.make_tensor_value_info("cond_out", TensorProto.BOOL, []),
         helper.make_tensor_value_info("kept", TensorProto.FLOAT, [WINDOW_STEP])])
    graph = helper.make_graph(
        padding_nodes() + [
            N("Loop", ["windows", ""], ["kept_windows"], body=body),
            N("Reshape", ["kept_windows", "flat_i"], ["resampled"]),
        ], "resampler_probe",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, ["samples"]),
         helper.make_tensor_value_info("windows", TensorProto.INT64, [])],
        [helper.make_tensor_value_info("resampled", TensorProto.FLOAT, ["resampled_samples"])],
        resampler_inits() + [const("lead", [WINDOW_LEAD], np.int64),
                             const("lead_end", [WINDOW_LEAD + WINDOW_STEP], np.int64)])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="make_note_networks")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def build(pitch_model, name, align, sigma, gain):
    if not -8.0 <= align <= 8.0:
        # The input's padding covers the windows for alignments up to 8 model frames.
        raise ValueError("align must lie within -8 .. 8 model frames")
    N = helper.make_node
    bp_nodes, bp_inits = pitch_model_body(pitch_model)
    inits = resampler_inits() + [
        const("one_i", [1], np.int64), const("span_i", [FRAME_SPAN], np.int64), const("hop_i", [HOP], np.int64),
        const("zero_s", 0, np.int64), const("one_s", 1, np.int64),
        const("ratio_f", [FRAME_RATIO], np.float32), const("align_f", [align], np.float32),
        const("kept_f", [float(KEPT)], np.float32), const("spare_f", [4.0], np.float32),
        const("one_f", [1.0], np.float32), const("zero_f", [0.0], np.float32), const("gain_f", [gain], np.float32),
        const("kept_starts", [FIRST_KEPT], np.int64), const("kept_ends", [FIRST_KEPT + KEPT], np.int64),
        const("frame_axis", [1], np.int64), const("flat_shape", [-1, 88], np.int64),
        const("rows_shape", [88, 1, -1], np.int64), const("out_shape", [1, 88, -1], np.int64),
        numpy_helper.from_array(gaussian(sigma).reshape(1, 1, SMOOTH_TAPS), "smooth_kernel"),
    ]

    # Frames, windows and the zero-padded input.
    nodes = [
        N("Shape", ["input"], ["n"]),
        N("Sub", ["n", "span_i"], ["n_less_span"]),
        N("Div", ["n_less_span", "hop_i"], ["t_less_one"]),
        N("Add", ["t_less_one", "one_i"], ["t_raw"]),
        N("Max", ["t_raw", "zero_i"], ["t"]),
        N("Squeeze", ["t"], ["t_s"]),
        # Windows: enough for model frame t * ratio + align + 4.
        N("Cast", ["t"], ["t_f"], to=TensorProto.FLOAT),
        N("Mul", ["t_f", "ratio_f"], ["last_frame_a"]),
        N("Add", ["last_frame_a", "align_f"], ["last_frame_b"]),
        N("Add", ["last_frame_b", "spare_f"], ["last_frame"]),
        N("Max", ["last_frame", "one_f"], ["frames_needed"]),
        N("Div", ["frames_needed", "kept_f"], ["windows_f"]),
        N("Ceil", ["windows_f"], ["windows_c"]),
        N("Cast", ["windows_c"], ["windows_i"], to=TensorProto.INT64),
        N("Squeeze", ["windows_i"], ["windows"]),
    ] + padding_nodes()

    # Loop body: resample window i and run the pitch model on it.
    body_nodes = [
        N("Identity", ["cond_in"], ["cond_out"]),
    ] + resampler_nodes("bp/window") + bp_nodes + [
        N("Slice", ["bp/note", "kept_starts", "kept_ends", "frame_axis"], ["note_kept3"]),
        N("Slice", ["bp/onset", "kept_starts", "kept_ends", "frame_axis"], ["onset_kept3"]),
        N("Squeeze", ["note_kept3", "zero_i"], ["note_kept"]),
        N("Squeeze", ["onset_kept3", "zero_i"], ["onset_kept"]),
    ]
    body = helper.make_graph(
        body_nodes, "window",
        [helper.make_tensor_value_info("iter", TensorProto.INT64, []),
         helper.make_tensor_value_info("cond_in", TensorProto.BOOL, [])],
        [helper.make_tensor_value_info("cond_out", TensorProto.BOOL, []),
         helper.make_tensor_value_info("note_kept", TensorProto.FLOAT, [KEPT, 88]),
         helper.make_tensor_value_info("onset_kept", TensorProto.FLOAT, [KEPT, 88])],
        # The model's weights live in the loop body, so that the runtime folds
        # the constant work on them once when it prepares the body.
        bp_inits)
    nodes += [
        N("Loop", ["windows", ""], ["note_windows", "onset_windows"], body=body),
        N("Reshape", ["note_windows", "flat_shape"], ["note_frames"]),
        N("Reshape", ["onset_windows", "flat_shape"], ["onset_frames"]),
        N("Shape", ["note_frames"], ["model_frames_shape"]),
        N("Gather", ["model_frames_shape", "zero_s"], ["model_frames"]),
        N("Sub", ["model_frames", "one_s"], ["model_last"]),
        # Output frame c reads model frames i0 = floor(c * ratio + align) and i0 + 1.
        N("Range", ["zero_s", "t_s", "one_s"], ["c_i"]),
        N("Cast", ["c_i"], ["c_f"], to=TensorProto.FLOAT),
        N("Mul", ["c_f", "ratio_f"], ["f_a"]),
        N("Add", ["f_a", "align_f"], ["f_b"]),
        N("Max", ["f_b", "zero_f"], ["f"]),
        N("Floor", ["f"], ["f_floor"]),
        N("Sub", ["f", "f_floor"], ["w1"]),
        N("Sub", ["one_f", "w1"], ["w0"]),
        N("Unsqueeze", ["w1", "frame_axis"], ["w1_col"]),
        N("Unsqueeze", ["w0", "frame_axis"], ["w0_col"]),
        N("Cast", ["f_floor"], ["i0_raw"], to=TensorProto.INT64),
        N("Clip", ["i0_raw", "zero_s", "model_last"], ["i0"]),
        N("Add", ["i0_raw", "one_s"], ["i1_raw"]),
        N("Clip", ["i1_raw", "zero_s", "model_last"], ["i1"]),
        N("Gather", ["note_frames", "i0"], ["note0"], axis=0),
        N("Gather", ["note_frames", "i1"], ["note1"], axis=0),
        N("Mul", ["note0", "w0_col"], ["note0w"]),
        N("Mul", ["note1", "w1_col"], ["note1w"]),
        N("Add", ["note0w", "note1w"], ["note_tc"]),
        N("Clip", ["note_tc", "zero_f_s", "one_f_s"], ["note_tc_c"]),
        N("Transpose", ["note_tc_c"], ["note_ct"], perm=[1, 0]),
        N("Reshape", ["note_ct", "out_shape"], ["note"]),
        N("Identity", ["note"], ["velocity"]),
        N("Gather", ["onset_frames", "i0"], ["onset0"], axis=0),
        N("Gather", ["onset_frames", "i1"], ["onset1"], axis=0),
        N("Max", ["onset0", "onset1"], ["onset_tc"]),
        N("Mul", ["onset_tc", "gain_f"], ["onset_gained"]),
        N("Clip", ["onset_gained", "zero_f_s", "one_f_s"], ["onset_tc_c"]),
        N("Transpose", ["onset_tc_c"], ["onset_ct"], perm=[1, 0]),
        N("Reshape", ["onset_ct", "rows_shape"], ["onset_rows"]),
        N("Conv", ["onset_rows", "smooth_kernel"], ["smoothed"], pads=[SMOOTH_TAPS // 2, SMOOTH_TAPS // 2]),
        N("MaxPool", ["smoothed"], ["neighbourhood"], kernel_shape=[3], strides=[1], pads=[1, 1]),
        N("GreaterOrEqual", ["smoothed", "neighbourhood"], ["is_peak"]),
        N("GreaterOrEqual", ["smoothed", "onset_thresh"], ["is_strong"]),
        N("And", ["is_peak", "is_strong"], ["keep"]),
        N("Where", ["keep", "smoothed", "zero_f"], ["onset_kept_rows"]),
        N("Clip", ["onset_kept_rows", "zero_f_s", "one_f_s"], ["onset_clipped"]),
        N("Reshape", ["onset_clipped", "out_shape"], ["onset"]),
    ]
    inits += [const("zero_f_s", 0.0, np.float32), const("one_f_s", 1.0, np.float32)]

    out_info = lambda n: helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, 88, "frames"])  # noqa: E731
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, ["samples"]),
         helper.make_tensor_value_info("onset_thresh", TensorProto.FLOAT, [1])],
        [out_info("onset"), out_info("velocity"), out_info("note")],
        inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="make_note_networks")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def write(model, path):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(model.SerializeToString())
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description="Write the note transcription networks.")
    parser.add_argument("pitch_model", nargs="?")
    parser.add_argument("out", nargs="?",
                        help="folder for the three networks, or one .onnx file with --align/--sigma/--gain")
    parser.add_argument("--align", type=float)
    parser.add_argument("--sigma", type=float)
    parser.add_argument("--gain", type=float)
    parser.add_argument("--resampler-probe", metavar="OUT.onnx", help="write only the resampler's test network")
    args = parser.parse_args(argv)
    if args.resampler_probe:
        write(build_resampler_probe(), args.resampler_probe)
        return 0
    if args.out is None:
        parser.error("the pitch model and the output are needed")
    pitch_model = onnx.load(args.pitch_model)
    if args.out.endswith(".onnx"):
        c = dict(NETWORKS["note_general.onnx"])  # what the options do not set
        for key in ("align", "sigma", "gain"):
            if getattr(args, key) is not None:
                c[key] = getattr(args, key)
        write(build(pitch_model, "note_network", **c), args.out)
        return 0
    for file_name, c in NETWORKS.items():
        write(build(pitch_model, file_name[:-5], **c), os.path.join(args.out, file_name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
