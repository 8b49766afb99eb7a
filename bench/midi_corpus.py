#!/usr/bin/python3
"""Real MIDI files from Debian packages, rendered by our engine, TiMidity++ and fluidsynth.

Fetches the packages with apt-get download into a cache under build/, extracts them, collects
their MIDI files (gzipped ones decompressed) and renders each with the three players and the same
SoundFont. Writes the counts, the command lines and the files where the players disagree as JSON
and as a markdown section.

A rendering "plays" when it is not silent (peak above -60 dBFS) and not truncated: it lasts at
least the piece's length less 0.5 s. The piece's length is the one our reader gives (the frame of
the latest End of Track); for a file our reader refuses, the longest of the three renderings.

usage: midi_corpus.py RENDER_TOOL OUT.md [--cache DIR] [--jobs N] [--from-json]
(the JSON goes next to OUT.md, as OUT.json)
"""
import argparse
import concurrent.futures
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time
import wave
from pathlib import Path

import numpy as np

PACKAGES = ["mma", "openttd-openmsx", "freedink-data", "planetblupi-music-midi", "pianobooster"]
SUFFIXES = (".mid", ".midi", ".rmi", ".kar")
FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
SILENCE_PEAK = 10 ** (-60 / 20)
SLACK_SECONDS = 0.5
TIMEOUT_SECONDS = 900
PLAYERS = ("ours", "timidity", "fluidsynth")


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


def fetch(cache):
    """Downloads and extracts each package once; returns [(package, version)]."""
    debs = cache / "debs"
    debs.mkdir(parents=True, exist_ok=True)
    fetched = []
    for package in PACKAGES:
        found = sorted(debs.glob(f"{package}_*.deb"))
        if not found:
            run(["apt-get", "download", package], cwd=debs)
            found = sorted(debs.glob(f"{package}_*.deb"))
        deb = found[-1]
        version = run(["dpkg-deb", "-f", str(deb), "Version"]).stdout.strip()
        root = cache / "root" / package
        if not root.exists():
            partial = root.with_suffix(".partial")
            shutil.rmtree(partial, ignore_errors=True)
            partial.mkdir(parents=True)
            run(["dpkg-deb", "-x", str(deb), str(partial)])
            partial.rename(root)
        fetched.append((package, version))
    return fetched


def collect(cache):
    """Every MIDI file of the extracted packages, gzipped ones decompressed into the cache.
    Files with the same bytes count once (the first path in sorted order names them)."""
    files = []
    seen = set()
    unpacked = cache / "gunzipped"
    for package in PACKAGES:
        root = cache / "root" / package
        for path in sorted(p for p in root.rglob("*") if p.is_file() and not p.is_symlink()):
            name = path.name.lower()
            zipped = name.endswith(".gz")
            if not (name[:-3] if zipped else name).endswith(SUFFIXES):
                continue
            relative = path.relative_to(root)
            if zipped:
                target = unpacked / package / relative.with_suffix("")
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(gzip.decompress(path.read_bytes()))
                path = target
            digest = hashlib.sha256(path.read_bytes()).hexdigest()
            if digest in seen:
                continue
            seen.add(digest)
            files.append({"package": package, "name": "/" + str(relative), "path": path,
                          "gzipped": zipped})
    return files


def commands(tool, cfg, source, out):
    return {
        "ours": [tool, source, out],
        "timidity": ["timidity", "-c", cfg, "-s", str(RATE), "-Ow", "-o", out, source],
        "fluidsynth": ["fluidsynth", "-ni", "-F", out, "-r", str(RATE), FONT, source],
    }


def measure(path):
    """(frames, peak, first and last frame above the silence level, the last one past it) of a
    16-bit WAVE, or None when there is none."""
    try:
        with wave.open(path, "rb") as w:
            if w.getsampwidth() != 2:
                return None
            frames = w.getnframes()
            rate = w.getframerate()
            channels = w.getnchannels()
            data = np.frombuffer(w.readframes(frames), dtype="<i2")
    except (OSError, EOFError, wave.Error):
        return None
    if not data.size or not rate:
        return 0, 0.0, 0, 0
    level = np.abs(data.astype(np.int32)).reshape(-1, channels).max(axis=1) / 32768
    loud = np.flatnonzero(level > SILENCE_PEAK)
    first, last = (int(loud[0]), int(loud[-1]) + 1) if loud.size else (0, 0)
    return frames * RATE // rate, float(level.max()), first * RATE // rate, last * RATE // rate


def render(index, entry, tool, cfg, work, env):
    results = {}
    for player, command in commands(tool, cfg, str(entry["path"]), "").items():
        out = str(work / f"{index}-{player}.wav")
        command[command.index("")] = out
        started = time.monotonic()
        try:
            # Players print a file's own texts, in whatever encoding it has.
            done = subprocess.run(command, capture_output=True, encoding="utf-8",
                                  errors="replace", env=env, timeout=TIMEOUT_SECONDS)
            code = done.returncode
        except subprocess.TimeoutExpired:
            done, code = None, "timeout"
        seconds = time.monotonic() - started
        got = measure(out) if os.path.exists(out) else None
        if os.path.exists(out):
            os.remove(out)
        frames, peak, first, last = got if got else (0, 0.0, 0, 0)
        result = {"exit": code, "frames": frames, "peak": peak, "first_sound": first,
                  "last_sound": last,
                  "seconds": round(seconds, 2)}
        if player == "ours" and done is not None:
            try:
                result["engine"] = json.loads(done.stdout.strip().splitlines()[-1])
            except (ValueError, IndexError):
                pass
        results[player] = result
    return index, results


def judge(entry):
    results = entry["results"]
    length = results["ours"].get("engine", {}).get("length_frames", 0)
    entry["length_from"] = "our reader" if length else "longest rendering"
    if not length:
        length = max(r["frames"] for r in results.values())
    entry["length_frames"] = length
    for result in results.values():
        if result["frames"] == 0:
            reason = "refused" if result["exit"] == 2 else "no output"
        elif result["peak"] <= SILENCE_PEAK:
            reason = "silent"
        elif result["frames"] < length - SLACK_SECONDS * RATE:
            reason = "truncated"
        else:
            reason = ""
        result["plays"] = not reason
        result["reason"] = reason


def seconds(frames):
    return f"{frames / RATE:.1f}"


def markdown(summary, files):
    counts = summary["plays"]
    total = summary["files"]
    lines = [
        "# Real MIDI files: which players play them",
        "",
        f"Written by `bench/midi_corpus.py` on {summary['date']}. {total} distinct MIDI files "
        f"({summary['gzipped']} of them gzipped) from {len(summary['packages'])} Debian packages, "
        "each rendered offline by three players with the same SoundFont "
        f"(`{FONT}`) at {RATE} Hz.",
        "",
        "A rendering *plays* when it is not silent (peak above -60 dBFS) and not truncated: it "
        f"lasts at least the piece's length less {SLACK_SECONDS} s. The piece's length is the one "
        "our reader gives (the latest End of Track); for a file our reader refuses, the longest "
        "of the three renderings.",
        "",
        "| Player | Files that play | Refused or no output | Silent | Truncated |",
        "|---|---|---|---|---|",
    ]
    for player in PLAYERS:
        reasons = [f["results"][player]["reason"] for f in files]
        lines.append(f"| {summary['names'][player]} | **{counts[player]} of {total}** | "
                     f"{sum(r in ('refused', 'no output') for r in reasons)} | "
                     f"{reasons.count('silent')} | {reasons.count('truncated')} |")
    lines += ["", "Read the per-file table below with the sound spans: TiMidity++ skips the silence "
              "before the first note and ends its file at the last sound, not at the End of Track, "
              "so a piece with a silent lead-in or ending renders shorter than its length even "
              "when all of its music is there. Our rendering stops at the piece's "
              "end (the sink then holds silence while the lookahead drains, about 0.4 s); the "
              "other two let the last notes ring out past it."]
    lines += ["", "## Command lines, as run", ""]
    for player in PLAYERS:
        lines.append(f"- {summary['names'][player]}: `{summary['commands'][player]}`")
    lines += ["", f"The TiMidity++ configuration `CFG` is the one line `soundfont {FONT}`; our "
              "engine reads the same font from its configuration file.", "",
              "## Packages", "", "| Package | Version | MIDI files |", "|---|---|---|"]
    for package, version in summary["packages"]:
        lines.append(f"| {package} | {version} | "
                     f"{sum(f['package'] == package for f in files)} |")
    disagree = [f for f in files if len({f["results"][p]["plays"] for p in PLAYERS}) > 1]
    lines += ["", "## Files where the players disagree", ""]
    if not disagree:
        lines.append("None.")
    else:
        lines += ["Seconds rendered, from the first to the last sound (samples above -60 dBFS), "
                  "and why a rendering does not play by the length rule.", "",
                  "| Package | File | Length (s) | " + " | ".join(summary["names"][p] for p in PLAYERS)
                  + " |", "|---|---|---|" + "---|" * len(PLAYERS)]
        for f in disagree:
            cells = []
            for player in PLAYERS:
                r = f["results"][player]
                cell = (f"{seconds(r['frames'])}, sound {seconds(r['first_sound'])}"
                        f"–{seconds(r['last_sound'])}")
                cell += "" if r["plays"] else f" ({r['reason']})"
                cells.append(cell)
            length = seconds(f["length_frames"]) + ("" if f["length_from"] == "our reader" else "*")
            lines.append(f"| {f['package']} | `{f['name']}` | {length} | " + " | ".join(cells) + " |")
        if any(f["length_from"] != "our reader" for f in disagree):
            lines += ["", "\\* our reader refuses the file: the length is the longest rendering."]
    nowhere = [f for f in files if not any(f["results"][p]["plays"] for p in PLAYERS)]
    lines += ["", "## Files no player plays", ""]
    lines += [f"- {f['package']} `{f['name']}`: "
              + "; ".join(f"{summary['names'][p]} {f['results'][p]['reason']}" for p in PLAYERS)
              for f in nowhere] or ["None."]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("out")
    parser.add_argument("--cache", default="build/midi-corpus")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--from-json", action="store_true",
                        help="judge the renderings recorded in OUT.json again and rewrite OUT")
    args = parser.parse_args()
    out = Path(args.out)
    data = out.with_suffix(".json")
    if args.from_json:
        recorded = json.loads(data.read_text())
        summary, files = recorded["summary"], recorded["files"]
        for entry in files:
            judge(entry)
        summary["plays"] = {p: sum(f["results"][p]["plays"] for f in files) for p in PLAYERS}
        out.write_text(markdown(summary, files))
        data.write_text(json.dumps({"summary": summary, "files": files}, indent=1) + "\n")
        return
    cache = Path(args.cache).resolve()
    tool = str(Path(args.tool).resolve())

    packages = fetch(cache)
    files = collect(cache)
    work = cache / "render"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    cfg = work / "timidity.cfg"
    cfg.write_text(f"soundfont {FONT}\n")
    config = work / "config"
    (config / "pokotamu-lite").mkdir(parents=True)
    (config / "pokotamu-lite" / "mci.conf").write_text(f"soundfont={FONT}\n")
    env = dict(os.environ, XDG_CONFIG_HOME=str(config), SDL_AUDIODRIVER="dummy")

    print(f"midi corpus: {len(files)} files from {len(packages)} packages", file=sys.stderr)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        jobs = [pool.submit(render, i, f, tool, str(cfg), work, env) for i, f in enumerate(files)]
        for job in concurrent.futures.as_completed(jobs):
            index, results = job.result()
            files[index]["results"] = results
    for entry in files:
        judge(entry)
    fonts = {f["results"]["ours"].get("engine", {}).get("soundfont") for f in files} - {None, ""}
    if fonts - {FONT}:
        sys.exit(f"midi corpus: our engine loaded {sorted(fonts)}, not {FONT}")

    shown = commands(Path(args.tool).name, "CFG", "FILE", "out.wav")
    summary = {
        "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
        "packages": packages,
        "files": len(files),
        "gzipped": sum(f["gzipped"] for f in files),
        "names": {"ours": "Ours (engine, offline)", "timidity": "TiMidity++",
                  "fluidsynth": "fluidsynth (command line)"},
        "commands": {p: " ".join(c) for p, c in shown.items()},
        "plays": {p: sum(f["results"][p]["plays"] for f in files) for p in PLAYERS},
        "rule": {"silence_peak_dbfs": -60, "slack_seconds": SLACK_SECONDS},
    }
    out.write_text(markdown(summary, files))
    # The cache's own paths stay out: the package and the name inside it say which file it is.
    listed = [{k: v for k, v in f.items() if k != "path"} for f in files]
    data.write_text(json.dumps({"summary": summary, "files": listed}, indent=1) + "\n")
    print("midi corpus: plays " + ", ".join(f"{p} {n}" for p, n in summary["plays"].items())
          + f" of {len(files)}; wrote {out} and {data}", file=sys.stderr)


if __name__ == "__main__":
    main()
