"""Turns the figures of one run into bench/REPORT.md."""

import datetime
import json
import os
import platform
import subprocess
from statistics import median

import goals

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
    """The commit the run measured, and whether the tree differed from it (the figures then
    describe that tree, not the commit)."""
    commit = _output(["git", "-C", REPO, "rev-parse", "HEAD"])
    changed = subprocess.run(["git", "-C", REPO, "status", "--porcelain"], capture_output=True, text=True).stdout
    paths = [line[3:] for line in changed.splitlines() if line.strip()]
    if paths:
        shown = ", ".join(paths[:8]) + (f" and {len(paths) - 8} more" if len(paths) > 8 else "")
        return {"commit": commit, "dirty": True, "text": f"`{commit}`, **dirty**: uncommitted changes in {shown}"}
    return {"commit": commit, "dirty": False, "text": f"`{commit}`, clean"}


def _first_line(argv):
    text = _output(argv)
    return text.splitlines()[0] if text else "?"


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
            "player": f"`{os.path.relpath(executable, REPO)}` (RelWithDebInfo)",
            "source": _source_state(),
            "peers": f"{_first_line(['mpv', '--version'])}; {_first_line(['fluidsynth', '--version'])}; "
                     f"{_first_line(['paplay', '--version'])}",
            "libraries": f"FluidSynth {_output(['pkg-config', '--modversion', 'fluidsynth'])}, "
                         f"SDL {_output(['pkg-config', '--modversion', 'sdl2'])}, "
                         f"libsndfile {_output(['pkg-config', '--modversion', 'sndfile'])}, "
                         f"Qt {_output(['pkg-config', '--modversion', 'Qt6Core'])}; "
                         f"{_output(['pulseaudio', '--version'])}"}


def _header(figures):
    facts = figures["facts"]
    return f"""# Benchmarks: the player against its peers

Written by `bench/run`; every figure below is from its last run, which measured the player as it
was at the commit named here. A benchmark measures and asserts nothing; the machine is shared, so
side-by-side figures come from alternated rounds of the same run and are medians over rounds.

- Commit measured: {facts['source']['text']}
- Run finished: {facts['finished']}, took {figures['duration_s']:.0f} s (measuring only), {figures['rounds']} rounds
  per side-by-side figure (more where noted)
- Machine: {facts['machine']}
- Load average (1 min) before / after: {figures['load_before'][0]:.2f} / {figures['load_after'][0]:.2f}
- Player: {facts['player']}; libraries: {facts['libraries']}
- Peers: {facts['peers']}
- Sound: a PulseAudio null sink at 44100 Hz, stereo, s16le, in a private home under Xvfb (the
  end-to-end harness `tests/e2e/desktop.py`), its monitor kept awake by a `parec --latency-msec=10`;
  a second null sink like it for a peer that plays at the same time as the player. The player is
  a copy of the executable; the file dialog is driven with xdotool, every timed key is an XTEST
  event sent by the benchmark itself, timed when the X server has taken it.
- Sound is timed at its arrival: a `parec --latency-msec=10` recorder on the sink's monitor is read
  through a pipe by a thread that notes each read on the monotonic clock; a frame's time is that
  of the read that brought it (so a figure includes up to one recorder fragment, alike for the
  player and its peers).
- CPU is user + system time of all the process's threads from `/proc/<pid>/stat` over a window of
  wall time, in % of one core; wake-ups are context switches of the threads alive over the whole
  window (`/proc/<pid>/task`).
"""


def _goals(figures):
    return "## Goals\n\nEach figure the open issues set a goal for, as measured in this run.\n\n" + _table(
        ["figure", "player (median)", "peer (median)", "result", "goal", ""], goals.table(figures)) + "\n"


def _commands(figures):
    rows = [[name, f"`{command}`"] for name, command in sorted(figures["commands"].items())]
    start = figures["start_up"]["commands"]
    rows += [["start-up, player", f"`{start['player']}`"], ["start-up, bare window", f"`{start['bare']}`"]]
    return "## Peers' command lines, exactly as run\n\n" + _table(["peer", "command"], rows) + "\n"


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
                         f"{max(s['max_error'] for s in seams)}, silent frames "
                         f"{sum(s['silent_frames'] for s in seams)}.")
        else:
            lines.append(f"- Recorder {r['recorder_latency_ms']} ms: no whole loop heard.")
    return "\n".join(lines)


def _seams(figures):
    n = figures["wave_frames"]
    out = [f"""## 4. Seams

### WAVE

A 0.6 s sweep (200–2500 Hz, 16-bit stereo, 44.1 kHz, {n} frames: the sink's own rate, so nothing is
resampled), looped by the player and recorded from the sink's monitor for
{figures['seam_seconds']:.0f} s by two recorders at once (`parec` asking for 10 ms and for 100 ms).
Every loop is lined up with the source by its first and its last 2048 frames. Per seam: frames
inserted (+) or lost (−) between the last frame of one loop and the first of the next, the largest
sample error over those 4096 frames against the source repeated, and how many frames of the gap (if
any) are digital silence.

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


def _rounds(columns, digits=1):
    """Rows of per-round values (columns: name -> list of values), then the medians."""
    count = max(len(values) for values in columns.values())
    rows = [[k + 1] + [_num(values[k], digits) if k < len(values) else "–" for values in columns.values()]
            for k in range(count)]
    rows.append(["median"] + [f"**{_num(_median(values), digits)}**" for values in columns.values()])
    return _table(["round", *columns], rows)


def _start_up(figures):
    s = figures["start_up"]
    columns = {"bare window: mapped (ms)": [r["main_ms"] for r in s["bare"]],
               "player: splash mapped (ms)": [r["first_ms"] for r in s["player"]],
               "player: main window mapped (ms)": [r["main_ms"] for r in s["player"]]}
    libraries = s["libraries"]
    return f"""## 1. Start-up

`bench/tools/startup_probe.c`, an X client, watches the root window for MapNotify, then forks and
execs the program; it notes the ms from just before the fork to each top-level window's MapNotify
and ends the program (SIGTERM) once the window titled as its main window is mapped. The bare
window (`bench/tools/bare_window.cpp`) is a QWidget with a title and a fixed size, built by the
benchmark with the same compiler and build type. Rounds alternate: bare window, then player.

{_rounds(columns)}

- Shared libraries linked at start (`ldd`): player {libraries['player']}, bare window {libraries['bare']}.
"""


def _key_to_sound(figures):
    f = figures
    onsets = {"player WAVE": goals.delays(f["wave_onsets"]),
              "WAVE: first frames not heard": [t.get("frames_cut") for t in f["wave_onsets"]],
              "player MIDI (font loaded)": goals.delays(f["midi_onsets"]),
              "paplay (fresh stream)": goals.delays(f["paplay_onsets"]),
              "paplay: first frames not heard": [t.get("frames_cut") for t in f["paplay_onsets"]]}
    restarts = {"player WAVE": goals.delays(f["wave_restarts"]),
                "WAVE: first frames of the piece not heard": [r.get("frames_cut") for r in f["wave_restarts"]],
                "player MIDI": goals.delays(f["midi_restarts"])}
    trials = f["wave_onsets"] + f["midi_onsets"] + f["paplay_onsets"]
    latency = _median([t.get("recorder_latency_ms") for t in trials])
    read = _median([t.get("frames_per_read") for t in trials])
    return f"""## 2. Key to sound (ms, from the key event to arrival at the sink's monitor)

**Play from silence.** Each round: Stop, a fresh recorder, 0.4 s of silence, the key `p`, 1 s of
listening; the first frame louder than 16 (of 32767). The WAVE is a 1 s marker (512 frames of
noise, then a 440 Hz tone); the MIDI is the 1 s piece of section 4 with the SoundFont already
loaded. Alternated with a fresh `paplay` stream of the same marker WAVE, timed from its spawn: what
a minimal client needs to start a stream on this sink. The recorder's own latency as the server
reports it (median {_num(latency, 2)} ms) and the time one read of it spans (median
{_num(read, 0)} frames, {_num(read / 44.1 if read else None, 1)} ms) are in every figure alike and are not taken off.
"First frames not heard" is how many frames of the marker's start never reached the sink ("–"
where the start was not heard exactly). MIDI
rounds follow one untimed Play, as the process's first MIDI Play also loads the SoundFont.

{_rounds(onsets)}

**Play during playback.** A recorder, `p` to start the piece, then a timed `p` at a different
point of the loop each round; the time until the new start arrives: the first head of the piece
(the marker's noise burst, or the MIDI's first 2048 frames as heard from silence, found by
normalised correlation) that is not one period after the head before it (one found later than half
a period after the key counts as not heard: it cannot be told from a loop of a start that was
missed). A WAVE start heard without its first frames (the marker tells exactly) is timed at its
first frame heard.

{_rounds(restarts)}

**First MIDI Play after start.** A fresh player each round: open the MIDI, `p`, first sound, Exit.

{_rounds({"first MIDI Play (ms)": goals.delays(f["first_midi_play"])})}

**Stop.** The marker WAVE plays; `s`; the time until the first frame after the last loud one
arrives.

{_rounds({"Stop → silence (ms)": goals.delays(f["stops"])})}
"""


def _hold(figures):
    h = figures["hold"]
    m = h["memory"]
    about = h.get("about") or {}
    rows = [[label, f"{m[key]['rss_mib']:.1f}", m[key]["stack_kib"], m[key]["threads"]]
            for label, key in (("before the burst", "before"), ("at the release", "at_release"),
                               (f"{h['listened_after_release_s']:.1f} s after the release", "after"))]
    return f"""## 3. Holding Play while a WAVE plays

The marker WAVE plays; Play is pressed and released through XTEST about 30 times a second for
{h['held_s']:.0f} s (X auto-repeat gives 25 a second); after the last release the sink is heard until
the UI thread settles (under 20 wake-ups in a second) and one second more: here
{h['listened_after_release_s']:.1f} s. Every restart heard is a marker head that is not a loop's seam
(a restart whose stream is closed again before it reached the sink is not heard).

- Presses: {h['presses']} ({h['press_rate']:.1f}/s); restarts heard: {h['restarts_heard']}; heard after the
  release: {h['restarts_after_release']}, the last {_num(h['last_restart_after_release_ms'], 0)} ms after it;
  later than 100 ms after it: {h['restarts_later_than_100ms']}.
- About: a second burst of the same rate for {about.get('burst_s', 0):.0f} s with `a` among the presses at
  {about.get('about_at_s', 0):.0f} s; its window was visible {_num(about.get('delay_ms'), 0)} ms later (looked for with
  `xdotool search` on a thread while the presses went on, a few ms a look).

{_table(["when", "VmRSS (MiB)", "VmStk (KiB)", "threads"], rows)}
"""


def _cpu_wave(figures):
    player, mpv = figures["wave_cpu"], figures["mpv_cpu"]
    rows = []
    for label, key in (("player: started, nothing opened", "idle_start"),
                       ("player: 2 s after Stop of the WAVE", "idle_after_stop"),
                       ("player: 2 s after Stop of the MIDI (SoundFont kept)", "idle_after_midi")):
        windows = figures[key]
        rows.append([label, f"{len(windows)} × {windows[0]['wall_s']:.0f} s",
                     _num(_median([w["cpu_percent"] for w in windows]), 2),
                     _num(_median([w["wakeups_per_s"] for w in windows]), 0), _threads(windows)])
    return f"""## 5. CPU while a WAVE loops, and while nothing plays

The 0.6 s sweep of section 4, looped for {figures['wave_window_s']:.0f} s per round (a seam every 0.6 s
inside each window), by the player and by `{figures['commands']['mpv']}` on the same sink, alternated.
One second of the sink is recorded in each window's middle to show that it really played. CPU
resolution is one clock tick (10 ms).

{_rounds({"player %": [w["cpu_percent"] for w in player], "mpv %": [w["cpu_percent"] for w in mpv],
          "player wake-ups/s": [w["wakeups_per_s"] for w in player],
          "mpv wake-ups/s": [w["wakeups_per_s"] for w in mpv]}, 2)}

- Wake-ups per second by thread (median): player {_threads(player)}; mpv {_threads(mpv)}.
- Loudness of the second recorded (RMS of s16, median): player {_num(_median([w['output_rms'] for w in player]), 0)},
  mpv {_num(_median([w['output_rms'] for w in mpv]), 0)}.

{_table(["state", "windows", "median CPU %", "wake-ups/s", "wake-ups/s by thread"], rows)}
"""


def _cpu_dense(figures):
    player, cli, cli1024, synth = (figures[k] for k in ("dense_player", "dense_cli", "dense_cli_1024", "dense_synth"))
    start, length = figures["dense_window"]
    columns = {"player %": [w["cpu_percent"] for w in player], "fluidsynth %": [w["cpu_percent"] for w in cli],
               "fluidsynth -z 1024 %": [w["cpu_percent"] for w in cli1024],
               "synth marginal %": [w["cpu_percent"] for w in synth]}
    mp, mc, m1, ms = (_median(v) for v in columns.values())

    def loudness(windows):
        return _num(_median([w["output_rms"] for w in windows]), 0)

    return f"""## 6. CPU while looping a dense MIDI

A {figures['dense_frames'] / 44100:.0f} s type-1 file written by code: {figures['dense_notes']} notes on six channels
(piano chords on every sixteenth, strings, bass, brass stabs, a thirty-second arpeggio, a pad) and a drum part, chords
changing every bar, FluidR3 (`/usr/share/sounds/sf2/FluidR3_GM.sf2`). Per round: the player (`p`,
then a window from {start:.0f} s to {start + length:.0f} s, across the loop's seam), the command-line player from 1.5 s
to {1.5 + length:.1f} s with its defaults and with a 1024-frame period, to the same sink; and the
synthesizer's marginal offline cost: CPU of `fluidsynth -F` rendering the same piece written for
two minutes, less that of rendering one minute (the font's load and the tail after the piece
cancel), per second of audio; each render the least of two runs, with `OMP_WAIT_POLICY=PASSIVE`
in its environment (libfluidsynth's OpenMP threads otherwise spin after the font's load).

{_rounds(columns)}

- Ratios of the medians: player / synthesizer's marginal cost **{_num(mp / ms if mp and ms else None, 2)}**;
  player / fluidsynth **{_num(mp / mc if mp and mc else None, 2)}**; player / fluidsynth -z 1024
  **{_num(mp / m1 if mp and m1 else None, 2)}**.
- Wake-ups per second (median, by thread): player {_threads(player)}; fluidsynth {_threads(cli)};
  fluidsynth -z 1024 {_threads(cli1024)}.
- Loudness of one second of each one's output (RMS of s16, median): player {loudness(player)},
  fluidsynth {loudness(cli)}, fluidsynth -z 1024 {loudness(cli1024)}.
"""


def _memory(figures):
    def row(label, values):
        names = ", ".join(f"{name} {count}" for name, count in sorted(values["thread_names"].items()))
        return [label, f"{values['rss_mib']:.1f}", f"{values['hwm_mib']:.1f}", f"{values['threads']} ({names})"]

    rows = [row("player: started, nothing opened", figures["memory_idle"]),
            row("player: WAVE looping", figures["memory_wave"])]
    rows += [row(f"player: dense MIDI looping, round {i + 1}", w["memory"])
             for i, w in enumerate(figures["dense_player"])]
    rows.append(row("player: after Stop of the MIDI", figures["memory_after_midi"]))
    rows += [row(f"fluidsynth: dense MIDI, round {i + 1}", w["memory"]) for i, w in enumerate(figures["dense_cli"])]
    return f"""## 7. Resident memory (MiB, from /proc/<pid>/status)

VmHWM is the peak over the process's life so far, so the player's figures grow with what it has
already played; the player ran the sections above in order (WAVE, then MIDI).

{_table(["process and state", "VmRSS", "VmHWM", "threads (by name)"], rows)}
"""


def _large_files():
    """The section of bench/large_files.py, from the figures of its last run."""
    import large_files
    if not os.path.exists(large_files.RAW):
        return "## Large files\n\nNot measured in this run (bench/large_files.py).\n"
    with open(large_files.RAW) as f:
        return large_files.render_section(json.load(f))


def render(figures):
    parts = [_header(figures), _goals(figures), _start_up(figures), _key_to_sound(figures), _hold(figures),
             _seams(figures), _cpu_wave(figures), _cpu_dense(figures), _memory(figures), _large_files(),
             _commands(figures)]
    reading = os.path.join(HERE, "reading.md")
    if os.path.exists(reading):
        with open(reading) as f:
            parts.append(f.read().strip() + "\n")
    return "\n".join(parts)
