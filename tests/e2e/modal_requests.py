#!/usr/bin/python3
"""Requests from outside a key or click while a modal window is up, a flood of media-control
requests, and pause from the media controls: the real player under dbus-run-session, with Xvfb
and a PulseAudio null sink; what the sink plays is recorded and its pitch compared."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import numpy as np

from desktop import TITLE_DIALOG, Desktop, Player, dominant_hz, private_copy, proc_status, wait_for, write_tone

EXECUTABLE, FLOOD = (os.path.abspath(a) for a in sys.argv[1:3])
del sys.argv[1:3]
SERVICE = "org.mpris.MediaPlayer2.pokotamu_lite"
TITLE_ABOUT = "Version 情報"
TITLE_ERROR = "えら～ですぅ(;_;)"
LOW, HIGH = 440, 1500


def near(hz, wanted):
    return abs(hz - wanted) < 20


class ModalRequests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise unittest.SkipTest("run under dbus-run-session")
        cls.root = tempfile.mkdtemp(prefix="pktm-e2e-modal-")
        cls.executable = private_copy(EXECUTABLE, cls.root)
        cls.low = os.path.join(cls.root, "low.wav")
        cls.high = os.path.join(cls.root, "high.wav")
        write_tone(cls.low, LOW)
        write_tone(cls.high, HIGH)
        # Low for a moment, then high for long: where a resume goes on is heard by its pitch.
        cls.two_part = os.path.join(cls.root, "two part.wav")
        first, second = os.path.join(cls.root, "part1.wav"), os.path.join(cls.root, "part2.wav")
        write_tone(first, LOW, 1.5)
        write_tone(second, HIGH, 4.0)
        subprocess.run(["sox", first, second, cls.two_part], check=True)
        cls.desktop = Desktop(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def start_player(self, fresh=False):
        if fresh and os.path.exists(self.executable + ".INI"):
            os.remove(self.executable + ".INI")
        player = Player(self.desktop, self.executable, self.root)

        # A failed test leaves no copy running for the next to find.
        def end():
            if player.process.poll() is None:
                player.process.kill()
                player.process.wait(10)
        self.addCleanup(end)

        def listed():
            names = subprocess.run(["playerctl", "-l"], env=self.desktop.env, capture_output=True, text=True).stdout
            return "pokotamu_lite" in names.split()
        wait_for(listed, 10, "playerctl to list the player")
        return player

    def playerctl(self, *args):
        result = subprocess.run(["playerctl", "--player=pokotamu_lite", *args], env=self.desktop.env,
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, f"playerctl {args}: {result.stderr}")
        return result.stdout.strip()

    def property(self, name):
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={SERVICE}",
                                "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                                "string:org.mpris.MediaPlayer2.Player", f"string:{name}"],
                               env=self.desktop.env, capture_output=True, text=True, check=True).stdout
        return reply.split("variant", 1)[1].split()[1]

    def quit(self, player):
        subprocess.run(["dbus-send", "--session", "--type=method_call", "--print-reply", f"--dest={SERVICE}",
                        "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"], env=self.desktop.env,
                       check=True, capture_output=True, timeout=30)
        status, errors = player.exit_status()
        self.assertEqual(status, 0, errors)

    def silent(self, seconds=0.5):
        return np.abs(self.desktop.record(seconds)).max() == 0

    def next_pitch(self):
        """The pitch of the first sound heard from now on (however long it takes to start)."""
        heard = []

        def sounding():
            heard[:] = [self.desktop.record(0.2)]
            return np.abs(heard[0]).max() > 1000
        wait_for(sounding, 20, "sound")
        loud = np.nonzero(np.abs(heard[0][:, 0]) > 1000)[0]
        if len(heard[0]) - loud[0] < 2000:
            return dominant_hz(self.desktop.record(0.2))
        return dominant_hz(heard[0][loud[0]:])

    def error_boxes(self, player):
        # By the whole title: the search takes it as a pattern, and it holds parentheses.
        found = self.desktop.xdotool("search", "--onlyvisible", "--pid", str(player.process.pid), "--name", ".")
        return [w for w in found.split() if self.desktop.xdotool("getwindowname", w) == TITLE_ERROR]

    def hand_over(self, path):
        second = subprocess.run([self.executable, path], env=self.desktop.env, cwd=self.root,
                                capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)

    def test_1_requests_wait_for_the_open_dialog_and_the_about_box(self):
        player = self.start_player(fresh=True)

        # The Open dialog: a second start's file and an OpenUri wait; the newer one plays once it
        # is cancelled, and the keys are the main window's again.
        player.key("o")
        dialog = wait_for(lambda: player.find_window(TITLE_DIALOG), 20, "the open dialog")
        self.hand_over(self.low)
        self.playerctl("open", "file://" + self.high)
        time.sleep(1.0)
        self.assertTrue(self.silent(), "played while the open dialog was up")
        self.assertEqual(player.find_window(TITLE_DIALOG), dialog)
        self.desktop.screenshot("modal-open-dialog-held")
        player.key("Escape", dialog)
        wait_for(lambda: not player.find_window(TITLE_DIALOG), 20, "the open dialog to close")
        wait_for(lambda: near(dominant_hz(self.desktop.record(0.3)), HIGH), 20, "the newest file to play")
        player.key("s")
        time.sleep(0.3)
        self.assertTrue(self.silent(), "the s key did not stop")

        # The About box: Play and a second start's file wait, and run in the order they came.
        player.key("a")
        about = wait_for(lambda: player.find_window(TITLE_ABOUT), 20, "the About box")
        self.playerctl("play")
        self.hand_over(self.low)
        time.sleep(1.0)
        self.assertTrue(self.silent(), "played while the About box was up")
        player.key("Return", about)
        wait_for(lambda: not player.find_window(TITLE_ABOUT), 20, "the About box to close")
        wait_for(lambda: near(dominant_hz(self.desktop.record(0.3)), LOW), 20, "the handed-over file to play")
        self.quit(player)
        with open(self.executable + ".INI", "rb") as f:
            self.assertIn(b"LastFiles=" + self.low.encode(), f.read())

    def test_2_a_flood_of_play_requests_shows_one_box(self):
        player = self.start_player(fresh=True)
        began = time.monotonic()
        flood = subprocess.run([FLOOD, "Play", "10000"], env=self.desktop.env, capture_output=True, text=True,
                               timeout=200)
        print(f"10,000 Play calls answered in {time.monotonic() - began:.2f} s; resident "
              f"{proc_status(player.process.pid)['VmRSS']} kB", file=sys.stderr)
        self.assertEqual((flood.returncode, flood.stdout.strip()), (0, "answered"), flood.stderr)
        self.assertIsNone(player.process.poll(), "the player ended")
        boxes = self.error_boxes(player)
        self.assertEqual(len(boxes), 1, "message boxes up")
        self.desktop.screenshot("modal-flood-one-box")
        player.key("Return", boxes[0])
        wait_for(lambda: not self.error_boxes(player), 20, "the message box to close")
        time.sleep(1.0)
        self.assertEqual(self.error_boxes(player), [], "another box after the first")
        self.quit(player)

    def test_3_pause_resume_and_the_windows_play(self):
        player = self.start_player()
        self.assertEqual(self.property("CanPause"), "false")
        self.playerctl("open", "file://" + self.two_part)
        wait_for(lambda: near(dominant_hz(self.desktop.record(0.3)), HIGH), 20, "the second part to play")
        self.assertEqual(self.property("CanPause"), "true")
        self.assertEqual(self.playerctl("metadata", "mpris:length"), "5500000")

        self.playerctl("pause")
        time.sleep(0.3)
        self.assertTrue(self.silent(), "sound after pause")
        self.assertEqual(self.playerctl("status"), "Paused")
        self.assertEqual(self.property("CanPause"), "true")
        # Play goes on where it was, in the second part, not from the beginning.
        self.playerctl("play")
        self.assertTrue(near(self.next_pitch(), HIGH), "resumed elsewhere")
        self.assertEqual(self.playerctl("status"), "Playing")
        self.playerctl("play-pause")
        time.sleep(0.3)
        self.assertTrue(self.silent(), "sound after play-pause while playing")
        self.assertEqual(self.playerctl("status"), "Paused")
        self.playerctl("play-pause")
        self.assertTrue(near(self.next_pitch(), HIGH), "play-pause resumed elsewhere")

        # The window's Play starts from the beginning, paused or not.
        self.playerctl("pause")
        player.key("p")
        self.assertTrue(near(self.next_pitch(), LOW), "the window's Play did not restart")
        self.assertEqual(self.playerctl("status"), "Playing")
        self.playerctl("stop")
        time.sleep(0.3)
        self.assertTrue(self.silent(), "sound after stop")
        self.assertEqual(self.playerctl("status"), "Stopped")
        self.assertEqual(self.property("CanPause"), "false")
        self.quit(player)

    def test_4_a_resume_goes_on_from_the_first_frame_the_pause_left_unheard(self):
        # Each frame's left sample counts up, 1 to 32767 and again: silence is 0, and a frame
        # heard twice or skipped shows as a break in the count.
        counter = os.path.join(self.root, "counter.wav")
        frames = 44100 * 6
        left = (1 + np.arange(frames) % 32767).astype("<i2")
        with wave.open(counter, "wb") as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(44100)
            out.writeframes(np.stack([left, np.zeros(frames, dtype="<i2")], axis=1).tobytes())
        player = self.start_player()
        self.playerctl("open", "file://" + counter)
        wait_for(lambda: np.abs(self.desktop.record(0.2)).max() > 0, 20, "the piece to play")
        recording = os.path.join(self.root, "pause.raw")
        with open(recording, "wb") as out:
            recorder = subprocess.Popen(["parec", "--latency-msec=10", "-d", "pktm.monitor", "--format=s16le",
                                         "--rate=44100", "--channels=2"], env=self.desktop.env, stdout=out)
            time.sleep(0.5)
            self.playerctl("pause")
            time.sleep(0.5)
            self.playerctl("play")
            time.sleep(0.5)
            recorder.terminate()
            recorder.wait()
        heard = np.fromfile(recording, dtype="<i2").reshape(-1, 2)[:, 0].astype(int)
        sounding = np.nonzero(heard)[0]
        # The pause is the longest silence (a loaded server may drop a few frames elsewhere).
        steps = np.diff(sounding)
        gap = int(np.argmax(steps))
        self.assertGreater(steps[gap], 44100 // 4, "no pause heard")
        before, after = sounding[gap], sounding[gap + 1]
        # The pause fades out over a few milliseconds; the last frame before that fade is the
        # last one heard whole, and the resume begins with the next.
        last_whole = before
        while heard[last_whole] - heard[last_whole - 1] != 1:
            last_whole -= 1
        self.assertLess(before - last_whole, 441, "a fade longer than 10 ms")
        self.assertEqual(heard[after], heard[last_whole] % 32767 + 1, "the resume did not go on where it paused")
        self.assertTrue(np.all(np.diff(heard[after:after + 441]) % 32767 == 1), "the count breaks after the resume")
        self.quit(player)


if __name__ == "__main__":
    unittest.main(verbosity=2)
