#!/usr/bin/python3
"""The engine on each real sound server, beside the server's own players, idle and with every
core busy: starts that keep the file's first frame, stops that end in a fade, Play to first sound
and Stop to silence. Each server is started privately (tests/support/sound_servers.py) and the
engine is driven through its command strings (tests/platform/mci/mci_drive).

Usage: servers.py <mci_drive> <report.md> [starts]   (bench/run calls it; it also runs alone)"""

import os
import subprocess
import sys
import tempfile
import threading
import time
from statistics import median

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "platform", "mci"))
from sound_servers import SERVERS, CpuLoad, Recorder  # noqa: E402

# The test module reads its own arguments at import.
ARGS, sys.argv = sys.argv[1:], sys.argv[:1]
import server_test  # noqa: E402


class TimedRecorder(Recorder):
    """Also keeps when each piece of the recording arrived."""

    def __init__(self, *args, **kwargs):
        self.arrivals = []
        super().__init__(*args, **kwargs)

    def arrived(self):
        self.arrivals.append((time.monotonic(), self.size // 4))

    def arrival(self, frame):
        with self.lock:
            for at, count in self.arrivals:
                if count > frame:
                    return at
        return None


def timed_recorder(server):
    return server.recorder(TimedRecorder)


def kept_first_frame(recording, first, source):
    heard = recording[first:first + server_test.COMPARED]
    return len(heard) == server_test.COMPARED and np.abs(heard - source[:len(heard)]).max() <= 2


def steepest(recording):
    return int(np.abs(np.diff(recording, axis=0)).max()) if len(recording) > 1 else 0


def engine_round(server, engine, source):
    with timed_recorder(server) as recorder:
        recorder.wait_silence(0.05, 20)
        mark = recorder.count()
        asked = time.monotonic()
        engine.ok("play tone from 0")
        first = recorder.wait_sound(0.3, 20, level=0, after=mark)
        stop_asked = time.monotonic()
        engine.ok("stop tone")
        end = recorder.wait_silence(0.1, 20)
        recording = recorder.frames()
        return {"kept": kept_first_frame(recording, first, source), "clean": steepest(recording) < server_test.STEEPEST,
                "start_ms": 1000 * (recorder.arrival(first) - asked),
                "stop_ms": 1000 * (recorder.arrival(max(end - 1, 0)) - stop_asked)}


def peer_round(server, argv, source):
    with timed_recorder(server) as recorder:
        recorder.wait_silence(0.05, 20)
        mark = recorder.count()
        asked = time.monotonic()
        subprocess.run(argv, env=server.env, check=True)
        first = recorder.wait_sound(0.3, 20, level=0, after=mark)
        recording = recorder.frames()
        return {"kept": kept_first_frame(recording, first, source),
                "start_ms": 1000 * (recorder.arrival(first) - asked)}


def measure(kind, driver, starts):
    rate = server_test.RATES[kind]
    root = tempfile.mkdtemp(prefix=f"pktm-bench-{kind}-")
    path = os.path.join(root, "tone.wav")
    source = server_test.write_tone(path, rate, 1.0)
    server_test.DRIVER = driver
    server = SERVERS[kind](root, rate)
    peers = {"paplay": ["paplay", path]}
    if kind == "pipewire":
        peers["pw-play"] = ["pw-play", path]
    figures = {}
    try:
        engine = server_test.Engine(server.env, os.path.join(root, "engine.log"))
        engine.ok(f'open "{path}" type waveaudio alias tone')
        for loaded in (False, True):
            load = CpuLoad() if loaded else None
            if load:
                load.__enter__()
            try:
                label = "under load" if loaded else "idle"
                figures[("engine", label)] = [engine_round(server, engine, source) for _ in range(starts)]
                for name, argv in peers.items():
                    figures[(name, label)] = [peer_round(server, argv, source) for _ in range(max(starts // 3, 5))]
            finally:
                if load:
                    load.__exit__()
        engine.close()
    finally:
        server.close()
    return figures


def section(kind, figures, starts):
    lines = [f"### {kind}", "",
             "| who | load | starts | first frame kept | stops without a cut | Play → first sound, median ms "
             "| Stop → silence, median ms |", "|---|---|---|---|---|---|---|"]
    for (who, load), rounds in figures.items():
        kept = sum(r["kept"] for r in rounds)
        clean = f'{sum(r["clean"] for r in rounds)} of {len(rounds)}' if "clean" in rounds[0] else "–"
        stop = f'{median(r["stop_ms"] for r in rounds):.1f}' if "stop_ms" in rounds[0] else "–"
        lines.append(f'| {who} | {load} | {len(rounds)} | {kept} of {len(rounds)} | {clean} '
                     f'| {median(r["start_ms"] for r in rounds):.1f} | {stop} |')
    return "\n".join(lines) + "\n"


def main():
    driver, report = os.path.abspath(ARGS[0]), ARGS[1]
    starts = int(ARGS[2]) if len(ARGS) > 2 else 30
    parts = ["## Sound servers", "",
             "The engine (through its command strings, `mci_drive`) and each server's own players, on a private "
             "server with a sink that plays nowhere, recorded as it plays (the null sink's monitor through "
             "`parec --latency-msec=10` on the PulseAudio daemon; on PipeWire a sink inside the server that writes to "
             "a pipe); load is `stress-ng --cpu <cores>`. Peers: `paplay tone.wav`, "
             "`pw-play tone.wav`. Times run from the command (or the peer's spawn) to the arrival of the frame "
             "at the recorder, so they include the recorder's own latency, the same for every column. "
             "Goals: no start that loses its first frame and no stop that cuts (0 faults); Stop → silence ≤ 30 ms; "
             "Play → first sound ≤ 10 ms beyond the peer.", ""]
    for kind in ("pulseaudio", "pipewire"):
        parts.append(section(kind, measure(kind, driver, starts), starts))
    text = "\n".join(parts)
    with open(report, "w") as out:
        out.write(text)
    print(text)


if __name__ == "__main__":
    threading.excepthook = lambda args: None
    main()
