// Runs the pitch detection network's original TensorFlow.js graph on fixed
// inputs with the pure-JavaScript TensorFlow.js (cpu backend) and writes the
// inputs and outputs as reference files. A test of the program runs the
// converted ONNX model on the same inputs and compares.
//
//   node tools/validate_pitch_model.js MODEL_DIR TFJS_DIR PIANO_RAW OUT_DIR
//
// MODEL_DIR holds model.json and its weight shard; TFJS_DIR is the folder whose
// node_modules holds @tensorflow/tfjs; PIANO_RAW is interleaved stereo float32
// audio at 22050 Hz (a rendered piano excerpt). OUT_DIR receives, per case,
// <case>.input.f32 (43,844 samples) and <case>.<output>.f32 for "contour",
// "note" and "onset" (172 frames by 264, 88 and 88 values), all little-endian
// float32, and cases.json listing the cases and shapes.
'use strict';
const fs = require('fs');
const path = require('path');

const WINDOW = 43844;
const SAMPLE_RATE = 22050;
// Graph output node -> our name.
const OUTPUTS = { 'Identity:0': 'contour', 'Identity_1:0': 'note', 'Identity_2:0': 'onset' };

function fail(message) {
    console.error('validate_pitch_model: ' + message);
    process.exit(1);
}

// Small seeded generator (mulberry32), so the noise is the same on every run.
function seededRandom(seed) {
    let a = seed >>> 0;
    return () => {
        a = (a + 0x6d2b79f5) >>> 0;
        let t = a;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

function makeInputs(pianoRawPath) {
    const silence = new Float32Array(WINDOW);

    const sine = new Float32Array(WINDOW);
    for (let i = 0; i < WINDOW; ++i)
        sine[i] = 0.5 * Math.sin((2 * Math.PI * 440 * i) / SAMPLE_RATE);

    // Uniform white noise with an RMS of 0.1 (-20 dBFS).
    const noise = new Float32Array(WINDOW);
    const random = seededRandom(20240611);
    const amplitude = 0.1 * Math.sqrt(3);
    for (let i = 0; i < WINDOW; ++i)
        noise[i] = amplitude * (2 * random() - 1);

    const raw = fs.readFileSync(pianoRawPath);
    const stereo = new Float32Array(raw.buffer, raw.byteOffset, Math.floor(raw.length / 4));
    if (stereo.length / 2 < WINDOW)
        fail(`${pianoRawPath} holds ${stereo.length / 2} frames, at least ${WINDOW} are needed`);
    const piano = new Float32Array(WINDOW);
    for (let i = 0; i < WINDOW; ++i)
        piano[i] = 0.5 * (stereo[2 * i] + stereo[2 * i + 1]);

    return { silence, sine440: sine, noise: noise, piano };
}

async function main() {
    const [modelDir, tfjsDir, pianoRaw, outDir] = process.argv.slice(2);
    if (!outDir)
        fail('usage: node validate_pitch_model.js MODEL_DIR TFJS_DIR PIANO_RAW OUT_DIR');

    const tf = require(path.join(path.resolve(tfjsDir), 'node_modules', '@tensorflow', 'tfjs'));
    await tf.setBackend('cpu');
    await tf.ready();

    const model = JSON.parse(fs.readFileSync(path.join(modelDir, 'model.json'), 'utf8'));
    const weightSpecs = [];
    const shards = [];
    for (const group of model.weightsManifest) {
        weightSpecs.push(...group.weights);
        for (const p of group.paths)
            shards.push(fs.readFileSync(path.join(modelDir, p)));
    }
    const weights = Buffer.concat(shards);
    const weightData = weights.buffer.slice(weights.byteOffset, weights.byteOffset + weights.length);
    const graph = await tf.loadGraphModel(tf.io.fromMemory({
        modelTopology: model.modelTopology,
        weightSpecs,
        weightData,
        format: model.format,
        generatedBy: model.generatedBy,
        convertedBy: model.convertedBy,
        signature: model.signature,
    }));

    fs.mkdirSync(outDir, { recursive: true });
    const cases = [];
    for (const [name, samples] of Object.entries(makeInputs(pianoRaw))) {
        const started = Date.now();
        const input = tf.tensor3d(samples, [1, WINDOW, 1]);
        const outputNames = Object.keys(OUTPUTS);
        const results = graph.execute({ input_2: input }, outputNames);
        const entry = { name, outputs: {} };
        fs.writeFileSync(path.join(outDir, `${name}.input.f32`), Buffer.from(samples.buffer));
        for (let i = 0; i < outputNames.length; ++i) {
            const ours = OUTPUTS[outputNames[i]];
            const data = results[i].dataSync();
            entry.outputs[ours] = results[i].shape;
            fs.writeFileSync(path.join(outDir, `${name}.${ours}.f32`), Buffer.from(data.buffer, data.byteOffset, data.byteLength));
        }
        tf.dispose([input, ...results]);
        cases.push(entry);
        console.log(`validate_pitch_model: ${name} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    }
    fs.writeFileSync(path.join(outDir, 'cases.json'), JSON.stringify({ window: WINDOW, cases }, null, 1) + '\n');
}

main().catch((e) => fail(e.stack || String(e)));
