#!/usr/bin/python3
"""Writes the golden vectors that tie the plug-in's forward passes to the training code: inputs and
outputs of the committed note table and stem model, as raw little-endian f32 files described by
index.json (see the README beside them).

    golden.py [--out tests/fixtures/models]
"""
import argparse
import json
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from evaluate import NOTE_TABLE, ROOT, STEM_MODEL  # noqa: E402


def tones(n, rate, parts, seed):
    """A deterministic test signal: harmonic tones (start s, end s, MIDI pitch) and a little noise."""
    t = np.arange(n) / rate
    x = np.zeros(n)
    for start, end, pitch in parts:
        f = 440.0 * 2 ** ((pitch - 69) / 12)
        env = np.clip((t - start) / 0.01, 0, 1) * np.clip((end - t) / 0.05, 0, 1) * np.exp(-(t - start).clip(0) * 1.5)
        for h in range(1, 8):
            if h * f < rate / 2:
                x += env * np.sin(2 * np.pi * h * f * t) / h
    x += 0.003 * np.random.default_rng(seed).standard_normal(n)
    return (0.5 * x / np.abs(x).max()).astype(np.float32)


def put(out, index, name, arr, what):
    arr = np.ascontiguousarray(arr, dtype="<f4")
    path = os.path.join(out, name + ".f32")
    arr.tofile(path + ".tmp")
    os.replace(path + ".tmp", path)
    index[name] = {"file": name + ".f32", "shape": list(arr.shape), "what": what}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(ROOT, "tests", "fixtures", "models"))
    a = ap.parse_args()
    torch.set_num_threads(1)
    os.makedirs(a.out, exist_ok=True)
    index = {}

    from notenet import (KEEP, KEEP_FIRST, LEAD_ZEROS, WINDOW, notes_from_activations, read_table, run,
                         settings)
    net = read_table(NOTE_TABLE)
    n = 40000  # two windows, so the stitching is covered
    x = tones(n, 22050, [(0.1, 0.9, 57), (0.6, 1.5, 64), (0.6, 1.5, 72), (1.2, 1.8, 45)], 1)
    notes, onsets, contour = run(net, x)
    window0 = np.zeros(WINDOW, np.float32)
    head = x[:WINDOW - LEAD_ZEROS]
    window0[LEAD_ZEROS:LEAD_ZEROS + len(head)] = head
    with torch.no_grad():
        v, nz = net.front.spectrum(torch.from_numpy(window0[None]))
        v = torch.where(nz, v * net.norm[0] + net.norm[1], net.norm[1].expand_as(v))[0].numpy()
    put(a.out, index, "note_input", x, "22,050 Hz mono samples given to the note network run")
    put(a.out, index, "note_spectrum_w0", v[KEEP_FIRST:KEEP_FIRST + KEEP],
        "window 0: normalised log spectrum (after the normalisation pair), frames 15..156 x 309 bins")
    put(a.out, index, "note_notes", notes, "note activations, frames x 88")
    put(a.out, index, "note_onsets", onsets, "onset activations, frames x 88")
    put(a.out, index, "note_contour", contour, "contour activations, frames x 264")
    derived = notes_from_activations(notes, onsets, settings())
    index["note_derived"] = {"what": "notes_from_activations at sensitivity 0.5, shortest 128 ms, no join, "
                             "keys 21..108: [start s, end s, velocity, pitch]",
                             "notes": [[round(s, 6), round(e, 6), round(v, 6), p] for s, e, v, p in derived]}

    # A table of the wide shape, so the plug-in's wider layers are tied to the same code even while the
    # committed table is narrow: the committed weights where they fit, seeded draws everywhere else.
    from notenet import WIDE, NoteNet, layers, table_from_model
    wide = NoteNet(WIDE)
    rng = np.random.default_rng(71)
    with torch.no_grad():
        wide.norm.copy_(net.norm)
        for name, o, i, h, w in layers(WIDE):
            dst, src = getattr(wide, name), getattr(net, name)
            bound = 1.0 / np.sqrt(i * h * w)
            dst.weight.copy_(torch.from_numpy(rng.uniform(-bound, bound, (o, i, h, w)).astype(np.float32)))
            dst.bias.copy_(torch.from_numpy(rng.uniform(-bound, bound, o).astype(np.float32)))
            so, si = src.weight.shape[:2]
            dst.weight[:so, :si] = src.weight
            dst.bias[:so] = src.bias
    table_from_model(wide).tofile(os.path.join(a.out, "note_wide_table.bin.tmp"))
    os.replace(os.path.join(a.out, "note_wide_table.bin.tmp"), os.path.join(a.out, "note_wide_table.bin"))
    index["note_wide_table"] = {"file": "note_wide_table.bin", "shape": [int(table_from_model(wide).size)],
                                "what": "a note table of the wide shape: the committed table's weights where "
                                        "they fit, seeded draws elsewhere"}
    wnotes, wonsets, wcontour = run(wide, x)
    put(a.out, index, "note_wide_notes", wnotes, "the wide table's note activations for note_input, frames x 88")
    put(a.out, index, "note_wide_onsets", wonsets, "the wide table's onset activations, frames x 88")
    put(a.out, index, "note_wide_contour", wcontour, "the wide table's contour activations, frames x 264")

    from stemnet import chunk_starts, net_input, read_model, separate, stft
    model = read_model(STEM_MODEL)
    n = 8820  # 18 frames: one chunk that wraps round
    left = tones(n, 44100, [(0.0, 0.2, 40), (0.05, 0.2, 67)], 2)
    right = tones(n, 44100, [(0.0, 0.2, 40), (0.02, 0.2, 76)], 3)
    stems = separate(model, [left, right])
    specs = stft(torch.from_numpy(np.stack([left, right])))
    frames = specs.shape[1]
    assert chunk_starts(frames) == [0]
    mean = specs[:, :, :1024].mean(0)
    mag = torch.sqrt(mean.real ** 2 + mean.imag ** 2)
    cols = torch.arange(256) % frames
    with torch.no_grad():
        masks = model(net_input(mag[cols].t().unsqueeze(0)))[0].numpy()
    put(a.out, index, "stem_input", np.stack([left, right]), "44,100 Hz stereo song, channels x samples")
    put(a.out, index, "stem_masks_sampled", masks[:, ::8, ::8],
        "run_network masks of chunk 0, classes x bins 0,8,..,1016 x columns 0,8,..,248")
    put(a.out, index, "stem_output", np.array([[c for c in s] for s in stems]),
        "separate_stems result: classes (vocals, drums, bass, other) x channels x samples")
    index["sources"] = {"note table": "engine/nolla/note_net_weights.bin", "stem model": "models/thessel-1.bin"}
    with open(os.path.join(a.out, "index.json.tmp"), "w") as f:
        json.dump(index, f, indent=1)
        f.write("\n")
    os.replace(os.path.join(a.out, "index.json.tmp"), os.path.join(a.out, "index.json"))
    print(f"wrote {len(index)} entries to {a.out}")


if __name__ == "__main__":
    main()
