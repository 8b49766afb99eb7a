#!/usr/bin/python3
"""The player used as a person would: under Xvfb, with a PulseAudio null sink, keys pressed with
xdotool, what the sink plays recorded from its monitor and compared with the source."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

from desktop import RATE, Desktop, Player, read_wave, write_smf

EXECUTABLE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None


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
