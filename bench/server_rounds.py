"""One round of each measure the sound-server bench takes (bench/servers.py): the engine's starts,
stops and restarts of the tone, its MIDI starts, a peer's fresh stream, and CPU and wake-ups of
a process while a WAVE loops. Times run from the command (or the peer's spawn) to the arrival at
the recorder of the frame concerned."""

import subprocess
import time

import numpy as np

import probes
import server_test
from sound_servers import Recorder, wait_for

# Only a fault takes this long; a slow machine is given all of it.
AT_MOST = server_test.AT_MOST


class TimedRecorder(Recorder):
    """Also keeps when each piece of the recording arrived."""

    def __init__(self, *args, **kwargs):
        self.arrivals = []
        super().__init__(*args, **kwargs)

    def arrived(self):
        self.arrivals.append((time.monotonic(), self.size // 4))

    def arrival(self, frame):
        with self.lock:
            for at, count in self.arrivals:
                if count > frame:
                    return at
        return None


def timed_recorder(server):
    return server.recorder(TimedRecorder)


def kept_first_frame(recording, first, source):
    heard = recording[first:first + server_test.COMPARED]
    return len(heard) == server_test.COMPARED and np.abs(heard - source[:len(heard)]).max() <= 2


def clean(recording):
    """No step between samples that only a cut makes."""
    steepest = int(np.abs(np.diff(recording, axis=0)).max()) if len(recording) > 1 else 0
    return steepest < server_test.STEEPEST


def _ms(recorder, frame, asked):
    at = recorder.arrival(frame)
    return 1000 * (at - asked) if at is not None else None


def wave_round(server, engine, source):
    """The tone from silence, then Stop once it has sounded a while."""
    with timed_recorder(server) as recorder:
        recorder.wait_silence(0.05, AT_MOST)
        mark = recorder.count()
        asked = time.monotonic()
        engine.ok("play tone from 0")
        first = recorder.wait_sound(0.3, AT_MOST, level=0, after=mark)
        stop_asked = time.monotonic()
        engine.ok("stop tone")
        end = recorder.wait_silence(0.1, AT_MOST)
        recording = recorder.frames()
        return {"kept": kept_first_frame(recording, first, source), "clean": clean(recording),
                "start_ms": _ms(recorder, first, asked), "stop_ms": _ms(recorder, max(end - 1, 0), stop_asked)}


def restart_round(server, engine, source):
    """Play while the tone plays: the delay until its first frame is heard again, whole."""
    with timed_recorder(server) as recorder:
        recorder.wait_silence(0.05, AT_MOST)
        engine.ok("play tone from 0")
        recorder.wait_sound(0.3, AT_MOST, level=0, after=recorder.count())
        mark = recorder.count()
        asked = time.monotonic()
        engine.ok("play tone from 0")

        def restarted():
            heard = recorder.frames()[mark:]
            if len(heard) < server_test.COMPARED:
                return None
            whole = [s for s in server_test.starts_of(heard, source) if s + server_test.COMPARED <= len(heard)]
            return whole[0] + mark if whole else None

        try:
            start = wait_for(restarted, 5, "the new start")
        except AssertionError:
            # Never heard whole (its first frames lost): counted as such, not timed.
            start = None
        engine.ok("stop tone")
        recorder.wait_silence(0.1, AT_MOST)
        recording = recorder.frames()
        if start is None:
            return {"kept": False, "clean": clean(recording), "start_ms": None}
        return {"kept": kept_first_frame(recording, start, source), "clean": clean(recording),
                "start_ms": _ms(recorder, start, asked)}


def midi_round(server, engine):
    """The MIDI piece (a note on its first tick) from silence, to its first frame that is not
    silent."""
    with timed_recorder(server) as recorder:
        recorder.wait_silence(0.05, AT_MOST)
        mark = recorder.count()
        asked = time.monotonic()
        engine.ok("play song from 0")
        first = recorder.wait_sound(0.3, AT_MOST, level=0, after=mark)
        engine.ok("stop song")
        recorder.wait_silence(0.1, AT_MOST)
        return {"start_ms": _ms(recorder, first, asked)}


def peer_round(server, argv, source):
    """A fresh stream of the peer's: from its spawn to its first frame heard."""
    with timed_recorder(server) as recorder:
        recorder.wait_silence(0.05, AT_MOST)
        mark = recorder.count()
        asked = time.monotonic()
        subprocess.run(argv, env=server.env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        first = recorder.wait_sound(0.3, AT_MOST, level=0, after=mark)
        recording = recorder.frames()
        return {"kept": kept_first_frame(recording, first, source), "start_ms": _ms(recorder, first, asked)}


def heard(server):
    """Whether the sink plays sound now."""
    with timed_recorder(server) as recorder:
        try:
            recorder.wait_sound(0.2, 5)
            return True
        except AssertionError:
            return False


def loop_window(server, pid, seconds):
    """CPU time and wake-ups of the process over seconds of its loop (probes.CpuWindow), and
    whether the sink was heard playing right after. No recorder runs inside the window: a stream
    of ours could change how often the server asks the player for sound."""
    window = probes.CpuWindow(pid)
    time.sleep(seconds)
    result = window.close()
    result["heard"] = heard(server)
    return result
