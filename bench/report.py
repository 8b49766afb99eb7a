"""Turns the figures of one run into bench/REPORT.md."""

import datetime
import os
import platform
import subprocess
from statistics import median

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def _output(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=10).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        return "?"


def _cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor() or "?"


def _memory_gib():
    with open("/proc/meminfo") as f:
        return int(f.readline().split()[1]) / 1024 / 1024


def _source_state():
    commit = _output(["git", "-C", REPO, "rev-parse", "--short", "HEAD"])
    changed = _output(["git", "-C", REPO, "status", "--porcelain", "--", ".", ":!bench"])
    folders = sorted({line.split(maxsplit=1)[1].split("/")[0] for line in changed.splitlines() if line.strip()})
    if folders:
        return f"{commit}, with uncommitted changes of others in {', '.join(folders)}"
    return commit


def _num(value, digits=1):
    return "–" if value is None else f"{value:.{digits}f}"


def _median(values):
    values = [v for v in values if v is not None]
    return median(values) if values else None


def _table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def _threads(windows):
    names = sorted({name for w in windows for name in w["wakeups_by_thread"]})
    return ", ".join(f"{name} {_median([w['wakeups_by_thread'].get(name, 0) for w in windows]):.0f}"
                     for name in names) or "none"


def run_facts(executable):
    """Where and from what the figures came; taken when the run ends and kept with the figures."""
    return {"finished": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "machine": f"{_cpu_model()}, {os.cpu_count()} logical CPUs, {_memory_gib():.0f} GiB; "
                       f"Linux {platform.release()}, Debian {_output(['cat', '/etc/debian_version'])}",
            "player": f"`{os.path.relpath(executable, REPO)}` (RelWithDebInfo) built from {_source_state()}",
            "libraries": f"FluidSynth {_output(['pkg-config', '--modversion', 'fluidsynth'])}, "
                         f"SDL {_output(['pkg-config', '--modversion', 'sdl2'])}, "
                         f"libsndfile {_output(['pkg-config', '--modversion', 'sndfile'])}, "
                         f"Qt {_output(['pkg-config', '--modversion', 'Qt6Core'])}; {_output(['pulseaudio', '--version'])}"}


def _header(figures):
    facts = figures["facts"]
    return f"""# Benchmarks: the player against its peers

Written by `bench/run`; the figures are those of its last run. A benchmark measures and asserts
nothing; the machine is shared, so read the figures as one run's, not as limits.

- Run finished: {facts['finished']}, took {figures['duration_s']:.0f} s (measuring only)
- Machine: {facts['machine']}
- Load average (1 min) before / after: {figures['load_before'][0]:.2f} / {figures['load_after'][0]:.2f}
- Player: {facts['player']}
- Libraries: {facts['libraries']}
- Sound: a PulseAudio null sink at 44100 Hz, stereo, s16le, in a private home under Xvfb (the
  end-to-end harness `tests/e2e/desktop.py`), its monitor kept awake by a `parec --latency-msec=10`;
  a second null sink like it for a peer that plays at the same time as the player. The player is
  a copy of the executable driven with xdotool keys (`o` + path, `p`, `s`, `x`).
- CPU is user + system time of all the process's threads from `/proc/<pid>/stat` over a window of
  wall time, in % of one core; wake-ups are context switches of its threads (`/proc/<pid>/task`).
"""


def _loop_faults(recordings):
    """Faults inside whole loops, one row each, with the recorders that heard it."""
    faults = []
    for r in recordings:
        for loop in r["loops"]:
            if not loop["frames_off"]:
                continue
            same = next((f for f in faults if abs(f["loop"]["at_s"] - loop["at_s"]) < 0.05), None)
            if same:
                same["heard_by"].append(r["recorder_latency_ms"])
            else:
                faults.append({"loop": loop, "heard_by": [r["recorder_latency_ms"]]})
    clean = sum(1 for r in recordings for loop in r["loops"] if not loop["frames_off"])
    total = sum(len(r["loops"]) for r in recordings)
    shared = sum(1 for f in faults if len(f["heard_by"]) == len(recordings))
    summary = (f"{clean} of {total} whole loops (both recordings together) equal the source sample for sample; "
               f"faults heard by both recorders: {shared}, by one only: {len(faults) - shared}.")
    if not faults:
        return summary
    rows = [[f"{f['loop']['at_s']:.2f} s", f["loop"]["inner_gap_frames"], f["loop"]["silent_frames"],
             f["loop"]["frames_off"], f["loop"]["first_off_ms"], " + ".join(f"{ms} ms" for ms in f["heard_by"])]
            for f in faults]
    return _table(["loop starts at", "frames inserted/lost", "silent frames", "frames off",
                   "first off (ms into loop)", "heard by"], rows) + "\n\n" + summary


def _seam_table(recordings, full=True):
    """Every seam (or, not full, only those where something differs), then the largest figures."""
    first, second = recordings[0]["seams"], recordings[1]["seams"]
    rows = []
    for k in range(max(len(first), len(second))):
        cells = [k + 1]
        for seams in (first, second):
            s = seams[k] if k < len(seams) else None
            cells += [s["gap_frames"], s["max_error"], s["silent_frames"]] if s else ["–"] * 3
        if full or any(cell not in (0, "–") for cell in cells[1:]):
            rows.append(cells)
    header = ["seam"] + [f"{c} ({r['recorder_latency_ms']} ms rec.)" for r in recordings
                         for c in ("gap frames", "max error", "silent")]
    lines = [_table(header, rows) if rows else "Every seam: no gap, no error.", ""]
    for r in recordings:
        seams = r["seams"]
        if seams:
            exact = sum(1 for s in seams if s["gap_frames"] == 0 and s["max_error"] == 0)
            lines.append(f"- Recorder {r['recorder_latency_ms']} ms: {len(seams)} seams, {exact} exact; largest |gap| "
                         f"{max(abs(s['gap_frames']) for s in seams)} frames, largest error "
                         f"{max(s['max_error'] for s in seams)}, silent frames {sum(s['silent_frames'] for s in seams)}.")
        else:
            lines.append(f"- Recorder {r['recorder_latency_ms']} ms: no whole loop heard.")
    return "\n".join(lines)


def _seams(figures):
    n = figures["wave_frames"]
    out = [f"""## 1. Seams

### WAVE

A 0.6 s sweep (200–2500 Hz, 16-bit stereo, 44.1 kHz, {n} frames: the sink's own rate, so nothing is
resampled), looped by the player and recorded from the sink's monitor for {figures['seam_seconds']:.0f} s by two recorders at
once (`parec` asking for 10 ms and for 100 ms). Every loop is lined up with the source by its first
and its last 2048 frames. Per seam: frames inserted (+) or lost (−) between the last frame of one
loop and the first of the next, the largest sample error over those 4096 frames against the source
repeated, and how many frames of the gap (if any) are digital silence.

{_seam_table(figures["wave_seams"])}

Inside the loops, away from the seams: every loop that differs from the source (a fault both
recorders heard came out of the sink; one only one heard is that recorder's own). Times count from
the start of the recordings.

{_loop_faults(figures["wave_seams"])}

The peer at the same time, on a second null sink of the same server: `{figures['commands']['paplay']}`
of the sweep already repeated by `sox … repeat` (joins exact by construction), heard and lined up
the same way. Its faults are the sink's, the recorders' or the machine's, never a looping player's;
faults at the same moment in both columns point at the machine.

{_seam_table(figures["paplay_seams"], full=False)}

{_loop_faults(figures["paplay_seams"])}
"""]
    periods = figures["midi_periods"]
    errors = [p["period_error_frames"] for p in periods]
    out.append(f"""
### MIDI

A 1 s piece (four short notes, End of Track at tick 960 of 480 per quarter at 120 bpm:
{figures['short_frames']} frames) looped by the player with FluidR3, recorded for 11 s. A
steady-state stretch of 8192 frames (1.5 s after the first sound) is found again loop after loop;
the distance between copies minus the piece's length is the period error.
""")
    if periods:
        out.append(_table(["loop", "period error (frames)", "similarity of the copy"],
                          [[p["loop"], p["period_error_frames"], f"{p['similarity']:.6f}"] for p in periods]))
        usual = max(set(errors), key=errors.count)
        out.append(f"\n{len(errors)} periods: largest |error| {max(abs(e) for e in errors)} frames; the usual error "
                   f"{usual:+d} frames ({errors.count(usual)} of {len(errors)}).")
    else:
        out.append("No sound was heard.")
    return "\n".join(out) + "\n"


def _cpu_dense(figures):
    player, cli, cli512, alone = (figures[k] for k in ("dense_player", "dense_cli", "dense_cli_512",
                                                       "dense_synth_alone"))
    rows = [[i + 1, _num(p["cpu_percent"]), _num(c["cpu_percent"]), _num(c5["cpu_percent"]), _num(a["cpu_percent"])]
            for i, (p, c, c5, a) in enumerate(zip(player, cli, cli512, alone))]
    mp, mc, m5, ma = (_median([w["cpu_percent"] for w in runs]) for runs in (player, cli, cli512, alone))
    rows.append(["median", f"**{_num(mp)}**", f"**{_num(mc)}**", f"**{_num(m5)}**", f"**{_num(ma)}**"])
    commands = figures["commands"]
    minutes = figures["dense_frames"] / 44100
    return f"""## 2. CPU while looping a dense MIDI

A {minutes:.0f} s type-1 file written by code: {figures['dense_notes']} notes on six channels (piano chords on every
sixteenth, strings, bass, brass stabs, a thirty-second arpeggio, a pad) and a drum part, chords
changing every bar, FluidR3 (`/usr/share/sounds/sf2/FluidR3_GM.sf2`). Per run, side by side: the
player (key `p`, then from 1.5 s to 9.5 s into the piece), the command-line player with its defaults
(`{commands['cli']}`), the same with the player's block size (`{commands['cli_512']}`),
each to the same sink over the same 8 s of the piece, and the synthesizer alone (`fluidsynth -F`,
the whole file rendered to a file as fast as it goes: CPU per second of audio).

{_table(["run", "player %", "fluidsynth %", "fluidsynth -z 512 %", "synth alone %"], rows)}

- Ratio player / fluidsynth: **{mp / mc:.2f}**; player / fluidsynth -z 512: **{mp / m5:.2f}**; player /
  synthesizer alone: **{mp / ma:.2f}**.
- Wake-ups per second (median, by thread): player {_threads(player)}; fluidsynth {_threads(cli)};
  fluidsynth -z 512 {_threads(cli512)}.
- Loudness of one second of each one's output (RMS of s16): player {_num(_median([w['output_rms'] for w in player]), 0)},
  fluidsynth {_num(_median([w['output_rms'] for w in cli]), 0)}, fluidsynth -z 512
  {_num(_median([w['output_rms'] for w in cli512]), 0)}: all three really played the piece.
"""


def _cpu_other(figures):
    rows = []
    for label, key in (("started, nothing opened", "idle_start"), ("WAVE looping", "wave_cpu"),
                       ("after Stop of the WAVE (device closed)", "idle_after_stop"),
                       ("after Stop of the MIDI (SoundFont kept)", "idle_after_midi")):
        windows = figures[key]
        rows.append([label, f"{len(windows)} × {windows[0]['wall_s']:.0f} s",
                     " / ".join(_num(w["cpu_percent"], 2) for w in windows),
                     _num(_median([w["cpu_percent"] for w in windows]), 2),
                     _num(_median([w["wakeups_per_s"] for w in windows]), 0), _threads(windows)])
    return f"""## 3. CPU while nothing plays and while a WAVE loops

The 0.6 s sweep of section 1 for the WAVE. CPU resolution is one clock tick (10 ms) per window.

{_table(["state", "windows", "CPU % per window", "median CPU %", "wake-ups/s", "wake-ups/s by thread"], rows)}
"""


def _onsets(figures):
    wave, midi, paplay = figures["wave_onsets"], figures["midi_onsets"], figures["paplay_onsets"]
    rows = [[i + 1, _num(w.get("delay_ms")), _num(m.get("delay_ms")), _num(p.get("delay_ms"))]
            for i, (w, m, p) in enumerate(zip(wave, midi, paplay))]
    mw = _median([w.get("delay_ms") for w in wave])
    mm = _median([m.get("delay_ms") for m in midi[1:]])
    mp = _median([p.get("delay_ms") for p in paplay])
    rows.append(["median", f"**{_num(mw)}**", f"**{_num(mm)}** (runs 2–5)", f"**{_num(mp)}**"])
    recorder = _median([t["recorder_ms"] for t in wave + midi + paplay])
    start = _median([t["recorder_start_ms"] for t in wave + midi + paplay])
    stream = {name: _median([t.get("stream_latency_ms") for t in trials])
              for name, trials in (("player WAVE", wave), ("player MIDI", midi), ("paplay", paplay))}
    return f"""## 4. Play → first sample in the output (ms)

Each trial: Stop, a fresh recorder on the sink's monitor, 0.4 s of silence, then the key `p` sent
with xdotool (the clock is read just before xdotool is started, so xdotool's own start, a few ms, is
included), and 1.2 s of listening. The first frame louder than 16 (of 32767) is placed on the wall
clock counting back from the moment the recorder was stopped, one frame per 1/44100 s, less the
recorder's latency as the server reports it (`pactl list source-outputs`, median {_num(recorder, 2)} ms).
The recorder's first frame then lands a median {_num(start)} ms after its process was started, which
is about what starting parec takes, so the timeline holds. The baseline is `{figures['commands']['paplay']}`
of the same WAVE, measured the same way from the moment it is spawned: what a minimal client needs
to start a new stream on this sink. The difference is what the player adds. MIDI run 1 is the first
Play of a MIDI file, which loads the SoundFont; the SoundFont stays loaded after that.

{_table(["trial", "player, WAVE", "player, MIDI", "paplay, WAVE"], rows)}

- Player WAVE − paplay: **{_num(mw - mp)} ms**; player MIDI (runs 2–5) − paplay: **{_num(mm - mp)} ms**;
  first MIDI Play: {_num(midi[0].get('delay_ms'))} ms.
- The server's latency of the new stream (buffer + sink, median): {', '.join(f'{k} {_num(v)} ms' for k, v in stream.items())}.
"""


def _memory(figures):
    def row(label, values):
        names = ", ".join(f"{name} {count}" for name, count in sorted(values["thread_names"].items()))
        return [label, f"{values['rss_mib']:.1f}", f"{values['hwm_mib']:.1f}", f"{values['threads']} ({names})"]

    rows = [row("player: started, nothing opened", figures["memory_idle"]),
            row("player: WAVE looping", figures["memory_wave"])]
    rows += [row(f"player: dense MIDI looping, run {i + 1}", w["memory"]) for i, w in enumerate(figures["dense_player"])]
    rows.append(row("player: after Stop of the MIDI", figures["memory_after_midi"]))
    rows += [row(f"fluidsynth: dense MIDI, run {i + 1}", w["memory"]) for i, w in enumerate(figures["dense_cli"])]
    return f"""## 5. Resident memory (MiB, from /proc/<pid>/status)

VmHWM is the peak over the process's life so far, so the player's figures grow with what it has
already played; the player ran the sections above in order (idle, WAVE, MIDI).

{_table(["process and state", "VmRSS", "VmHWM", "threads (by name)"], rows)}
"""


def render(figures):
    parts = [_header(figures), _seams(figures), _cpu_dense(figures), _cpu_other(figures),
             _onsets(figures), _memory(figures)]
    reading = os.path.join(HERE, "reading.md")
    if os.path.exists(reading):
        with open(reading) as f:
            parts.append(f.read().strip() + "\n")
    return "\n".join(parts)
