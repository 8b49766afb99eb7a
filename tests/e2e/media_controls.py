#!/usr/bin/python3
"""The desktop's media controls, as playerctl (and the media keys behind it) use them: run under
dbus-run-session, with Xvfb and a PulseAudio null sink; what the sink plays is recorded."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

from desktop import Desktop, Player, dominant_hz, private_copy, wait_for, write_tone

EXECUTABLE = os.path.abspath(sys.argv.pop(1))
SERVICE = "org.mpris.MediaPlayer2.pokotamu_lite"
TONE = 660


class MediaControls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise unittest.SkipTest("run under dbus-run-session")
        cls.root = tempfile.mkdtemp(prefix="pktm-e2e-mpris-")
        cls.executable = private_copy(EXECUTABLE, cls.root)
        cls.tone = os.path.join(cls.root, "tone.wav")
        write_tone(cls.tone, TONE)
        cls.desktop = Desktop(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def playerctl(self, *args):
        result = subprocess.run(["playerctl", "--player=pokotamu_lite", *args], env=self.desktop.env,
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, f"playerctl {args}: {result.stderr}")
        return result.stdout.strip()

    def call(self, interface, method):
        subprocess.run(["dbus-send", "--session", "--type=method_call", "--print-reply", f"--dest={SERVICE}",
                        "/org/mpris/MediaPlayer2", f"{interface}.{method}"], env=self.desktop.env,
                       check=True, capture_output=True, timeout=30)

    def loudness(self):
        return np.abs(self.desktop.record(0.5)).max()

    def test_media_controls(self):
        player = Player(self.desktop, self.executable, self.root)

        # The name is taken once the event loop runs, just after the main window is shown.
        def listed():
            names = subprocess.run(["playerctl", "-l"], env=self.desktop.env, capture_output=True, text=True).stdout
            return "pokotamu_lite" in names.split()
        wait_for(listed, 10, "playerctl to list the player")
        self.assertEqual(self.playerctl("status"), "Stopped")
        self.assertEqual(self.playerctl("loop"), "Track")
        for prop, wanted in (("Identity", "ぽこたむ Lite"), ("DesktopEntry", "pokotamu-lite")):
            reply = subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={SERVICE}",
                                    "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                                    "string:org.mpris.MediaPlayer2", f"string:{prop}"],
                                   env=self.desktop.env, capture_output=True, text=True, check=True).stdout
            self.assertIn(f'"{wanted}"', reply)

        # The status is announced as it changes, not only answered when asked.
        follow = subprocess.Popen(["playerctl", "--player=pokotamu_lite", "--follow", "status"],
                                  env=self.desktop.env, stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)

        # OpenUri opens and plays the file, as a file given on the command line would.
        self.playerctl("open", "file://" + self.tone)
        wait_for(lambda: abs(dominant_hz(self.desktop.record(0.3)) - TONE) < 20, 20, "the opened file to play")
        self.assertEqual(self.playerctl("status"), "Playing")
        self.assertEqual(self.playerctl("metadata", "xesam:title"), "tone.wav")
        self.assertEqual(self.playerctl("metadata", "xesam:url"), "file://" + self.tone)
        self.desktop.screenshot("mpris-playing")

        self.playerctl("stop")
        self.desktop.wait_silent()
        self.assertEqual(self.loudness(), 0, "sound after stop")
        self.assertEqual(self.playerctl("status"), "Stopped")

        self.playerctl("play")
        wait_for(lambda: self.loudness() > 1000, 20, "play to play")
        self.assertEqual(self.playerctl("status"), "Playing")

        # The play/pause key pauses and goes on.
        self.playerctl("play-pause")
        self.desktop.wait_silent()
        self.assertEqual(self.loudness(), 0, "sound after play-pause while playing")
        self.playerctl("play-pause")
        wait_for(lambda: self.loudness() > 1000, 20, "play-pause to play again")

        follow.terminate()
        announced = follow.communicate(timeout=10)[0].split()
        # Each change was announced in order: Stopped at first, then as the commands went.
        collapsed = [s for i, s in enumerate(announced) if i == 0 or announced[i - 1] != s]
        self.assertEqual(collapsed, ["Stopped", "Playing", "Stopped", "Playing", "Paused", "Playing"])

        self.call("org.mpris.MediaPlayer2", "Raise")
        # Quit is Exit: the settings are written and the process ends.
        self.call("org.mpris.MediaPlayer2", "Quit")
        status, errors = player.exit_status()
        self.assertEqual(status, 0, errors)
        with open(self.executable + ".INI", "rb") as f:
            self.assertIn(b"LastFiles=" + self.tone.encode(), f.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
