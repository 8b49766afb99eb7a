"""Fixtures the benchmark plays, made by code: a swept WAVE, a short MIDI loop and a dense minute
of MIDI on several channels with drums."""

import struct
import wave

import numpy as np

from desktop import RATE, vlq, write_smf, write_tone

TICKS_PER_QUARTER = 480
TEMPO_US = 500000  # 120 bpm: one quarter is half a second


def frames_of_ticks(ticks, rate=RATE):
    return ticks * TEMPO_US * rate // (TICKS_PER_QUARTER * 1_000_000)


def make_sweep_wave(path, seconds=0.6):
    """A sweep never repeats inside itself, so every loop's start can be found without doubt."""
    write_tone(path, "200-2500", seconds)


MARKER_FRAMES = 512


def make_marker_wave(path, seconds=1.0):
    """A burst of noise (MARKER_FRAMES) and then a steady tone: every start of the piece, a loop's
    seam or a new start, is found by its burst, and the tone shows when sound stops. Returns the
    frames."""
    frames = int(seconds * RATE)
    noise = np.random.default_rng(7).uniform(-0.5, 0.5, MARKER_FRAMES)
    t = np.arange(frames - MARKER_FRAMES) / RATE
    tone = 0.3 * np.sin(2 * np.pi * 440 * t)
    mono = np.round(32767 * np.concatenate([noise, tone])).astype("<i2")
    stereo = np.repeat(mono[:, None], 2, axis=1)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(stereo.tobytes())
    return stereo.astype(int)


def make_short_loop(path):
    """One second: four short notes, the last ending well before the End of Track.
    Returns the piece's length in frames."""
    end_tick = 2 * TICKS_PER_QUARTER
    write_smf(path, [(0, 120, 72), (240, 120, 76), (480, 120, 79), (720, 120, 84)],
              ticks_per_quarter=TICKS_PER_QUARTER, tempo_us=TEMPO_US, end_tick=end_tick)
    return frames_of_ticks(end_tick)


def _track(events, end_tick):
    """events: (tick, bytes); ends with End of Track at end_tick."""
    data = bytearray()
    now = 0
    # Note-offs sort before note-ons of the same tick so repeated keys retrigger cleanly.
    for tick, message in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        data += vlq(tick - now) + message
        now = tick
    data += vlq(end_tick - now) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)


def _notes(channel, notes, velocity=96):
    events = []
    for start, length, key in notes:
        events.append((start, bytes([0x90 | channel, key, velocity])))
        events.append((start + length, bytes([0x80 | channel, key, 0])))
    return events


def make_dense_minute(path, seconds=60):
    """A type-1 file: piano, strings, bass, brass, a lead arpeggio, a pad and a full drum part,
    chords changing every bar. Returns (length in frames, number of notes)."""
    q = TICKS_PER_QUARTER
    bar = 4 * q
    bars = seconds // 2
    end_tick = bars * bar
    chords = [(60, 64, 67, 72), (57, 60, 64, 69), (53, 57, 60, 65), (55, 59, 62, 67)]
    parts = {0: (0, []), 1: (48, []), 2: (33, []), 3: (61, []), 4: (81, []), 5: (89, [])}
    drums = []
    for b in range(bars):
        t0 = b * bar
        chord = chords[b % len(chords)]
        for step in range(16):  # piano: three-note chords on every sixteenth
            parts[0][1].extend((t0 + step * q // 4, q // 5, key) for key in chord[step % 2:step % 2 + 3])
        parts[1][1].extend((t0, bar, key - 12) for key in chord)  # strings: the whole bar
        for step in range(8):  # bass: eighths
            parts[2][1].append((t0 + step * q // 2, q // 2 - 20, chord[0] - 24 + (12 if step % 2 else 0)))
        for beat in range(4):  # brass: off-beat stabs
            parts[3][1].extend((t0 + beat * q + q // 2, q // 4, key) for key in chord[1:])
        for step in range(32):  # lead: thirty-second arpeggio over two octaves
            parts[4][1].append((t0 + step * q // 8, q // 8, chord[step % 4] + 12 * (1 + (step // 4) % 2)))
        parts[5][1].extend((t0, bar, key + 12) for key in chord[:3])  # pad
        for step in range(16):
            t = t0 + step * q // 4
            drums.append((t, q // 8, 42))  # closed hi-hat
            if step % 4 == 0:
                drums.append((t, q // 8, 36))  # kick
            if step % 8 == 4:
                drums.append((t, q // 8, 38))  # snare
        drums.append((t0, q, 49))  # crash
        if b % 4 == 3:
            drums.extend((t0 + 3 * q + i * q // 4, q // 8, (50, 48, 45, 41)[i]) for i in range(4))
    tracks = [_track([(0, b"\xff\x51\x03" + TEMPO_US.to_bytes(3, "big"))], end_tick)]
    count = 0
    for channel, (program, notes) in parts.items():
        setup = [(0, bytes([0xC0 | channel, program])), (0, bytes([0xB0 | channel, 7, 90]))]
        tracks.append(_track(setup + _notes(channel, notes), end_tick))
        count += len(notes)
    tracks.append(_track(_notes(9, drums, velocity=110), end_tick))
    count += len(drums)
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), q))
        for track in tracks:
            f.write(track)
    return frames_of_ticks(end_tick), count
