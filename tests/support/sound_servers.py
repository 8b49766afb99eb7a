"""Real sound servers started privately, each in a runtime folder of its own with a sink named
"pktm" that plays nowhere: the PulseAudio daemon (a null sink), and PipeWire as Debian 12's
desktops run it (pipewire, wireplumber and pipewire-pulse on a private session bus; a sink that
writes to a pipe). Recordings of what the sink plays, read as they arrive, and a CPU load to play
under."""

import fcntl
import os
import select
import signal
import socket
import subprocess
import threading
import time

import numpy as np


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def accepts(path):
    """Whether a Unix socket at path takes a connection."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(path)
            return True
        except OSError:
            return False


F_SETPIPE_SZ = 1031


def open_fresh(fifo):
    """A sink's pipe, opened for reading from now on: what it held from before is dropped. It is
    made to hold seconds, so a reader held up under load loses nothing."""
    pipe = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    fcntl.fcntl(pipe, F_SETPIPE_SZ, 1 << 20)
    try:
        while os.read(pipe, 1 << 20):
            pass
    except BlockingIOError:
        pass
    return pipe


def end_processes(processes):
    """Ends what a harness started, last first: asked to go, killed if it will not."""
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class Recorder:
    """parec on a monitor, or a sink's own pipe (`fifo`), read as it arrives: a check waits for
    frames, not for wall time."""

    def __init__(self, env, source, rate, argv=None, fifo=None):
        self.rate = rate
        self.chunks = []
        self.size = 0
        self.lock = threading.Lock()
        self.process = self.pipe = None
        if fifo:
            self.pipe = open_fresh(fifo)
            self.closing = False
        else:
            argv = argv or ["parec", "--latency-msec=10", "-d", source, "--format=s16le", f"--rate={rate}",
                            "--channels=2"]
            self.process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def pieces(self):
        if self.process:
            yield from iter(lambda: self.process.stdout.read1(65536), b"")
            return
        while not self.closing:
            select.select([self.pipe], [], [], 0.05)
            try:
                yield os.read(self.pipe, 1 << 20)
            except BlockingIOError:
                pass

    def read(self):
        for chunk in self.pieces():
            with self.lock:
                self.chunks.append(chunk)
                self.size += len(chunk)
                self.arrived()

    def arrived(self):
        """Called under the lock after each piece of the recording (a subclass may time them)."""

    def frames(self):
        with self.lock:
            data = b"".join(self.chunks)
        data = data[:len(data) - len(data) % 4]
        return np.frombuffer(data, dtype="<i2").reshape(-1, 2).astype(int)

    def count(self):
        with self.lock:
            return self.size // 4

    def onset(self, level=0, after=0):
        """The first frame from `after` on louder than `level`, or None."""
        frames = self.frames()[after:]
        loud = np.nonzero(np.abs(frames).max(axis=1, initial=0) > level)[0]
        return after + int(loud[0]) if len(loud) else None

    def wait_sound(self, seconds, at_most=30, level=200, after=0):
        """Waits until `seconds` of sound follow the first frame from `after` on louder than
        `level`; that frame's index. Fails clearly once `at_most` seconds have passed."""
        deadline = time.monotonic() + at_most
        needed = int(seconds * self.rate)
        while True:
            first = self.onset(level, after)
            if first is not None and self.count() - first >= needed:
                return first
            if time.monotonic() > deadline:
                heard = f"sound began {(first - after) / self.rate:.2f} s in" if first is not None else "no sound"
                raise AssertionError(f"{seconds} s of sound not recorded within {at_most} s ({heard}, "
                                     f"{(self.count() - after) / self.rate:.2f} s recorded)")
            time.sleep(0.02)

    def wait_silence(self, seconds, at_most=30):
        """Waits until the last `seconds` recorded are silent; the index where that silence began."""
        needed = int(seconds * self.rate)

        def quiet():
            frames = self.frames()
            return len(frames) >= needed and np.abs(frames[-needed:]).max() == 0

        wait_for(quiet, at_most, f"{seconds} s of silence")
        frames = self.frames()
        loud = np.nonzero(np.abs(frames).max(axis=1) > 0)[0]
        return int(loud[-1]) + 1 if len(loud) else 0

    def sound(self, seconds, at_most=30, level=200):
        """From the first frame louder than `level`, `seconds` of what follows, with up to 0.1 s of
        what came before it."""
        first = self.wait_sound(seconds, at_most, level)
        return self.frames()[max(0, first - self.rate // 10):first + int(seconds * self.rate)]

    def close(self):
        if self.pipe is not None:
            self.closing = True
            self.reader.join()
            os.close(self.pipe)
            return
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
        self.reader.join()
        self.process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Server:
    """What both kinds share: a private runtime folder, the processes, a warm monitor."""

    sink = "pktm"

    def __init__(self, root, rate):
        self.root = root
        self.rate = rate
        self.processes = []
        run = os.path.join(root, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        self.env = dict(os.environ)
        self.env.update(HOME=root, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        PULSE_SERVER=f"unix:{run}/pulse/native", LANG="C.UTF-8")
        for key in ("SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "PIPEWIRE_REMOTE", "DBUS_SESSION_BUS_ADDRESS",
                    "PULSE_SINK", "PULSE_RUNTIME_PATH"):
            self.env.pop(key, None)
        self.start()

    def spawn(self, argv, **kwargs):
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("env", self.env)
        process = subprocess.Popen(argv, **kwargs)
        self.processes.append(process)
        return process

    def answers(self):
        return subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0

    def recorder(self, kind=None):
        """A recording of what the sink plays, once it delivers frames (`kind`: a Recorder class)."""
        recorder = (kind or Recorder)(self.env, self.sink + ".monitor", self.rate, **self.recorder_args())
        try:
            wait_for(lambda: recorder.count() > 0, 30, "the sink's monitor to deliver sound")
        except AssertionError:
            recorder.close()
            raise
        return recorder

    def recorder_args(self):
        return {}

    def missed_cycles(self):
        """How many times so far the server said a client missed its real-time cycle: on a machine
        too busy to run real-time threads in time, frames are lost that no client could keep."""
        return 0

    def kill(self):
        """The server goes away at once, as a crash takes it."""
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
            process.wait()
        self.processes = []

    def restart(self):
        self.kill()
        self.start()

    def close(self):
        end_processes(self.processes)
        self.processes = []


class PulseDaemon(Server):
    name = "pulseaudio"

    def start(self):
        run = self.env["XDG_RUNTIME_DIR"]
        os.makedirs(os.path.join(run, "pulse"), mode=0o700, exist_ok=True)
        self.spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                    "--log-target=stderr",
                    "-L", f"module-null-sink sink_name={self.sink} rate={self.rate} channels=2 format=s16le",
                    "-L", f"module-native-protocol-unix socket={run}/pulse/native auth-anonymous=1"])
        wait_for(self.answers, 20, "the PulseAudio daemon")
        # An idle null sink starts new streams with seconds of latency; a live monitor keeps it awake.
        self.spawn(["parec", "--latency-msec=10", "-d", self.sink + ".monitor"])
        self.recorder().close()


class PipeWire(Server):
    """pipewire, wireplumber (its session manager, on a private session bus) and pipewire-pulse,
    with a null sink at the graph's own rate."""

    name = "pipewire"

    def start(self):
        run = self.env["XDG_RUNTIME_DIR"]
        bus = os.path.join(run, "bus")
        if os.path.exists(bus):
            os.unlink(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={bus}"])
        wait_for(lambda: os.path.exists(bus), 20, "the session bus")
        conf = os.path.join(self.env["XDG_CONFIG_HOME"], "pipewire", "pipewire.conf.d")
        os.makedirs(conf, exist_ok=True)
        # The sink lives in the server itself and writes what it plays to a pipe: a recorder that
        # is a client of its own misses real-time cycles on a busy machine, and its recording then
        # lacks frames that were played.
        self.fifo = os.path.join(run, "pktm.fifo")
        with open(os.path.join(conf, "pktm.conf"), "w") as f:
            f.write(f"context.properties = {{ default.clock.rate = {self.rate} }}\n"
                    "context.modules = [ { name = libpipewire-module-pipe-tunnel args = { tunnel.mode = sink "
                    f'pipe.filename = "{self.fifo}" audio.format = S16LE audio.rate = {self.rate} '
                    "audio.channels = 2 audio.position = [ FL FR ] "
                    f"stream.props = {{ node.name = {self.sink} node.always-process = true }} }} }} ]\n")
        # A killed server leaves its socket behind: wait for one that answers, or the session manager
        # may start against the dead one and quit, leaving no default sink.
        for name in ("pipewire-0", "pipewire-0.lock", "pipewire-0-manager", "pipewire-0-manager.lock"):
            if os.path.lexists(os.path.join(run, name)):
                os.unlink(os.path.join(run, name))
        # The graph's own word for a client that missed its cycle ("client too slow!") is logged at
        # info level; a check under load takes a miss there for the machine's, not the client's.
        # Appended to across restarts, so that a count of its misses only grows.
        self.log_path = os.path.join(run, "pipewire.log")
        with open(self.log_path, "ab") as log:
            self.spawn(["pipewire"], env={**self.env, "PIPEWIRE_DEBUG": "2,pw.node:3"}, stderr=log)
        wait_for(lambda: accepts(os.path.join(run, "pipewire-0")), 20, "PipeWire")
        self.spawn(["wireplumber"])
        self.spawn(["pipewire-pulse"])
        wait_for(self.answers, 20, "PipeWire's PulseAudio service")

        def sink_is_default():
            info = subprocess.run(["pactl", "get-default-sink"], env=self.env, capture_output=True, text=True)
            return info.stdout.strip() == self.sink

        wait_for(sink_is_default, 20, "the null sink to be the default")

    def missed_cycles(self):
        try:
            with open(self.log_path, "rb") as log:
                text = log.read()
        except FileNotFoundError:
            return 0
        return text.count(b"client too slow!") + text.count(b"client missed")

    def recorder_args(self):
        # Not a PulseAudio client either: one asking for 10 ms pulls the whole graph's cycle down
        # with it, and then every stream on it drops frames.
        return {"fifo": self.fifo}


SERVERS = {kind.name: kind for kind in (PulseDaemon, PipeWire)}


class CpuLoad:
    """Every core busy, as long as the context lasts."""

    def __init__(self, cpus=None):
        self.cpus = cpus or len(os.sched_getaffinity(0))

    def __enter__(self):
        self.process = subprocess.Popen(["stress-ng", "--cpu", str(self.cpus), "--quiet"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        return self

    def __exit__(self, *exc):
        # stress-ng's workers are its children, in the session it leads.
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait()
