"""The sound-server bench's section of the report: per server, the figures the issues set goals
for, each beside its goal and met or not, then the rounds behind them and every command line as
run. Medians over rounds; CPU and wake-ups pooled over all windows (CPU time comes in 10 ms
ticks, too coarse for one window of a process that costs a fraction of a percent)."""

from statistics import median

LOADS = ("idle", "under load")
WAVE_START, RESTART, MIDI_START, STOP = ("Play → first sound, WAVE", "Play during playback → new start heard",
                                         "Play → first sound, MIDI", "Stop → silence")
BEYOND_MS = 10.0
STOP_MS = 30.0
CPU_RATIO = 0.3
WAKEUPS = 60.0


def num(value, digits=1, unit=""):
    return "not measured" if value is None else f"{value:.{digits}f}{unit}"


def met(value, limit):
    if value is None:
        return "not measured"
    return "**met**" if value <= limit else "**not met**"


def med(rounds, key="start_ms"):
    values = [r[key] for r in rounds if r.get(key) is not None]
    return median(values) if values else None


def spread(rounds, key="start_ms"):
    values = [r[key] for r in rounds if r.get(key) is not None]
    return f"{min(values):.1f}–{max(values):.1f}" if values else "–"


def pooled(windows):
    """CPU percent and wake-ups per second over all windows together, wake-ups by thread name."""
    wall = sum(w["wall_s"] for w in windows)
    by_thread = {}
    for w in windows:
        for name, rate in w["wakeups_by_thread"].items():
            by_thread[name] = by_thread.get(name, 0) + rate * w["wall_s"] / wall
    return {"cpu_percent": 100 * sum(w["cpu_s"] for w in windows) / wall,
            "wakeups_per_s": sum(w["wakeups_per_s"] * w["wall_s"] for w in windows) / wall,
            "by_thread": by_thread, "partial": sorted({n for w in windows for n in w["threads_not_whole_window"]}),
            "heard": sum(1 for w in windows if w["heard"]), "windows": len(windows),
            "wall_s": wall}


def _beyond_rows(run, figure, measure, note=""):
    rows = []
    for load in LOADS:
        ours = med(run["rounds"][("engine", measure, load)])
        for peer in run["peers"]:
            theirs = med(run["rounds"][(peer, "fresh stream", load)])
            extra = ours - theirs if ours is not None and theirs is not None else None
            rows.append([figure, load, num(ours, 1, " ms"), f"fresh `{peer}` stream{note} {num(theirs, 1, ' ms')}",
                         "not measured" if extra is None else f"{extra:+.1f} ms", f"≤ {BEYOND_MS:.0f} ms beyond",
                         met(extra, BEYOND_MS)])
    return rows


def _fault_rows(run):
    rows = []
    for load in LOADS:
        starts = run["rounds"][("engine", WAVE_START, load)]
        restarts = run["rounds"][("engine", RESTART, load)]
        lost = sum(1 for r in starts if not r["kept"])
        cuts = sum(1 for r in starts if not r["clean"])
        rows.append(["starts that lost first frames", load, f"{lost} of {len(starts)}", "–", str(lost), "0",
                     met(lost, 0)])
        rows.append(["starts and stops with a click", load, f"{cuts} of {len(starts)}", "–", str(cuts), "0",
                     met(cuts, 0)])
        bad = sum(1 for r in restarts if not (r["kept"] and r["clean"]))
        rows.append(["restarts that lost first frames or clicked", load, f"{bad} of {len(restarts)}", "–", str(bad),
                     "0", met(bad, 0)])
    return rows


def goal_rows(run):
    rows = _beyond_rows(run, WAVE_START, WAVE_START)
    rows += _beyond_rows(run, MIDI_START, MIDI_START, " (of the WAVE)")
    rows += _beyond_rows(run, RESTART, RESTART)
    for load in LOADS:
        stop = med(run["rounds"][("engine", WAVE_START, load)], "stop_ms")
        rows.append([STOP, load, num(stop, 1, " ms"), "–", num(stop, 1, " ms"), f"≤ {STOP_MS:.0f} ms",
                     met(stop, STOP_MS)])
    rows += _fault_rows(run)
    mpv = pooled(run["cpu"]["mpv"])
    for who, after in (("engine", ""), ("engine after MIDI", ", after a MIDI piece played (closed)")):
        ours = pooled(run["cpu"][who])
        ratio = ours["cpu_percent"] / mpv["cpu_percent"] if mpv["cpu_percent"] else None
        rows.append([f"CPU while a WAVE loops{after}", "idle", num(ours["cpu_percent"], 2, " %"),
                     f"`mpv --loop-file=inf` {num(mpv['cpu_percent'], 2, ' %')}", num(ratio, 2, "×"),
                     f"≤ {CPU_RATIO}×", met(ratio, CPU_RATIO)])
        rows.append([f"wake-ups per second while a WAVE loops{after}", "idle", num(ours["wakeups_per_s"], 0, "/s"),
                     f"mpv {num(mpv['wakeups_per_s'], 0, '/s')}", num(ours["wakeups_per_s"], 0, "/s"),
                     f"≤ {WAKEUPS:.0f}/s", met(ours["wakeups_per_s"], WAKEUPS)])
    return rows


def _table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    return lines + ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]


def _yes(rounds, key):
    return f"{sum(1 for r in rounds if r[key])} of {len(rounds)}" if key in rounds[0] else "–"


def round_rows(run):
    rows = []
    for (who, measure, load), rounds in run["rounds"].items():
        rows.append([who, measure, load, len(rounds), _yes(rounds, "kept"), _yes(rounds, "clean"),
                     num(med(rounds), 1), spread(rounds)])
        if measure == WAVE_START:
            rows.append([who, STOP, load, len(rounds), "–", "–", num(med(rounds, "stop_ms"), 1),
                         spread(rounds, "stop_ms")])
    return rows


def cpu_rows(run):
    rows = []
    for who in ("engine", "mpv", "engine after MIDI"):
        p = pooled(run["cpu"][who])
        threads = ", ".join(f"{name} {rate:.1f}" for name, rate in sorted(p["by_thread"].items(), key=lambda t: -t[1]))
        if p["partial"]:
            threads += f" (not counted, came or went inside a window: {', '.join(p['partial'])})"
        rows.append([who, f"{p['windows']} × {p['wall_s'] / p['windows']:.1f} s", num(p["cpu_percent"], 2, " %"),
                     num(p["wakeups_per_s"], 1, "/s"), threads or "–", f"{p['heard']} of {p['windows']}"])
    return rows


def section(kind, run):
    lines = [f"### {kind}", ""]
    lines += _table(["figure", "load", "engine", "peer", "result", "goal", "met"], goal_rows(run))
    lines += ["", "Rounds (median and range in ms; first frame kept: the file's first "
              f"{run['compared']} frames heard exactly; without a cut: no step between samples that only a cut "
              "makes, over the start, the sound and the stop):", ""]
    lines += _table(["who", "measure", "load", "rounds", "first frame kept", "without a cut", "median", "range"],
                    round_rows(run))
    lines += ["", "CPU (user + system time of the process) and wake-ups (voluntary + involuntary context switches "
              "of every thread alive over the whole window, from `/proc/<pid>/task/*/status`) while the tone "
              "loops, the engine and mpv alternated, then the engine again after a MIDI piece played in it and "
              "was closed; \"heard\": the sink played right after the window:", ""]
    lines += _table(["who", "windows", "CPU", "wake-ups", "wake-ups by thread, /s", "heard"], cpu_rows(run))
    lines += ["", "As run:", ""]
    lines += [f"- {what}: {text}" if what == "engine" else f"- {what}: `{text}`" for what, text in run["commands"]]
    return "\n".join(lines) + "\n"
