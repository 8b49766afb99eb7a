#!/usr/bin/python3
"""The player against a sound server that misbehaves, and against signals: under Xvfb with a
PulseAudio null sink, on a private desktop of its own."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

from desktop import RATE, Desktop, Player, private_copy, wait_for, write_tone

EXECUTABLE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
# Far beyond what any of these steps takes when nothing waits on the server: a frozen window
# fails instead of hanging the suite.
PROMPT = 10


class SoundServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="pktm-e2e-server-")
        cls.executable = private_copy(EXECUTABLE, cls.root)
        cls.settings = cls.executable + ".INI"
        cls.wave_path = os.path.join(cls.root, "tone.wav")
        write_tone(cls.wave_path, 440, 0.7)
        cls.desktop = Desktop(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def sounding(self):
        return np.abs(self.desktop.record(0.4)).max() > 1000

    def start_player(self):
        player = Player(self.desktop, self.executable, self.root)
        # A player that failed a check must not outlive it: the next one would find it running
        # (and one killed holds its single-instance name until it has ended).
        self.addCleanup(self.end_player, player)
        return player

    @staticmethod
    def end_player(player):
        if player.process.poll() is None:
            player.process.kill()
        player.process.wait()

    def start_playing(self):
        player = self.start_player()
        player.open_file(self.wave_path)
        player.key("p")
        wait_for(self.sounding, PROMPT, "the piece to play")
        return player

    def loaded_libraries(self, player):
        with open(f"/proc/{player.process.pid}/maps") as maps:
            return {os.path.basename(line.split()[-1]) for line in maps if "/" in line}

    def test_audio_stack_loads_at_the_first_play(self):
        audio = ("pokotamu-lite-engine", "libSDL2", "libfluidsynth", "libsndfile", "libpulse")
        player = self.start_player()
        player.open_file(self.wave_path)
        loaded = self.loaded_libraries(player)
        self.assertEqual([name for name in loaded if name.startswith(audio)], [], "loaded before Play")
        player.key("p")
        wait_for(self.sounding, PROMPT, "the piece to play")
        loaded = self.loaded_libraries(player)
        for name in audio[:4]:
            self.assertTrue(any(library.startswith(name) for library in loaded), name)
        player.key("x")
        status, errors = player.exit_status(PROMPT)
        self.assertEqual(status, 0, errors)

    def test_stop_and_restart_fade_without_a_click(self):
        # The output drops what the server queued at a stop; what is heard must still end in the
        # short fade, never in a cut, and a restart must follow that fade.
        player = self.start_playing()
        path = os.path.join(self.root, "stops.raw")
        with open(path, "wb") as out:
            recorder = subprocess.Popen(["parec", "--latency-msec=10", "-d", "pktm.monitor", "--format=s16le",
                                         f"--rate={RATE}", "--channels=2"], env=self.desktop.env, stdout=out,
                                        stderr=subprocess.DEVNULL)
            try:
                time.sleep(0.3)
                for name in ("s", "p", "p", "p", "s", "p"):
                    player.key(name)
            finally:
                recorder.terminate()
                recorder.wait()
        recording = np.fromfile(path, dtype="<i2").reshape(-1, 2).astype(int)
        self.desktop.keep_recording("stops", recording)
        loud = np.abs(recording).max(axis=1) > 1000
        self.assertGreater(np.count_nonzero(np.diff(loud.astype(int)) == -1), 1, "the stops were not heard")
        # The tone's own steepest step between samples is about 1,050; a cut is many times that.
        steepest = int(np.abs(np.diff(recording, axis=0)).max())
        self.assertLess(steepest, 1500, "a stop or restart cut the sound")
        player.key("x")
        status, errors = player.exit_status(PROMPT)
        self.assertEqual(status, 0, errors)

    def test_stopped_server_never_holds_the_window(self):
        player = self.start_playing()
        pulse = self.desktop.pulse
        pulse.send_signal(signal.SIGSTOP)
        try:
            player.key("s")
            player.key("p")
            player.key("a")
            about = wait_for(lambda: player.find_window("Version 情報"), PROMPT, "the About box")
            player.key("Escape", about)
            wait_for(lambda: not player.find_window("Version 情報"), PROMPT, "the About box to hide")
            player.key("o")
            dialog = wait_for(lambda: player.find_window("ﾌｧｲﾙを開く"), PROMPT, "the open dialog")
            player.key("Escape", dialog)
            wait_for(lambda: not player.find_window("ﾌｧｲﾙを開く"), PROMPT, "the open dialog to close")
            player.key("x")
            status, errors = player.exit_status(PROMPT)
            self.assertEqual(status, 0, errors)
        finally:
            pulse.send_signal(signal.SIGCONT)
        # The server itself goes on as before.
        player = self.start_playing()
        player.key("x")
        status, errors = player.exit_status(PROMPT)
        self.assertEqual(status, 0, errors)

    def test_sound_comes_back_with_the_server(self):
        player = self.start_playing()
        self.desktop.pulse.kill()
        self.desktop.pulse.wait()
        self.desktop.start_sound_server()
        back = time.monotonic()
        wait_for(self.sounding, PROMPT, "the piece to sound again without a key")
        print(f"sound back {time.monotonic() - back:.1f} s after the server", file=sys.stderr)
        player.key("x")
        status, errors = player.exit_status(PROMPT)
        self.assertEqual(status, 0, errors)

    def test_signals_end_the_program_and_save_nothing(self):
        with open(self.settings, "wb") as f:
            f.write(b"[Main]\r\nLeft=3000\r\nTop=2250\r\nLastFiles=" + self.wave_path.encode() +
                    b"\r\n[Other]\r\nkept = as it is\r\n")
        with open(self.settings, "rb") as f:
            before = f.read()
        for number in (signal.SIGTERM, signal.SIGINT):
            for playing in (True, False):
                with self.subTest(signal=number.name, playing=playing):
                    player = self.start_playing() if playing else self.start_player()
                    player.process.send_signal(number)
                    status, errors = player.exit_status(PROMPT)
                    self.assertEqual(status, -number, errors)
                    with open(self.settings, "rb") as f:
                        self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
