#!/usr/bin/python3
"""Large files: Play to first sound, Play during playback, memory and the UI's answer for WAVE
files of 10 MB to 1 GB and a GSM one, against mpv on the same files; MIDI files of 1k to 1M
events against the fluidsynth command-line player; held Play on the largest of each, then Exit.
bench/run calls it after bench.py; alone: large_files.py <player> <tools build dir> [report]. It
measures; it asserts nothing. Its figures go to report/raw/large_files.json, and the report's
section is rendered from them (render_section)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)

from desktop import RATE, Desktop, private_copy, vlq  # noqa: E402

import analysis  # noqa: E402
import goals  # noqa: E402
import pieces  # noqa: E402
import probes  # noqa: E402
import timing  # noqa: E402
import xkeys  # noqa: E402
from bench import FONT, MPV, TITLE_ABOUT, BenchPlayer  # noqa: E402

RAW = os.path.join(HERE, "report", "raw", "large_files.json")
RUNS = int(os.environ.get("BENCH_ROUNDS", "3"))
# BENCH_LARGE_QUICK=1: small files, for a quick look while working on the benchmark itself.
QUICK = os.environ.get("BENCH_LARGE_QUICK") == "1"
WAVE_MB = (10, 20) if QUICK else (10, 100, 500, 1024)
GSM_MB = 1 if QUICK else 30
MIDI_EVENTS = (1_000, 10_000) if QUICK else (1_000, 10_000, 100_000, 1_000_000)
HOLD_S = 5.0
# Figures taken this long after a start, when the stream has settled.
SETTLE_S = 2.0


def write_marker_wave(path, megabytes):
    """PCM 16-bit stereo: the marker's noise burst (its start is found in a recording) and a tone
    for the rest of `megabytes` MiB, written in blocks."""
    marker = path + ".marker.wav"
    pieces.make_marker_wave(marker)
    with wave.open(marker, "rb") as w:
        head = w.readframes(w.getnframes())
    os.unlink(marker)
    frames = megabytes * (1 << 20) // 4
    t = np.arange(RATE) / RATE
    second = np.repeat(np.round(9830 * np.sin(2 * np.pi * 440 * t)).astype("<i2")[:, None], 2, axis=1).tobytes()
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(head)
        left = frames * 4 - len(head)
        while left > 0:
            out.writeframes(second[:left])
            left -= len(second)


def write_gsm_wave(path, megabytes, root):
    """GSM 6.10 at 8 kHz mono, about `megabytes` MiB (GSM keeps 65 bytes per 320 frames)."""
    seconds = megabytes * (1 << 20) / 65 * 320 / 8000
    source = os.path.join(root, "gsm-source.wav")
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", source, "synth", f"{seconds:.0f}",
                    "sine", "440", "vol", "0.3"], check=True)
    subprocess.run(["sox", source, "-e", "gsm-full-rate", path], check=True)
    os.unlink(source)


def write_midi_events(path, events):
    """Type 0, one note after another on one channel (a note-on and its note-off each count),
    a quarter note at 120 bpm for the first, then 16 notes a second: a loud start."""
    body = bytearray(b"\x00\xc0\x00")
    for i in range(events // 2):
        key = 48 + i % 36
        body += vlq(0 if i == 0 else 30) + bytes([0x90, key, 100])
        body += vlq(30) + bytes([0x80, key, 0])
    body += b"\x00\xff\x2f\x00"
    with open(path, "wb") as out:
        out.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big")
                  + (480).to_bytes(2, "big"))
        out.write(b"MTrk" + len(body).to_bytes(4, "big") + bytes(body))


class LargeFiles:
    def __init__(self, executable, root):
        self.root = root
        self.executable = private_copy(executable, root)
        self.music = os.path.join(root, "music")
        os.makedirs(self.music)
        marker = os.path.join(root, "marker.wav")
        self.probe = pieces.make_marker_wave(marker)[:pieces.MARKER_FRAMES, 0]
        self.desktop = Desktop(root)
        self.keys = xkeys.Keyboard(self.desktop.env["DISPLAY"])
        self.player = None
        self.figures = {"rounds": RUNS, "waves": [], "midis": [], "hold": []}

    def close(self):
        self.keys.close()
        self.desktop.close()

    def start_player(self):
        self.player = BenchPlayer(self.desktop, self.executable, self.root, self.keys)
        time.sleep(0.5)

    def exit_player(self):
        """Exit; the seconds until the process is gone."""
        asked = self.player.press("x")
        self.player.process.wait(120)
        return time.monotonic() - asked

    def about_delay(self):
        """About's key to its window on screen: the event loop's answer (polled with xdotool, a
        few ms a look)."""
        asked = self.player.press("a")
        while time.monotonic() - asked < 30:
            if self.player.find_window(TITLE_ABOUT):
                shown = time.monotonic()
                box = self.player.find_window(TITLE_ABOUT)
                self.player.focus(box)
                self.keys.tap("Escape")
                time.sleep(0.3)
                return 1000 * (shown - asked)
        return None

    def play_file(self, path, marker):
        """Rounds from Stop: Play to first sound; then Play during playback to the new start
        (for a file that starts with the marker), with About pressed right after it to time the
        event loop's answer while the engine opens; memory while it plays."""
        rounds = []
        self.player.open_file(path)
        for _ in range(RUNS):
            self.player.key("s")
            result, _, _ = timing.onset(self.desktop, lambda: self.player.press("p"))
            time.sleep(SETTLE_S)
            result["memory"] = probes.memory(self.player.process.pid)
            if marker:
                result["restart_ms"] = self.restart_delay()
            result["about_after_play_ms"] = self.about_after(lambda: self.player.press("p"))
            rounds.append(result)
        self.player.key("s")
        return rounds

    def restart_delay(self):
        """Play while the file plays: the key to the marker's burst heard again (the file is far
        longer than the recording, so any burst heard is the new start)."""
        recorder = probes.Recorder(self.desktop)
        time.sleep(0.3)
        asked = self.player.press("p")
        time.sleep(1.0)
        frames = recorder.stop()
        heads = [h for h in analysis.marker_heads(frames, self.probe, timing.MARKER_THRESHOLD)
                 if recorder.time_of(h) >= asked - 0.002]
        return 1000 * (recorder.time_of(heads[0]) - asked) if heads else None

    def about_after(self, start):
        start()
        return self.about_delay()

    def peer_onsets(self, argv):
        results = []
        for _ in range(RUNS):
            started = []

            def spawn():
                asked = time.monotonic()
                started.append(subprocess.Popen(argv, env=self.desktop.env, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL))
                return asked

            result, _, _ = timing.onset(self.desktop, spawn)
            time.sleep(SETTLE_S)
            if started[0].poll() is None:
                result["memory"] = probes.memory(started[0].pid)
            started[0].terminate()
            started[0].wait(20)
            results.append(result)
        return results

    def hold(self, path, what):
        """Play held (30 presses a second) for HOLD_S while the file plays, then Exit at once:
        the seconds until the process is gone. A fresh player each time."""
        self.start_player()
        self.player.open_file(path)
        self.player.key("p")
        time.sleep(1.0)
        self.player.focus(self.player.window)
        presses, _ = timing._burst(self.keys, HOLD_S, 30.0)
        return {"file": what, "presses": len(presses), "exit_s": self.exit_player()}

    def run(self):
        f = self.figures
        f["load_before"] = os.getloadavg()
        self.start_player()
        self.about_delay()  # the first About box is made then; the figure is for the later ones
        f["about_idle_ms"] = goals.med([self.about_delay() for _ in range(max(RUNS, 3))])
        waves = [(f"{mb} MiB PCM", mb, True) for mb in WAVE_MB] + [(f"{GSM_MB} MiB GSM 6.10", GSM_MB, False)]
        for name, mb, pcm in waves:
            path = os.path.join(self.music, f"large {mb}.wav")
            if pcm:
                write_marker_wave(path, mb)
            else:
                write_gsm_wave(path, mb, self.root)
            entry = {"file": name, "bytes": os.path.getsize(path)}
            entry["player"] = self.play_file(path, marker=pcm)
            entry["mpv"] = self.peer_onsets(MPV + [path])
            f["waves"].append(entry)
            if mb != max(WAVE_MB):
                os.unlink(path)
            else:
                largest_wave = path
        for events in MIDI_EVENTS:
            path = os.path.join(self.music, f"events {events}.mid")
            write_midi_events(path, events)
            entry = {"events": events, "bytes": os.path.getsize(path)}
            entry["player"] = self.play_file(path, marker=False)
            entry["fluidsynth"] = self.peer_onsets(["fluidsynth", "-a", "pulseaudio", "-i", "-l", "-n", "-q", "-r",
                                                    str(RATE), FONT, path])
            f["midis"].append(entry)
        largest_midi = path
        f["player_exit_s"] = self.exit_player()
        f["hold"].append(self.hold(largest_wave, f"{max(WAVE_MB)} MiB WAVE"))
        f["hold"].append(self.hold(largest_midi, f"{max(MIDI_EVENTS)}-event MIDI"))
        f["load_after"] = os.getloadavg()


def _load(values):
    return "not measured" if not values else " / ".join(f"{v:.1f}" for v in values)


def _rss(rounds):
    return goals.med([r.get("memory", {}).get("rss_mib") for r in rounds])


def _row_goal(value, limit):
    if value is None or limit is None:
        return "not measured"
    return "**met**" if value <= limit else "**not met**"


def render_section(f):
    num = goals.num
    waves = f.get("waves", [])
    base = waves[0] if waves else None
    base_play = goals.med(goals.delays(base["player"])) if base else None
    base_rss = _rss(base["player"]) if base else None
    rows = []
    for w in waves:
        play = goals.med(goals.delays(w["player"]))
        restart = goals.med([r.get("restart_ms") for r in w["player"]])
        mpv = goals.med(goals.delays(w["mpv"]))
        rss, mpv_rss = _rss(w["player"]), _rss(w["mpv"])
        about = goals.med([r.get("about_after_play_ms") for r in w["player"]])
        stall = None if about is None or f.get("about_idle_ms") is None else about - f["about_idle_ms"]
        time_goal = min(1.5 * base_play, mpv) if base_play is not None and mpv is not None else None
        rss_goal = min(1.2 * base_rss, mpv_rss) if base_rss is not None and mpv_rss is not None else None
        rows.append([w["file"], num(play, 1, " ms"), num(restart, 1, " ms"), num(mpv, 1, " ms"),
                     _row_goal(play, time_goal), num(rss, 1, " MiB"), num(mpv_rss, 1, " MiB"),
                     _row_goal(rss, rss_goal), num(stall, 1, " ms"), _row_goal(stall, 50.0)])
    midi_rows = []
    small_rss = _rss(f["midis"][0]["player"]) if f.get("midis") else None
    for m in f.get("midis", []):
        play = goals.med(goals.delays(m["player"]))
        cli = goals.med(goals.delays(m["fluidsynth"]))
        rss = _rss(m["player"])
        per_event = None if rss is None or small_rss is None or m["events"] == f["midis"][0]["events"] else \
            (rss - small_rss) * (1 << 20) / (m["events"] - f["midis"][0]["events"])
        about = goals.med([r.get("about_after_play_ms") for r in m["player"]])
        stall = None if about is None or f.get("about_idle_ms") is None else about - f["about_idle_ms"]
        midi_rows.append([f"{m['events']:,} events ({m['bytes'] / 1e6:.2f} MB)", num(play, 1, " ms"),
                          num(cli, 1, " ms"), num(rss, 1, " MiB"), num(_rss(m["fluidsynth"]), 1, " MiB"),
                          num(per_event, 1, " B"), num(stall, 1, " ms")])
    hold_rows = [[h["file"], str(h["presses"]), num(h["exit_s"], 2, " s"), _row_goal(h["exit_s"], 1.0)]
                 for h in f.get("hold", [])]

    def table(header, body):
        lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        return "\n".join(lines + ["| " + " | ".join(r) + " |" for r in body])

    return f"""## Large files (bench/large_files.py)

Medians of {f.get('rounds')} rounds. Play → first sound is from Stop (the engine's open is part
of it); Play during playback → the new start is heard (the file's marker burst found again);
mpv (`--loop-file=inf`) is timed from its spawn. Memory is VmRSS {SETTLE_S:.0f} s into playing.
UI stall: About's key → its window, pressed right after Play, less the same with nothing to
open ({num(f.get('about_idle_ms'), 1, ' ms')}). Goals: time within 1.5× the 10 MiB file's and ≤ mpv;
memory ≤ 1.2× the 10 MiB file's and ≤ mpv's; stall ≤ 50 ms. Load average {_load(f.get('load_before'))}
before, {_load(f.get('load_after'))} after.

{table(["WAVE", "Play → sound", "Play in play → new start", "mpv start", "time goal", "RSS", "mpv RSS",
        "memory goal", "UI stall", "stall goal"], rows)}

{table(["MIDI", "Play → sound", "fluidsynth start", "RSS", "fluidsynth RSS", "memory per event", "UI stall"],
       midi_rows)}

Held Play for {HOLD_S:.0f} s at 30 presses a second, then Exit → process gone (goal ≤ 1 s):

{table(["file", "presses", "Exit → gone", "goal"], hold_rows)}
"""


def main():
    executable, tools = sys.argv[1], sys.argv[2]
    del tools  # the player's own helpers are not needed here
    root = tempfile.mkdtemp(prefix="pktm-large-")
    bench = LargeFiles(executable, root)
    try:
        bench.run()
    except BaseException:
        print(json.dumps(bench.figures, indent=1, default=str), file=sys.stderr)
        bench.desktop.screenshot("large-files-failure")
        raise
    finally:
        bench.close()
        shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.dirname(RAW), exist_ok=True)
    with open(RAW, "w") as out:
        json.dump(bench.figures, out, indent=1)
    section = render_section(bench.figures)
    if len(sys.argv) > 3:
        with open(sys.argv[3], "w") as out:
            out.write(section)
    print(section)


if __name__ == "__main__":
    main()
