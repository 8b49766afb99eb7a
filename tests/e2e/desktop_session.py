#!/usr/bin/python3
"""The player used from the desktop: opened with a file as a file manager opens it, handed a file
by a second start, given a file by a drop, and installed for all users in a read-only prefix.
Under Xvfb with a PulseAudio null sink; what the sink plays is recorded and its pitch compared."""

import hashlib
import os
import pwd
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

import numpy as np

from desktop import TITLE_MAIN, Desktop, Player, dominant_hz, private_copy, wait_for, write_smf, write_tone

EXECUTABLE, DRAG_SOURCE, BUILD_DIR = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]
LOW, HIGH, OTHER = 440, 1500, 880


def own_errors(text):
    """What the player wrote to stderr, without the leak checker's report of its suppressions."""
    if isinstance(text, bytes):
        text = text.decode(errors="replace")
    return re.sub(r"-+\nSuppressions used:\n.*?-+\n\n?", "", text, flags=re.S)


def near(hz, wanted):
    return abs(hz - wanted) < 20


def hand_over_socket(executable):
    """Where the running copy of executable listens for later starts (the toolkit's own rule)."""
    uid = os.getuid()
    folder = f"/run/user/{uid}"
    try:
        info = os.lstat(folder)
        private = os.path.isdir(folder) and not os.path.islink(folder) and info.st_uid == uid \
            and info.st_mode & 0o077 == 0
    except FileNotFoundError:
        private = False
    if not private:
        folder = f"/tmp/pokotamu-lite-{uid}"
    key = hashlib.sha256(os.fsencode(os.path.realpath(executable))).hexdigest()[:16]
    return os.path.join(folder, f"pokotamu-lite-{key}.sock")


class DesktopSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="pktm-e2e-desk-")
        os.chmod(cls.root, 0o755)
        cls.executable = private_copy(EXECUTABLE, cls.root)
        cls.music = os.path.join(cls.root, "my music")
        os.makedirs(cls.music)
        cls.low = os.path.join(cls.music, "low.wav")
        cls.high = os.path.join(cls.music, "high.wav")
        cls.other = os.path.join(cls.music, "other tone.wav")
        write_tone(cls.low, LOW)
        write_tone(cls.high, HIGH)
        write_tone(cls.other, OTHER)
        os.chmod(cls.music, 0o755)
        cls.desktop = Desktop(cls.root)
        # No session bus here: the media controls must stay silent without one.
        cls.desktop.env.pop("DBUS_SESSION_BUS_ADDRESS", None)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def settings(self, path):
        with open(path, "rb") as f:
            lines = f.read().decode("utf-8").replace("\r\n", "\n").splitlines()
        return dict(line.split("=", 1) for line in lines if "=" in line)

    def assert_plays(self, hz, what):
        heard = dominant_hz(self.desktop.record_sound(0.4))
        self.assertTrue(near(heard, hz), f"{what}: heard {heard:.0f} Hz, not {hz} Hz")

    def exit_player(self, player):
        player.key("x")
        status, errors = player.exit_status()
        self.assertEqual(status, 0, errors)
        self.assertEqual(own_errors(errors), "", "the player wrote to stderr")

    def test_1_open_with_a_file_then_hand_over_from_a_second_start(self):
        # The file manager's "open with": a name relative to the current directory.
        player = Player(self.desktop, self.executable, self.music, args=["low.wav"])
        time.sleep(0.5)
        self.desktop.screenshot("desk-started-with-file")
        self.assert_plays(LOW, "started with a file")

        # A second start with another file while the first plays: it hands it over and ends.
        began = time.monotonic()
        second = subprocess.Popen([self.executable, self.high], env=self.desktop.env, cwd=self.root,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = second.communicate(timeout=30)
        ended = time.monotonic() - began
        self.assertEqual(second.returncode, 0)
        self.assertEqual((out, own_errors(err)), (b"", ""))
        # Switched: the recording turns to the new pitch. How fast is measured, not assumed.
        chunk = 0.1

        def switched():
            return near(dominant_hz(self.desktop.record(chunk)), HIGH)
        wait_for(switched, 20, "the running copy to play the handed-over file")
        print(f"second start ended after {ended:.2f} s; the new file heard {time.monotonic() - began:.2f} s "
              f"after it started (in steps of {chunk:.1f} s)", file=sys.stderr)
        self.desktop.screenshot("desk-after-hand-over")
        self.assertEqual(player.find_window(TITLE_MAIN), player.window)

        # A second start without a file, and one naming no file: silent, nothing changes.
        for args in ([], [os.path.join(self.music, "missing.wav")]):
            again = subprocess.run([self.executable, *args], env=self.desktop.env, cwd=self.root,
                                   capture_output=True, timeout=30)
            self.assertEqual((again.returncode, again.stdout, own_errors(again.stderr)), (0, b"", ""))
        self.assert_plays(HIGH, "after second starts without a file")

        self.exit_player(player)
        written = self.settings(self.executable + ".INI")
        self.assertEqual(written["LastFiles"], self.high)

        # An argument that is no file: the program starts as without one (the last file, silent).
        player = Player(self.desktop, self.executable, self.root, args=["no-such-file.mid", self.low])
        time.sleep(0.8)
        self.assertEqual(np.abs(self.desktop.record(0.5)).max(), 0, "played without being asked")
        self.exit_player(player)
        self.assertEqual(self.settings(self.executable + ".INI")["LastFiles"], self.high)

    def drag(self, player, urls):
        """Drags urls from a window of their own onto the player, as from a file manager."""
        source = self.desktop.start([DRAG_SOURCE, *urls], stdout=subprocess.PIPE, text=True)
        source_window = wait_for(lambda: self.desktop.xdotool("search", "--onlyvisible", "--pid", str(source.pid),
                                                              "--name", "drag-source"), 20, "the drag source")
        time.sleep(0.5)
        self.desktop.xdotool("mousemove", "--window", source_window.split()[0], "60", "60")
        self.desktop.xdotool("mousedown", "1")
        for step in range(1, 11):
            self.desktop.xdotool("mousemove", "--window", player.window, str(60 + step * 4), str(40 + step * 2))
            time.sleep(0.05)
        time.sleep(0.3)
        self.desktop.xdotool("mouseup", "1")
        return source

    def test_2_drop(self):
        player = Player(self.desktop, self.executable, self.root)
        self.desktop.xdotool("windowmove", "--sync", player.window, "100", "100")
        # Like a file manager's selection: the first of several files is the one opened.
        source = self.drag(player, [f"file://{self.other}", f"file://{self.low}"])
        # The player takes the drop as a copy, as a file manager expects.
        self.assertEqual(source.stdout.readline().strip(), "copied")
        wait_for(lambda: near(dominant_hz(self.desktop.record(0.2)), OTHER), 20, "the dropped file to play")
        self.desktop.screenshot("desk-after-drop")
        source.terminate()
        self.exit_player(player)
        self.assertEqual(self.settings(self.executable + ".INI")["LastFiles"], self.other)

    def test_3_installed_copy_in_a_read_only_prefix_remembers_per_user(self):
        prefix = os.path.join(self.root, "prefix")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True, capture_output=True)
        installed = os.path.join(prefix, "bin", "pokotamu-lite")
        for name in ("share/applications/pokotamu-lite.desktop", "share/icons/hicolor/256x256/apps/pokotamu-lite.png",
                     "share/icons/hicolor/scalable/apps/pokotamu-lite.svg", "share/mime/packages/pokotamu-lite.xml",
                     "share/metainfo/org.pokotamu.PokotamuLite.metainfo.xml"):
            self.assertTrue(os.path.exists(os.path.join(prefix, name)), name)
        for folder, _, _ in os.walk(prefix):
            os.chmod(folder, 0o555)

        def user_session(name, piece):
            home = os.path.join(self.root, f"home-{name}")
            os.makedirs(home, exist_ok=True)
            env = dict(self.desktop.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
            argv_prefix = ()
            if name == "nobody":
                user = pwd.getpwnam("nobody")
                os.chown(home, user.pw_uid, user.pw_gid)
                # Not this user's session folder or sound server: the player finds its own folder.
                env.pop("XDG_RUNTIME_DIR")
                env["SDL_AUDIODRIVER"] = "dummy"
                argv_prefix = ("setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups")
            player = Player(self.desktop, installed, self.root, args=[piece] if piece else [], env=env,
                            argv_prefix=argv_prefix)
            time.sleep(0.5)
            self.desktop.screenshot(f"desk-installed-{name}")
            self.exit_player(player)
            return os.path.join(home, ".config", "pokotamu-lite", "pokotamu-lite.INI")

        beside = os.path.join(prefix, "bin", "pokotamu-lite.INI")
        if os.geteuid() == 0:
            # Root may write anywhere: its settings stay beside the executable, as before, and an
            # unprivileged user neither reads nor writes them.
            user_session("root", self.high)
            self.assertEqual(self.settings(beside)["LastFiles"], self.high)
            user = "nobody"
        else:
            user = "self"
        own = user_session(user, self.low)
        self.assertEqual(self.settings(own)["LastFiles"], self.low)
        # The next start, without a file, remembers this user's last file and writes it back.
        self.assertEqual(self.settings(user_session(user, None))["LastFiles"], self.low)
        if os.geteuid() == 0:
            self.assertEqual(self.settings(beside)["LastFiles"], self.high)
        else:
            self.assertFalse(os.path.exists(beside))
        for folder, _, _ in os.walk(prefix):
            os.chmod(folder, 0o755)

    def test_4_file_manager_open_with_an_installed_copy(self):
        """What a file manager does: the file's type from the MIME database, the application for
        it from the desktop entries, then the entry's Exec line with the file."""
        prefix = os.path.join(self.root, "prefix-open-with")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True, capture_output=True)
        share = os.path.join(prefix, "share")
        subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True, capture_output=True)
        subprocess.run(["update-desktop-database", os.path.join(share, "applications")], check=True,
                       capture_output=True)
        env = dict(self.desktop.env, XDG_DATA_DIRS=f"{share}:/usr/share", XDG_DATA_HOME=os.path.join(self.root, "data"),
                   PATH=f"{prefix}/bin:{os.environ['PATH']}", HOME=os.path.join(self.root, "home-open-with"))
        os.makedirs(env["HOME"])

        # A RIFF MIDI file, typed by the system as plain RIFF data without our definition.
        smf = os.path.join(self.root, "tune.mid")
        write_smf(smf, [(0, 240, 60), (480, 240, 67)], end_tick=960)
        with open(smf, "rb") as f:
            data = f.read()
        rmi = os.path.join(self.music, "tune.rmi")
        with open(rmi, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", 12 + len(data)) + b"RMIDdata" + struct.pack("<I", len(data)) + data)

        def file_manager_open(*argv):
            opener = subprocess.Popen(["gio", *argv], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.assertEqual(opener.wait(30), 0, argv)

        file_manager_open("open", rmi)
        window = wait_for(lambda: self.desktop.xdotool("search", "--onlyvisible", "--name", TITLE_MAIN), 30,
                          "the player's window")
        wait_for(lambda: np.abs(self.desktop.record(0.3)).max() > 200, 20, "the .rmi file to play")
        self.desktop.screenshot("desk-open-with-rmi")
        # "Open with" on a second file while it plays: the same window plays it.
        file_manager_open("launch", os.path.join(share, "applications", "pokotamu-lite.desktop"), self.high)
        wait_for(lambda: near(dominant_hz(self.desktop.record(0.2)), HIGH), 20, "the second file to play")
        self.assertEqual(self.desktop.xdotool("search", "--onlyvisible", "--name", TITLE_MAIN), window)
        self.desktop.xdotool("windowfocus", "--sync", window.split()[0])
        self.desktop.xdotool("key", "x")
        wait_for(lambda: not self.desktop.xdotool("search", "--onlyvisible", "--name", TITLE_MAIN), 30,
                 "the player to exit")

    def test_5_names_are_bytes_and_a_hand_over_is_never_lost(self):
        # Names that are not UTF-8, as a file system may hold them.
        music = os.fsencode(self.music)
        started, handed, dropped = (os.path.join(music, name) for name in
                                    (b"\xff\xfe tone.wav", b"\xfe other.wav", b"low \xfd.wav"))
        for path, source in ((started, self.high), (handed, self.other), (dropped, self.low)):
            shutil.copyfile(source, path)

        player = Player(self.desktop, self.executable, self.music, args=[os.path.basename(started)])
        self.desktop.xdotool("windowmove", "--sync", player.window, "100", "100")
        wait_for(lambda: near(dominant_hz(self.desktop.record(0.2)), HIGH), 20, "the file named on the command line")

        # Connections that say nothing, held open, never keep a later start out.
        idle = []
        for _ in range(8):
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.connect(hand_over_socket(self.executable))
            idle.append(connection)
        time.sleep(0.3)
        second = subprocess.run([os.fsencode(self.executable), handed], env=self.desktop.env, cwd=self.root,
                                capture_output=True, timeout=30)
        self.assertEqual((second.returncode, own_errors(second.stderr)), (0, ""))
        wait_for(lambda: near(dominant_hz(self.desktop.record(0.2)), OTHER), 20, "the handed-over file")
        for connection in idle:
            connection.close()

        source = self.drag(player, ["file://" + urllib.parse.quote(dropped)])
        self.assertEqual(source.stdout.readline().strip(), "copied")
        wait_for(lambda: near(dominant_hz(self.desktop.record(0.2)), LOW), 20, "the dropped file")
        source.terminate()
        self.exit_player(player)
        settings = self.executable + ".INI"
        with open(settings, "rb") as f:
            written = f.read()
        self.assertIn(b"\r\nLastFiles=" + dropped + b"\r\n", written)

        # A name with a line break plays, but is not saved: the last good one stays, and it says so.
        broken = os.path.join(music, b"line\nbreak.wav")
        shutil.copyfile(self.high, broken)
        player = Player(self.desktop, self.executable, self.music, args=[broken])
        wait_for(lambda: near(dominant_hz(self.desktop.record(0.2)), HIGH), 20, "the name with a line break")
        player.key("x")
        status, errors = player.exit_status()
        self.assertEqual(status, 0, errors)
        self.assertIn("LastFiles not saved", own_errors(errors))
        with open(settings, "rb") as f:
            self.assertIn(b"\r\nLastFiles=" + dropped + b"\r\n", f.read())

    def test_6_a_window_out_of_reach_comes_onto_the_screen(self):
        settings = self.executable + ".INI"
        cases = [
            # A laptop taken off its external monitor: nowhere on this 1280x800 screen.
            ("30000", "30000", None),
            # Partly off the screen, the title bar still on it: used as it is.
            ("-450", "600", (-30, 40)),
        ]
        for left, top, kept in cases:
            with self.subTest(left=left, top=top):
                with open(settings, "wb") as f:
                    f.write(f"[Main]\r\nLeft={left}\r\nTop={top}\r\nLastFiles=\r\n".encode())
                player = Player(self.desktop, self.executable, self.root)
                time.sleep(0.5)
                x, y = player.geometry()
                if kept:
                    self.assertEqual((x, y), kept)
                else:
                    size = self.desktop.xdotool("getwindowgeometry", player.window).split("Geometry: ")[1].split()[0]
                    width, height = (int(v) for v in size.split("x"))
                    self.assertTrue(0 <= x <= 1280 - width and 0 <= y <= 800 - height, (x, y, width, height))
                self.exit_player(player)
                written = self.settings(settings)
                if kept:
                    self.assertEqual((written["Left"], written["Top"]), (left, top))
                else:
                    self.assertEqual((written["Left"], written["Top"]), (str(x * 15), str(y * 15)))


if __name__ == "__main__":
    unittest.main(verbosity=2)
