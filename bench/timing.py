"""Key to sound: when what a key (or a peer's start) asked for reaches the sink's monitor. Every
time is measured from the moment the key event reached the X server (XTEST from this process),
or the moment a peer was spawned, to the arrival at the recorder of the first frame concerned."""

import statistics
import subprocess
import threading
import time

import numpy as np

import analysis
import probes
from desktop import RATE

# Normalised correlation of the marker's noise burst: about 1 where it starts, under 0.2 over the
# tone; a start that is heard cut (the old piece's last frames run into it) still scores over 0.7.
MARKER_THRESHOLD = 0.5


def recorder_latency_ms(desktop):
    values = [latency for _, latency in probes.stream_latencies(desktop, "source-outputs")]
    return statistics.median(values) if values else None


def onset(desktop, start, settle=0.4, listen=1.0):
    """start() makes sound begin from silence and returns when it was asked to; the delay until
    the first loud frame arrived, the recording and the index of that frame."""
    recorder = probes.Recorder(desktop)
    time.sleep(settle)
    asked = start()
    time.sleep(0.2)
    latency = recorder_latency_ms(desktop)
    time.sleep(listen - 0.2)
    frames = recorder.stop()
    first = analysis.first_sound(frames)
    sizes = np.diff([0] + [count for _, count in recorder.reads])
    result = {"recorder_latency_ms": latency, "frames_per_read": float(np.median(sizes)) if len(sizes) else None}
    if first is not None:
        result["delay_ms"] = 1000 * (recorder.time_of(first) - asked)
    return result, frames, first


def marker_cut(frames, first, probe):
    """The marker's frames missing before the first heard (at index first, after silence)."""
    heard = frames[max(first - 1024, 0):first + 4096]
    heads = analysis.marker_heads(heard, probe, MARKER_THRESHOLD)
    return analysis.frames_cut(heard, heads[0], probe) if heads else None


def paplay_onset(desktop, command, marker=None):
    started = []

    def start():
        asked = time.monotonic()
        started.append(subprocess.Popen(command, env=desktop.env, stderr=subprocess.DEVNULL))
        return asked

    result, frames, first = onset(desktop, start)
    if marker is not None and first is not None:
        result["frames_cut"] = marker_cut(frames, first, marker)
    started[0].wait(20)
    return result


def restart(desktop, start, press, template, period, phase_s, threshold):
    """start() sets the piece playing; after phase_s, press() sends Play; the delay until the new
    start arrived: the first head of the piece after the key that is not one period after the
    head before it (the recording holds the first start too, so every seam is known as one)."""
    recorder = probes.Recorder(desktop)
    time.sleep(0.3)
    start()
    time.sleep(phase_s)
    asked = press()
    time.sleep(0.8)
    frames = recorder.stop()
    heads = analysis.marker_heads(frames, template, threshold)
    starts = [h for h in analysis.restarts(heads, period)[1:] if recorder.time_of(h) >= asked - 0.002]
    result = {"heads": len(heads)}
    # A start found later than half a period after the key cannot be told from a loop of a start
    # that was missed: it counts as not heard.
    if starts and recorder.time_of(starts[0]) - asked > period / RATE / 2:
        result["suspect_ms"] = 1000 * (recorder.time_of(starts[0]) - asked)
        starts = []
    if starts:
        # A start can be heard with its first frames missing: time the first frame heard.
        cut = analysis.frames_cut(frames, starts[0], template)
        result["delay_ms"] = 1000 * (recorder.time_of(starts[0] + (cut or 0)) - asked)
        result["frames_cut"] = cut
    return result


def stop_to_silence(desktop, press, settle=0.5, listen=0.6):
    """The piece plays; press() sends Stop; the delay until the first frame of the silence after
    the last loud one arrived."""
    recorder = probes.Recorder(desktop)
    time.sleep(settle)
    asked = press()
    time.sleep(listen)
    frames = recorder.stop()
    last = analysis.last_sound(frames)
    result = {}
    if last is not None and last + 1 < len(frames) and recorder.time_of(last) > asked - 0.05:
        result["delay_ms"] = 1000 * (recorder.time_of(last + 1) - asked)
    return result


def _burst(keys, seconds, rate, on_the_way=None):
    """Play pressed and released rate times a second for seconds; on_the_way(elapsed) is called
    between presses. Returns the press times and the time of the last release."""
    presses, released = [], None
    began = time.monotonic()
    while time.monotonic() - began < seconds:
        presses.append(keys.down("p"))
        released = keys.up("p")
        if on_the_way:
            on_the_way(released - began)
        pause = 1.0 / rate - (time.monotonic() - presses[-1])
        if pause > 0:
            time.sleep(pause)
    return presses, released


def wait_until_quiet(pid, max_s, min_s=2.0, quiet_switches=20):
    """Waits until the UI thread has settled (fewer than quiet_switches wake-ups in a second:
    each restart sleeps and blocks it many times), then one second more; returns the seconds
    waited."""
    began = time.monotonic()
    last = probes.context_switches(pid).get(str(pid), ("", 0))[1]
    while time.monotonic() - began < max_s:
        time.sleep(1.0)
        now = probes.context_switches(pid).get(str(pid), ("", 0))[1]
        if now - last < quiet_switches and time.monotonic() - began >= min_s:
            break
        last = now
    time.sleep(1.0)
    return time.monotonic() - began


def hold_play(bench, seconds=20.0, rate=30.0, max_s=60.0):
    """Play pressed about rate times a second for seconds while the marker WAVE plays (each Play
    restarts it); the restarts heard after the release, and memory before and after."""
    player, desktop = bench.player, bench.desktop
    player.key("p")
    time.sleep(0.5)
    before = probes.memory(player.process.pid)
    recorder = probes.Recorder(desktop)
    time.sleep(0.3)
    player.focus(player.window)
    presses, released = _burst(bench.keys, seconds, rate)
    at_release = probes.memory(player.process.pid)
    after_s = wait_until_quiet(player.process.pid, max_s)
    frames = recorder.stop()
    after = probes.memory(player.process.pid)
    player.key("s")
    heads = analysis.marker_heads(frames, bench.probe, MARKER_THRESHOLD)
    starts = [recorder.time_of(h) for h in analysis.restarts(heads, bench.marker_frames)]
    late = [t - released for t in starts if t > released]
    return {"presses": len(presses), "press_rate": len(presses) / (released - presses[0]),
            "restarts_heard": len(starts), "restarts_after_release": len(late),
            "restarts_later_than_100ms": sum(1 for t in late if t > 0.1),
            "last_restart_after_release_ms": 1000 * max(late) if late else None,
            "listened_after_release_s": after_s, "held_s": seconds,
            "memory": {"before": before, "at_release": at_release, "after": after}}


def about_in_burst(bench, seconds=6.0, rate=30.0, about_at=3.0):
    """Play pressed as in hold_play, with About's key among the presses at about_at; the delay
    until its window is on screen (looked for with xdotool, a few ms a look, on a thread while
    the presses go on)."""
    player, keys = bench.player, bench.keys
    player.key("p")
    time.sleep(0.5)
    player.focus(player.window)
    asked, shown = [], []

    def look():
        deadline = asked[0] + 60
        while time.monotonic() < deadline:
            if player.find_window(bench.about_title):
                shown.append(time.monotonic())
                return

    watcher = threading.Thread(target=look, daemon=True)

    def on_the_way(elapsed):
        if not asked and elapsed >= about_at:
            asked.append(keys.tap("a"))
            watcher.start()

    _burst(keys, seconds, rate, on_the_way)
    watcher.join(70)
    box = player.find_window(bench.about_title)
    if box:
        player.focus(box)
        keys.tap("Escape")
        time.sleep(0.5)
    player.key("s")
    return {"delay_ms": 1000 * (shown[0] - asked[0]) if shown else None, "burst_s": seconds, "about_at_s": about_at}
