#!/usr/bin/python3
"""The player used as a person would: under Xvfb, with a PulseAudio null sink, keys pressed with
xdotool, what the sink plays recorded from its monitor and compared with the source."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import numpy as np

EXECUTABLE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
SHOTS = os.environ.get("PKTM_E2E_SHOTS")
RATE = 44100
TITLE_MAIN = "ぽこたむ Lite"
TITLE_DIALOG = "ﾌｧｲﾙを開く"


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def write_smf(path, notes, ticks_per_quarter=480, tempo_us=500000, end_tick=None):
    """A type-0 file: notes are (start_tick, length_ticks, key)."""
    events = []
    for start, length, key in notes:
        events.append((start, bytes([0x90, key, 100])))
        events.append((start + length, bytes([0x80, key, 0])))
    events.sort(key=lambda e: e[0])
    track = bytearray(b"\x00\xff\x51\x03" + tempo_us.to_bytes(3, "big"))
    track += b"\x00\xc0\x00"

    def vlq(value):
        out = [value & 0x7F]
        value >>= 7
        while value:
            out.insert(0, 0x80 | (value & 0x7F))
            value >>= 7
        return bytes(out)

    now = 0
    for tick, data in events:
        track += vlq(tick - now) + data
        now = tick
    last = end_tick if end_tick is not None else now
    track += vlq(last - now) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks_per_quarter))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def read_wave(path):
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels()).astype(int)


class Desktop:
    """Xvfb, a PulseAudio null sink and a warm monitor stream, in a private temporary home."""

    def __init__(self, root):
        self.root = root
        self.processes = []
        self.env = dict(os.environ)
        run = os.path.join(root, "run")
        os.makedirs(run, mode=0o700)
        self.env.update(HOME=root, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        PULSE_SERVER=f"unix:{run}/pulse.sock", SDL_AUDIODRIVER="pulseaudio",
                        LANG="C.UTF-8")
        for key in ("QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "SDL_DISKAUDIOFILE"):
            self.env.pop(key, None)

        read_fd, write_fd = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                   pass_fds=(write_fd,))
        os.close(write_fd)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise AssertionError("Xvfb did not start")
            display += chunk
        os.close(read_fd)
        self.env["DISPLAY"] = ":" + display.decode().strip()

        self.start(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                    "--log-target=stderr",
                    "-L", f"module-null-sink sink_name=pktm rate={RATE} channels=2 format=s16le",
                    "-L", f"module-native-protocol-unix socket={run}/pulse.sock auth-anonymous=1"])
        wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0,
                 20, "PulseAudio")
        # An idle null sink starts new streams with seconds of latency; a live monitor keeps it awake.
        self.start(["parec", "--latency-msec=10", "-d", "pktm.monitor"], stdout=subprocess.DEVNULL)

    def start(self, argv, **kwargs):
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return result.stdout.strip() if result.returncode == 0 else ""

    def record(self, seconds):
        path = os.path.join(self.root, f"rec-{time.monotonic_ns()}.raw")
        with open(path, "wb") as out:
            recorder = subprocess.Popen(["parec", "--latency-msec=10", "-d", "pktm.monitor", "--format=s16le",
                                         f"--rate={RATE}", "--channels=2"], env=self.env, stdout=out,
                                        stderr=subprocess.DEVNULL)
            time.sleep(seconds)
            recorder.terminate()
            recorder.wait()
        return np.fromfile(path, dtype="<i2").reshape(-1, 2).astype(int)

    def screenshot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")], env=self.env,
                           capture_output=True)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()


class Player:
    def __init__(self, desktop, executable, cwd):
        self.desktop = desktop
        self.process = desktop.start([executable], cwd=cwd)
        self.window = wait_for(lambda: self.find_window(TITLE_MAIN), 30, "the main window")

    def find_window(self, title):
        ids = self.desktop.xdotool("search", "--onlyvisible", "--pid", str(self.process.pid), "--name", title)
        return ids.split()[0] if ids else None

    def focus(self, window):
        self.desktop.xdotool("windowfocus", "--sync", window)

    def key(self, name, window=None):
        target = window or self.window
        self.focus(target)
        self.desktop.xdotool("key", "--window", target, name)
        time.sleep(0.3)

    def open_file(self, path):
        self.key("o")
        dialog = wait_for(lambda: self.find_window(TITLE_DIALOG), 20, "the open dialog")
        time.sleep(0.5)
        self.desktop.screenshot("dialog")
        self.focus(dialog)
        self.desktop.xdotool("type", "--delay", "20", path)
        self.desktop.xdotool("key", "Return")
        wait_for(lambda: not self.find_window(TITLE_DIALOG), 20, "the open dialog to close")
        time.sleep(0.3)

    def geometry(self):
        text = self.desktop.xdotool("getwindowgeometry", self.window)
        position = text.split("Position: ")[1].split(" ")[0]
        x, y = position.split(",")
        return int(x), int(y)


def find_offset(recording, source, probe_at):
    """Where source[probe_at:] first shows up in the recording (cross-correlation)."""
    probe = source[probe_at:probe_at + 2048, 0].astype(float)
    channel = recording[:, 0].astype(float)
    scores = np.correlate(channel, probe, "valid")
    best = int(np.argmax(scores))
    return best - probe_at


class UserSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="pktm-e2e-")
        bin_dir = os.path.join(cls.root, "bin")
        os.makedirs(bin_dir)
        # A private copy: its settings file and its single-instance lock are its own.
        cls.executable = os.path.join(bin_dir, "pokotamu-lite")
        shutil.copy2(EXECUTABLE, cls.executable)
        cls.music = os.path.join(cls.root, "my music")
        os.makedirs(cls.music)
        cls.wave_path = os.path.join(cls.music, "sweep.wav")
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", cls.wave_path,
                        "synth", "0.6", "sine", "200-2500", "vol", "0.5"], check=True)
        cls.midi_path = os.path.join(cls.music, "tune.mid")
        # 1 s at 120 bpm: two short notes, the second ending well before the End of Track.
        write_smf(cls.midi_path, [(0, 240, 60), (480, 240, 67)], end_tick=960)
        cls.desktop = Desktop(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def settings_text(self):
        path = self.executable + ".INI"
        with open(path, "rb") as f:
            return f.read().decode("utf-8")

    def assert_loops_seamlessly(self, recording, source, loops):
        offset = find_offset(recording, source, len(source) // 2)
        self.assertGreaterEqual(offset, 0)
        n = len(source)
        for k in range(1, loops + 1):
            start = offset + k * n
            segment = recording[start:start + n]
            self.assertEqual(len(segment), n, f"recording too short for loop {k}")
            error = np.abs(segment - source).max()
            self.assertLessEqual(error, 2, f"loop {k} differs from the source (max error {error})")

    def test_user_session(self):
        player = Player(self.desktop, self.executable, self.root)
        self.desktop.screenshot("main-first-start")

        # A second start while the first runs ends at once, silently.
        began = time.monotonic()
        second = subprocess.run([self.executable], env=self.desktop.env, cwd=self.root, timeout=30)
        self.assertEqual(second.returncode, 0)
        print(f"second instance ended after {time.monotonic() - began:.2f} s", file=sys.stderr)
        self.assertFalse(os.path.exists(self.executable + ".INI"))

        # WAVE: opened through the dialog, played with P, three seams checked sample by sample.
        player.open_file(self.wave_path)
        self.desktop.screenshot("main-wave-chosen")
        player.key("p")
        recording = self.desktop.record(4.0)
        self.assert_loops_seamlessly(recording, read_wave(self.wave_path), loops=3)

        player.key("s")
        time.sleep(0.3)
        quiet = self.desktop.record(0.5)
        self.assertEqual(np.abs(quiet).max(), 0, "sound after Stop")

        # MIDI: Enter plays through the default button; consecutive loops sound alike.
        player.open_file(self.midi_path)
        player.key("Return")
        recording = self.desktop.record(5.0)
        self.assert_midi_loops(recording, period=RATE)
        self.desktop.screenshot("main-midi-playing")

        # Exit during playback writes the five keys in order and ends the process.
        left, top = player.geometry()
        player.key("x")
        self.assertEqual(player.process.wait(20), 0)
        lines = self.settings_text().replace("\r\n", "\n").splitlines()
        self.assertEqual(lines[0], "[Main]")
        self.assertEqual([line.split("=", 1)[0] for line in lines[1:]],
                         ["Left", "Top", "Version", "Revision", "LastFiles"])
        self.assertIn("Version=0.12", lines)
        self.assertIn("Revision=17", lines)
        self.assertIn("LastFiles=" + self.midi_path, lines)

        # Next start: the same window position and file.
        again = Player(self.desktop, self.executable, self.root)
        self.assertEqual(again.geometry(), (left, top))
        self.desktop.screenshot("main-restarted")
        again.key("x")
        self.assertEqual(again.process.wait(20), 0)

    def assert_midi_loops(self, recording, period):
        loud = np.nonzero(np.abs(recording[:, 0]) > 200)[0]
        self.assertTrue(len(loud), "no MIDI sound heard")
        start = loud[0]
        # Loops 2 and 3 follow the same state (loop 1 has no tail before it): they must match
        # at a lag of one period, give or take the engine's 64-frame tolerance.
        a = recording[start + period:start + 2 * period, 0].astype(float)
        best = 0.0
        for lag in range(period - 64, period + 65):
            b = recording[start + period + lag:start + 2 * period + lag, 0].astype(float)
            if len(b) < len(a):
                break
            score = float(np.dot(a, b) / (np.linalg.norm(a) * np.linalg.norm(b) + 1e-9))
            best = max(best, score)
        self.assertGreater(best, 0.9, "second and third MIDI loops differ")
        tail = recording[start + 3 * period:start + 4 * period]
        self.assertGreater(np.abs(tail).max(), 200, "the MIDI loop stopped")


if __name__ == "__main__":
    unittest.main(verbosity=2)
