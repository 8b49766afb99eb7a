#!/usr/bin/python3
"""The engine through its command strings, with no window, on a real sound server of each kind
started privately: what the server's sink plays is recorded and compared with the file frame by
frame. Every case runs idle and with every core busy.

Usage: server_test.py <mci_drive> <pulseaudio|pipewire> [unittest arguments]"""

import ctypes
import math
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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from sound_servers import SERVERS, CpuLoad, wait_for  # noqa: E402
from desktop import write_smf  # noqa: E402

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


# A file at CD rate on a 48 kHz sink, resampled by the server: PipeWire in the stream's own
# adapter, with the resampler spa-resample runs, at the quality a stream has unless it asks for
# another; the PulseAudio daemon with its default method, libspeexdsp's float resampler at 1.
CD_RATE = 44100
SINK_RATE = 48000
PIPEWIRE_QUALITY = 4
PULSE_METHOD, SPEEX_QUALITY = "speex-float-1", 1


def copy_near(channel, probe, expected, search):
    """Where in channel, within `search` frames of `expected`, probe fits best (least squared
    error), and that error per sample."""
    low, high = max(expected - search, 0), min(expected + search, len(channel) - len(probe))
    windows = np.lib.stride_tricks.sliding_window_view(channel[low:high + len(probe)].astype(float), len(probe))
    errors = ((windows - probe.astype(float)) ** 2).mean(axis=1)
    best = int(np.argmin(errors))
    return low + best, float(errors[best])


def read_float_wave(path, channels):
    """The samples of a 32-bit float WAVE file (the wave module reads integers only)."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], "little")
        if data[at:at + 4] == b"data":
            return np.frombuffer(data[at + 8:at + 8 + size], dtype="<f4").reshape(-1, channels)
        at += 8 + size + size % 2
    raise AssertionError(f"{path}: no data chunk")


def pipewire_resampled(frames, rate, to_rate, folder):
    """16-bit frames (any number of channels) at `rate`, resampled to `to_rate` as PipeWire's
    adapter does it, in 16-bit steps: the engine hands the server floats of sample / 32768."""
    source, target = os.path.join(folder, "resample-in.wav"), os.path.join(folder, "resample-out.wav")
    with wave.open(source, "wb") as out:
        out.setnchannels(frames.shape[1])
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(frames.astype("<i2").tobytes())
    subprocess.run(["spa-resample", "-q", str(PIPEWIRE_QUALITY), "-r", str(to_rate), "-f", "f32", source, target],
                   check=True, capture_output=True)
    return np.round(read_float_wave(target, frames.shape[1]) * 32768).astype(int)


def pulse_resampled(frames, rate, to_rate):
    """As pipewire_resampled, with the library and quality of the PulseAudio daemon's default."""
    speex = ctypes.CDLL("libspeexdsp.so.1")
    speex.speex_resampler_init.restype = ctypes.c_void_p
    speex.speex_resampler_init.argtypes = [ctypes.c_uint32] * 4 + [ctypes.POINTER(ctypes.c_int)]
    speex.speex_resampler_process_interleaved_float.argtypes = [
        ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32), ctypes.c_void_p,
        ctypes.POINTER(ctypes.c_uint32)]
    speex.speex_resampler_destroy.argtypes = [ctypes.c_void_p]
    error = ctypes.c_int()
    state = speex.speex_resampler_init(frames.shape[1], rate, to_rate, SPEEX_QUALITY, ctypes.byref(error))
    if not state:
        raise AssertionError(f"speex_resampler_init failed ({error.value})")
    given = np.ascontiguousarray(frames / 32768, dtype=np.float32)
    made = np.zeros((len(given) * to_rate // rate + 1, frames.shape[1]), dtype=np.float32)
    taken, written = ctypes.c_uint32(len(given)), ctypes.c_uint32(len(made))
    try:
        speex.speex_resampler_process_interleaved_float(state, given.ctypes.data, ctypes.byref(taken),
                                                        made.ctypes.data, ctypes.byref(written))
    finally:
        speex.speex_resampler_destroy(state)
    return np.round(made[:written.value] * 32768).astype(int)


def resampled_as_heard(recording, first, source, loops, rate, to_rate, resample, probe=BLOCK):
    """The endless repetition of `source`, resampled as the server resampled what was recorded from
    its frame `first` (the first louder than 200), and where in the recording it starts, found at
    the first seam. Fails when no phase of the resampler gives the `probe` frames heard on either
    side of that seam. `resample(frames)` is the server's resampler from `rate` to `to_rate`.

    The resampler's phase at the file's first frame depends on how much silence it took before; it
    repeats every rate / gcd frames, so each phase is tried (as a channel of one resampling), each
    after enough silence to fill the filter. A new stream, which has none, is heard as phase 0."""
    period = rate // math.gcd(rate, to_rate)
    n = len(source) * to_rate // rate
    heads = np.concatenate([source[:, 0], source[:2 * probe, 0]])
    candidates = np.zeros((2 * period + len(heads), period), int)
    for phase in range(period):
        candidates[period + phase:period + phase + len(heads), phase] = heads
    heard = recording[:, 0]
    best = None
    # spa-resample takes at most 64 channels at a time.
    for low in range(0, period, 49):
        batch = resample(candidates[:, low:low + 49])
        for column in range(batch.shape[1]):
            start = int(np.nonzero(np.abs(batch[:, column]) > 200)[0][0])
            wanted = batch[start + n - probe:start + n + probe, column]
            for shift in range(-2, 3):
                at = first + shift
                if at < 0 or at + n + probe > len(heard):
                    continue
                error = np.abs(heard[at + n - probe:at + n + probe] - wanted)
                wrong = np.nonzero(error > 2)[0]
                # The phase heard longest, then the closest: the next one is only a fraction of a frame off.
                score = (int(wrong[0]) if len(wrong) else 2 * probe, -int(error.max()))
                if best is None or score > best[0]:
                    best = (score, low + column, start, at)
    if best is None:
        raise AssertionError(f"recording too short for a seam after the start heard at {first}")
    if best[0][0] < 2 * probe:
        where = best[0][0] - probe
        raise AssertionError(f"no phase of the resampler gives the first seam, near {first + n}: the closest "
                             + (f"departs {where:+d} frames from it" if where > -probe
                                else "departs before it (the first loop is not whole)"))
    _, phase, start, at = best
    silence = np.zeros((period + phase, 2), int)
    endless = resample(np.concatenate([silence] + [source] * (loops + 1)))
    return endless[start:], at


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

    def test_midi_loop_periods_are_exact(self):
        """A sequence of exactly a second (two piano notes) loops as the program loops it: from its
        second loop on (the first has no reverb tail from before), every loop is the last one again,
        exactly one second of the sink's frames later."""
        song = os.path.join(self.root, "song.mid")
        # 120 beats a minute at 480 ticks a beat: 960 ticks are a second.
        write_smf(song, [(0, 240, 60), (480, 240, 67)], end_tick=960)
        self.engine.ok(f'open "{song}" type sequencer alias song')
        period, loops, probe_frames = self.rate, 5, 4096

        def check():
            with self.server.recorder() as recorder:
                recorder.wait_silence(0.05, AT_MOST)
                mark = recorder.count()
                self.engine.ok("play song from 0")
                self.engine.ok("!loop song")
                first = recorder.wait_sound(loops + 0.2, AT_MOST, after=mark)
                self.engine.ok("stop song")
                channel = recorder.frames()[first:, 0]
            # A stretch of the second loop's first note, found again loop after loop.
            anchor = period + period // 20
            probe = channel[anchor:anchor + probe_frames]
            power = float((probe.astype(float) ** 2).mean())
            at = anchor
            for loop in range(3, loops + 1):
                found, error = copy_near(channel, probe, at + period, BLOCK)
                self.assertEqual(found - at, period, f"loop {loop} is {found - at} frames, not {period}")
                self.assertLess(error, power / 100, f"loop {loop} differs from the one before (error {error:.1f})")
                at = found

        self.under_each_load(check)

    def test_resampled_loop_seams_are_exact(self):
        """A CD-rate file on a 48 kHz sink: what is heard is the file's endless repetition resampled
        as the server resamples it, frame for frame, so no seam loses, repeats or steps a frame."""
        path = os.path.join(self.root, "cd.wav")
        source = write_tone(path, CD_RATE, 1.0)
        # A loop of 44,100 frames is exactly 48,000 at the sink's rate.
        n = len(source) * SINK_RATE // CD_RATE
        if KIND == "pipewire":
            server, engine = self.server, self.engine
            engine.ok("close tone")

            def resample(frames):
                return pipewire_resampled(frames, CD_RATE, SINK_RATE, self.root)
            compared = 0
        else:
            # The other cases' daemon runs its sink at 44.1 kHz, their file's rate.
            server = SERVERS[KIND](os.path.join(self.root, "sink48"), SINK_RATE)
            self.addCleanup(server.close)
            engine = Engine(server.env, os.path.join(self.root, f"{self.id()}.48k.log"))
            self.addCleanup(engine.close)

            def resample(frames):
                return pulse_resampled(frames, CD_RATE, SINK_RATE)
            # Now and then the daemon moves a resampled stream by a frame right after its start (one
            # lost some 470 frames in, the file's frames whole on both sides); from the block before
            # the first seam on, what it plays is compared.
            compared = n - BLOCK
        self.assertEqual(server.rate, SINK_RATE)
        loops = 4
        engine.ok(f'open "{path}" type waveaudio alias cd')

        def check():
            with server.recorder() as recorder:
                recorder.wait_silence(0.05, AT_MOST)
                mark = recorder.count()
                engine.ok("play cd from 0")
                engine.ok("!loop cd")
                first = recorder.wait_sound(loops * n / SINK_RATE + 0.1, AT_MOST, after=mark)
                if KIND == "pulseaudio":
                    inputs = subprocess.run(["pactl", "list", "sink-inputs"], env=server.env, capture_output=True,
                                            text=True).stdout
                    self.assertIn(f"Resample method: {PULSE_METHOD}", inputs)
                engine.ok("stop cd")
                recorder.wait_silence(0.1, AT_MOST)
                recording = recorder.frames()
            expected, start = resampled_as_heard(recording, first, source, loops, CD_RATE, SINK_RATE, resample)
            heard = recording[start:start + loops * n]
            self.assertEqual(len(heard), loops * n, "recording too short")
            wrong = np.nonzero(np.abs(heard - expected[:len(heard)]).max(axis=1)[compared:] > 2)[0] + compared
            if len(wrong):
                at = int(wrong[0])
                loop, into = divmod(at, n)
                self.fail(f"loop {loop + 1} of {n} frames differs from the resampled file {into} frames in: heard "
                          f"{heard[at:at + 4, 0].tolist()}, resampled {expected[at:at + 4, 0].tolist()} "
                          f"({len(wrong)} frames differ)")

        self.under_each_load(check)


if __name__ == "__main__":
    unittest.main(verbosity=2)
