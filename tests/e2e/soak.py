#!/usr/bin/python3
"""Soak: the real player (the ASan build, and the plain one) used for minutes on the private desktop, in a seeded random
order of open, play, stop, play during play, open during play, About during play and held P.
Checks that its memory stays flat, its stack bounded, nothing sounds after Stop, and that the
final Exit writes the settings. Usage: soak.py <executable> [minutes [action,...]]; prints the
figures."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

from desktop import Desktop, Player, private_copy, proc_status, sanitizer_options, wait_for, write_smf, write_tone

TITLE_ABOUT = "Version 情報"


class Soak:
    def __init__(self, executable, minutes, root):
        self.minutes = minutes
        self.root = root
        self.executable = private_copy(executable, root)
        music = os.path.join(root, "music")
        os.makedirs(music)
        self.wave = os.path.join(music, "tone.wav")
        write_tone(self.wave, "300-900", 0.7)
        self.midi = os.path.join(music, "chords.mid")
        # Dense enough to keep many voices: chords of long notes over 2 s.
        notes = [(start, 200, key) for start in range(0, 1920, 240) for key in (48, 55, 60, 64, 67)]
        write_smf(self.midi, notes, end_tick=1920)
        # The environment the end-to-end test gives the player, with a smaller ASan quarantine so
        # that its fill-up is not mistaken for growth.
        self.desktop = Desktop(root)
        self.desktop.env["ASAN_OPTIONS"] = sanitizer_options("quarantine_size_mb=16:detect_leaks=1")
        self.desktop.env["LSAN_OPTIONS"] = "suppressions=" + os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "..", "lsan.supp")
        self.sanitized = "libasan" in subprocess.run(["ldd", executable], capture_output=True, text=True).stdout
        self.player = None
        self.current = None
        self.samples = []  # (seconds since start, RSS KiB, stack KiB)
        self.counts = {}
        self.slowest = {}  # action -> longest wait for sound after it, in seconds
        self.started = time.monotonic()

    def sample(self):
        status = proc_status(self.player.process.pid)
        self.samples.append((time.monotonic() - self.started, int(status["VmRSS"]), int(status["VmStk"])))

    def count(self, action):
        self.counts[action] = self.counts.get(action, 0) + 1

    def open(self, path):
        self.player.open_file(path)
        self.current = path
        self.count("open")

    def assert_silent_after_stop(self):
        self.player.key("s")
        self.count("stop")
        self.desktop.wait_silent()
        peak = int(np.abs(self.desktop.record(0.5)).max())
        if peak != 0:
            raise AssertionError(f"sound after Stop (peak {peak}) with {self.current}")

    def assert_playing(self, what):
        # A burst of restarts may keep the player busy for a moment: sound must come within 10 s.
        began = time.monotonic()
        while int(np.abs(self.desktop.record(0.4)).max()) < 500:
            if time.monotonic() - began > 10:
                raise AssertionError(f"nothing heard for 10 s after {what} with {self.current}")
        waited = time.monotonic() - began
        self.slowest[what] = max(self.slowest.get(what, 0.0), waited)

    def action(self, name):
        player = self.player
        if name == "open":
            self.open(random.choice([self.wave, self.midi]))
        elif name == "play":
            player.key("p")
            self.assert_playing("Play")
        elif name == "stop":
            self.assert_silent_after_stop()
        elif name == "play during play":
            player.key("p")
            player.key("p")
            self.assert_playing("Play during play")
        elif name == "open during play":
            player.key("p")
            self.open(self.midi if self.current == self.wave else self.wave)
            player.key("p")
            self.assert_playing("Open during play")
        elif name == "About during play":
            player.key("p")
            player.key("a")
            about = wait_for(lambda: player.find_window(TITLE_ABOUT), 20, "the About box")
            time.sleep(random.uniform(0.2, 1.5))
            player.key("Escape", about)
            wait_for(lambda: not player.find_window(TITLE_ABOUT), 20, "the About box to hide")
            self.assert_playing("About during play")
        elif name == "held P":
            player.focus(player.window)
            self.desktop.xdotool("keydown", "p")
            time.sleep(1.0)
            self.desktop.xdotool("keyup", "p")
            # And a burst, in case the server does not repeat a held key.
            self.desktop.xdotool("key", "--repeat", "20", "--delay", "30", "p")
            time.sleep(0.3)
            self.assert_playing("held P")
        self.count(name)

    def run(self, only=None):
        random.seed(9)
        self.player = Player(self.desktop, self.executable, self.root)
        actions = ["open", "play", "stop", "play during play", "open during play", "About during play", "held P"]
        chosen = [name for name in actions if not only or name in only]
        # Warm-up: every action with both kinds of file, so the SoundFont and every path are loaded.
        self.open(self.midi)
        for name in actions[1:]:
            self.action(name)
        self.open(self.wave)
        for name in actions[1:]:
            self.action(name)
        self.sample()
        warm = time.monotonic()
        deadline = self.started + self.minutes * 60
        while time.monotonic() < deadline:
            self.action(random.choice(chosen))
            if random.random() < 0.3:
                self.assert_silent_after_stop()
            self.sample()
        self.assert_silent_after_stop()
        self.sample()

        # The final Exit writes the settings, with the last file opened.
        player = self.player
        player.key("x")
        status, errors = player.exit_status(60)
        if status != 0:
            raise AssertionError(f"exit status {status}:\n{errors[-4000:]}")
        with open(self.executable + ".INI", "rb") as f:
            settings = f.read().decode("utf-8")
        if "LastFiles=" + self.current not in settings.splitlines():
            raise AssertionError(f"the settings do not name {self.current}:\n{settings}")
        return warm - self.started

    def report(self, warm_seconds):
        times = np.array([s[0] for s in self.samples])
        rss = np.array([s[1] for s in self.samples], dtype=float)
        stack = np.array([s[2] for s in self.samples])
        # Flat: the last fifth against the first fifth after the warm-up, by their medians.
        fifth = max(1, len(rss) // 5)
        early, late = float(np.median(rss[:fifth])), float(np.median(rss[-fifth:]))
        growth = (late - early) / early
        actions = sum(self.counts.values())
        print(f"soak: {'ASan' if self.sanitized else 'plain'} build, {times[-1] / 60:.1f} min "
              f"({warm_seconds:.0f} s warm-up), {actions} actions: "
              + ", ".join(f"{name} {n}" for name, n in sorted(self.counts.items())))
        minutes = [float(rss[np.searchsorted(times, t)]) / 1024 for t in np.arange(times[0], times[-1], 60)]
        print("soak: RSS by minute (MiB): " + " ".join(f"{m:.0f}" for m in minutes))
        print(f"soak: RSS {early / 1024:.1f} MiB after warm-up, {late / 1024:.1f} MiB at the end "
              f"({growth * 100:+.1f} %), peak {rss.max() / 1024:.1f} MiB; stack peak {stack.max()} KiB")
        print("soak: longest wait for sound: " + ", ".join(f"{k} {v:.1f} s" for k, v in sorted(self.slowest.items())))
        # Under ASan the process also keeps the stack trace of every allocation site it has seen
        # (each open dialog adds some), so there only a gross leak is failed; the plain build
        # holds the 5 %.
        limit = 0.25 if self.sanitized else 0.05
        if growth > limit:
            raise AssertionError(f"RSS grew {growth * 100:.1f} % over the soak (limit {limit * 100:.0f} %)")
        # The main thread's stack: a nested player loop per Play must unwind again.
        if stack.max() > 8192 or stack[-1] > 2 * stack[0] + 256:
            raise AssertionError(f"stack grew: {stack[0]} KiB to {stack[-1]} KiB (peak {stack.max()})")


def main():
    executable = os.path.abspath(sys.argv[1])
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    # Optional: a comma-separated list of the actions to repeat after the warm-up.
    only = sys.argv[3].split(",") if len(sys.argv) > 3 else None
    root = tempfile.mkdtemp(prefix="pktm-soak-")
    soak = Soak(executable, minutes, root)
    try:
        warm = soak.run(only)
        soak.report(warm)
    finally:
        soak.desktop.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
