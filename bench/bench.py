#!/usr/bin/python3
"""Measures the real player on a private desktop against its peers (paplay, the fluidsynth
command-line player) and writes the figures to the report. It measures; it asserts nothing."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from desktop import RATE, Desktop, Player, read_wave  # noqa: E402

import analysis  # noqa: E402
import pieces  # noqa: E402
import probes  # noqa: E402
import report  # noqa: E402

FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RUNS = 3
# Long enough for the rare faults of the output path to show, for the player and for its peer.
SEAM_SECONDS = 15.0
# The player's own stream asks for about 10 ms; paplay is asked for the same.
PAPLAY = ["paplay", "--latency-msec=10"]
# fluidsynth's default period is 64 frames; the player's SDL block is 512. A second peer run
# takes the player's block size, so the ratio shows what the buffer size alone accounts for.
CLI_LARGE_PERIOD = ["-z", "512"]
# The peers that play at the same time as the player play here.
PEER_SINK = "peer"
# Two recorders hear every loop: a fault both hear came out of the sink, one only one hears is
# the recorder's own.
RECORDER_LATENCIES_MS = (10, 100)


class BenchPlayer(Player):
    """The harness's player, with a key press whose moment is known."""

    def press(self, key):
        """Types one key into the focused main window (XTEST, as key() does); returns the time
        just before it was sent."""
        self.focus(self.window)
        sent = time.monotonic()
        self.desktop.xdotool("key", key)
        return sent


class Bench:
    def __init__(self, executable):
        self.root = tempfile.mkdtemp(prefix="pktm-bench-")
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        # A private copy: its settings file and single-instance lock lie beside it.
        self.executable = os.path.join(bin_dir, "pokotamu-lite")
        shutil.copy2(executable, self.executable)
        music = os.path.join(self.root, "music")
        os.makedirs(music)
        self.wave = os.path.join(music, "sweep.wav")
        pieces.make_sweep_wave(self.wave)
        self.wave_frames = len(read_wave(self.wave))
        self.short_midi = os.path.join(music, "short loop.mid")
        self.short_frames = pieces.make_short_loop(self.short_midi)
        self.dense_midi = os.path.join(music, "dense minute.mid")
        self.dense_frames, self.dense_notes = pieces.make_dense_minute(self.dense_midi)
        self.desktop = Desktop(self.root)
        probes.add_peer_sink(self.desktop, PEER_SINK)
        self.player = None
        self.figures = {}

    def scratch(self, name):
        return os.path.join(self.root, f"{name}-{time.monotonic_ns()}.raw")

    def close(self):
        self.desktop.close()
        shutil.rmtree(self.root, ignore_errors=True)

    # Play -> first sample

    def time_to_sound(self, start, settle=0.4, listen=1.2):
        """start() makes sound begin and returns when it was asked to. The result is the delay
        until the first loud frame left the sink (the recorder's reported latency taken off), and
        the server's latency of the new stream."""
        recorder = probes.Recorder(self.desktop, self.scratch("onset"))
        time.sleep(settle)
        asked = start()
        time.sleep(0.25)
        recorders = [latency for _, latency in probes.stream_latencies(self.desktop, "source-outputs")]
        recorder_ms = statistics.median(recorders) if recorders else 0.0
        streams = [latency for _, latency in probes.stream_latencies(self.desktop, "sink-inputs")]
        time.sleep(listen - 0.25)
        frames = recorder.stop()
        onset = analysis.first_sound(frames)
        result = {"recorder_ms": recorder_ms, "stream_latency_ms": max(streams, default=None),
                  "recorder_start_ms": 1000 * (recorder.time_of(0) - recorder.started)}
        if onset is not None:
            result["delay_ms"] = 1000 * (recorder.time_of(onset) - recorder_ms / 1000 - asked)
        return result

    def player_onsets(self, trials):
        results = []
        for _ in range(trials):
            self.player.key("s")
            results.append(self.time_to_sound(lambda: self.player.press("p")))
        self.player.key("s")
        return results

    def paplay_onsets(self, trials):
        results = []
        for _ in range(trials):
            started = []

            def start():
                asked = time.monotonic()
                started.append(subprocess.Popen(PAPLAY + [self.wave], env=self.desktop.env,
                                                stderr=subprocess.DEVNULL))
                return asked

            results.append(self.time_to_sound(start))
            started[0].wait(10)
        return results

    # Seams

    def hear_loops(self, seconds):
        """The player loops the sweep on the desktop's sink while, at the same time, paplay plays
        the sweep already repeated by sox (joins exact by construction) on the peer sink; two
        recorders on each monitor. Whatever goes wrong for both at once is the machine's."""
        repeated = os.path.join(self.root, "music", "sweep repeated.wav")
        subprocess.run(["sox", self.wave, repeated, "repeat", str(int(seconds / 0.6) + 3)], check=True)
        self.player.press("p")
        peer = subprocess.Popen(PAPLAY + ["-d", PEER_SINK, repeated], env=self.desktop.env, stderr=subprocess.DEVNULL)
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

    def cli_command(self, extra=()):
        return ["fluidsynth", "-a", "pulseaudio", "-i", "-l", "-n", "-q", "-r", str(RATE), *extra, FONT,
                self.dense_midi]

    def dense_run(self, start, pid, warm=1.5, seconds=8.0):
        """CPU over the same stretch of the piece (about 1.5 s to 9.5 s) for either player, with one
        second of its output recorded to show it really played."""
        start()
        time.sleep(warm)
        window = probes.CpuWindow(pid)
        time.sleep(seconds / 2)
        heard = probes.record_for(self.desktop, self.scratch("dense"), 1.0)
        time.sleep(seconds / 2 - 1.0)
        result = window.close()
        result["memory"] = probes.memory(pid)
        result["output_rms"] = analysis.rms(heard)
        return result

    def synth_alone(self):
        """The synthesizer with no output at all: fluidsynth's fast render of the same file and
        font, as CPU per second of audio rendered."""
        out = self.scratch("render")
        before = probes.children_cpu_seconds()
        subprocess.run(["fluidsynth", "-n", "-i", "-q", "-r", str(RATE), "-T", "raw", "-F", out, FONT,
                        self.dense_midi], env=self.desktop.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        cpu = probes.children_cpu_seconds() - before
        seconds = os.path.getsize(out) / 4 / RATE
        os.unlink(out)
        return {"cpu_s": cpu, "audio_s": seconds, "cpu_percent": 100 * cpu / seconds}

    def dense_comparison(self, pid):
        f = self.figures
        for name in ("dense_player", "dense_cli", "dense_cli_512", "dense_synth_alone"):
            f[name] = []
        for _ in range(RUNS):
            f["dense_player"].append(self.dense_run(lambda: self.player.press("p"), pid))
            self.player.key("s")
            for name, extra in (("dense_cli", []), ("dense_cli_512", CLI_LARGE_PERIOD)):
                cli = subprocess.Popen(self.cli_command(extra), env=self.desktop.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
                f[name].append(self.dense_run(lambda: None, cli.pid))
                cli.terminate()
                cli.wait(10)
            f["dense_synth_alone"].append(self.synth_alone())

    def run(self):
        f = self.figures
        began = time.monotonic()
        f["load_before"] = os.getloadavg()
        self.player = BenchPlayer(self.desktop, self.executable, self.root)
        pid = self.player.process.pid
        time.sleep(1.0)
        f["idle_start"] = self.cpu_windows(pid, RUNS, 3)
        f["memory_idle"] = probes.memory(pid)

        self.player.open_file(self.wave)
        f["wave_onsets"] = self.player_onsets(5)
        f["paplay_onsets"] = self.paplay_onsets(5)
        f["wave_seams"], f["paplay_seams"] = self.hear_loops(SEAM_SECONDS)
        f["wave_cpu"] = self.cpu_windows(pid, RUNS, 3)
        f["memory_wave"] = probes.memory(pid)
        self.player.key("s")
        time.sleep(0.5)
        f["idle_after_stop"] = self.cpu_windows(pid, RUNS, 3)

        self.player.open_file(self.short_midi)
        f["midi_onsets"] = self.player_onsets(5)
        f["midi_periods"] = self.midi_periods(11.0)

        self.player.open_file(self.dense_midi)
        self.dense_comparison(pid)
        time.sleep(0.5)
        f["memory_after_midi"] = probes.memory(pid)
        f["idle_after_midi"] = self.cpu_windows(pid, RUNS, 3)
        self.player.press("x")
        f["player_exit_code"] = self.player.process.wait(20)
        f["load_after"] = os.getloadavg()
        f["duration_s"] = time.monotonic() - began


def main():
    """bench.py <player> <report>: measures and writes the report (the figures also go to
    report/raw/figures.json); bench.py --render <report>: writes the report again from those."""
    raw = os.path.join(HERE, "report", "raw", "figures.json")
    if sys.argv[1] == "--render":
        with open(raw) as f:
            figures = json.load(f)
    else:
        figures = measure(sys.argv[1])
        os.makedirs(os.path.dirname(raw), exist_ok=True)
        with open(raw, "w") as out:
            json.dump(figures, out, indent=1)
    with open(sys.argv[2], "w") as out:
        out.write(report.render(figures))
    print(f"report written to {sys.argv[2]}")


def measure(executable):
    bench = Bench(executable)
    try:
        bench.run()
    except BaseException:
        print(json.dumps(bench.figures, indent=1), file=sys.stderr)
        bench.desktop.screenshot("failure")
        raise
    finally:
        bench.close()
    return dict(bench.figures, facts=report.run_facts(executable), dense_frames=bench.dense_frames,
                dense_notes=bench.dense_notes, short_frames=bench.short_frames, wave_frames=bench.wave_frames,
                seam_seconds=SEAM_SECONDS,
                commands={"cli": " ".join(bench.cli_command()[:-2] + ["<font>", "<file>"]),
                          "cli_512": " ".join(bench.cli_command(CLI_LARGE_PERIOD)[:-2] + ["<font>", "<file>"]),
                          "paplay": " ".join(PAPLAY + ["<file>"])})


if __name__ == "__main__":
    main()
