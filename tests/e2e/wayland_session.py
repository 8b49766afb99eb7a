#!/usr/bin/python3
"""The player on a Wayland desktop, which tells a client neither where its window is nor lets it
place one: Weston headless, started privately, and the session bus the test runs under
(dbus-run-session). Exit (here the media controls' Quit, as no input can be typed) writes back
the position that was read, untouched."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from desktop import private_copy, sanitizer_options, wait_for

EXECUTABLE = os.path.abspath(sys.argv.pop(1))
SERVICE = "org.mpris.MediaPlayer2.pokotamu_lite"


class WaylandSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise unittest.SkipTest("run under dbus-run-session")
        cls.root = tempfile.mkdtemp(prefix="pktm-e2e-wayland-")
        os.chmod(cls.root, 0o755)
        cls.executable = private_copy(EXECUTABLE, cls.root)
        run = os.path.join(cls.root, "run")
        os.makedirs(run, mode=0o700)
        cls.env = {key: value for key, value in os.environ.items()
                   if key not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR")}
        cls.env.update(HOME=cls.root, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(cls.root, "config"),
                       WAYLAND_DISPLAY="wayland-pktm", QT_QPA_PLATFORM="wayland", SDL_AUDIODRIVER="dummy",
                       LANG="C.UTF-8", ASAN_OPTIONS=sanitizer_options(os.environ.get("ASAN_OPTIONS")))
        cls.weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=wayland-pktm",
                                       "--idle-time=0", "--no-config"], env=cls.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(os.path.join(run, "wayland-pktm")), 30, "Weston")

    @classmethod
    def tearDownClass(cls):
        cls.weston.terminate()
        try:
            cls.weston.wait(10)
        except subprocess.TimeoutExpired:
            cls.weston.kill()
        shutil.rmtree(cls.root, ignore_errors=True)

    def on_the_bus(self):
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{SERVICE}"],
                               env=self.env, capture_output=True, text=True)
        return "boolean true" in reply.stdout

    def test_exit_writes_back_the_position_that_was_read(self):
        settings = self.executable + ".INI"
        # Positions an X11 session wrote, one of them out of reach there: nothing here can know.
        for left, top in (("735", "600"), ("-450", "30000")):
            with self.subTest(left=left, top=top):
                with open(settings, "wb") as f:
                    f.write(f"[Main]\r\nLeft={left}\r\nTop={top}\r\nLastFiles=\r\n".encode())
                log_path = os.path.join(self.root, "player.log")
                with open(log_path, "wb") as log:
                    player = subprocess.Popen([self.executable], env=self.env, cwd=self.root, stderr=log)
                try:
                    # The name is taken once the event loop runs, just after the window is shown.
                    wait_for(self.on_the_bus, 30, "the player on the session bus")
                    time.sleep(0.5)
                    subprocess.run(["dbus-send", "--session", "--type=method_call", "--print-reply",
                                    f"--dest={SERVICE}", "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"],
                                   env=self.env, check=True, capture_output=True, timeout=30)
                    status = player.wait(30)
                    with open(log_path, "rb") as log:
                        self.assertEqual(status, 0, log.read().decode(errors="replace"))
                finally:
                    if player.poll() is None:
                        player.kill()
                        player.wait()
                with open(settings, "rb") as f:
                    lines = f.read().decode().splitlines()
                self.assertIn(f"Left={left}", lines)
                self.assertIn(f"Top={top}", lines)


if __name__ == "__main__":
    unittest.main(verbosity=2)
