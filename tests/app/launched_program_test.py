#!/usr/bin/env python3
"""The real program on the virtual display, from launch to quit.

Launched with a recording that sox made (clicks at 120 BPM over an A a little
sharp), the program opens it as a new song and analyses it; Space plays for about
two seconds, Ctrl+S saves and Ctrl+Q quits. The saved song holds the tuning, the
bars and the playhead, and a start without arguments reopens it without
analysing it again.

With --generated-song the recording is instead a fluidsynth render of a
generated 4/4 song, shifted up 30 cents by sox: the saved tuning must undo the
shift and the saved beat grid must match the song's own beats (F-measure).

Usage: launched_program_test.py <program> <work folder> [--generated-song]
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

PROGRAM = os.path.abspath(sys.argv[1])
WORK = os.path.abspath(sys.argv[2])
GENERATED_SONG = "--generated-song" in sys.argv[3:]
SONGGEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tools/songgen")
# A seed whose song is in 4/4 at a steady 116.83 BPM, with drums.
SONG_SEED = 10
TITLE = "Cadenzo Pro 5 - take"
STARTUP_LINES = [
    "Creating main window...",
    "    ...created",
    "Initializing Midi connections...",
    "Initializing OSC connections...",
    "Initializing MidiToCommandMapper...",
    "    ...completed Midi and OSC initialization",
]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message, flush=True)
    return condition


def wait_for(condition, seconds, step=0.2):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def log_folder(home):
    return os.path.join(home, ".local/state/Veltrano/Cadenzo Pro/logs")


def newest_log(home, before):
    folder = log_folder(home)
    if not os.path.isdir(folder):
        return None
    logs = [os.path.join(folder, f) for f in os.listdir(folder) if f.startswith("Cadenzo Pro 5_")]
    logs = [f for f in logs if f not in before]
    return max(logs, key=os.path.getmtime) if logs else None


def read(path):
    # The log's lines end in CR LF: read them untranslated.
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        return f.read()


def seed_settings(home, port):
    folder = os.path.join(home, ".config/Veltrano/Cadenzo Pro")
    os.makedirs(folder, exist_ok=True)
    osc = (
        '<ExternalConnections><OscConnectionDefs><OscConnInputs>'
        '<OscConnection oscConnIsActive="1" oscConnIsInput="1" oscConnName="Cadenzo" oscConnIP="" '
        f'oscConnPort="{port}" oscSendCZData="0" uid="0"/></OscConnInputs><OscConnOutputs/>'
        '</OscConnectionDefs></ExternalConnections>'
    )
    settings = (
        '<AppSettings SettingsVersion="10" OnAudioSongLoadedStartPlaying="0" '
        'Tip.project_files_intro.Suppressed="1"/>'
    )
    with open(os.path.join(folder, "Cadenzo.settings.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                f'  <VALUE name="AppSettings">{settings}</VALUE>\n'
                f'  <VALUE name="ExternalConnections">{osc}</VALUE>\n'
                '</PROPERTIES>\n')


def make_take(path):
    """Eight seconds of clicks every 0.5 s over a sine 30 cents above A 440."""
    folder = os.path.dirname(path)
    tone = os.path.join(folder, "tone.wav")
    click = os.path.join(folder, "click.wav")
    clicks = os.path.join(folder, "clicks.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", tone, "synth", "8", "sine", "447.7", "vol", "0.3"],
                   check=True)
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", click, "synth", "0.03", "noise", "fade", "0", "0.03",
                    "0.025", "vol", "0.5", "pad", "0", "0.47"], check=True)
    subprocess.run(["sox", click, clicks, "repeat", "15"], check=True)
    subprocess.run(["sox", "-m", tone, clicks, path, "trim", "0", "8"], check=True)
    for f in (tone, click, clicks):
        os.remove(f)


def make_generated_take(path):
    """A generated song (about three minutes), rendered and shifted up 30 cents; returns its labels."""
    base = os.path.join(WORK, "song")
    subprocess.run(["/usr/bin/python3", os.path.join(SONGGEN, "generate.py"), "--seed", str(SONG_SEED), "--out", base],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["/usr/bin/python3", os.path.join(SONGGEN, "render.py"), base + ".mid", base + ".wav", "--seed",
                    str(SONG_SEED)], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["sox", base + ".wav", path, "pitch", "30"], check=True)
    with open(base + ".json") as f:
        labels = json.load(f)
    check(labels["meter"] == "4/4" and labels["tempo"]["drift"] == "none", "the generator's song changed")
    return labels


def beat_times(song_text):
    """Every beat of the saved bar grid: each bar split into the beats of the time signature in effect."""
    bars = [float(t) for t in re.findall(r'<BarBeat time="([-0-9.e]+)"', song_text)]
    signatures = [(float(t), int(n)) for n, t in
                  re.findall(r'<Marker markerText="(\d+)/\d+" startTime="([-0-9.e]+)"', song_text.split("<TimeSigs>")[1]
                             .split("</TimeSigs>")[0])] if "<TimeSigs>" in song_text else []
    beats = []
    for start, end in zip(bars, bars[1:]):
        numerator = 4
        for time, n in signatures:
            if time <= start + 1e-3:
                numerator = n
        beats += [start + (end - start) * i / numerator for i in range(numerator)]
    return [b for b in beats if b >= 0.0]


def find_window():
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(TITLE) + "$"],
                            capture_output=True, text=True)
    ids = result.stdout.split()
    return ids[0] if ids else None


def screenshot_pixels(window, path):
    """The window's pixels as rows of (r, g, b), through a binary PPM."""
    subprocess.run(["import", "-window", window, path], check=True)
    ppm = path + ".ppm"
    subprocess.run(["convert", path, "-depth", "8", ppm], check=True)
    with open(ppm, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    pixels = parts[4]
    return [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


def theme_colour(theme_text, name):
    m = re.search(r'<COLOR name="' + re.escape(name) + r'" color="([0-9A-Fa-f]{8})"', theme_text)
    argb = int(m.group(1), 16)
    return ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255)


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=True)


def launch(home, args):
    env = dict(os.environ, HOME=home, CADENZO_FAKE_AUDIO_DEVICES="Fake Out")
    before = set()
    if os.path.isdir(log_folder(home)):
        before = {os.path.join(log_folder(home), f) for f in os.listdir(log_folder(home))}
    process = subprocess.Popen([PROGRAM] + args, env=env, cwd=WORK, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    log = wait_for(lambda: newest_log(home, before), 30)
    return process, log


def stop(process, seconds=60):
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        check(False, "the program did not quit")
        return None


def saved_songs(home):
    songs = []
    for root, _, files in os.walk(home):
        songs += [os.path.join(root, f) for f in files if f == "take.song"]
    return songs


def analyses_done(home):
    """The saved song asks for no analysis any more (its Analyzers flags are all 0)."""
    songs = saved_songs(home)
    if len(songs) != 1:
        return False
    flags = re.search(r"<Analyzers([^>]*)/?>", read(songs[0]))
    return flags is not None and not re.search(r'compute\w+="1"', flags.group(1))


def save_and_look(home):
    """Ctrl+S, then whether the saved song holds every analysis."""
    key("ctrl+s")
    time.sleep(1)
    return analyses_done(home)


def analysis_started(log):
    text = read(log)
    return "Audio file finished loading" in text and ("Analyzing" in text or "AlgoController" in text)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    home = os.path.join(WORK, "home")
    os.makedirs(home)
    port = free_udp_port()
    seed_settings(home, port)
    take = os.path.join(WORK, "take.wav")
    labels = make_generated_take(take) if GENERATED_SONG else None
    if not GENERATED_SONG:
        make_take(take)

    # First run: the recording given at launch.
    process, log = launch(home, ["no-such-file.wav", "take.wav"])
    if not check(log is not None, "no run log appeared"):
        process.kill()
        return
    window = wait_for(find_window, 60)
    check(window is not None, "no window titled '%s'" % TITLE)
    text = read(log)
    positions = [text.find(line + "\r\n") for line in STARTUP_LINES]
    check(all(p >= 0 for p in positions) and positions == sorted(positions),
          "start-up lines missing or out of order: %s" % positions)

    # The song analyses itself: tuning, beats and bars first, the later steps or their skip lines after.
    check(wait_for(lambda: analysis_started(log), 90), "the analysis did not start")

    if window is not None:
        pixels = screenshot_pixels(window, os.path.join(WORK, "shot.png"))
        # No theme is chosen in the settings: the built-in one is drawn.
        theme = read(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                  "../../resources/builtin/DefaultTheme.theme"))
        seen = {p for row in pixels for p in row}
        for name in ("Surface 0", "ControlBar Surface", "Outline"):
            check(theme_colour(theme, name) in seen, "the screenshot lacks the theme's '%s'" % name)
        # The work area shows the timeline: the waveform on its background.
        check(theme_colour(theme, "Audio Waveform BG") in seen,
              "the screenshot lacks the timeline's 'Audio Waveform BG'")

        subprocess.run(["xdotool", "windowfocus", "--sync", window])
        # Play for 2.75 s: on a busy machine playback starts up to a second late.
        key("space")
        time.sleep(2.75)
        key("space")
        time.sleep(0.5)
        # Save until the song file shows that every analysis it asked for has come in.
        wait_for(lambda: save_and_look(home), 180, step=2)
        key("ctrl+q")
    code = stop(process)
    check(code == 0, "exit code %s" % code)
    text = read(log)
    check(text.endswith("Shut down.\r\n"), "the log does not end with 'Shut down.'")

    songs = saved_songs(home)
    check(analyses_done(home), "the saved song still asks for analyses")
    if not check(len(songs) == 1, "song files: %s" % songs):
        return
    song = songs[0]
    check(subprocess.run(["xmllint", "--noout", song]).returncode == 0, "the song file is not well-formed XML")

    def xpath(expression):
        r = subprocess.run(["xmllint", "--xpath", expression, song], capture_output=True, text=True)
        return r.stdout.strip()

    playhead = xpath("string(//Transport/@playheadTime)")
    check(playhead != "" and 1.5 <= float(playhead) <= 3.0, "playheadTime %r" % playhead)
    tuning = xpath("string(//@EstimatedTuning)")
    check(tuning != "" and abs(float(tuning) - 447.7) < 1.0, "EstimatedTuning %r" % tuning)
    cents = xpath("string(//@tuning_cents)")
    check(cents != "" and round(float(cents)) == -30, "tuning_cents %r" % cents)
    bars = int(float(xpath("count(//BarBeat)") or 0))
    check(bars >= 3, "%d bars saved" % bars)
    if GENERATED_SONG:
        # The beats of the saved grid against the song's own, as the beat-tracking literature scores them.
        import mir_eval
        import numpy
        end = labels["duration"] - 0.5
        reference = numpy.array([b for b in labels["beats"] if b < end])
        estimated = numpy.array([b for b in beat_times(read(song)) if b < end])
        f = mir_eval.beat.f_measure(mir_eval.beat.trim_beats(reference), mir_eval.beat.trim_beats(estimated))
        print("beat F-measure %.3f" % f, flush=True)
        check(f >= 0.85, "beat F-measure %.3f" % f)
    else:
        # The bars lie on the clicks' beat grid of 0.5 s.
        times = [float(t) for t in re.findall(r'<BarBeat time="([-0-9.e]+)"', read(song))]
        off_grid = [b - a for a, b in zip(times, times[1:]) if abs((b - a) / 0.5 - round((b - a) / 0.5)) > 0.1]
        check(not off_grid, "bar lengths off the beat grid: %s" % off_grid)

    # Second run without arguments: the song comes back, with its bars, and is not analysed again.
    process, log = launch(home, [])
    window = wait_for(find_window, 60)
    check(window is not None, "the song was not reopened")
    time.sleep(3)
    text = read(log)
    check("Analyzing" not in text and "AlgoController" not in text, "the saved song was analysed again")
    process.send_signal(signal.SIGTERM)
    check(stop(process) == 0, "the second run did not quit cleanly")
    check(int(float(xpath("count(//BarBeat)") or 0)) == bars, "the bars changed")


if __name__ == "__main__":
    main()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    shutil.rmtree(WORK, ignore_errors=True)
    print("ok")
