#!/usr/bin/python3
"""The engine on each real sound server, beside the server's own players, idle and with every
core busy: starts that keep the file's first frame, stops that end in a fade, Play to first sound
(WAVE and MIDI), Play during playback to the new start, Stop to silence, and CPU and wake-ups
while a WAVE loops beside mpv. Each server is started privately (tests/support/sound_servers.py)
and the engine is driven through its command strings (tests/platform/mci/mci_drive).

Usage: servers.py <mci_drive> <report.md> [starts]   (bench/run calls it; it also runs alone)"""

import os
import shlex
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "platform", "mci"))
from desktop import write_smf  # noqa: E402
from sound_servers import SERVERS, CpuLoad  # noqa: E402

# The test module reads its own arguments at import.
ARGS, sys.argv = sys.argv[1:], sys.argv[:1]
import server_test  # noqa: E402
import server_report  # noqa: E402
from server_rounds import loop_window, midi_round, peer_round, restart_round, timed_recorder, wave_round  # noqa: E402

# mpv as bench.py runs it, with each server's own output.
MPV = ["mpv", "--no-config", "--no-video", "--no-terminal"]
MPV_OUTPUT = {"pulseaudio": "--ao=pulse", "pipewire": "--ao=pipewire"}
# CPU time comes in 10 ms ticks and a looping WAVE costs a fraction of a percent: long windows,
# pooled over the rounds.
CPU_ROUNDS = 3
CPU_WINDOW_S = 10.0
# Past the engine's grace for an output left unused (a second).
OUTPUT_GRACE_S = 2.0
# What the rounds send; `!loop` is the driver's own: it loops the tone as the program does.
ROUND_LINES = ["play tone from 0", "stop tone", "play song from 0", "stop song", "close song", "!loop tone"]
# One piano note from the first tick, two seconds long (at 120 bpm).
SONG_NOTES = [(0, 1920, 60)]


def peers_of(kind, path):
    peers = {"paplay": ["paplay", path]}
    if kind == "pipewire":
        peers["pw-play"] = ["pw-play", path]
    return peers


def engine_loop(server, engine):
    engine.ok("play tone from 0")
    engine.ok("!loop tone")
    time.sleep(0.5)
    window = loop_window(server, engine.process.pid, CPU_WINDOW_S)
    engine.ok("stop tone")
    return window


def loop_cpu(server, engine, mpv):
    """The tone looping in the engine, then in mpv, alternated."""
    ours, theirs = [], []
    for _ in range(CPU_ROUNDS):
        ours.append(engine_loop(server, engine))
        peer = subprocess.Popen(mpv, env=server.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1.0)
            if peer.poll() is not None:
                raise RuntimeError(f"mpv ended with {peer.returncode}")
            theirs.append(loop_window(server, peer.pid, CPU_WINDOW_S))
        finally:
            peer.terminate()
            peer.wait(10)
    return {"engine": ours, "mpv": theirs}


def rounds_under(run, load, server, engine, source, starts):
    """Every measure, interleaved so that a drift of the machine reaches them all alike; the peers
    every few rounds."""
    peers = run["peers"]
    every = max(starts // max(starts // 2, 5), 1)
    for i in range(starts):
        run["rounds"].setdefault(("engine", server_report.WAVE_START, load), []).append(
            wave_round(server, engine, source))
        run["rounds"].setdefault(("engine", server_report.MIDI_START, load), []).append(midi_round(server, engine))
        run["rounds"].setdefault(("engine", server_report.RESTART, load), []).append(
            restart_round(server, engine, source))
        if i % every == 0:
            for name, argv in peers.items():
                run["rounds"].setdefault((name, "fresh stream", load), []).append(peer_round(server, argv, source))


def measure(kind, driver, starts):
    rate = server_test.RATES[kind]
    root = tempfile.mkdtemp(prefix=f"pktm-bench-{kind}-")
    path = os.path.join(root, "tone.wav")
    song = os.path.join(root, "song.mid")
    source = server_test.write_tone(path, rate, 1.0)
    write_smf(song, SONG_NOTES, end_tick=SONG_NOTES[0][1])
    server_test.DRIVER = driver
    server = SERVERS[kind](root, rate)
    mpv = MPV + [MPV_OUTPUT[kind], "--loop-file=inf", path]
    run = {"peers": peers_of(kind, path), "rounds": {}, "compared": server_test.COMPARED, "commands": []}
    try:
        with timed_recorder(server) as recorder:
            run["commands"].append(("recorder", shlex.join(recorder.process.args) if recorder.process else
                                    f"the sink's pipe {server.fifo}, read as it fills (libpipewire-module-pipe-tunnel, "
                                    "tunnel.mode = sink, inside the server)"))
        engine = server_test.Engine(server.env, os.path.join(root, "engine.log"))
        opens = [f'open "{path}" type waveaudio alias tone', f'open "{song}" type sequencer alias song']
        run["commands"].append(("engine", f"`{shlex.join([driver])}`, its lines on stdin: "
                                + ", ".join(f"`{c}`" for c in opens + ROUND_LINES)))
        # The WAVE alone first, as the program plays a WAVE it was started with; then the same
        # after a MIDI piece has played and been closed, as after the user opened one.
        engine.ok(opens[0])
        run["cpu"] = loop_cpu(server, engine, mpv)
        engine.ok(opens[1])
        midi_round(server, engine)
        engine.ok("close song")
        # Outputs are kept by format: the piece's own closes a second after its last user.
        time.sleep(OUTPUT_GRACE_S)
        run["cpu"]["engine after MIDI"] = [engine_loop(server, engine) for _ in range(CPU_ROUNDS)]
        engine.ok(opens[1])
        # The SoundFont's first use is not what the figure is about: one MIDI start before.
        midi_round(server, engine)
        rounds_under(run, "idle", server, engine, source, starts)
        with CpuLoad() as load:
            rounds_under(run, "under load", server, engine, source, starts)
        engine.close()
    finally:
        server.close()
    run["commands"] += [(name, shlex.join(argv)) for name, argv in run["peers"].items()]
    run["commands"] += [("mpv", shlex.join(mpv)), ("load", shlex.join(load.process.args))]
    return run


def main():
    driver, report = os.path.abspath(ARGS[0]), ARGS[1]
    starts = int(ARGS[2]) if len(ARGS) > 2 else 30
    parts = ["## Sound servers", "",
             "The engine (through its command strings, `mci_drive`) and each server's own players, on a private server"
             " with a sink that plays nowhere, recorded as it plays (the PulseAudio daemon's null sink at its monitor;"
             " on PipeWire a sink inside the server that writes to a pipe, since a recorder that is a client of the "
             "graph misses cycles under load); every command line as run is listed under its server. Times run from "
             "the command (or the peer's spawn) to the arrival of the frame at the recorder, so they include the "
             "recorder's own latency, the same for every column. The MIDI start has no MIDI peer: its reference is the"
             " server's fresh-stream latency, a fresh `paplay` (and `pw-play`) of the WAVE, and the engine's figure "
             "includes the synthesizer's first block (the SoundFont already loaded). A restart's reference is the same"
             " fresh stream. The peers run with their own defaults (`pw-play` asks for a node latency of 100 ms, which"
             " its start shows). Rounds of the engine and of the peers are interleaved; the CPU windows are idle.", ""]
    for kind in ("pulseaudio", "pipewire"):
        parts.append(server_report.section(kind, measure(kind, driver, starts)))
    text = "\n".join(parts)
    with open(report, "w") as out:
        out.write(text)
    print(text)


if __name__ == "__main__":
    threading.excepthook = lambda args: None
    main()
