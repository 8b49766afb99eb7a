#!/usr/bin/python3
"""Started where there is no display: the player says it needs a desktop session and ends with
status 1 instead of letting the toolkit abort. A platform that needs no display (offscreen), named
on the command line, still starts; a second start without a display still hands its file to the
running copy. Run under dbus-run-session, which tells when the running copy listens (and what its
media controls offer to open)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from desktop import private_copy, sanitizer_options, wait_for, write_tone

EXECUTABLE = os.path.abspath(sys.argv.pop(1))
SERVICE = "org.mpris.MediaPlayer2.pokotamu_lite"
MESSAGE = "pokotamu-lite needs a desktop session (no DISPLAY or WAYLAND_DISPLAY is set).\n"


def own_errors(text):
    """What the player wrote to stderr, without the leak checker's report of its suppressions."""
    return re.sub(r"-+\nSuppressions used:\n.*?-+\n\n?", "", text, flags=re.S)


class NoDisplay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise unittest.SkipTest("run under dbus-run-session")
        cls.root = tempfile.mkdtemp(prefix="pktm-e2e-nodisplay-")
        cls.executable = private_copy(EXECUTABLE, cls.root)
        cls.tone = os.path.join(cls.root, "tone.wav")
        write_tone(cls.tone, 440)
        env = dict(os.environ)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"):
            env.pop(key, None)
        # No sound server to find: the dummy SDL device plays whatever is started.
        env.update(HOME=cls.root, XDG_CONFIG_HOME=os.path.join(cls.root, "config"), LANG="C.UTF-8",
                   PULSE_SERVER="unix:" + os.path.join(cls.root, "no-pulse"), SDL_AUDIODRIVER="dummy",
                   ASAN_OPTIONS=sanitizer_options(env.get("ASAN_OPTIONS")))
        cls.env = env

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def start(self, args=(), **extra):
        return subprocess.run([self.executable, *args], cwd=self.root, env={**self.env, **extra},
                              capture_output=True, text=True, timeout=120)

    def settings_file(self):
        return self.executable + ".INI"

    def test_1_says_it_needs_a_desktop_and_ends_with_status_1(self):
        cases = [
            ("nothing set", {}),
            ("empty names", {"DISPLAY": "", "WAYLAND_DISPLAY": ""}),
            ("X11 asked for", {"QT_QPA_PLATFORM": "xcb"}),
            ("Wayland, then X11", {"QT_QPA_PLATFORM": "wayland;xcb"}),
        ]
        for what, extra in cases:
            for args in ([], [self.tone]):
                with self.subTest(what, args=args):
                    result = self.start(args, **extra)
                    self.assertEqual((result.returncode, own_errors(result.stderr)), (1, MESSAGE))
        self.assertFalse(os.path.exists(self.settings_file()), "nothing is written")

    def test_2_second_start_hands_over_without_a_display(self):
        log_path = os.path.join(self.root, "offscreen.log")
        with open(log_path, "wb") as log:
            running = subprocess.Popen([self.executable, "-platform", "offscreen"], cwd=self.root, env=self.env,
                                       stderr=log)
        try:
            def listed():
                names = subprocess.run(["playerctl", "-l"], env=self.env, capture_output=True, text=True).stdout
                return "pokotamu_lite" in names.split()
            wait_for(listed, 60, "the offscreen copy on the session bus")
            # What the media controls offer to open: the types the desktop entry claims for it.
            types = subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={SERVICE}",
                                    "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                                    "string:org.mpris.MediaPlayer2", "string:SupportedMimeTypes"],
                                   env=self.env, capture_output=True, text=True, check=True, timeout=30).stdout
            self.assertEqual(sorted(re.findall(r'string "([^"]+)"', types)),
                             ["audio/midi", "audio/vnd.wave", "audio/x-midi", "audio/x-rmid", "audio/x-wav"])

            for args in ([], [self.tone]):
                with self.subTest(args=args):
                    result = self.start(args)
                    self.assertEqual((result.returncode, own_errors(result.stderr)), (0, ""))

            def took_the_file():
                url = subprocess.run(["playerctl", "--player=pokotamu_lite", "metadata", "xesam:url"],
                                     env=self.env, capture_output=True, text=True).stdout.strip()
                return url == "file://" + self.tone
            wait_for(took_the_file, 30, "the running copy to open the handed-over file")
            subprocess.run(["dbus-send", "--session", "--type=method_call", "--print-reply",
                            f"--dest={SERVICE}", "/org/mpris/MediaPlayer2",
                            "org.mpris.MediaPlayer2.Quit"], env=self.env, check=True, capture_output=True, timeout=30)
            status = running.wait(30)
            with open(log_path, encoding="utf-8", errors="replace") as log:
                self.assertEqual(status, 0, log.read()[-3000:])
        finally:
            if running.poll() is None:
                running.kill()
                running.wait()
        with open(self.settings_file(), encoding="utf-8") as settings:
            self.assertIn("LastFiles=" + self.tone, settings.read().splitlines())


if __name__ == "__main__":
    unittest.main(verbosity=2)
