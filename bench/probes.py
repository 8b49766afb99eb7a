"""What the benchmark reads from the running system: recordings of the sink's monitor on a
known timeline, CPU time, wake-ups and memory from /proc, and the server's own latency figures."""

import os
import re
import resource
import subprocess
import time

import numpy as np

from desktop import RATE

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Recorder:
    """parec on the sink's monitor in the background. The last frame written left the sink about
    when the recorder was stopped, less the monitor's own latency; earlier frames are placed back
    from there one frame per 1/RATE s."""

    def __init__(self, desktop, path, latency_ms=10, sink="pktm"):
        self.desktop = desktop
        self.path = path
        self.out = open(path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(["parec", f"--latency-msec={latency_ms}", "-d", f"{sink}.monitor", "--format=s16le",
                                         f"--rate={RATE}", "--channels=2"], env=desktop.env, stdout=self.out,
                                        stderr=subprocess.DEVNULL)
        self.stopped = None
        self.frames = None

    def stop(self):
        self.stopped = time.monotonic()
        self.process.terminate()
        self.process.wait()
        self.out.close()
        self.frames = np.fromfile(self.path, dtype="<i2").reshape(-1, 2).astype(int)
        os.unlink(self.path)
        return self.frames

    def time_of(self, frame):
        return self.stopped - (len(self.frames) - frame) / RATE


def add_peer_sink(desktop, name):
    """A second null sink like the desktop's own, its monitor kept awake the same way, so a peer
    can play at the same time as the player without the two mixing."""
    subprocess.run(["pactl", "load-module", "module-null-sink", f"sink_name={name}", f"rate={RATE}", "channels=2",
                    "format=s16le"], env=desktop.env, check=True, capture_output=True)
    subprocess.run(["pactl", "set-default-sink", "pktm"], env=desktop.env, check=True)
    desktop.start(["parec", "--latency-msec=10", "-d", f"{name}.monitor"], stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if len(record_for(desktop, os.path.join(desktop.root, "warm.raw"), 0.3, name)):
            return
    raise RuntimeError(f"the monitor of {name} delivers no sound")


def record_for(desktop, path, seconds, sink="pktm"):
    recorder = Recorder(desktop, path, sink=sink)
    time.sleep(seconds)
    return recorder.stop()


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def cpu_seconds(pid):
    """User plus system time of every thread the process has had, from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def context_switches(pid):
    """Voluntary and involuntary switches of the live threads, summed by thread name: each
    switch is a wake-up."""
    totals = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                # Threads inherit the program's name; the first one is the UI thread.
                name = "(main)" if task == str(pid) else f.read().strip()
            with open(f"/proc/{pid}/task/{task}/status") as f:
                count = sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
        except (FileNotFoundError, ProcessLookupError):
            continue
        totals[name] = totals.get(name, 0) + count
    return totals


def memory(pid):
    """VmRSS and VmHWM in MiB, and the live threads counted by name."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            values[key] = rest.split()[0] if rest.split() else ""
    names = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
        except (FileNotFoundError, ProcessLookupError):
            continue
        names[name] = names.get(name, 0) + 1
    return {"rss_mib": int(values["VmRSS"]) / 1024, "hwm_mib": int(values["VmHWM"]) / 1024,
            "threads": int(values["Threads"]), "thread_names": names}


class CpuWindow:
    """CPU time and wake-ups of one process over one stretch of wall time."""

    def __init__(self, pid):
        self.pid = pid
        self.wall = time.monotonic()
        self.cpu = cpu_seconds(pid)
        self.switches = context_switches(pid)

    def close(self):
        wall = time.monotonic() - self.wall
        cpu = cpu_seconds(self.pid) - self.cpu
        switches = context_switches(self.pid)
        by_thread = {name: (count - self.switches.get(name, 0)) / wall for name, count in switches.items()}
        return {"wall_s": wall, "cpu_s": cpu, "cpu_percent": 100 * cpu / wall,
                "wakeups_per_s": sum(by_thread.values()),
                "wakeups_by_thread": {name: round(rate, 1) for name, rate in by_thread.items() if rate >= 0.5}}


def measure_cpu(pid, seconds):
    window = CpuWindow(pid)
    time.sleep(seconds)
    return window.close()


def stream_latencies(desktop, kind):
    """Latency in ms per stream as the server reports it: kind 'sink-inputs' or 'source-outputs';
    each entry is (application name, buffer latency + device latency)."""
    text = subprocess.run(["pactl", "list", kind], env=desktop.env, capture_output=True, text=True).stdout
    entries = []
    for block in text.split("\n\n"):
        buffer = re.search(r"Buffer Latency: ([\d.]+) usec", block)
        device = re.search(r"(?:Sink|Source) Latency: ([\d.]+) usec", block)
        name = re.search(r'application\.name = "([^"]*)"', block)
        if buffer and device:
            entries.append((name.group(1) if name else "?", (float(buffer.group(1)) + float(device.group(1))) / 1000))
    return entries
