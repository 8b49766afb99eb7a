"""What the benchmark reads from the running system: recordings of the sink's monitor on a
known timeline, CPU time, wake-ups and memory from /proc, and the server's own latency figures."""

import os
import re
import subprocess
import threading
import time

import numpy as np

from desktop import RATE, proc_status

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Recorder:
    """parec on a sink's monitor, read through a pipe by a thread that notes when each piece of
    data arrived: a frame's time is the arrival of the read that brought it (never counted back
    from later frames, which places frames early whenever the sink hands over a block at once)."""

    def __init__(self, desktop, path=None, latency_ms=10, sink="pktm"):
        self.desktop = desktop
        self.started = time.monotonic()
        self.process = subprocess.Popen(["parec", f"--latency-msec={latency_ms}", "-d", f"{sink}.monitor",
                                         "--format=s16le", f"--rate={RATE}", "--channels=2"], env=desktop.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.chunks = []
        self.reads = []  # (monotonic time of the read, frames received up to then)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.stopped = None
        self.frames = None

    def _read(self):
        fd = self.process.stdout.fileno()
        total = 0
        while True:
            data = os.read(fd, 1 << 16)
            if not data:
                return
            now = time.monotonic()
            self.chunks.append(data)
            total += len(data)
            self.reads.append((now, total // 4))

    def stop(self):
        self.stopped = time.monotonic()
        self.process.terminate()
        self.process.wait()
        self.reader.join(5)
        data = b"".join(self.chunks)
        data = data[:len(data) // 4 * 4]
        self.frames = np.frombuffer(data, dtype="<i2").reshape(-1, 2).astype(int)
        self._times = np.array([t for t, _ in self.reads])
        self._ends = np.array([n for _, n in self.reads])
        return self.frames

    def time_of(self, frame):
        """Monotonic time at which the frame reached the recorder."""
        index = int(np.searchsorted(self._ends, frame, side="right"))
        return float(self._times[index]) if index < len(self._times) else self.stopped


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
    recorder = Recorder(desktop, sink=sink)
    time.sleep(seconds)
    return recorder.stop()


def cpu_seconds(pid):
    """User plus system time of every thread the process has had, from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def context_switches(pid):
    """Voluntary and involuntary switches of each live thread, by thread id, with its name: each
    switch is a wake-up."""
    threads = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                # Threads inherit the program's name; the first one is the UI thread.
                name = "(main)" if task == str(pid) else f.read().strip()
            with open(f"/proc/{pid}/task/{task}/status") as f:
                count = sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
        except (FileNotFoundError, ProcessLookupError):
            continue
        threads[task] = (name, count)
    return threads


def memory(pid):
    """VmRSS and VmHWM in MiB, and the live threads counted by name."""
    values = proc_status(pid)
    names = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
        except (FileNotFoundError, ProcessLookupError):
            continue
        names[name] = names.get(name, 0) + 1
    return {"rss_mib": int(values["VmRSS"]) / 1024, "hwm_mib": int(values["VmHWM"]) / 1024,
            "stack_kib": int(values["VmStk"]),
            "threads": int(values["Threads"]), "thread_names": names}


class CpuWindow:
    """CPU time and wake-ups of one process over one stretch of wall time. Wake-ups count only
    the threads alive at both ends of the window: a thread that came or went inside it has an
    unknown share, and is named apart."""

    def __init__(self, pid):
        self.pid = pid
        self.wall = time.monotonic()
        self.cpu = cpu_seconds(pid)
        self.switches = context_switches(pid)

    def close(self):
        wall = time.monotonic() - self.wall
        cpu = cpu_seconds(self.pid) - self.cpu
        switches = context_switches(self.pid)
        by_thread = {}
        for task, (name, count) in switches.items():
            if task in self.switches:
                by_thread[name] = by_thread.get(name, 0) + (count - self.switches[task][1]) / wall
        partial = sorted({name for task, (name, _) in switches.items() if task not in self.switches} |
                         {name for task, (name, _) in self.switches.items() if task not in switches})
        return {"wall_s": wall, "cpu_s": cpu, "cpu_percent": 100 * cpu / wall,
                "wakeups_per_s": sum(by_thread.values()),
                "wakeups_by_thread": {name: round(rate, 1) for name, rate in by_thread.items() if rate >= 0.5},
                "threads_not_whole_window": partial}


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


def run_for_cpu(argv, env):
    """Runs argv to its end; its own user + system CPU seconds (from wait4, so nothing else the
    benchmark started is counted)."""
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError(f"{argv[0]} ended with {process.returncode}")
    return usage.ru_utime + usage.ru_stime
