#!/usr/bin/python3
"""The engine through its command strings, with no window, on a real sound server of each kind
started privately: what the server's sink plays is recorded and compared with the file frame by
frame. Every case runs idle and with every core busy.

Usage: server_test.py <mci_drive> <pulseaudio|pipewire> [unittest arguments]"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from sound_servers import SERVERS, CpuLoad, wait_for  # noqa: E402

DRIVER = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
KIND = sys.argv.pop(1) if len(sys.argv) > 1 else "pulseaudio"
# Each server at the rate its sink runs: PipeWire's graph at 48 kHz, as desktops run it.
RATES = {"pulseaudio": 44100, "pipewire": 48000}
# The largest block the output queues per request; a restart may leave at most this much silence.
BLOCK = 4096
# Frames compared at each start: two blocks, so a start that lost its first block cannot pass.
COMPARED = 2 * BLOCK
LEVEL = 12000
# A step between samples that no fade makes and every cut does: the tone's own steepest is
# LEVEL * 2 * pi / 100 (about 754); a 3 ms fade adds at most LEVEL / 132 to it.
STEEPEST = 1.25 * LEVEL * 2 * np.pi / 100
# Bounds that only a fault reaches: a slow machine is given all the time it needs.
AT_MOST = 20
# Runs of a check that each met real-time cycles missed for the machine's sake, before it fails.
ATTEMPTS = 6
# What the engine's log says when the server's clock went on without it.
ENGINE_MISSED = "went on without the stream"


def write_tone(path, rate, seconds):
    """A stereo 16-bit tone of exactly 100-frame periods that swells from half to full level: each
    place in it is its own, so a start is found to the frame; its first frame is not silent (the
    first frame heard shows whether any was lost), and its loop is smooth (a seam is no step)."""
    n = int(rate * seconds) // 100 * 100
    index = np.arange(n)
    swell = LEVEL * (0.5 + 0.5 * index / n)
    phase = np.arcsin(256 / swell[0])
    samples = np.round(swell * np.sin(2 * np.pi * index / 100 + phase)).astype("<i2")
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(np.repeat(samples, 2).tobytes())
    return np.repeat(samples.astype(int)[:, None], 2, axis=1)


class Engine:
    """mci_drive: one command a line, one answer a line."""

    def __init__(self, env, log_path):
        # The engine's diagnostic log goes to a file the test reads.
        self.log_path = log_path
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen([DRIVER], env={**env, "POKOTAMU_LITE_DEBUG": "1"}, stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=log, text=True, bufsize=1)

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise AssertionError(f"the driver ended at {command!r}")
        code, _, reply = answer.rstrip("\n").partition(" ")
        return int(code), reply

    def ok(self, command):
        code, reply = self.send(command)
        if code != 0:
            raise AssertionError(f"{command!r} answered {code}")
        return reply

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.write("!quit\n")
            self.process.stdin.close()
            self.process.wait(AT_MOST)
        self.process.stdout.close()


def starts_of(recording, source, probe=2048):
    """Where the source's first `probe` frames are heard whole in the recording, to the frame."""
    left, wanted = recording[:, 0], source[:probe, 0]
    candidates = np.nonzero(np.abs(left[:len(left) - probe + 1] - wanted[0]) <= 2)[0]
    return [int(i) for i in candidates if np.abs(left[i:i + probe] - wanted).max() <= 2]


class SoundServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix=f"pktm-{KIND}-")
        cls.rate = RATES[KIND]
        cls.wave_path = os.path.join(cls.root, "tone.wav")
        cls.source = write_tone(cls.wave_path, cls.rate, 1.0)
        cls.server = SERVERS[KIND](cls.root, cls.rate)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.engine = Engine(self.server.env, os.path.join(self.root, f"{self.id()}.log"))
        self.addCleanup(self.engine.close)
        self.engine.ok(f'open "{self.wave_path}" type waveaudio alias tone')

    def under_each_load(self, check):
        for loaded in (False, True):
            with self.subTest(load=loaded):
                if loaded:
                    with CpuLoad():
                        self.despite_missed_cycles(check)
                else:
                    self.despite_missed_cycles(check)

    def missed_cycles(self):
        """Misses the server logged, for any client, and those the engine saw on its own clock."""
        return self.server.missed_cycles() + self.engine.log().count(ENGINE_MISSED)

    def despite_missed_cycles(self, check):
        """A check that failed while the server said a real-time cycle was missed (by the engine,
        the recorder or the sink: the machine ran none of them in time) says nothing of the engine,
        and runs again; a failure with no miss beside it fails at once."""
        for attempt in range(1, ATTEMPTS + 1):
            missed = self.missed_cycles()
            try:
                check()
                return
            except AssertionError as failure:
                # The server writes its log from its main loop, a moment after the miss.
                time.sleep(0.5)
                missed = self.missed_cycles() - missed
                if not missed:
                    raise
                if attempt == ATTEMPTS:
                    raise AssertionError(f"{failure} (each of {ATTEMPTS} attempts met missed real-time cycles, "
                                         f"{missed} in the last)") from failure
                print(f"\n{self.id()}: {missed} real-time cycles missed beside: {failure}; again", file=sys.stderr)

    def assert_starts_exactly(self, recording, at, what):
        """The file from its first frame at `at`, frame for frame, after silence."""
        self.assertEqual(np.abs(recording[max(0, at - 64):at]).max(initial=0), 0, f"{what}: no silence before")
        heard = recording[at:at + COMPARED]
        self.assertEqual(len(heard), COMPARED, f"{what}: recording too short")
        wrong = np.nonzero(np.abs(heard - self.source[:COMPARED]).max(axis=1) > 2)[0]
        if len(wrong):
            at = int(wrong[0])
            self.fail(f"{what}: differs from the file at its frame {at}: heard {heard[at:at + 4, 0].tolist()}, "
                      f"the file {self.source[at:at + 4, 0].tolist()}")

    def assert_no_cut(self, recording, what):
        steepest = int(np.abs(np.diff(recording, axis=0)).max())
        self.assertLess(steepest, STEEPEST, f"{what}: a step of {steepest}, the tone's own is under {STEEPEST:.0f}")

    def test_play_starts_on_the_first_frame_and_stop_fades(self):
        def check():
            for attempt in range(5):
                with self.server.recorder() as recorder:
                    recorder.wait_silence(0.05, AT_MOST)
                    mark = recorder.count()
                    self.engine.ok("play tone from 0")
                    first = recorder.wait_sound(0.3 + 0.05 * attempt, AT_MOST, level=0, after=mark)
                    self.engine.ok("stop tone")
                    recorder.wait_silence(0.1, AT_MOST)
                    recording = recorder.frames()
                self.assert_starts_exactly(recording, first, f"start {attempt + 1}")
                self.assert_no_cut(recording, f"start and stop {attempt + 1}")

        self.under_each_load(check)

    def test_play_during_playback_restarts_after_a_fade(self):
        def check():
            with self.server.recorder() as recorder:
                self.engine.ok("play tone from 0")
                recorder.wait_sound(0.3, AT_MOST)
                for attempt in range(3):
                    mark = recorder.count()
                    self.engine.ok("play tone from 0")

                    def restarted():
                        heard = recorder.frames()[mark:]
                        return any(s + COMPARED <= len(heard) for s in starts_of(heard, self.source))

                    wait_for(restarted, AT_MOST, f"restart {attempt + 1} to be heard")
                self.engine.ok("stop tone")
                recorder.wait_silence(0.1, AT_MOST)
                recording = recorder.frames()
            self.assert_no_cut(recording, "restarts")
            starts = starts_of(recording, self.source)
            self.assertEqual(len(starts), 4, f"starts heard at {starts}")
            for start in starts[1:]:
                quiet = 0
                while np.abs(recording[start - quiet - 1]).max() == 0:
                    quiet += 1
                self.assertLessEqual(quiet, BLOCK, f"restart at {start}: {quiet} frames of silence before it")
                if quiet:
                    self.assert_starts_exactly(recording, start, f"restart at {start}")

    def test_loop_seams_are_exact(self):
        def check():
            n = len(self.source)
            with self.server.recorder() as recorder:
                self.engine.ok("play tone from 0")
                self.engine.ok("!loop tone")
                first = recorder.wait_sound(4 * n / self.rate + 0.1, AT_MOST)
                self.engine.ok("stop tone")
                recording = recorder.frames()[first:]
            starts = starts_of(recording, self.source)
            seams = [s for s in starts[1:] if s >= BLOCK and s + BLOCK <= len(recording)]
            self.assertGreaterEqual(len(seams), 3, f"loop starts at {starts}")
            for seam in seams:
                self.assertLessEqual(np.abs(recording[seam - BLOCK:seam] - self.source[n - BLOCK:]).max(), 2,
                                     f"seam at {seam}: the end differs")
                self.assertLessEqual(np.abs(recording[seam:seam + BLOCK] - self.source[:BLOCK]).max(), 2,
                                     f"seam at {seam}: the start differs")
            self.assertEqual(np.diff(starts).tolist(), [n] * (len(starts) - 1), "a loop is not whole")

        self.under_each_load(check)

    def test_sound_comes_back_with_the_server(self):
        def check():
            self.engine.ok("play tone from 0")
            self.engine.ok("!loop tone")
            with self.server.recorder() as recorder:
                recorder.wait_sound(0.2, AT_MOST)
            self.server.restart()
            # No command: the output reopens on the server that came back, and the log says why.
            with self.server.recorder() as recorder:
                recorder.wait_sound(0.5, AT_MOST)
            self.engine.ok("stop tone")
            self.assertRegex(self.engine.log(), r"sound output lost, reopening: \S+.*: \S+")

        self.under_each_load(check)


if __name__ == "__main__":
    unittest.main(verbosity=2)
