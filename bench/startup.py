"""Start-up: exec to the splash and to the main window mapped, for the player and for a bare Qt
Widgets window, in alternated rounds; and the first MIDI Play of a freshly started player."""

import os
import subprocess
import time

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools")


def build_tools(build_dir):
    """The X client that times window maps, and the bare window; built like the player."""
    subprocess.run(["cmake", "-S", TOOLS, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir], check=True, stdout=subprocess.DEVNULL)
    build_dir = os.path.abspath(build_dir)
    return os.path.join(build_dir, "startup-probe"), os.path.join(build_dir, "bare-window")


def time_maps(desktop, probe, title, argv, cwd):
    """One start: the ms from exec to each window's MapNotify; the first is the splash if it is
    not the titled window."""
    text = subprocess.run([probe, title, "20", *argv], env=desktop.env, cwd=cwd, capture_output=True,
                          text=True, timeout=60).stdout
    maps = []
    for line in text.splitlines():
        if line.startswith("map "):
            _, ms, name = (line.split(" ", 2) + [""])[:3]
            maps.append((float(ms), name))
    main = next((ms for ms, name in maps if name == title), None)
    first = maps[0][0] if maps and maps[0][1] != title else None
    return {"first_ms": first, "main_ms": main, "windows": len(maps)}


def shared_libraries(executable):
    text = subprocess.run(["ldd", executable], capture_output=True, text=True).stdout
    return sum(1 for line in text.splitlines() if "=>" in line or line.strip().startswith("/"))


def start_up(bench, rounds):
    probe, bare = bench.tools
    results = {"player": [], "bare": []}
    for _ in range(rounds):
        results["bare"].append(time_maps(bench.desktop, probe, "bare window", [bare], bench.root))
        results["player"].append(time_maps(bench.desktop, probe, bench.main_title, [bench.executable], bench.root))
        time.sleep(0.2)
    results["libraries"] = {"player": shared_libraries(bench.executable), "bare": shared_libraries(bare)}
    results["commands"] = {"player": f"{probe} '{bench.main_title}' 20 {bench.executable}",
                           "bare": f"{probe} 'bare window' 20 {bare}"}
    return results
