"""A private desktop for driving the real player: Xvfb, a PulseAudio null sink with a warm monitor
stream, xdotool, recordings of what the sink plays, and small fixture writers."""

import os
import shutil
import struct
import subprocess
import sys
import time
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sound_servers import Recorder, end_processes, wait_for  # noqa: E402

RATE = 44100
TITLE_MAIN = "ぽこたむ Lite"
TITLE_DIALOG = "ﾌｧｲﾙを開く"
SHOTS = os.environ.get("PKTM_E2E_SHOTS")

# Xvfb resets when its last client leaves and refuses whoever connects during the reset, such as
# a player started right after another ended. One client that stays connected for the life of the
# desktop keeps it from ever getting there. It reads and drops what the server sends everyone
# (keyboard mapping changes), and ends with the server or at SIGTERM.
HOLD_DISPLAY = """
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
print("connected", flush=True)
event = ctypes.create_string_buffer(192)
while True:
    x11.XNextEvent(display, event)
"""


def vlq(value):
    """A MIDI variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def write_smf(path, notes, ticks_per_quarter=480, tempo_us=500000, end_tick=None):
    """A type-0 file: notes are (start_tick, length_ticks, key)."""
    events = []
    for start, length, key in notes:
        events.append((start, bytes([0x90, key, 100])))
        events.append((start + length, bytes([0x80, key, 0])))
    events.sort(key=lambda e: e[0])
    track = bytearray(b"\x00\xff\x51\x03" + tempo_us.to_bytes(3, "big"))
    track += b"\x00\xc0\x00"

    now = 0
    for tick, data in events:
        track += vlq(tick - now) + data
        now = tick
    last = end_tick if end_tick is not None else now
    track += vlq(last - now) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks_per_quarter))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def read_wave(path):
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels()).astype(int)


ENGINE_MODULE = "pokotamu-lite-engine.so"


def private_copy(executable, root):
    """A copy of the player in root/bin: its settings file and single-instance lock are its own.
    The engine module goes beside it, where the player looks for it."""
    bin_dir = os.path.join(root, "bin")
    os.makedirs(bin_dir)
    copy = os.path.join(bin_dir, "pokotamu-lite")
    shutil.copy2(executable, copy)
    shutil.copy2(os.path.join(os.path.dirname(executable), ENGINE_MODULE), bin_dir)
    return copy


def sanitizer_options(options=None):
    """ASan's options for a player on the desktop, with full allocation stacks: Qt is built without
    frame pointers, so the fast unwinder stops inside Qt and a leak suppression naming a Qt frame
    would never match."""
    return ":".join(part for part in (options, "fast_unwind_on_malloc=0") if part)


class Desktop:
    """Xvfb, a PulseAudio null sink and a warm monitor stream, in a private temporary home."""

    def __init__(self, root):
        self.root = root
        self.processes = []
        self.env = dict(os.environ)
        run = os.path.join(root, "run")
        os.makedirs(run, mode=0o700)
        self.env.update(HOME=root, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        PULSE_SERVER=f"unix:{run}/pulse.sock", SDL_AUDIODRIVER="pulseaudio",
                        LANG="C.UTF-8")
        for key in ("QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "SDL_DISKAUDIOFILE"):
            self.env.pop(key, None)
        self.env["ASAN_OPTIONS"] = sanitizer_options(self.env.get("ASAN_OPTIONS"))

        read_fd, write_fd = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                   pass_fds=(write_fd,))
        os.close(write_fd)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise AssertionError("Xvfb did not start")
            display += chunk
        os.close(read_fd)
        self.env["DISPLAY"] = ":" + display.decode().strip()
        self.holder = self.start([sys.executable, "-c", HOLD_DISPLAY], stdout=subprocess.PIPE)
        if self.holder.stdout.readline() != b"connected\n":
            raise AssertionError("could not hold the display open")

        self.start_sound_server()

    def start_sound_server(self):
        """The PulseAudio server with its null sink (again, after a test has killed it)."""
        run = self.env["XDG_RUNTIME_DIR"]
        self.pulse = self.start(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                 "--log-target=stderr",
                                 "-L", f"module-null-sink sink_name=pktm rate={RATE} channels=2 format=s16le",
                                 "-L", f"module-native-protocol-unix socket={run}/pulse.sock auth-anonymous=1"])
        wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0,
                 20, "PulseAudio")
        # An idle null sink starts new streams with seconds of latency; a live monitor keeps it awake.
        self.start(["parec", "--latency-msec=10", "-d", "pktm.monitor"], stdout=subprocess.DEVNULL)
        wait_for(lambda: len(self.record(0.3)) > 0, 30, "the sink's monitor to deliver sound")

    def start(self, argv, **kwargs):
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return result.stdout.strip() if result.returncode == 0 else ""

    def record(self, seconds):
        path = os.path.join(self.root, f"rec-{time.monotonic_ns()}.raw")
        with open(path, "wb") as out:
            recorder = subprocess.Popen(["parec", "--latency-msec=10", "-d", "pktm.monitor", "--format=s16le",
                                         f"--rate={RATE}", "--channels=2"], env=self.env, stdout=out,
                                        stderr=subprocess.DEVNULL)
            time.sleep(seconds)
            recorder.terminate()
            recorder.wait()
        return np.fromfile(path, dtype="<i2").reshape(-1, 2).astype(int)

    def recorder(self):
        return Recorder(self.env, "pktm.monitor", RATE)

    def record_sound(self, seconds, at_most=30, level=200):
        """What the sink plays from the first sound on, until `seconds` of it are recorded: no fixed
        window that a slow first sound falls out of. Fails once `at_most` seconds have passed."""
        with self.recorder() as recorder:
            return recorder.sound(seconds, at_most, level)

    def wait_silent(self, at_most=30):
        """Waits until the sink plays nothing (a stop's fade may still be under way)."""
        wait_for(lambda: np.abs(self.record(0.1)).max() == 0, at_most, "silence")

    def keep_recording(self, name, frames):
        """Saves a recording beside the screenshots, to listen to when a check fails."""
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            with wave.open(os.path.join(SHOTS, name + ".wav"), "wb") as out:
                out.setnchannels(2)
                out.setsampwidth(2)
                out.setframerate(RATE)
                out.writeframes(frames.astype("<i2").tobytes())

    def screenshot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")], env=self.env,
                           capture_output=True)

    def close(self):
        end_processes(self.processes)


def write_tone(path, hz, seconds=1.0):
    """A stereo 16-bit sine WAVE at RATE; hz may be a sweep, "200-2500"."""
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", path, "synth", str(seconds), "sine",
                    str(hz), "vol", "0.5"], check=True)


def proc_status(pid):
    """The fields of /proc/<pid>/status, each its first word (kB for sizes)."""
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            values[key] = value.split()[0] if value.split() else ""
    return values


def dominant_hz(recording):
    """The strongest frequency of the left channel; 0 for silence."""
    if len(recording) == 0 or np.abs(recording).max() == 0:
        return 0
    spectrum = np.abs(np.fft.rfft(recording[:, 0].astype(float)))
    return float(np.argmax(spectrum) * RATE / len(recording))


class Player:
    def __init__(self, desktop, executable, cwd, args=(), env=None, argv_prefix=()):
        self.desktop = desktop
        self.log_path = os.path.join(desktop.root, f"player-{time.monotonic_ns()}.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([*argv_prefix, executable, *args], cwd=cwd, stderr=log,
                                            env=env if env is not None else desktop.env)
            desktop.processes.append(self.process)
        try:
            self.window = wait_for(lambda: self.find_window(TITLE_MAIN), 30, "the main window")
        except AssertionError:
            # Say why: a copy that ended at once found another running; one still alive hangs.
            status = self.process.poll()
            with open(self.log_path, "rb") as log:
                errors = log.read().decode(errors="replace")[-2000:]
            state = "still running" if status is None else f"ended with status {status}"
            if desktop.holder.poll() is not None:
                state += " (and the display's holder ended: the server resets again)"
            raise AssertionError(f"no main window after 30 s; the player is {state}; stderr: {errors!r}")

    def find_window(self, title):
        ids = self.desktop.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.process.pid), "--name", title)
        return ids.split()[0] if ids else None

    def focus(self, window):
        self.desktop.xdotool("windowfocus", "--sync", window)

    def key(self, name, window=None):
        # Real key input (XTEST) to the focused window, as a keyboard gives it; events sent to a
        # window directly are synthetic and Qt sometimes drops one after a window hides.
        self.focus(window or self.window)
        self.desktop.xdotool("key", name)
        time.sleep(0.3)

    def open_file(self, path):
        self.key("o")
        dialog = wait_for(lambda: self.find_window(TITLE_DIALOG), 20, "the open dialog")
        time.sleep(0.5)
        self.desktop.screenshot("dialog")
        self.focus(dialog)
        self.desktop.xdotool("type", "--delay", "20", path)
        self.desktop.xdotool("key", "Return")
        wait_for(lambda: not self.find_window(TITLE_DIALOG), 20, "the open dialog to close")
        time.sleep(0.3)

    def exit_status(self, seconds=20):
        """Waits for the process to end; its status, and what it wrote to stderr."""
        status = self.process.wait(seconds)
        with open(self.log_path, "rb") as log:
            return status, log.read().decode(errors="replace")

    def geometry(self):
        text = self.desktop.xdotool("getwindowgeometry", self.window)
        position = text.split("Position: ")[1].split(" ")[0]
        x, y = position.split(",")
        return int(x), int(y)
