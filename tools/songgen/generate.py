#!/usr/bin/python3
"""Seeded song generator: one seed gives one song, as MIDI plus exact labels.

Usage:
    /usr/bin/python3 tools/songgen/generate.py --seed 17 --out /tmp/song17
        writes /tmp/song17.mid and /tmp/song17.json
    /usr/bin/python3 tools/songgen/generate.py --seed 17 --out /tmp/song17 --vocab full
        the same, with chords drawn from the full chord-model vocabulary
    /usr/bin/python3 tools/songgen/generate.py --check [--seed 5] [--keep DIR]
        renders a click track with both soundfonts and one generated song, and
        checks that the labels line up with the audio (see check.py)

A song depends on its seed only (Python's random.Random, no global state), so
any song can be made again alone. Each song has a key (major or minor), a
tempo of 60-190 BPM (constant, or drifting), a meter of 4/4, 3/4, 2/4 or 6/8
(in 6/8 the beat is the dotted quarter), sections (Intro, Verse, Chorus, ...)
whose repeats share their chords and melody, a chord progression from the key
(triads, sevenths, sus chords, inversions), bass, accompaniment and melody
parts on General MIDI programs, drums or none, breaks (silent bars or one
instrument alone) and humanised timing and velocity.

Vocabularies: "basic" (the default) keeps the diatonic triads, sevenths, sus
chords and inversions above; a seed gives the same song as it always did.
"full" draws most chords from all 34 qualities of the chord recogniser's
models (FULL_VOCABULARY: triads, power chords, single notes, sixths,
sevenths, ninths, elevenths, thirteenths, altered dominants and the eight
inverted triads) on diatonic or free roots, so every quality and root gets
training data; everything else about the song follows the same rules.

The labels (JSON) are computed from the ticks and tempo map actually written
to the MIDI file, so they are exact for that file:
  duration        seconds; the audio is rendered to exactly this length
  beats           intended beat times (the drifting grid, not the humanised
                  notes), with beat_positions (1-based position in the bar)
  downbeats       times of beat 1 of every bar
  bars            start, end, numerator, denominator, beats (beats per bar)
  key             tonic, mode ("major"/"minor") and a mir_eval.key label
  chords          contiguous segments from 0 to duration; labels in Harte
                  syntax as read by mir_eval.chord ("C:maj", "A:min7",
                  "G:7/3", "N" where nothing harmonic sounds)
  sections        contiguous segments from 0 to duration; "Silence" covers the
                  lead-in and the ring-out tail
  breaks          spans of silent or sparse bars
  notes           pitch, start, end, velocity, channel, program, is_drum
  instruments     channel, program, role, is_drum
"""
import argparse
import json
import math
import os
import random
import sys

import mido

GENERATOR_VERSION = 1
TPB = 3840  # ticks per quarter note; fine ticks keep the player's rounding well below a millisecond
TAIL_SECONDS = 1.5

SHARP_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
FLAT_NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]
# Tonics (pitch classes) whose key signature has flats, for spelling roots.
FLAT_MAJOR_TONICS = {5, 10, 3, 8, 1, 6}
FLAT_MINOR_TONICS = {2, 7, 0, 5, 10, 3}

# Chord qualities: Harte shorthand -> intervals above the root.
QUALITIES = {
    "maj": (0, 4, 7),
    "min": (0, 3, 7),
    "dim": (0, 3, 6),
    "sus2": (0, 2, 7),
    "sus4": (0, 5, 7),
    "maj7": (0, 4, 7, 11),
    "min7": (0, 3, 7, 10),
    "7": (0, 4, 7, 10),
    "hdim7": (0, 3, 6, 10),
    "dim7": (0, 3, 6, 9),
    "maj6": (0, 4, 7, 9),
    "min6": (0, 3, 7, 9),
}
# Harte names of the chord tones that may be put in the bass.
BASS_DEGREES = {3: "b3", 4: "3", 6: "b5", 7: "5", 10: "b7", 11: "7"}

# The chord recogniser's model qualities: name -> (Harte quality, chord tones
# above the root, bass interval). "1" is the root alone, "5" the power chord.
FULL_VOCABULARY = {
    "7": ("7", (0, 4, 7, 10), 0),
    "maj/3": ("maj", (0, 4, 7), 4),
    "min/5": ("min", (0, 3, 7), 7),
    "dim": ("dim", (0, 3, 6), 0),
    "maj/5": ("maj", (0, 4, 7), 7),
    "min": ("min", (0, 3, 7), 0),
    "min/b3": ("min", (0, 3, 7), 3),
    "maj": ("maj", (0, 4, 7), 0),
    "sus4": ("sus4", (0, 5, 7), 0),
    "5": ("5", (0, 7), 0),
    "sus2": ("sus2", (0, 2, 7), 0),
    "maj6": ("maj6", (0, 4, 7, 9), 0),
    "1": ("1", (0,), 0),
    "aug": ("aug", (0, 4, 8), 0),
    "maj/7": ("maj", (0, 4, 7), 11),
    "min7": ("min7", (0, 3, 7, 10), 0),
    "maj/2": ("maj", (0, 4, 7), 2),
    "min/b7": ("min", (0, 3, 7), 10),
    "min11": ("min11", (0, 3, 7, 10, 14, 17), 0),
    "maj7": ("maj7", (0, 4, 7, 11), 0),
    "maj/b7": ("maj", (0, 4, 7), 10),
    "#9": ("7(#9)", (0, 4, 7, 10, 15), 0),
    "maj9": ("maj9", (0, 4, 7, 11, 14), 0),
    "13": ("13", (0, 4, 7, 10, 14, 21), 0),
    "11": ("11", (0, 7, 10, 14, 17), 0),
    "min9": ("min9", (0, 3, 7, 10, 14), 0),
    "minmaj7": ("minmaj7", (0, 3, 7, 11), 0),
    "dim7": ("dim7", (0, 3, 6, 9), 0),
    "#11": ("9(#11)", (0, 4, 7, 10, 14, 18), 0),
    "9": ("9", (0, 4, 7, 10, 14), 0),
    "hdim7": ("hdim7", (0, 3, 6, 10), 0),
    "b9": ("7(b9)", (0, 4, 7, 10, 13), 0),
    "maj13": ("maj13", (0, 4, 7, 11, 14, 21), 0),
    "min13": ("min13", (0, 3, 7, 10, 14, 21), 0),
}
QUALITIES.update({"full:" + name: tones for name, (_, tones, _) in FULL_VOCABULARY.items()})
FULL_BASS_DEGREES = {2: "2", 3: "b3", 4: "3", 7: "5", 10: "b7", 11: "7"}
VOCABULARIES = ("basic", "full")

# Scale degrees: (semitones above the tonic, triad, seventh chord).
MAJOR_DEGREES = [(0, "maj", "maj7"), (2, "min", "min7"), (4, "min", "min7"), (5, "maj", "maj7"),
                 (7, "maj", "7"), (9, "min", "min7"), (11, "dim", "hdim7")]
# Natural minor, with the harmonic-minor dominant (index 7) and leading-tone chord (index 8).
MINOR_DEGREES = [(0, "min", "min7"), (2, "dim", "hdim7"), (3, "maj", "maj7"), (5, "min", "min7"),
                 (7, "min", "min7"), (8, "maj", "maj7"), (10, "maj", "7"), (7, "maj", "7"), (11, "dim", "dim7")]
MAJOR_SCALE = [0, 2, 4, 5, 7, 9, 11]
MINOR_SCALE = [0, 2, 3, 5, 7, 8, 10]

# Progression templates as indices into the degree tables above.
MAJOR_PROGRESSIONS = [[0, 4, 5, 3], [0, 3, 4, 0], [5, 3, 0, 4], [1, 4, 0, 0], [0, 5, 1, 4], [0, 3, 0, 4],
                      [3, 0, 4, 5], [0, 2, 3, 4], [0, 5, 3, 4], [3, 4, 2, 5], [0, 4, 3, 3]]
MINOR_PROGRESSIONS = [[0, 5, 2, 6], [0, 3, 7, 0], [0, 6, 5, 7], [0, 3, 4, 0], [5, 6, 0, 0], [0, 2, 7, 0],
                      [3, 0, 7, 5], [0, 6, 5, 6], [0, 3, 6, 2], [1, 7, 0, 8]]

FORMS = [
    ["Intro", "Verse", "Chorus", "Verse", "Chorus", "Bridge", "Chorus", "Outro"],
    ["Intro", "Verse", "Verse", "Chorus", "Verse", "Chorus", "Outro"],
    ["Verse", "Chorus", "Verse", "Chorus", "Break", "Chorus"],
    ["Intro", "Verse", "Pre-Chorus", "Chorus", "Verse", "Pre-Chorus", "Chorus", "Outro"],
    ["Intro", "Chorus", "Verse", "Chorus", "Solo", "Chorus", "Outro"],
    ["Intro", "Verse", "Chorus", "Break", "Verse", "Chorus", "Bridge", "Chorus", "Outro"],
    ["Verse", "Verse", "Bridge", "Verse", "Outro"],
]

METERS = {  # name -> (numerator, denominator, beats per bar, ticks per beat)
    "4/4": (4, 4, 4, TPB),
    "3/4": (3, 4, 3, TPB),
    "2/4": (2, 4, 2, TPB),
    "6/8": (6, 8, 2, TPB * 3 // 2),
}

BASS_PROGRAMS = [32, 33, 34, 35, 36, 37, 38, 39, 42, 43, 58, 70, 0]
CHORD_PROGRAMS = [0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27, 28, 29, 30, 46, 48, 49, 50,
                  51, 52, 61, 88, 89, 90, 91, 92, 94, 95, 105, 107]
MELODY_PROGRAMS = [0, 4, 8, 9, 10, 11, 13, 22, 24, 26, 40, 41, 53, 56, 57, 60, 64, 65, 66, 68, 69, 71, 72, 73, 74, 75,
                   78, 79, 80, 81, 82, 83, 85, 87, 104, 105, 106, 108, 109]
PAD_PROGRAMS = [48, 49, 50, 52, 54, 89, 90, 91, 94, 95, 19, 16]
PIANO_PROGRAMS = [0, 1, 2]

KICK, SNARE, SIDESTICK, CLOSED_HAT, PEDAL_HAT, OPEN_HAT, CRASH, RIDE = 36, 38, 37, 42, 44, 46, 49, 51
TOMS = [50, 48, 47, 45, 43, 41]


def chord_label(root_pc, quality, bass_interval, flats):
    names = FLAT_NAMES if flats else SHARP_NAMES
    label = names[root_pc] + ":" + quality
    if bass_interval:
        label += "/" + BASS_DEGREES[bass_interval]
    return label


class TempoMap:
    """Beat grid, MIDI ticks and exact seconds for one song.

    Tempo is constant within a beat. Times are computed from the integer
    microseconds-per-quarter values written to the file, so they are exact
    for the MIDI file's tempo map.
    """

    def __init__(self, lead_seconds, beat_ticks, beat_seconds):
        self.seg_ticks = [0]  # start tick of each constant-tempo segment
        self.seg_tempo = []  # microseconds per quarter note
        self.seg_num = [0]  # start time of each segment in units of 1 / (TPB * 1e6) s
        lead_tempo = max(1, round(lead_seconds * 1e6))
        self._add(TPB, lead_tempo)
        for ticks, seconds in zip(beat_ticks, beat_seconds):
            self._add(ticks, max(1, round(seconds * 1e6 * TPB / ticks)))
        self.beat_ticks = self.seg_ticks[1:]  # tick of every beat, plus the end of the last bar

    def _add(self, ticks, tempo):
        self.seg_tempo.append(tempo)
        self.seg_num.append(self.seg_num[-1] + tempo * ticks)
        self.seg_ticks.append(self.seg_ticks[-1] + ticks)

    def _segment_of_tick(self, tick):
        lo, hi = 0, len(self.seg_tempo) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if self.seg_ticks[mid] <= tick:
                lo = mid
            else:
                hi = mid - 1
        return lo

    def tick_to_seconds(self, tick):
        s = self._segment_of_tick(tick)
        return (self.seg_num[s] + self.seg_tempo[s] * (tick - self.seg_ticks[s])) / (TPB * 1e6)

    def seconds_to_tick(self, t):
        num = t * TPB * 1e6
        lo, hi = 0, len(self.seg_tempo) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if self.seg_num[mid] <= num:
                lo = mid
            else:
                hi = mid - 1
        return max(0, self.seg_ticks[lo] + round((num - self.seg_num[lo]) / self.seg_tempo[lo]))

    def beat_to_tick(self, beat):
        """Tick of a fractional global beat index (beat 0 is the first downbeat)."""
        b = min(max(0, int(math.floor(beat))), len(self.beat_ticks) - 2)
        return self.beat_ticks[b] + round((beat - b) * (self.beat_ticks[b + 1] - self.beat_ticks[b]))

    def beat_time(self, b):
        return self.tick_to_seconds(self.beat_ticks[b])


class Song:
    def __init__(self, seed, vocab="basic"):
        if vocab not in VOCABULARIES:
            raise ValueError("unknown vocabulary: %s" % vocab)
        self.seed = seed
        self.vocab = vocab
        self.rng = random.Random(seed)
        self.events = []  # (start beat, length in beats, pitch, velocity, channel, humanise key)
        self.drum_hits = []  # (beat, pitch, velocity)
        self.build()

    # ---- plan -------------------------------------------------------------

    def build(self):
        r = self.rng
        self.mode = r.choice(["major", "major", "minor"])
        self.tonic = r.randrange(12)
        self.flats = self.tonic in (FLAT_MAJOR_TONICS if self.mode == "major" else FLAT_MINOR_TONICS)
        self.scale = MAJOR_SCALE if self.mode == "major" else MINOR_SCALE
        self.meter = r.choices(["4/4", "3/4", "2/4", "6/8"], weights=[45, 25, 10, 20])[0]
        self.bpm = round(math.exp(r.uniform(math.log(60), math.log(190))), 2)
        self.drift = r.choice(["none", "none", "walk", "ramp"])
        self.texture = "solo piano" if r.random() < 0.12 else "band"
        self.has_drums = self.texture == "band" and r.random() < 0.75
        self.seventh_rate = r.choice([0.0, 0.1, 0.3, 0.6])
        self.inversion_rate = r.choice([0.0, 0.1, 0.25])
        self.humanise_ms = r.choice([0.0, 4.0, 8.0, 14.0])
        self.drum_humanise_ms = min(self.humanise_ms, 5.0)
        self.lead_seconds = round(r.uniform(0.05, 1.5), 3)
        target_seconds = r.uniform(60, 240)

        self.instruments = self.pick_instruments()
        self.plan_form(target_seconds)
        self.plan_tempo()
        for name in self.section_names:
            self.content[name] = self.compose_section(name)
        self.perform()

    def pick_instruments(self):
        r = self.rng
        inst = {}
        if self.texture == "solo piano":
            inst["piano"] = (0, r.choice(PIANO_PROGRAMS))
        else:
            inst["bass"] = (1, r.choice(BASS_PROGRAMS))
            inst["chords"] = (2, r.choice(CHORD_PROGRAMS))
            inst["melody"] = (0, r.choice(MELODY_PROGRAMS))
            if r.random() < 0.5:
                inst["arpeggio"] = (3, r.choice(CHORD_PROGRAMS))
            if r.random() < 0.4:
                inst["pad"] = (4, r.choice(PAD_PROGRAMS))
        return inst

    def plan_form(self, target_seconds):
        r = self.rng
        form = list(r.choice(FORMS))
        beats_per_bar = METERS[self.meter][2]
        bar_seconds = beats_per_bar * 60.0 / self.bpm
        lengths = {}
        for name in dict.fromkeys(form):
            if name in ("Intro", "Outro"):
                lengths[name] = r.choice([2, 4, 4, 8])
            elif name == "Break":
                lengths[name] = r.choice([1, 2, 2, 4])
            elif name == "Pre-Chorus":
                lengths[name] = r.choice([2, 4])
            else:
                lengths[name] = r.choice([4, 8, 8, 16])
        # Fit the form to the target length: repeat the middle or drop repeats.
        def total():
            return sum(lengths[n] for n in form) * bar_seconds

        while total() < target_seconds:
            body = [n for n in form if n not in ("Intro", "Outro")]
            insert_at = len(form) - 1 if form[-1] == "Outro" else len(form)
            form[insert_at:insert_at] = body[-2:] if len(body) >= 2 else body
        while total() > target_seconds * 1.25 and len(form) > 3:
            del form[len(form) // 2]
        self.form = form
        self.section_lengths = lengths
        self.section_names = list(dict.fromkeys(form))
        self.content = {}
        # A bridge may change meter (not to or from 6/8).
        self.section_meter = {n: self.meter for n in self.section_names}
        if "Bridge" in lengths and self.meter != "6/8" and r.random() < 0.15:
            self.section_meter["Bridge"] = r.choice([m for m in ("4/4", "3/4", "2/4") if m != self.meter])

        self.bars = []  # (section index, bar in section, meter)
        for si, name in enumerate(form):
            for b in range(lengths[name]):
                self.bars.append((si, b, self.section_meter[name]))

    def plan_tempo(self):
        r = self.rng
        n_beats = sum(METERS[m][2] for _, _, m in self.bars)
        bpms = []
        phases = [r.uniform(0, 2 * math.pi) for _ in range(3)]
        periods = [r.uniform(16, 64), r.uniform(64, 200), r.uniform(5, 16)]
        depth = r.uniform(0.02, 0.08)
        ramp = r.uniform(-0.12, 0.12)
        for b in range(n_beats):
            f = 1.0
            if self.drift == "walk":
                f += depth * sum(math.sin(2 * math.pi * b / p + ph) * w
                                 for p, ph, w in zip(periods, phases, (0.6, 0.3, 0.1)))
            elif self.drift == "ramp":
                f += ramp * b / max(1, n_beats - 1)
            bpms.append(min(190.0, max(60.0, self.bpm * f)))
        self.ritardando = r.random() < 0.2
        if self.ritardando:
            last = METERS[self.bars[-1][2]][2] * 2
            for k in range(last):
                bpms[n_beats - last + k] *= 1.0 - 0.25 * (k + 1) / last
                bpms[n_beats - last + k] = max(60.0, bpms[n_beats - last + k])
        beat_ticks = []
        self.bar_first_beat = []
        self.beat_in_bar = []
        for _, _, m in self.bars:
            self.bar_first_beat.append(len(beat_ticks))
            for k in range(METERS[m][2]):
                beat_ticks.append(METERS[m][3])
                self.beat_in_bar.append(k + 1)
        self.bar_first_beat.append(len(beat_ticks))
        self.tempo_map = TempoMap(self.lead_seconds, beat_ticks, [60.0 / b for b in bpms])
        self.bpm_curve = bpms

    # ---- composition (per section name, reused by its repeats) -------------

    def degree_table(self):
        return MAJOR_DEGREES if self.mode == "major" else MINOR_DEGREES

    def make_chord(self, degree):
        if self.vocab == "full":
            return self.make_full_chord(degree)
        r = self.rng
        offset, triad, seventh = self.degree_table()[degree]
        quality = seventh if r.random() < self.seventh_rate else triad
        x = r.random()
        if quality in ("maj", "min") and x < 0.05:
            quality = r.choice(["sus2", "sus4"]) if quality == "maj" else "sus4"
        elif quality in ("maj", "min") and x < 0.08:
            quality = "maj6" if quality == "maj" else "min6"
        bass = 0
        if r.random() < self.inversion_rate and quality in ("maj", "min", "maj7", "min7", "7"):
            bass = r.choice([i for i in QUALITIES[quality][1:] if i in BASS_DEGREES])
        root = (self.tonic + offset) % 12
        return {"root": root, "quality": quality, "bass": bass,
                "label": chord_label(root, quality, bass, self.flats)}

    def make_full_chord(self, degree):
        """A chord of any model quality: the degree's own triad or seventh now
        and then, otherwise a quality drawn evenly; the root is the degree's
        or, sometimes, any pitch class."""
        r = self.rng
        offset, triad, seventh = self.degree_table()[degree]
        if r.random() < 0.25:
            name = seventh if r.random() < 0.4 else triad
        else:
            name = r.choice(sorted(FULL_VOCABULARY))
        root = (self.tonic + offset) % 12 if r.random() < 0.7 else r.randrange(12)
        harte, tones, bass = FULL_VOCABULARY[name]
        quality = "full:" + name
        names = FLAT_NAMES if self.flats else SHARP_NAMES
        label = names[root] + ":" + harte
        if bass:
            label += "/" + FULL_BASS_DEGREES[bass]
        return {"root": root, "quality": quality, "bass": bass, "label": label, "model_quality": name}

    def compose_section(self, name):
        r = self.rng
        meter = self.section_meter[name]
        bpb = METERS[meter][2]
        n_bars = self.section_lengths[name]
        progressions = MAJOR_PROGRESSIONS if self.mode == "major" else MINOR_PROGRESSIONS
        degrees = list(r.choice(progressions))
        if r.random() < 0.3:
            degrees += r.choice(progressions)
        if r.random() < 0.25:
            degrees = [r.randrange(len(self.degree_table())) for _ in range(4)]
        rate = r.choice(["bar", "bar", "bar", "half", "two"])
        if rate == "half" and bpb == 3:
            rate = "bar"
        chords = []  # (start beat in section, length in beats, chord)
        pos, i = 0, 0
        total = n_bars * bpb
        chord_of_degree = {}
        while pos < total:
            d = degrees[i % len(degrees)]
            if d not in chord_of_degree or r.random() < 0.2:
                chord_of_degree[d] = self.make_chord(d)
            length = {"bar": bpb, "half": bpb // 2, "two": 2 * bpb}[rate]
            length = min(length, total - pos)
            chords.append((pos, length, chord_of_degree[d]))
            pos += length
            i += 1
        # End phrases on the tonic sometimes, as songs do.
        if name in ("Outro", "Chorus") and r.random() < 0.5:
            last_pos, last_len, _ = chords[-1]
            chords[-1] = (last_pos, last_len, self.make_chord(0))

        kind = "full"
        if name == "Break":
            kind = r.choice(["silence", "sparse", "drums only" if self.has_drums else "sparse"])
        content = {"meter": meter, "bars": n_bars, "chords": chords, "kind": kind,
                   "acc_style": r.choice(["block", "sustain", "strum", "offbeat", "broken"]),
                   "bass_style": r.choice(["root", "root-fifth", "walking", "eighths", "syncopated"]),
                   "arp_style": r.choice(["up", "updown", "random"]),
                   "drum_style": r.choice(["basic", "basic", "busy", "half", "ride"]),
                   "melody": self.compose_melody(chords, bpb, meter, name),
                   "has_melody": not (name in ("Intro", "Outro") and r.random() < 0.5),
                   "has_drums": self.has_drums and not (name == "Intro" and r.random() < 0.3),
                   "velocity": r.randint(70, 110) if name != "Chorus" else r.randint(90, 120)}
        return content

    def compose_melody(self, chords, bpb, meter, name):
        r = self.rng
        sub = 1.0 / 3 if meter == "6/8" else 0.5
        melody = []
        low, high = 60, 84
        pitch = self.tonic + 60 + r.choice([0, 2, 4])
        rhythm_cells = [[1.0], [sub, sub], [1.5, 0.5], [2.0], [sub] * int(round(1 / sub)), [0.5, 1.0, 0.5]]
        if meter == "6/8":
            rhythm_cells = [[1.0], [2 / 3, 1 / 3], [1 / 3] * 3, [2.0], [1 / 3, 2 / 3]]
        motif = []
        bar_len = bpb
        t = 0.0
        while t < bar_len * 2 - 1e-9:
            cell = r.choice(rhythm_cells)
            for d in cell:
                if t + d > bar_len * 2 + 1e-9:
                    d = bar_len * 2 - t
                rest = r.random() < 0.12
                motif.append((t, d, rest))
                t += d
                if t >= bar_len * 2 - 1e-9:
                    break
        total = sum(length for _, length, _ in chords)
        for rep in range(int(math.ceil(total / (bar_len * 2)))):
            for t0, d, rest in motif:
                t = rep * bar_len * 2 + t0
                if t >= total - 1e-9 or rest:
                    continue
                chord = next(c for s, l, c in chords if s <= t + 1e-9 < s + l)
                tones = [(chord["root"] + i) % 12 for i in QUALITIES[chord["quality"]]]
                strong = abs(t - round(t)) < 1e-6
                step = r.choice([-2, -1, -1, 0, 1, 1, 2])
                candidate = pitch
                for _ in range(abs(step)):
                    candidate = self.scale_step(candidate, 1 if step > 0 else -1)
                if strong:
                    candidate = min((p for p in range(candidate - 6, candidate + 7) if p % 12 in tones),
                                    key=lambda p: abs(p - candidate))
                if candidate < low or candidate > high:
                    candidate += 12 if candidate < low else -12
                pitch = candidate
                melody.append((t, min(d, total - t), pitch, strong))
        return melody

    def scale_step(self, pitch, direction):
        p = pitch + direction
        while (p - self.tonic) % 12 not in self.scale:
            p += direction
        return p

    # ---- performance: section content -> notes on the beat grid -------------

    def voicing(self, chord, low, previous):
        """Close voicing of the chord near `previous` (voice leading), at or above `low`."""
        intervals = QUALITIES[chord["quality"]]
        pcs = [(chord["root"] + i) % 12 for i in intervals]
        best = None
        for inv in range(len(pcs)):
            base = low + ((pcs[inv] - low) % 12)
            notes = [base]
            for pc in pcs[inv + 1:] + pcs[:inv]:
                n = notes[-1] + ((pc - notes[-1]) % 12 or 12)
                notes.append(n)
            cost = abs(sum(notes) / len(notes) - previous) if previous else inv
            if best is None or cost < best[0]:
                best = (cost, notes)
        return best[1]

    def bass_pitch(self, chord, low=28):
        pc = (chord["root"] + chord["bass"]) % 12
        return low + ((pc - low) % 12)

    def add(self, beat, length, pitch, velocity, role):
        channel = self.instruments[role][0]
        velocity = max(1, min(127, velocity + self.rng.randint(-8, 8)))
        self.events.append((beat, length, pitch, velocity, channel))

    def perform(self):
        r = self.rng
        self.breaks = []
        self.chord_segments = []  # (start beat, end beat, label)
        self.section_spans = []  # (start beat, end beat, name)
        beat = 0
        previous_voicing = 0
        si = 0
        for si, name in enumerate(self.form):
            c = self.content[name]
            bpb = METERS[c["meter"]][2]
            start = beat
            end = beat + c["bars"] * bpb
            self.section_spans.append((start, end, name))
            if c["kind"] != "full":
                self.breaks.append((start, end, c["kind"]))
            for pos, length, chord in c["chords"]:
                label = chord["label"] if c["kind"] in ("full", "sparse") else "N"
                self.chord_segments.append((start + pos, start + pos + length, label))
                if c["kind"] in ("silence", "drums only"):
                    continue
                b0 = start + pos
                if self.texture == "solo piano":
                    previous_voicing = self.play_piano(c, b0, length, chord, previous_voicing)
                    continue
                v = c["velocity"]
                voicing = self.voicing(chord, 52, previous_voicing)
                previous_voicing = sum(voicing) / len(voicing)
                if c["kind"] == "sparse":
                    role = "pad" if "pad" in self.instruments else "chords"
                    for p in voicing:
                        self.add(b0, length * 0.98, p, v - 10, role)
                    continue
                self.play_chords(c, b0, length, voicing, v)
                self.play_bass(c, b0, length, chord, v, bpb)
                if "arpeggio" in self.instruments:
                    self.play_arpeggio(c, b0, length, voicing, v - 15)
                if "pad" in self.instruments:
                    for p in voicing:
                        self.add(b0, length * 0.98, p + 12, v - 25, "pad")
            if c["has_melody"] and c["kind"] == "full":
                role = "piano" if self.texture == "solo piano" else "melody"
                for t, d, p, strong in c["melody"]:
                    self.add(start + t, d * 0.92, p, c["velocity"] + (8 if strong else 0), role)
            if c["has_drums"] and c["kind"] in ("full", "drums only"):
                self.play_drums(c, start, c["bars"], bpb, c["meter"], si)
            beat = end
        self.n_beats = beat

    def play_piano(self, c, b0, length, chord, previous):
        voicing = self.voicing(chord, 55, previous)
        bass = self.bass_pitch(chord, 36)
        v = c["velocity"]
        self.add(b0, length * 0.95, bass, v, "piano")
        step = 1.0 if c["meter"] != "6/8" else 1.0 / 3
        if c["acc_style"] in ("broken", "strum"):
            t = 0.0
            i = 0
            while t < length - 1e-9:
                self.add(b0 + t, step * 0.95, voicing[i % len(voicing)], v - 15, "piano")
                t += step
                i += 1
        else:
            for p in voicing:
                self.add(b0, length * 0.95, p, v - 10, "piano")
        return sum(voicing) / len(voicing)

    def play_chords(self, c, b0, length, voicing, v):
        r = self.rng
        style = c["acc_style"]
        eighth = 1.0 / 3 if c["meter"] == "6/8" else 0.5
        if style == "sustain":
            for p in voicing:
                self.add(b0, length * 0.97, p, v - 10, "chords")
        elif style in ("block", "strum"):
            for k in range(int(length)):
                spread = 0.0
                for p in voicing:
                    self.add(b0 + k + spread, 0.9, p, v - 10, "chords")
                    if style == "strum":
                        spread += 0.012 * self.bpm / 60.0  # about 12 ms between strings
        elif style == "offbeat":
            for k in range(int(length)):
                for p in voicing:
                    self.add(b0 + k + eighth, eighth * 0.9, p, v - 10, "chords")
        else:  # broken: low note then the rest
            for k in range(int(length)):
                self.add(b0 + k, eighth * 0.95, voicing[0], v - 10, "chords")
                for p in voicing[1:]:
                    self.add(b0 + k + eighth, eighth * 0.95, p, v - 15, "chords")

    def play_bass(self, c, b0, length, chord, v, bpb):
        r = self.rng
        style = c["bass_style"]
        root = self.bass_pitch(chord)
        fifth = root + 7 if root + 7 <= 55 else root - 5
        eighth = 1.0 / 3 if c["meter"] == "6/8" else 0.5
        if style == "root" or length < 2:
            self.add(b0, length * 0.95, root, v, "bass")
        elif style == "root-fifth":
            for k in range(int(length)):
                self.add(b0 + k, 0.9, root if k % 2 == 0 else fifth, v - (0 if k % 2 == 0 else 10), "bass")
        elif style == "eighths":
            t = 0.0
            while t < length - 1e-9:
                self.add(b0 + t, eighth * 0.85, root, v - 5, "bass")
                t += eighth
        elif style == "syncopated":
            for t in (0.0, 1.5, 2.0, 3.5):
                if t < length:
                    self.add(b0 + t, 0.45, root if t != 2.0 else fifth, v, "bass")
        else:  # walking: chord tones with a passing note into the next beat
            tones = [root + i for i in QUALITIES[chord["quality"]]]
            for k in range(int(length)):
                p = tones[k % len(tones)] if k < length - 1 else self.scale_step(root + 12, r.choice([-1, 1])) - 12
                self.add(b0 + k, 0.9, p, v - (0 if k == 0 else 8), "bass")

    def play_arpeggio(self, c, b0, length, voicing, v):
        r = self.rng
        notes = [p + 12 for p in voicing]
        if c["arp_style"] == "updown":
            notes = notes + notes[-2:0:-1]
        step = 1.0 / 3 if c["meter"] == "6/8" else 0.5
        t, i = 0.0, 0
        while t < length - 1e-9:
            p = notes[i % len(notes)] if c["arp_style"] != "random" else r.choice(notes)
            self.add(b0 + t, step * 0.9, p, v, "arpeggio")
            t += step
            i += 1

    def play_drums(self, c, start, n_bars, bpb, meter, section_index):
        r = self.rng
        style = c["drum_style"]
        v = c["velocity"]
        hat = RIDE if style == "ride" else CLOSED_HAT
        for bar in range(n_bars):
            b0 = start + bar * bpb
            hits = []
            if meter == "6/8":
                for k in range(6):
                    hits.append((k / 3.0, hat, 90 if k % 3 == 0 else 65))
                hits += [(0.0, KICK, 115), (1.0, SNARE, 105)]
                if style == "busy":
                    hits.append((2 / 3.0, KICK, 90))
            else:
                sub = 0.25 if style == "busy" and self.bpm < 110 else 0.5
                t = 0.0
                while t < bpb - 1e-9:
                    hits.append((t, hat, 90 if abs(t - round(t)) < 1e-9 else 65))
                    t += sub
                hits.append((0.0, KICK, 115))
                if bpb == 4:
                    if style == "half":
                        hits.append((2.0, SNARE, 110))
                    else:
                        hits += [(1.0, SNARE, 105), (3.0, SNARE, 108), (2.0, KICK, 105)]
                        if style == "busy":
                            hits.append((2.5, KICK, 90))
                elif bpb == 3:
                    hits += [(1.0, SNARE, 95), (2.0, SNARE, 95)]
                else:
                    hits.append((1.0, SNARE, 105))
            if bar == 0 and (section_index > 0 or r.random() < 0.5):
                hits.append((0.0, CRASH, 110))
            if bar == n_bars - 1 and n_bars >= 4 and r.random() < 0.6:
                last = bpb - 1
                hits = [h for h in hits if h[0] < last - 1e-9]
                div = 3 if meter == "6/8" else 4
                for k in range(div):
                    hits.append((last + k / div, TOMS[k % len(TOMS)] if r.random() < 0.6 else SNARE, 95 + 4 * k))
            for t, note, vel in hits:
                self.drum_hits.append((b0 + t, note, max(1, min(127, int(vel * v / 100) + r.randint(-6, 6)))))

    # ---- output -------------------------------------------------------------

    def to_midi_and_labels(self):
        r = self.rng
        tm = self.tempo_map
        notes = []  # [start tick, end tick, pitch, velocity, channel]
        sigma = self.humanise_ms / 1000.0
        for beat, length, pitch, velocity, channel in self.events:
            t0 = tm.tick_to_seconds(tm.beat_to_tick(beat)) + r.gauss(0.0, sigma)
            t1 = tm.tick_to_seconds(tm.beat_to_tick(beat + length)) + r.gauss(0.0, sigma)
            s, e = tm.seconds_to_tick(max(0.0, t0)), tm.seconds_to_tick(max(0.0, t1))
            if e - s < TPB // 16:
                e = s + TPB // 16
            notes.append([s, e, pitch, velocity, channel])
        dsigma = self.drum_humanise_ms / 1000.0
        for beat, pitch, velocity in self.drum_hits:
            t0 = tm.tick_to_seconds(tm.beat_to_tick(beat)) + r.gauss(0.0, dsigma)
            s = tm.seconds_to_tick(max(0.0, t0))
            notes.append([s, s + TPB // 8, pitch, velocity, 9])

        # One sounding note per (channel, pitch): a repeat cuts the one before it.
        notes.sort(key=lambda n: (n[4], n[2], n[0], n[1]))
        kept = []
        for n in notes:
            if kept and kept[-1][4] == n[4] and kept[-1][2] == n[2] and kept[-1][1] > n[0]:
                if kept[-1][0] == n[0]:
                    kept[-1][1] = max(kept[-1][1], n[1])
                    kept[-1][3] = max(kept[-1][3], n[3])
                    continue
                kept[-1][1] = n[0]
            kept.append(n)
        notes = sorted(kept, key=lambda n: (n[0], n[4], n[2]))

        programs = {ch: prog for ch, prog in self.instruments.values()}
        tracks = {}
        conductor = mido.MidiTrack()
        ev = [(0, 0, mido.MetaMessage("set_tempo", tempo=tm.seg_tempo[0]))]
        last_tempo = tm.seg_tempo[0]
        for tick, tempo in zip(tm.seg_ticks[1:-1], tm.seg_tempo[1:]):
            if tempo != last_tempo:
                ev.append((tick, 0, mido.MetaMessage("set_tempo", tempo=tempo)))
                last_tempo = tempo
        last_meter = None
        for i, (_, _, meter) in enumerate(self.bars):
            if meter != last_meter:
                num, den = METERS[meter][:2]
                ev.append((tm.beat_ticks[self.bar_first_beat[i]], 1,
                           mido.MetaMessage("time_signature", numerator=num, denominator=den)))
                last_meter = meter
        key_name = (FLAT_NAMES if self.flats else SHARP_NAMES)[self.tonic] + ("m" if self.mode == "minor" else "")
        ev.append((0, 1, mido.MetaMessage("key_signature", key=key_name)))
        for s, _, name in self.section_spans:
            ev.append((tm.beat_ticks[s], 2, mido.MetaMessage("marker", text=name)))
        conductor.extend(self.delta(ev))
        conductor.append(mido.MetaMessage("end_of_track", time=0))
        mid = mido.MidiFile(type=1, ticks_per_beat=TPB)
        mid.tracks.append(conductor)
        for ch in sorted(set(programs) | ({9} if self.drum_hits else set())):
            ev = []
            if ch != 9:
                ev.append((0, 0, mido.Message("program_change", channel=ch, program=programs[ch])))
            ev.append((0, 0, mido.Message("control_change", channel=ch, control=10, value=r.randint(24, 104))))
            ev.append((0, 0, mido.Message("control_change", channel=ch, control=7, value=r.randint(80, 115))))
            for s, e, p, v, c in notes:
                if c == ch:
                    ev.append((s, 2, mido.Message("note_on", channel=ch, note=p, velocity=v)))
                    ev.append((e, 1, mido.Message("note_off", channel=ch, note=p, velocity=0)))
            track = mido.MidiTrack(self.delta(ev))
            track.append(mido.MetaMessage("end_of_track", time=0))
            mid.tracks.append(track)

        return mid, self.labels(notes, programs)

    @staticmethod
    def delta(events):
        out = []
        now = 0
        for tick, _, msg in sorted(events, key=lambda e: (e[0], e[1])):
            out.append(msg.copy(time=tick - now))
            now = tick
        return out

    def labels(self, notes, programs):
        tm = self.tempo_map
        t = tm.tick_to_seconds
        bt = [tm.beat_time(b) for b in range(self.n_beats + 1)]
        song_end = bt[-1]
        duration = round(song_end + TAIL_SECONDS, 6)
        rnd = lambda x: round(x, 6)

        bars = []
        for i, (_, _, meter) in enumerate(self.bars):
            num, den, bpb, _ = METERS[meter]
            bars.append({"start": rnd(bt[self.bar_first_beat[i]]), "end": rnd(bt[self.bar_first_beat[i + 1]]),
                         "numerator": num, "denominator": den, "beats": bpb})

        chords = [{"start": 0.0, "end": rnd(bt[0]), "label": "N"}]
        for s, e, label in self.chord_segments:
            if chords[-1]["label"] == label:
                chords[-1]["end"] = rnd(bt[e])
            else:
                chords.append({"start": rnd(bt[s]), "end": rnd(bt[e]), "label": label})
        chords.append({"start": rnd(song_end), "end": duration, "label": "N"})

        sections = [{"start": 0.0, "end": rnd(bt[0]), "name": "Silence"}]
        sections += [{"start": rnd(bt[s]), "end": rnd(bt[e]), "name": n} for s, e, n in self.section_spans]
        sections.append({"start": rnd(song_end), "end": duration, "name": "Silence"})

        roles = {ch: role for role, (ch, _) in self.instruments.items()}
        instruments = [{"channel": ch, "program": prog, "role": roles[ch], "is_drum": False}
                       for role, (ch, prog) in sorted(self.instruments.items(), key=lambda kv: kv[1][0])]
        if self.drum_hits:
            instruments.append({"channel": 9, "program": 0, "role": "drums", "is_drum": True})

        tonic_name = (FLAT_NAMES if self.flats else SHARP_NAMES)[self.tonic]
        return {
            "generator_version": GENERATOR_VERSION,
            "seed": self.seed,
            **({"vocab": self.vocab} if self.vocab != "basic" else {}),
            "duration": duration,
            "chord_syntax": "Harte (mir_eval.chord)",
            "key": {"tonic": tonic_name, "mode": self.mode, "label": tonic_name + " " + self.mode},
            "meter": self.meter,
            "tempo": {"bpm": self.bpm, "drift": self.drift, "ritardando": self.ritardando,
                      "min_bpm": round(min(self.bpm_curve), 2), "max_bpm": round(max(self.bpm_curve), 2)},
            "texture": self.texture,
            "has_drums": bool(self.drum_hits),
            "humanise_ms": {"pitched": self.humanise_ms, "drums": self.drum_humanise_ms},
            "beats": [rnd(x) for x in bt[:-1]],
            "beat_positions": self.beat_in_bar,
            "downbeats": [b["start"] for b in bars],
            "bars": bars,
            "chords": [c for c in chords if c["end"] > c["start"]],
            "sections": [s for s in sections if s["end"] > s["start"]],
            "breaks": [{"start": rnd(bt[s]), "end": rnd(bt[e]), "kind": k} for s, e, k in self.breaks],
            "instruments": instruments,
            "notes": [{"pitch": p, "start": rnd(t(s)), "end": rnd(t(e)), "velocity": v, "channel": c,
                       "program": 0 if c == 9 else programs[c], "is_drum": c == 9}
                      for s, e, p, v, c in notes],
        }


def generate(seed, vocab="basic"):
    """Returns (mido.MidiFile, labels dict) for a seed."""
    return Song(seed, vocab).to_midi_and_labels()


def write_song(seed, out_base, vocab="basic"):
    """Writes out_base.mid and out_base.json; returns the labels."""
    mid, labels = generate(seed, vocab)
    directory = os.path.dirname(os.path.abspath(out_base))
    os.makedirs(directory, exist_ok=True)
    tmp = out_base + ".mid.tmp"
    mid.save(tmp)
    os.replace(tmp, out_base + ".mid")
    write_json(out_base + ".json", labels)
    return labels


def write_json(path, data):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(data, f, separators=(",", ":"))
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description="Seeded song generator (MIDI + exact labels).")
    parser.add_argument("--seed", type=int, default=None, help="song seed (non-negative integer)")
    parser.add_argument("--out", help="output path without extension")
    parser.add_argument("--vocab", choices=VOCABULARIES, default="basic", help="chord vocabulary")
    parser.add_argument("--check", action="store_true", help="render and check that labels match the audio")
    parser.add_argument("--keep", help="with --check: keep the rendered files in this folder")
    args = parser.parse_args(argv)
    if args.check:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import check
        return check.run(args.seed if args.seed is not None else 5, args.keep)
    if args.seed is None or args.seed < 0 or not args.out:
        parser.error("give --seed N (N >= 0) and --out PATH, or --check")
    labels = write_song(args.seed, args.out, args.vocab)
    print("%s.mid: %.1f s, %s, %s %s, %d notes" % (args.out, labels["duration"], labels["meter"],
                                                  labels["key"]["label"], labels["texture"], len(labels["notes"])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
