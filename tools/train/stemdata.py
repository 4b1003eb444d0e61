"""Training mixes for the stem splitter: stems of the generated songs at random gains, sometimes
taken from different songs, cut into crops of whole STFT frames."""
import glob
import os
import wave

import numpy as np
import torch

from stemnet import HOP, NFFT, STEMS, hann


def load_songs(d, limit=None):
    songs = []
    for j in sorted(glob.glob(os.path.join(d, "song_*.json")))[:limit]:
        base = j[:-5]
        if not all(os.path.exists(f"{base}.{s}.wav") for s in STEMS):
            continue
        stems = []
        for s in STEMS:
            with wave.open(f"{base}.{s}.wav", "rb") as f:
                stems.append(np.frombuffer(f.readframes(f.getnframes()), "<i2").copy())
        n = min(len(x) for x in stems)
        songs.append({"name": os.path.basename(base), "stems": np.stack([x[:n] for x in stems])})
    return songs


def sample_batch(songs, rng, batch, frames):
    """-> mix spectra [B, frames, 1025] and stem spectra [B, 4, frames, 1025] (complex)."""
    length = (frames - 1) * HOP + NFFT
    audio = np.zeros((batch, 4, length), np.float32)
    for b in range(batch):
        same = rng.random() < 0.5
        song = songs[int(rng.integers(0, len(songs)))]
        start = int(rng.integers(0, song["stems"].shape[1] - length))
        keep = rng.random(4) > 0.12
        if not keep.any():
            keep[int(rng.integers(0, 4))] = True
        for k in range(4):
            if not same:
                song = songs[int(rng.integers(0, len(songs)))]
                start = int(rng.integers(0, song["stems"].shape[1] - length))
            if keep[k]:
                gain = 10 ** (rng.uniform(-12, 3) / 20)
                audio[b, k] = song["stems"][k, start:start + length] * (gain / 32768.0)
    x = torch.from_numpy(audio)
    fr = x.unfold(-1, NFFT, HOP) * torch.from_numpy(hann())
    spec = torch.fft.rfft(fr, dim=-1)  # [B, 4, frames, 1025]
    return spec.sum(dim=1), spec
