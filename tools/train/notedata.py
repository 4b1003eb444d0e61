"""Training windows and labels for the note network from the generated clips."""
import glob
import json
import os
import wave

import numpy as np

from notenet import CONTOUR_BINS, FRAMES, HOP, KEYS, RATE, WINDOW


def pcm16(path):
    """The 16-bit mono samples of a WAV file, mapped from the file rather than read into memory."""
    with wave.open(path, "rb") as f:
        if f.getsampwidth() != 2 or f.getnchannels() != 1:
            raise ValueError(f"{path}: not 16-bit mono")
        frames = f.getnframes()
    with open(path, "rb") as f:
        head = f.read(12)
        pos = 12
        while True:
            chunk = f.read(8)
            if len(chunk) < 8:
                raise ValueError(f"{path}: no data chunk")
            size = int.from_bytes(chunk[4:], "little")
            if chunk[:4] == b"data":
                break
            pos += 8 + size + (size & 1)
            f.seek(pos)
    assert head[:4] == b"RIFF"
    return np.memmap(path, "<i2", "r", offset=pos + 8, shape=(frames,))


def end_before_repeats(notes, gap):
    """Ends each note's label gap seconds before the next onset of its key where it would reach it, so that a
    key struck again while it sounds shows as a dip in the note frames and not as one long note."""
    for k in np.unique(notes[:, 2]):
        idx = np.nonzero(notes[:, 2] == k)[0]
        idx = idx[np.argsort(notes[idx, 3], kind="stable")]
        for a, b in zip(idx[:-1], idx[1:]):
            if notes[b, 3] > notes[a, 3] and notes[a, 4] > notes[b, 3] - gap:
                notes[a, 4] = max(notes[a, 3], notes[b, 3] - gap)
    return notes


def load_clips(dirs, limit=None, skip=(), tail=None, repeat_gap=None):
    """Clips with notes [start s, end s, pitch, audible onset s, audible end s] (older clips: the onset is the
    start, the end the note-off). With tail, a note's label ends at its note-off or, when it is heard that
    long, tail seconds after its onset, whichever is later. With repeat_gap, the label of a note whose key is
    struck again before it ends stops that many seconds before the repeat."""
    clips = []
    for d in dirs:
        for j in sorted(glob.glob(os.path.join(d, "clip_*.json")))[:limit]:
            w = j[:-5] + ".wav"
            if j in skip or not os.path.exists(w):
                continue
            audio = pcm16(w)
            with open(j) as f:
                meta = json.load(f)
            notes = np.array([[n[0], n[1], n[2], n[4] if len(n) > 4 else n[0], n[5] if len(n) > 5 else n[1]]
                              for n in meta["notes"]], np.float64).reshape(-1, 5)
            if tail is not None:
                notes[:, 4] = np.maximum(notes[:, 1], np.minimum(notes[:, 4], notes[:, 3] + tail))
            if repeat_gap is not None and len(notes):
                notes = end_before_repeats(notes, repeat_gap)
            clips.append({"name": os.path.basename(j)[:-5], "path": j, "audio": audio, "notes": notes, "meta": meta})
    return clips


def window_labels(notes, s0, spread=0.0):
    """Frame t of a window starting at sample s0 is centred on sample s0 + 256 t. Notes count from their
    audible onset (column 3), where a slow attack first reaches -12 dB of its peak, to their audible end
    (column 4), where the released note has fallen 20 dB."""
    note = np.zeros((FRAMES, KEYS), np.float32)
    onset = np.zeros((FRAMES, KEYS), np.float32)
    contour = np.zeros((FRAMES, CONTOUR_BINS), np.float32)
    if len(notes):
        on = (notes[:, 3] * RATE - s0) / HOP
        off = (notes[:, 4] * RATE - s0) / HOP
        keys = notes[:, 2].astype(int) - 21
        for a, b, k in zip(on, off, keys):
            if b < 0 or a >= FRAMES or k < 0 or k >= KEYS:
                continue
            t0, t1 = max(0, int(np.ceil(a))), min(FRAMES, int(np.ceil(b)))
            note[t0:t1, k] = 1.0
            c = 3 * k
            contour[t0:t1, c] = 1.0
            if c > 0:
                contour[t0:t1, c - 1] = np.maximum(contour[t0:t1, c - 1], 0.5)
            if c + 1 < CONTOUR_BINS:
                contour[t0:t1, c + 1] = np.maximum(contour[t0:t1, c + 1], 0.5)
            t = int(np.round(a))
            if 0 <= t < FRAMES:
                onset[t, k] = 1.0
            for u in (t - 1, t + 1):
                if spread > 0 and 0 <= u < FRAMES:
                    onset[u, k] = max(onset[u, k], spread)
    return note, onset, contour


def sample_batch(clips, rng, batch, spread=0.0, weights=None, picked=None):
    """Windows of clips drawn alike, or with the probabilities weights (one per clip). picked, a list,
    receives the index of each window's clip."""
    x = np.zeros((batch, WINDOW), np.float32)
    labels = [np.zeros((batch, FRAMES, n), np.float32) for n in (KEYS, KEYS, CONTOUR_BINS)]
    for b in range(batch):
        i = int(rng.integers(0, len(clips))) if weights is None else int(rng.choice(len(clips), p=weights))
        clip = clips[i]
        if picked is not None:
            picked.append(i)
        a = clip["audio"]
        s0 = int(rng.integers(-3840, max(-3839, len(a) - WINDOW + 3840)))
        lo, hi = max(0, s0), min(len(a), s0 + WINDOW)
        if hi > lo:
            x[b, lo - s0:hi - s0] = a[lo:hi] / 32768.0
        for lab, v in zip(labels, window_labels(clip["notes"], s0, spread)):
            lab[b] = v
    return x, labels
