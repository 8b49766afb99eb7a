#!/usr/bin/python3
"""Measures the real player on a private desktop against its peers (paplay, mpv, the fluidsynth
command-line player and offline renderer, a bare Qt window) and writes the figures to the
report. It measures; it asserts nothing."""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from desktop import RATE, TITLE_MAIN, Desktop, Player, private_copy, read_wave  # noqa: E402

import analysis  # noqa: E402
import pieces  # noqa: E402
import probes  # noqa: E402
import report  # noqa: E402
import startup  # noqa: E402
import timing  # noqa: E402
import xkeys  # noqa: E402

FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TITLE_ABOUT = "Version 情報"
# Rounds of every side-by-side figure, the peers alternated with the player; BENCH_ROUNDS=1 for
# a quick look while working on the benchmark itself.
RUNS = int(os.environ.get("BENCH_ROUNDS", "3"))
START_ROUNDS = 4 * RUNS
ONSET_ROUNDS = 2 * RUNS - 1
# Long enough for the rare faults of the output path to show, for the player and for its peer.
SEAM_SECONDS = 15.0
# A fresh low-latency stream, the reference for Play to first sound: paplay asked for 10 ms (the
# player's SDL output takes blocks of 1,024 frames, 23 ms at 44.1 kHz).
PAPLAY = ["paplay", "--latency-msec=10"]
MPV = ["mpv", "--no-config", "--no-video", "--no-terminal", "--ao=pulse", "--loop-file=inf"]
# fluidsynth's default period is 64 frames; a second peer run takes a period of 1024 frames,
# the player's output block at 44.1 kHz, so the ratio shows what the buffer size alone accounts
# for.
CLI_LARGE_PERIOD = ["-z", "1024"]
# Idle figures after a Stop start this long after it: an output may linger for a short grace.
IDLE_AFTER_S = 2.0
# A looping WAVE costs about 1 % of a core, and CPU time comes in 10 ms ticks: long windows.
WAVE_WINDOW_S = 8.0
# libfluidsynth loads a font with OpenMP, whose idle threads spin for a while by default: that
# is no cost of rendering, and it varies with the machine's load, so the offline renders (and only
# they) let them sleep.
RENDER_ENV = {"OMP_WAIT_POLICY": "PASSIVE"}
# The dense piece is a minute long: the player's CPU window runs from here to past its first seam.
DENSE_WINDOW_FROM_S = 56.0
DENSE_WINDOW_S = 8.0
# The peers that play at the same time as the player play here.
PEER_SINK = "peer"
# Two recorders hear every loop: a fault both hear came out of the sink, one only one hears is
# the recorder's own.
RECORDER_LATENCIES_MS = (10, 100)


class BenchPlayer(Player):
    """The harness's player, with a key press whose moment is known."""

    def __init__(self, desktop, executable, cwd, keys):
        super().__init__(desktop, executable, cwd)
        self.keys = keys

    def press(self, key):
        """Types one key into the focused main window through XTEST; returns when the server
        took the key's press."""
        self.focus(self.window)
        return self.keys.tap(key)


class Bench:
    main_title = TITLE_MAIN
    about_title = TITLE_ABOUT

    def __init__(self, executable, tools_dir):
        self.root = tempfile.mkdtemp(prefix="pktm-bench-")
        self.executable = private_copy(executable, self.root)
        self.tools = startup.build_tools(os.path.abspath(tools_dir))
        music = os.path.join(self.root, "music")
        os.makedirs(music)
        self.wave = os.path.join(music, "sweep.wav")
        pieces.make_sweep_wave(self.wave)
        self.wave_frames = len(read_wave(self.wave))
        self.marker_wave = os.path.join(music, "marker.wav")
        self.marker = pieces.make_marker_wave(self.marker_wave)
        self.marker_frames = len(self.marker)
        self.probe = self.marker[:pieces.MARKER_FRAMES, 0]
        self.short_midi = os.path.join(music, "short loop.mid")
        self.short_frames = pieces.make_short_loop(self.short_midi)
        self.dense_midi = os.path.join(music, "dense minute.mid")
        self.dense_frames, self.dense_notes = pieces.make_dense_minute(self.dense_midi)
        self.dense_two = os.path.join(music, "dense two minutes.mid")
        pieces.make_dense_minute(self.dense_two, seconds=120)
        self.desktop = Desktop(self.root)
        probes.add_peer_sink(self.desktop, PEER_SINK)
        self.keys = xkeys.Keyboard(self.desktop.env["DISPLAY"])
        self.player = None
        self.figures = {}
        self.commands = {}

    def scratch(self, name):
        return os.path.join(self.root, f"{name}-{time.monotonic_ns()}.raw")

    def close(self):
        self.keys.close()
        self.desktop.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def start_player(self):
        self.player = BenchPlayer(self.desktop, self.executable, self.root, self.keys)
        return self.player.process.pid

    def exit_player(self):
        self.player.press("x")
        return self.player.process.wait(20)

    def note(self, name, argv):
        """Keeps a peer's command line exactly as it was run, for the report."""
        self.commands[name] = shlex.join(argv)
        return argv

    # Key -> sound

    def onsets(self, marker=False):
        """Alternated rounds from silence: the player's Play, then a fresh paplay stream. With the
        marker WAVE open, also how many of its first frames were not heard."""
        player, peer, template = [], [], None
        command = self.note("paplay", PAPLAY + [self.marker_wave])
        for _ in range(ONSET_ROUNDS):
            self.player.key("s")
            result, heard, first = timing.onset(self.desktop, lambda: self.player.press("p"))
            if marker and first is not None:
                result["frames_cut"] = timing.marker_cut(heard, first, self.probe)
            player.append(result)
            if template is None and first is not None and len(heard) >= first + 2048:
                template = heard[first:first + 2048, 0]
            self.player.key("s")
            peer.append(timing.paplay_onset(self.desktop, command, self.probe))
        return player, peer, template

    def restarts(self, template, period, threshold):
        """Play during playback, at several points of the loop."""
        results = []
        for k in range(ONSET_ROUNDS):
            results.append(timing.restart(self.desktop, lambda: self.player.press("p"), lambda: self.player.press("p"),
                                          template, period, 0.3 + 0.11 * k, threshold))
            self.player.key("s")
        return results

    def stops(self):
        results = []
        for _ in range(ONSET_ROUNDS):
            self.player.key("p")
            results.append(timing.stop_to_silence(self.desktop, lambda: self.player.press("s")))
        return results

    def first_midi_plays(self):
        """A fresh player each round: open the MIDI, Play, first sound, Exit."""
        results = []
        for _ in range(RUNS):
            self.start_player()
            time.sleep(0.5)
            self.player.open_file(self.short_midi)
            result, _, _ = timing.onset(self.desktop, lambda: self.player.press("p"))
            self.player.key("s")
            result["exit_code"] = self.exit_player()
            results.append(result)
        return results

    # Seams

    def hear_loops(self, seconds):
        """The player loops the sweep on the desktop's sink while, at the same time, paplay plays
        the sweep already repeated by sox (joins exact by construction) on the peer sink; two
        recorders on each monitor. Whatever goes wrong for both at once is the machine's."""
        repeated = os.path.join(self.root, "music", "sweep repeated.wav")
        subprocess.run(["sox", self.wave, repeated, "repeat", str(int(seconds / 0.6) + 3)], check=True)
        self.player.press("p")
        peer = subprocess.Popen(self.note("paplay_seams", PAPLAY + ["-d", PEER_SINK, repeated]), env=self.desktop.env,
                                stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        recorders = {sink: [probes.Recorder(self.desktop, self.scratch("seam"), latency, sink)
                            for latency in RECORDER_LATENCIES_MS] for sink in ("pktm", PEER_SINK)}
        time.sleep(seconds)
        source = read_wave(self.wave)
        heard = {}
        for sink, pair in recorders.items():
            heard[sink] = []
            for latency, recorder in zip(RECORDER_LATENCIES_MS, pair):
                seams, loops = analysis.wave_loops(recorder.stop(), source)
                for loop in loops:
                    loop["at_s"] = recorder.time_of(loop.pop("start_frame")) - recorders["pktm"][0].started
                heard[sink].append({"recorder_latency_ms": latency, "seams": seams, "loops": loops})
        peer.terminate()
        peer.wait(10)
        return heard["pktm"], heard[PEER_SINK]

    def midi_periods(self, seconds):
        self.player.press("p")
        time.sleep(0.5)
        recording = probes.record_for(self.desktop, self.scratch("midi"), seconds)
        self.player.key("s")
        return analysis.midi_periods(recording, self.short_frames)

    # CPU and memory

    def cpu_windows(self, pid, count, seconds):
        return [probes.measure_cpu(pid, seconds) for _ in range(count)]

    def heard_window(self, pid, seconds):
        """CPU over seconds, with one second of the sink recorded in its middle to show that
        something really played."""
        window = probes.CpuWindow(pid)
        time.sleep(seconds / 2 - 0.5)
        heard = probes.record_for(self.desktop, None, 1.0)
        time.sleep(seconds / 2 - 0.5)
        result = window.close()
        result["memory"] = probes.memory(pid)
        result["output_rms"] = analysis.rms(heard)
        return result

    def wave_cpu(self, pid):
        """The sweep looping (a seam every 0.6 s), the player against mpv on the same file and
        sink, alternated."""
        player, mpv = [], []
        command = self.note("mpv", MPV + [self.wave])
        for _ in range(RUNS):
            self.player.key("p")
            time.sleep(0.5)
            player.append(self.heard_window(pid, WAVE_WINDOW_S))
            self.player.key("s")
            peer = subprocess.Popen(command, env=self.desktop.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(1.0)
            mpv.append(self.heard_window(peer.pid, WAVE_WINDOW_S))
            peer.terminate()
            peer.wait(10)
        return player, mpv

    def cli_command(self, extra=()):
        return ["fluidsynth", "-a", "pulseaudio", "-i", "-l", "-n", "-q", "-r", str(RATE), *extra, FONT,
                self.dense_midi]

    def render_cpu(self, path):
        out = self.scratch("render")
        argv = ["fluidsynth", "-n", "-i", "-q", "-r", str(RATE), "-T", "raw", "-F", out, FONT, path]
        cpu = probes.run_for_cpu(argv, dict(self.desktop.env, **RENDER_ENV))
        seconds = os.path.getsize(out) / 4 / RATE
        os.unlink(out)
        return argv, cpu, seconds

    def synth_marginal(self):
        """The synthesizer's own cost of one more minute of the dense piece: a render of two
        minutes less a render of one (the font's load and the tail after the piece cancel out),
        in % of a core per second of audio. Each render is the least of two, as other work on the
        machine only ever adds to it."""
        one = [self.render_cpu(self.dense_midi) for _ in range(2)]
        two = [self.render_cpu(self.dense_two) for _ in range(2)]
        prefix = [f"{key}={value}" for key, value in RENDER_ENV.items()]
        self.note("render_60", prefix + one[0][0])
        self.note("render_120", prefix + two[0][0])
        cpu_one, cpu_two = min(r[1] for r in one), min(r[1] for r in two)
        return {"cpu_60_s": cpu_one, "cpu_120_s": cpu_two, "audio_60_s": one[0][2], "audio_120_s": two[0][2],
                "cpu_percent": 100 * (cpu_two - cpu_one) / (two[0][2] - one[0][2])}

    def dense_comparison(self, pid):
        """Per round: the player looping the dense minute (its window crossing the seam), the
        command-line player with its defaults and with a long period, and the offline renders."""
        f = self.figures
        for name in ("dense_player", "dense_cli", "dense_cli_1024", "dense_synth"):
            f[name] = []
        for _ in range(RUNS):
            self.player.press("p")
            time.sleep(DENSE_WINDOW_FROM_S)
            f["dense_player"].append(self.heard_window(pid, DENSE_WINDOW_S))
            self.player.key("s")
            for name, extra in (("dense_cli", []), ("dense_cli_1024", CLI_LARGE_PERIOD)):
                cli = subprocess.Popen(self.note(name, self.cli_command(extra)), env=self.desktop.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(1.5)
                f[name].append(self.heard_window(cli.pid, DENSE_WINDOW_S))
                cli.terminate()
                cli.wait(10)
            f["dense_synth"].append(self.synth_marginal())

    def run(self):
        f = self.figures
        began = time.monotonic()
        f["load_before"] = os.getloadavg()
        f["start_up"] = startup.start_up(self, START_ROUNDS)
        f["first_midi_play"] = self.first_midi_plays()

        pid = self.start_player()
        time.sleep(1.0)
        f["idle_start"] = self.cpu_windows(pid, RUNS, 3)
        f["memory_idle"] = probes.memory(pid)

        self.player.open_file(self.marker_wave)
        f["wave_onsets"], f["paplay_onsets"], _ = self.onsets(marker=True)
        f["wave_restarts"] = self.restarts(self.probe, self.marker_frames, timing.MARKER_THRESHOLD)
        f["stops"] = self.stops()
        f["hold"] = timing.hold_play(self)
        f["hold"]["about"] = timing.about_in_burst(self)

        self.player.open_file(self.wave)
        f["wave_seams"], f["paplay_seams"] = self.hear_loops(SEAM_SECONDS)
        self.player.key("s")
        f["wave_cpu"], f["mpv_cpu"] = self.wave_cpu(pid)
        f["memory_wave"] = f["wave_cpu"][-1]["memory"]
        time.sleep(IDLE_AFTER_S)
        f["idle_after_stop"] = self.cpu_windows(pid, RUNS, 3)

        self.player.open_file(self.short_midi)
        # The first MIDI Play of the process loads the SoundFont; that one is timed above.
        self.player.key("p")
        time.sleep(1.0)
        self.player.key("s")
        f["midi_onsets"], paplay, template = self.onsets()
        f["paplay_onsets"] += paplay
        f["midi_restarts"] = self.restarts(template, self.short_frames, 0.6) if template is not None else []
        f["midi_periods"] = self.midi_periods(11.0)

        self.player.open_file(self.dense_midi)
        self.dense_comparison(pid)
        time.sleep(IDLE_AFTER_S)
        f["memory_after_midi"] = probes.memory(pid)
        f["idle_after_midi"] = self.cpu_windows(pid, RUNS, 3)
        f["player_exit_code"] = self.exit_player()
        f["load_after"] = os.getloadavg()
        f["duration_s"] = time.monotonic() - began


def main():
    """bench.py <player> <tools build dir> <report>: measures and writes the report (the figures
    also go to report/raw/figures.json); bench.py --render <report>: writes it again from those."""
    raw = os.path.join(HERE, "report", "raw", "figures.json")
    if sys.argv[1] == "--render":
        with open(raw) as f:
            figures = json.load(f)
        target = sys.argv[2]
    else:
        figures = measure(sys.argv[1], sys.argv[2])
        os.makedirs(os.path.dirname(raw), exist_ok=True)
        with open(raw, "w") as out:
            json.dump(figures, out, indent=1)
        target = sys.argv[3]
    with open(target, "w") as out:
        out.write(report.render(figures))
    print(f"report written to {target}")


def measure(executable, tools_dir):
    bench = Bench(executable, tools_dir)
    try:
        bench.run()
    except BaseException:
        print(json.dumps(bench.figures, indent=1, default=str), file=sys.stderr)
        bench.desktop.screenshot("failure")
        raise
    finally:
        bench.close()
    return dict(bench.figures, facts=report.run_facts(executable), dense_frames=bench.dense_frames,
                dense_notes=bench.dense_notes, short_frames=bench.short_frames, wave_frames=bench.wave_frames,
                marker_frames=bench.marker_frames, seam_seconds=SEAM_SECONDS, rounds=RUNS, wave_window_s=WAVE_WINDOW_S,
                dense_window=[DENSE_WINDOW_FROM_S, DENSE_WINDOW_S], commands=bench.commands)


if __name__ == "__main__":
    main()
