"""The figures the issues set goals for, each with its goal beside it and met or not, from the
figures of one run. Medians over rounds everywhere; a figure that could not be measured is
shown as such, never as met."""

import json
import os
from statistics import median

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "CORPUS.json")


def med(values):
    values = [v for v in values if v is not None]
    return median(values) if values else None


def delays(trials):
    return [t.get("delay_ms") for t in trials]


def num(value, digits=1, unit=""):
    return "not measured" if value is None else f"{value:.{digits}f}{unit}"


def _met(value, limit, below=True):
    if value is None:
        return "not measured"
    return "**met**" if (value <= limit if below else value >= limit) else "**not met**"


def _ratio(a, b):
    return a / b if a is not None and b else None


def _row(figure, player, peer, result, goal, met):
    return [figure, player, peer, result, goal, met]


def start_up(f):
    s = f["start_up"]
    bare = med([r["main_ms"] for r in s["bare"]])
    splash = med([r["first_ms"] for r in s["player"]])
    main = med([r["main_ms"] for r in s["player"]])
    return [
        _row("exec → splash mapped", num(splash, 1, " ms"), f"bare Qt window {num(bare, 1, ' ms')}",
             num(_ratio(splash, bare), 2, "×"), "≤ 1.2×", _met(_ratio(splash, bare), 1.2)),
        _row("exec → main window mapped", num(main, 1, " ms"), f"bare Qt window {num(bare, 1, ' ms')}",
             num(_ratio(main, bare), 2, "×"), "≤ 1.5×", _met(_ratio(main, bare), 1.5)),
    ]


def key_to_sound(f):
    paplay = med(delays(f["paplay_onsets"]))
    rows = []

    def beyond(label, trials, limit=10.0):
        value = med(delays(trials))
        extra = value - paplay if value is not None and paplay is not None else None
        rows.append(_row(label, num(value, 1, " ms"), f"fresh `paplay` stream {num(paplay, 1, ' ms')}",
                         num(extra, 1, " ms beyond"), f"≤ {limit:.0f} ms beyond paplay", _met(extra, limit)))

    beyond("Play during playback → new start heard, WAVE", f["wave_restarts"])
    beyond("Play during playback → new start heard, MIDI", f["midi_restarts"])
    beyond("Play key → first sound, WAVE", f["wave_onsets"])
    beyond("Play key → first sound, MIDI (SoundFont loaded)", f["midi_onsets"])
    first = med(delays(f["first_midi_play"]))
    rows.append(_row("first MIDI Play after start → first sound", num(first, 1, " ms"), "–", num(first, 1, " ms"),
                     "≤ 80 ms", _met(first, 80)))
    stop = med(delays(f["stops"]))
    rows.append(_row("Stop key → silence at the sink", num(stop, 1, " ms"), "–", num(stop, 1, " ms"), "≤ 30 ms",
                     _met(stop, 30)))
    return rows


def hold(f):
    h = f["hold"]
    last = h["last_restart_after_release_ms"]
    late = h["restarts_later_than_100ms"]
    about = (h.get("about") or {}).get("delay_ms")
    m = h["memory"]
    rss = m["after"]["rss_mib"] - m["before"]["rss_mib"]
    stack = m["after"]["stack_kib"] - m["before"]["stack_kib"]
    held = f"{h['presses']} presses at {h['press_rate']:.0f}/s"
    return [
        _row("holding Play: last restart heard after the release", num(last, 0, " ms"), held, num(last, 0, " ms"),
             "≤ 100 ms", _met(last, 100) if h["restarts_heard"] else "not measured"),
        _row("holding Play: restarts heard later than 100 ms after the release", str(late), held, str(late), "0",
             _met(late, 0)),
        _row("holding Play: About answered during the burst", num(about, 0, " ms"), "–", num(about, 0, " ms"),
             "≤ 100 ms", _met(about, 100)),
        _row("holding Play: growth of RSS / main stack (VmStk)", f"{rss:+.1f} MiB / {stack:+d} KiB", "–",
             f"{rss:+.1f} MiB / {stack:+d} KiB", "flat (≤ 2 MiB, ≤ 8 KiB)",
             "**met**" if rss <= 2 and stack <= 8 else "**not met**"),
    ]


def cpu(f):
    wave = med([w["cpu_percent"] for w in f["wave_cpu"]])
    mpv = med([w["cpu_percent"] for w in f["mpv_cpu"]])
    wakeups = med([w["wakeups_per_s"] for w in f["wave_cpu"]])
    mpv_wakeups = med([w["wakeups_per_s"] for w in f["mpv_cpu"]])
    dense = med([w["cpu_percent"] for w in f["dense_player"]])
    synth = med([w["cpu_percent"] for w in f["dense_synth"]])
    cli = med([w["cpu_percent"] for w in f["dense_cli"]])
    rss = med([w["memory"]["rss_mib"] for w in f["dense_player"]])
    cli_rss = med([w["memory"]["rss_mib"] for w in f["dense_cli"]])
    return [
        _row("CPU while a WAVE loops", num(wave, 2, " %"), f"`mpv --loop-file=inf` {num(mpv, 2, ' %')}",
             num(_ratio(wave, mpv), 2, "×"), "≤ 0.3×", _met(_ratio(wave, mpv), 0.3)),
        _row("wake-ups per second while a WAVE loops", num(wakeups, 0, "/s"), f"mpv {num(mpv_wakeups, 0, '/s')}",
             num(wakeups, 0, "/s"), "≤ about 60/s", _met(wakeups, 60)),
        _row("CPU while the dense MIDI loops", num(dense, 1, " %"), f"synthesizer's marginal offline cost "
             f"{num(synth, 1, ' %')}", num(_ratio(dense, synth), 2, "×"), "≤ 1.2×", _met(_ratio(dense, synth), 1.2)),
        _row("CPU while the dense MIDI loops", num(dense, 1, " %"), f"`fluidsynth` CLI player {num(cli, 1, ' %')}",
             num(_ratio(dense, cli), 2, "×"), "≤ 0.3×", _met(_ratio(dense, cli), 0.3)),
        _row("RSS while the dense MIDI loops (FluidR3)", num(rss, 1, " MiB"),
             f"`fluidsynth` CLI player {num(cli_rss, 1, ' MiB')}", num(_ratio(rss, cli_rss), 2, "×"), "≤ 0.5×",
             _met(_ratio(rss, cli_rss), 0.5)),
    ]


def loops(f):
    errors = [p["period_error_frames"] for p in f["midi_periods"]]
    worst = max(errors, key=abs) if errors else None
    seams = [s for r in f["wave_seams"] for s in r["seams"]]
    exact = sum(1 for s in seams if s["gap_frames"] == 0 and s["max_error"] == 0)
    return [
        _row("MIDI loop period error (largest over the passes heard)", num(worst, 0, " frames"), "–",
             f"{len(errors)} periods", "0 frames", _met(abs(worst) if worst is not None else None, 0)),
        _row("WAVE seams heard exact, sample for sample", f"{exact} of {len(seams)}", "–", f"{exact} of {len(seams)}",
             "all", "**met**" if seams and exact == len(seams) else ("not measured" if not seams else "**not met**")),
    ]


def table(f):
    rows = start_up(f) + key_to_sound(f) + hold(f) + cpu(f) + loops(f)
    rows.append(corpus())
    return rows


def corpus():
    """From the corpus step of the same bench/run (bench/CORPUS.md), which runs before this."""
    figure = "real MIDI files that play, against TiMidity++ and the `fluidsynth` CLI player"
    try:
        with open(CORPUS) as f:
            summary = json.load(f)["summary"]
    except (OSError, ValueError, KeyError):
        return _row(figure, "–", "–", "not measured by this run", "as many as the peers", "not measured")
    plays, total = summary["plays"], summary["files"]
    peers = max(plays["timidity"], plays["fluidsynth"])
    return _row(figure, f"{plays['ours']} of {total}",
                f"TiMidity++ {plays['timidity']}, fluidsynth {plays['fluidsynth']}",
                f"see bench/CORPUS.md ({summary['date']})", "as many as the peers",
                "**met**" if plays["ours"] >= peers else "**not met**")
