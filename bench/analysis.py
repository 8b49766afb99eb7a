"""Reading recordings: where a known signal starts, how each loop of a WAVE lines up with the
source, how long each MIDI loop lasts, and when sound first appears."""

import numpy as np


def _correlate(region, probe):
    """np.correlate(region, probe, "valid") through the FFT: searches span whole loops."""
    size = 1 << int(np.ceil(np.log2(len(region) + len(probe))))
    spectrum = np.fft.rfft(region, size) * np.conj(np.fft.rfft(probe, size))
    return np.fft.irfft(spectrum, size)[:len(region) - len(probe) + 1]


def best_match(channel, probe, low, high):
    """The start in [low, high] where probe fits channel with the least squared error, and that
    error per sample (0 for an exact copy)."""
    low = max(low, 0)
    high = min(high, len(channel) - len(probe))
    if high < low:
        return None, None
    region = channel[low:high + len(probe)].astype(float)
    probe = probe.astype(float)
    cross = _correlate(region, probe)
    squares = np.concatenate([[0.0], np.cumsum(region * region)])
    energy = squares[len(probe):] - squares[:-len(probe)]
    error = energy - 2 * cross + float(probe @ probe)
    best = int(np.argmin(error))
    return low + best, max(float(error[best]), 0.0) / len(probe)


def wave_loops(recording, source, search=4410, probe_frames=2048):
    """Lines every whole loop of source up in recording, by its first and last probe_frames.
    Seams (loop k-1 into loop k): frames inserted (+) or lost (-) between the last frame of one
    loop and the first of the next, the largest sample error across the seam, and the digitally
    silent frames in any gap. Loops: frames inserted or lost inside the loop (away from the seams),
    the largest sample error of the loop against the source, how many frames differ by more than
    2, and where the first of them lies (ms into the loop)."""
    n = len(source)
    channel = recording[:, 0]
    head, tail = source[:probe_frames, 0], source[n - probe_frames:, 0]
    first, _ = best_match(channel, head, 0, n + search)
    if first is None:
        return [], []
    heads = [first]
    while heads[-1] + 2 * n + search <= len(recording):
        expected = heads[-1] + n
        heads.append(best_match(channel, head, expected - search, expected + search)[0])
    expected_seam = np.concatenate([source[n - probe_frames:], source[:probe_frames]])
    seams, gaps = [], {}
    for k in range(1, len(heads)):
        tail_at, _ = best_match(channel, tail, heads[k] - probe_frames - search, heads[k] - probe_frames + search)
        gap = int(heads[k] - (tail_at + probe_frames))
        heard = np.concatenate([recording[tail_at:tail_at + probe_frames], recording[heads[k]:heads[k] + probe_frames]])
        between = recording[tail_at + probe_frames:heads[k]] if gap > 0 else recording[:0]
        gaps[k] = gap
        seams.append({"seam": k, "gap_frames": gap, "max_error": int(np.abs(heard - expected_seam).max()),
                      "silent_frames": int(np.sum(np.all(between == 0, axis=1)))})
    loops = []
    source_silent = int(np.sum(np.all(source == 0, axis=1)))
    for k in range(1, len(heads) - 1):
        difference = np.abs(recording[heads[k]:heads[k] + n] - source).max(axis=1)
        off = np.nonzero(difference > 2)[0]
        whole = recording[heads[k]:heads[k + 1] - max(gaps[k + 1], 0)]
        loops.append({"loop": k, "start_frame": int(heads[k]),
                      "inner_gap_frames": int(heads[k + 1] - heads[k] - n - gaps[k + 1]),
                      "silent_frames": int(np.sum(np.all(whole == 0, axis=1))) - source_silent,
                      "max_error": int(difference.max()), "frames_off": int(len(off)),
                      "first_off_ms": round(1000 * off[0] / 44100, 1) if len(off) else None})
    return seams, loops


def midi_periods(recording, period, search=None, probe_frames=8192, skip_seconds=1.5, rate=44100):
    """Finds a steady-state stretch again one period later, loop after loop; returns the measured
    periods minus the piece's length (frames) and how well each copy matched (1 = identical)."""
    search = search or period // 2
    channel = recording[:, 0]
    loud = np.nonzero(np.abs(channel) > 100)[0]
    if len(loud) == 0:
        return []
    anchor = int(loud[0] + skip_seconds * rate)
    probe = channel[anchor:anchor + probe_frames]
    positions = [anchor]
    similarities = []
    while positions[-1] + 2 * period + search + probe_frames < len(channel):
        expected = positions[-1] + period
        found, _ = best_match(channel, probe, expected - search, expected + search)
        copy = channel[found:found + probe_frames].astype(float)
        similarities.append(float(np.dot(copy, probe) / (np.linalg.norm(copy) * np.linalg.norm(probe) + 1e-9)))
        positions.append(found)
    return [{"loop": k, "period_error_frames": int(positions[k] - positions[k - 1] - period),
             "similarity": similarities[k - 1]} for k in range(1, len(positions))]


def first_sound(recording, threshold=16):
    """Index of the first frame louder than threshold on either channel, or None."""
    loud = np.nonzero(np.abs(recording).max(axis=1) > threshold)[0]
    return int(loud[0]) if len(loud) else None


def rms(recording):
    return float(np.sqrt(np.mean(recording.astype(float) ** 2))) if len(recording) else 0.0


def marker_heads(recording, probe, threshold=0.8):
    """Frames where the probe (a burst of noise that starts the marker WAVE) begins in the
    recording: peaks of the normalised cross-correlation above threshold, at least a probe's
    length apart."""
    channel = recording[:, 0].astype(float)
    probe = probe.astype(float)
    if len(channel) < len(probe):
        return []
    cross = _correlate(channel, probe)
    squares = np.concatenate([[0.0], np.cumsum(channel * channel)])
    energy = squares[len(probe):] - squares[:-len(probe)]
    score = cross / (np.sqrt(np.maximum(energy, 1e-9)) * np.linalg.norm(probe))
    heads = []
    for index in np.nonzero(score > threshold)[0]:
        if heads and index - heads[-1] < len(probe):
            if score[index] > score[heads[-1]]:
                heads[-1] = int(index)
            continue
        heads.append(int(index))
    return heads


def restarts(heads, period, tolerance=16):
    """The heads that are not a loop's seam: a head exactly one period after the one before is the
    piece looping, any other is a new start."""
    return [h for k, h in enumerate(heads) if k == 0 or abs(h - heads[k - 1] - period) > tolerance]


def last_sound(recording, threshold=16):
    """Index of the last frame louder than threshold on either channel, or None."""
    loud = np.nonzero(np.abs(recording).max(axis=1) > threshold)[0]
    return int(loud[-1]) if len(loud) else None


def frames_cut(recording, head, template, tolerance=2, verify=64):
    """How many of the first frames of a start found at head differ from the template, when the
    rest of it (at least verify frames) is heard exactly: the frames of the piece's beginning that
    never reached the sink. None when the start is not heard exactly anywhere."""
    heard = recording[head:head + len(template), 0]
    if len(heard) < len(template):
        return None
    wrong = np.nonzero(np.abs(heard - template) > tolerance)[0]
    if not len(wrong):
        return 0
    return int(wrong[-1]) + 1 if wrong[-1] < len(template) - verify else None
