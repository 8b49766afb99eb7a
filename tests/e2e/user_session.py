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

from desktop import RATE, Desktop, Player, private_copy, read_wave, wait_for, write_smf, write_tone

EXECUTABLE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None


def loop_starts(recording, source):
    """Where the source's first frames show up in the recording, to the sample."""
    probe = source[:2048, 0].astype(float)
    scores = np.correlate(recording[:, 0].astype(float), probe, "valid")
    energy = float(np.dot(probe, probe))
    starts = []
    for index in np.nonzero(scores > 0.999 * energy)[0]:
        if not starts or index - starts[-1] > len(probe):
            starts.append(int(index))
        elif scores[index] > scores[starts[-1]]:
            starts[-1] = int(index)
    return starts


class UserSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="pktm-e2e-")
        cls.executable = private_copy(EXECUTABLE, cls.root)
        cls.music = os.path.join(cls.root, "my music")
        os.makedirs(cls.music)
        cls.wave_path = os.path.join(cls.music, "sweep.wav")
        write_tone(cls.wave_path, "200-2500", 0.6)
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

    def assert_loops_seamlessly(self, recording, source, seams):
        """Each seam: the source's last frames, then at once its first ones, sample for sample.
        Checked around the seams only: a loaded machine can make the sound server drop a few
        frames mid-piece, which says nothing about the seam."""
        n, window = len(source), 4096
        starts = loop_starts(recording, source)
        # The first start heard may be the stream's own start; seams are the starts after it.
        checked = 0
        for start in starts[1:]:
            if start - window < 0 or start + window > len(recording):
                continue
            before = recording[start - window:start]
            after = recording[start:start + window]
            self.assertLessEqual(np.abs(before - source[n - window:]).max(), 2, f"seam at {start}: end differs")
            self.assertLessEqual(np.abs(after - source[:window]).max(), 2, f"seam at {start}: start differs")
            checked += 1
        self.assertGreaterEqual(checked, seams, f"heard {checked} seams, loop starts at {starts}")
        whole = sum(1 for a, b in zip(starts, starts[1:]) if b - a == n)
        print(f"WAVE: {checked} seams exact, {whole} of {len(starts) - 1} loops whole", file=sys.stderr)

    def test_user_session(self):
        player = Player(self.desktop, self.executable, self.root)
        self.desktop.screenshot("main-first-start")

        # A second start while the first runs ends at once, silently.
        began = time.monotonic()
        second = subprocess.run([self.executable], env=self.desktop.env, cwd=self.root, timeout=30)
        self.assertEqual(second.returncode, 0)
        print(f"second instance ended after {time.monotonic() - began:.2f} s", file=sys.stderr)
        self.assertFalse(os.path.exists(self.executable + ".INI"))

        # About: modal, Esc hides it, the next A shows it again.
        for _ in range(2):
            player.key("a")
            about = wait_for(lambda: player.find_window("Version 情報"), 20, "the About box")
            self.desktop.screenshot("about")
            player.key("Escape", about)
            wait_for(lambda: not player.find_window("Version 情報"), 20, "the About box to hide")

        # WAVE: opened through the dialog, played with P, three seams checked sample by sample.
        player.open_file(self.wave_path)
        self.desktop.screenshot("main-wave-chosen")
        player.key("p")
        # Four loops from the first sound on: three seams and the frames either side of them.
        recording = self.desktop.record_sound(4 * 0.6 + 0.2)
        self.desktop.keep_recording("wave-loop", recording)
        self.assert_loops_seamlessly(recording, read_wave(self.wave_path), seams=3)

        player.key("s")
        self.desktop.wait_silent()
        quiet = self.desktop.record(0.5)
        self.assertEqual(np.abs(quiet).max(), 0, "sound after Stop")

        # MIDI: Enter plays through the default button; consecutive loops sound alike.
        player.open_file(self.midi_path)
        player.key("Return")
        # Four periods and a little from the first note on, however late that comes.
        recording = self.desktop.record_sound(4.2)
        self.desktop.keep_recording("midi-loop", recording)
        self.assert_midi_loops(recording, period=RATE)
        self.desktop.screenshot("main-midi-playing")

        # Opening another file during playback stops it; nothing plays until Play.
        player.open_file(self.wave_path)
        self.desktop.wait_silent()
        self.assertEqual(np.abs(self.desktop.record(0.5)).max(), 0, "sound after opening another file")
        self.desktop.screenshot("main-wave-chosen-during-playback")
        player.key("p")
        self.assertGreater(np.abs(self.desktop.record_sound(0.3)).max(), 1000, "the new file does not play")

        # Exit during playback writes the five keys in order and ends the process.
        self.desktop.xdotool("windowmove", "--sync", player.window, "200", "150")
        time.sleep(0.3)
        left, top = player.geometry()
        self.assertNotEqual((left, top), (0, 0))
        player.key("x")
        status, errors = player.exit_status()
        self.assertEqual(status, 0, errors)
        lines = self.settings_text().replace("\r\n", "\n").splitlines()
        self.assertEqual(lines[0], "[Main]")
        self.assertEqual([line.split("=", 1)[0] for line in lines[1:]],
                         ["Left", "Top", "Version", "Revision", "LastFiles"])
        self.assertNotIn("Left=0", lines)
        self.assertIn("Version=0.12", lines)
        self.assertIn("Revision=17", lines)
        self.assertIn("LastFiles=" + self.wave_path, lines)

        # Next start: the same window position and file.
        again = Player(self.desktop, self.executable, self.root)
        self.assertEqual(again.geometry(), (left, top))
        self.desktop.screenshot("main-restarted")
        again.key("x")
        status, errors = again.exit_status()
        self.assertEqual(status, 0, errors)

    def assert_midi_loops(self, recording, period):
        hop = 64
        frames = len(recording) // hop
        envelope = np.sqrt((recording[:frames * hop, 0].astype(float) ** 2).reshape(frames, hop).mean(axis=1))
        loud = np.nonzero(envelope > 100)[0]
        self.assertTrue(len(loud), "no MIDI sound heard")
        start = loud[0]
        span = period // hop
        self.assertGreaterEqual(frames, start + 4 * span, "recording too short")
        # The loudness of loop 2 must come back one period later (within 64 frames) in loop 3
        # and again in loop 4: the piece restarts on time, again and again. Waveforms are not
        # compared: the chorus keeps its own phase across loops.
        for k in (2, 3):
            a = envelope[start + (k - 1) * span:start + k * span]
            b = envelope[start + k * span:start + (k + 1) * span]
            score = float(np.dot(a, b) / (np.linalg.norm(a) * np.linalg.norm(b) + 1e-9))
            self.assertGreater(score, 0.95, f"loop {k + 1} does not sound like loop {k}")
        self.assertGreater(envelope[start + 3 * span:].max(), 100, "the MIDI loop stopped")


if __name__ == "__main__":
    unittest.main(verbosity=2)
