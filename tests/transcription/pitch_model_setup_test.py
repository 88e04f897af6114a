#!/usr/bin/python3
"""Checks what set-up made of the pitch detection network: the converted
model's contract, that converting again gives the same bytes, and that a
changed or missing package file stops the fetch with the file and the
expected hash named and nothing kept.

    /usr/bin/python3 pitch_model_setup_test.py SOURCE_DIR
"""
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest

import onnx

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else "."
MODEL_DIR = os.path.join(SOURCE, "deps", "pitch_model")
FETCH = os.path.join(SOURCE, "tools", "fetch_pitch_model.sh")
EXPECTED = {"model/model.json": "1ed1aaee3409ec1dc098c8b01f430c0911f6fe9412e7af8086750f9e8f302f68",
            "model/group1-shard1of1.bin": "b142a95737a52e1e412d5f92e73d8bb80dfe8d04941acc0702f11f4524fb377c"}


def dims(value_info):
    return [d.dim_value for d in value_info.type.tensor_type.shape.dim]


class ConvertedModel(unittest.TestCase):
    def test_contract(self):
        model = onnx.load(os.path.join(MODEL_DIR, "pitch_detection.onnx"))
        onnx.checker.check_model(model)
        self.assertEqual(model.ir_version, 7)
        self.assertEqual([(o.domain, o.version) for o in model.opset_import], [("", 13)])
        self.assertEqual([(i.name, dims(i)) for i in model.graph.input], [("input_2", [1, 43844, 1])])
        self.assertEqual([(o.name, dims(o)) for o in model.graph.output],
                         [("contour", [1, 172, 264]), ("note", [1, 172, 88]), ("onset", [1, 172, 88])])

    def test_source_graph_is_the_expected_one(self):
        with open(os.path.join(MODEL_DIR, "model.json")) as f:
            nodes = json.load(f)["modelTopology"]["node"]
        self.assertEqual(len(nodes), 500)
        self.assertEqual(len({n["op"] for n in nodes}), 28)

    def test_converting_again_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "again.onnx")
            subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tools", "tfjs_to_onnx.py"), MODEL_DIR, out],
                           check=True, stdout=subprocess.DEVNULL)
            with open(out, "rb") as a, open(os.path.join(MODEL_DIR, "pitch_detection.onnx"), "rb") as b:
                self.assertEqual(a.read(), b.read())


class DamagedPackage(unittest.TestCase):
    def fetch_from(self, files):
        """Runs the fetch on a package of the given {path in package: bytes}; returns (code, stderr, kept)."""
        with tempfile.TemporaryDirectory() as tmp:
            tgz = os.path.join(tmp, "package.tgz")
            with tarfile.open(tgz, "w:gz") as tar:
                for name, data in files.items():
                    path = os.path.join(tmp, "src", name)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data)
                    tar.add(path, arcname="package/" + name)
            target = os.path.join(tmp, "model")
            env = dict(os.environ, PITCH_MODEL_TGZ=tgz, PITCH_MODEL_DIR=target)
            run = subprocess.run([FETCH], env=env, capture_output=True, text=True)
            return run.returncode, run.stderr, os.path.exists(target)

    def original(self):
        files = {}
        for name in ("model/model.json", "model/group1-shard1of1.bin"):
            with open(os.path.join(MODEL_DIR, os.path.basename(name)), "rb") as f:
                files[name] = f.read()
        with open(os.path.join(MODEL_DIR, "LICENSE"), "rb") as f:
            files["LICENSE"] = f.read()
        return files

    def test_a_changed_or_missing_file_stops_with_its_name_and_hash(self):
        changed = self.original()
        changed["model/group1-shard1of1.bin"] = changed["model/group1-shard1of1.bin"][:-4] + b"\0\0\0\0"
        missing = self.original()
        del missing["model/model.json"]
        for label, files, name in (("changed shard", changed, "model/group1-shard1of1.bin"),
                                   ("missing model.json", missing, "model/model.json")):
            with self.subTest(label):
                code, stderr, kept = self.fetch_from(files)
                self.assertNotEqual(code, 0)
                self.assertIn(name, stderr)
                self.assertIn(EXPECTED[name], stderr)
                self.assertFalse(kept)


if __name__ == "__main__":
    unittest.main(verbosity=2)
