"""Mixes for the stem splitter: stems at equal RMS, each moved by a random 3 to 6 dB up or down. Training
mixes take crops of whole STFT frames, sometimes each stem from a different song; a held-out song's mix
has offsets fixed by its name, or none when the song was made to be mixed at equal RMS."""
import glob
import json
import os
import zlib

import numpy as np
import torch

from notedata import pcm16
from stemnet import HOP, NFFT, STEMS, hann


def load_songs(d, limit=None, skip=()):
    """Songs with "stems": four 16-bit sample arrays of "length" samples, mapped from their files."""
    songs = []
    for j in sorted(glob.glob(os.path.join(d, "song_*.json")))[:limit]:
        base = j[:-5]
        if j in skip or not all(os.path.exists(f"{base}.{s}.wav") for s in STEMS):
            continue
        stems = [pcm16(f"{base}.{s}.wav") for s in STEMS]
        with open(j) as f:
            equal = json.load(f).get("level") == "equal"
        songs.append({"name": os.path.basename(base), "path": j, "stems": stems,
                      "length": min(len(x) for x in stems), "equal": equal})
    return songs


def offset_gain(rng):
    """A random level offset of 3 to 6 dB up or down, as a factor."""
    db = rng.uniform(3.0, 6.0) * (1.0 if rng.random() < 0.5 else -1.0)
    return 10.0 ** (db / 20.0)


def rms(x):
    return float(np.sqrt(np.mean(np.square(x, dtype=np.float64)))) if len(x) else 0.0


def heldout_stems(song, seconds=None):
    """A held-out song's four stems (float32 [4, n]) as its mix holds them: equal RMS, offsets fixed by
    the song's name (none for songs made to be mixed at equal RMS), the mix peaking at 0.9 at most."""
    n = song["length"] if seconds is None else min(song["length"], int(seconds * 44100))
    rng = np.random.default_rng(zlib.crc32(song["name"].encode()))
    out = np.zeros((4, n), np.float32)
    for k in range(4):
        x = np.asarray(song["stems"][k][:n], np.float32) / 32768.0
        r = rms(x)
        g = 1.0 if song.get("equal") else offset_gain(rng)
        if r > 1e-6:
            out[k] = x * (0.1 * g / r)
    peak = float(np.abs(out.sum(0)).max())
    return out * (0.9 / peak) if peak > 0.9 else out


def sample_batch(songs, rng, batch, frames):
    """-> mix spectra [B, frames, 1025] and stem spectra [B, 4, frames, 1025] (complex)."""
    length = (frames - 1) * HOP + NFFT
    audio = np.zeros((batch, 4, length), np.float32)
    for b in range(batch):
        same = rng.random() < 0.5
        song = songs[int(rng.integers(0, len(songs)))]
        start = int(rng.integers(0, song["length"] - length))
        keep = rng.random(4) > 0.12
        if not keep.any():
            keep[int(rng.integers(0, 4))] = True
        level = 10 ** (rng.uniform(-12, 0) / 20)
        for k in range(4):
            if not same:
                song = songs[int(rng.integers(0, len(songs)))]
                start = int(rng.integers(0, song["length"] - length))
            if keep[k]:
                x = np.asarray(song["stems"][k][start:start + length], np.float32) / 32768.0
                r = rms(x)
                if r > 1e-5:
                    audio[b, k] = x * (0.1 * level * offset_gain(rng) / r)
    x = torch.from_numpy(audio)
    fr = x.unfold(-1, NFFT, HOP) * torch.from_numpy(hann())
    spec = torch.fft.rfft(fr, dim=-1)  # [B, 4, frames, 1025]
    return spec.sum(dim=1), spec
