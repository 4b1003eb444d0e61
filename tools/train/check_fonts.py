#!/usr/bin/python3
"""Checks what every melodic program of every sound font really sounds: one key per octave of the
program's range is rendered dry and alone, and the strongest partial of its held part is compared with
the key. A program whose strongest partial is the same other interval at every key (Guitar Harmonics
two octaves up) is relabelled by that interval; the octaves where it is not the key are dropped from the
program's range, and a program left without a whole octave is refused. The time the key's band takes
to reach -12 dB of its peak is its audible onset (slow attacks); the time it takes after the note-off
to fall 20 dB is its audible release. Writes font-programs.json.

    check_fonts.py [--out tools/train/font-programs.json] [--fonts NAME...]
"""
import argparse
import json
import os
import sys
import tempfile
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio import FONTS, read_wav, render_midi  # noqa: E402
from midi import write_midi  # noqa: E402

RATE = 22050
HOLD, GAP = 1.6, 0.6
# (first program, last program, lowest key, highest key): the melodic General MIDI programs drawn
RANGES = [
    (0, 7, 21, 108), (8, 15, 55, 96), (16, 23, 36, 96), (24, 31, 40, 86), (32, 39, 28, 60), (40, 41, 55, 100),
    (42, 43, 28, 72), (44, 47, 36, 96), (48, 55, 36, 96), (56, 63, 40, 84), (64, 71, 45, 91), (72, 79, 60, 96),
    (80, 87, 36, 96), (88, 95, 36, 90), (96, 103, 36, 96), (104, 111, 48, 90),
]
SLOW_MS = 40.0  # an audible onset later than this is a slow attack
RIVAL = 0.9  # a key whose strongest other pitch comes this close to it does not pass


def program_range(p):
    for a, b, lo, hi in RANGES:
        if a <= p <= b:
            return lo, hi
    return None


def octave_keys(lo, hi):
    keys = list(range(lo, hi + 1, 12))
    if hi - keys[-1] >= 6:
        keys.append(hi)
    return keys


def hz(k):
    return 440.0 * 2.0 ** ((k - 69) / 12.0)


CANDIDATES = [-24, -19, -12, 0, 12, 19, 24, 28, 31]


def strongest_partial(seg, key):
    """The interval in semitones from the key to the pitch whose partials, counted with weight 1/h for the
    h-th, are strongest in the held part: a lone loud overtone does not count as a pitch, a sub-octave or a
    missing fundamental does."""
    x = seg * np.hanning(len(seg))
    size = 1 << int(np.ceil(np.log2(len(x))) + 1)
    spec = np.abs(np.fft.rfft(x, size))
    freqs = np.fft.rfftfreq(size, 1.0 / RATE)
    if spec.max() <= 0:
        return None

    def partial(f):
        if f >= RATE / 2 - 100:
            return 0.0
        sel = np.abs(freqs - f) <= max(f * (2 ** (1 / 40.0) - 1), 2 * RATE / size)
        return float(spec[sel].max()) if sel.any() else 0.0

    sal = {}
    for c in CANDIDATES:
        f0 = hz(key + c)
        if f0 >= 20.0:
            sal[c] = sum(partial(f0 * h) / h for h in range(1, 9))
    best, where = -1.0, None
    for c, v in sal.items():
        if v > best * 1.0001:
            best, where = v, c
    rival = max((v for c, v in sal.items() if c != where), default=0.0)
    return where, round(rival / best, 3) if best > 0 else 0.0


def band_envelope(y, key):
    """Energy of the key's harmonic band per 256-sample frame; frame s is centred on sample 256 s of y."""
    n = 1024
    y = np.concatenate([np.zeros(n // 2, np.float32), y])
    frames = [y[s:s + n] * np.hanning(n) for s in range(0, len(y) - n, 256)]
    if not frames:
        return np.zeros(0)
    spec = np.abs(np.fft.rfft(np.array(frames), axis=1)) ** 2
    freqs = np.fft.rfftfreq(n, 1.0 / RATE)
    mask = np.zeros(len(freqs), bool)
    for h in range(1, 7):
        f = hz(key) * h
        if f > RATE / 2:
            break
        mask |= np.abs(freqs - f) <= max(f * (2 ** (1 / 24.0) - 1), 22.0)
    return spec[:, mask].sum(axis=1)


def audible_onset_ms(y, key):
    """ms from the note-on to the first 256-sample frame where the key's harmonic band reaches -12 dB of its peak."""
    env = band_envelope(y, key)
    if not len(env) or env.max() <= 0:
        return 0.0
    first = int(np.nonzero(env >= env.max() * 10 ** (-1.2))[0][0])
    return first * 256 / RATE * 1000.0


RELEASE_DB = 20.0  # a released note is heard until its band falls this far below its level at the note-off


def release_ms(y, key, off):
    """ms from the note-off (sample off of y) until the key's band falls RELEASE_DB below its level there;
    the whole segment when it never does."""
    env = band_envelope(y, key)
    f = int(round(off / 256))
    if f >= len(env) or env[max(0, f - 2):f + 1].max() <= 0:
        return None
    level = env[max(0, f - 2):f + 1].max()
    below = np.nonzero(env[f:] < level * 10 ** (-RELEASE_DB / 10))[0]
    frames = int(below[0]) if len(below) else len(env) - f
    return round(frames * 256 / RATE * 1000.0, 1)


def check_font(font):
    """Fifteen programs per render (one channel each, one after another), so a font loads a few times only."""
    progs = [p for p in range(128) if program_range(p)]
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        for first in range(0, len(progs), 15):
            batch = progs[first:first + 15]
            parts, t = [], 0.5
            for i, p in enumerate(batch):
                lo, hi = program_range(p)
                notes = []
                for k in octave_keys(lo, hi):
                    notes.append((t, t + HOLD, k, 100))
                    t += HOLD + GAP
                parts.append({"channel": i if i < 9 else i + 1, "program": p, "notes": notes})
            mid = os.path.join(tmp, "batch.mid")
            wav = os.path.join(tmp, "batch.wav")
            write_midi(mid, parts)
            render_midi(mid, wav, RATE, reverb=False, chorus=False, gain=0.5, font=font)
            x, rate = read_wav(wav)
            assert rate == RATE
            x = x.mean(axis=1)
            for p, part in zip(batch, parts):
                lo, hi = program_range(p)
                partials, rivals, attacks, releases = [], [], [], []
                for s, e, k, _ in part["notes"]:
                    a, b = int(s * RATE), int(e * RATE)
                    y = x[a:min(len(x), b + int(0.3 * RATE))]
                    held = x[a + int(0.35 * RATE):b]
                    rms = float(np.sqrt(np.mean(held ** 2))) if len(held) else 0.0
                    heard, rival = strongest_partial(held, k) if rms > 1e-4 else (None, None)
                    partials.append(heard)
                    rivals.append(rival)
                    attacks.append(round(audible_onset_ms(y, k), 1) if rms > 1e-4 else None)
                    tail = x[b - int(0.1 * RATE):min(len(x), b + int((GAP - 0.05) * RATE))]
                    releases.append(release_ms(tail, k, int(0.1 * RATE)) if rms > 1e-4 else None)
                out[str(p)] = decide([n[2] for n in part["notes"]], partials, rivals, attacks, lo, hi)
                out[str(p)]["release_ms"] = releases
            os.remove(wav)
    return font, out


def decide(keys, partials, rivals, attacks, lo, hi):
    """A checked key passes when the pitch heard is its key (or the program's constant shift) and no other
    pitch comes within RIVAL of it: where two pitches are about as strong, which one a listener (or the
    network) hears is a toss-up, and a key that wins at one octave loses at the next (the organs' sub-octave,
    the Clavinet's twelfth). Each checked key stands for the keys from 6 below it to 5 above it; a program
    keeps the longest run of passing keys, if it holds two neighbouring checked keys at least."""
    entry = {"keys": keys, "partial": partials, "rival": rivals, "attack_ms": attacks}
    heard = [q for q in partials if q is not None]
    shift = 0
    if len(heard) > 1 and len(set(heard)) == 1 and heard[0] in (12, 19, 24):
        shift = heard[0]  # sounds that interval above its key everywhere: label what is heard
    runs, run = [], []
    for i, (q, r) in enumerate(zip(partials, rivals)):
        if q is not None and q == shift and r is not None and r < RIVAL:
            run.append(i)
        else:
            run = []
        if len(run) == 1:
            runs.append(run)
    best = max(runs, key=len, default=[])
    if len(best) < 2:
        entry.update({"use": None, "why": "no two neighbouring octaves of it sound at its key alone"})
        return entry
    spans = [[max(lo, keys[best[0]] - 6), min(hi, keys[best[-1]] + 5)]]
    att = [attacks[i] for i in best if attacks[i] is not None]
    entry.update({"use": spans, "shift": shift, "slow": bool(att) and float(np.median(att)) > SLOW_MS})
    return entry


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "font-programs.json"))
    ap.add_argument("--fonts", nargs="*", default=list(FONTS))
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    with Pool(min(a.jobs, len(a.fonts))) as pool:
        res = dict(pool.map(check_font, a.fonts))
    for font, progs in res.items():
        refused = [p for p, e in progs.items() if e["use"] is None]
        shifted = [p for p, e in progs.items() if e.get("shift")]
        narrowed = [p for p, e in progs.items() if e["use"] and e["use"] != [list(program_range(int(p)))]]
        slow = [p for p, e in progs.items() if e.get("slow")]
        print(f"{font}: refused {refused}; relabelled {shifted}; narrowed {narrowed}; slow {slow}")
    tmp = a.out + ".tmp"
    with open(tmp, "w") as f:
        json.dump(res, f, indent=0, sort_keys=True)
        f.write("\n")
    os.replace(tmp, a.out)


if __name__ == "__main__":
    main()
