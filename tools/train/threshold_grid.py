#!/usr/bin/python3
"""Onset F of note rows over a grid of decoding thresholds: what a table would score with its onset and
note logits moved (which is all a shift of its last layers' biases can change in the decoding, since the
decoder only compares activations with the two thresholds and with each other). The network runs once
per clip; every grid point decodes the kept maps as the plug-in does.

    threshold_grid.py TABLE DIR [DIR ...] [--onset 0.4,0.5,0.6] [--frame 0.26,0.3,0.34] [--workers N]

One line per point: per folder (per voice count where the clips have one), precision / recall / F.
"""
import argparse
import itertools
import os
import sys
from collections import defaultdict
from multiprocessing import Pool

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from metrics import onset_f  # noqa: E402
from notedata import load_clips  # noqa: E402
from notenet import notes_from_activations, read_table, run, settings  # noqa: E402

CLIPS = []  # (folder, voices or 0, note map, onset map, reference notes); inherited by the workers


def score(point):
    onset, frame = point
    st = settings()
    st["onset"], st["frame"], st["sweep_start"] = np.float32(onset), np.float32(frame), np.float32(frame)
    per = defaultdict(lambda: [0, 0, 0])  # matched, reference, estimated
    for folder, voices, notes, onsets, ref in CLIPS:
        est = [(n[0], n[3]) for n in notes_from_activations(notes, onsets, st)]
        v = per[(folder, voices)]
        v[0] += onset_f(ref, est)[3]
        v[1] += len(ref)
        v[2] += len(est)
    out = {}
    for key, (m, r, e) in sorted(per.items()):
        p, rc = m / max(e, 1), m / max(r, 1)
        out[key] = (p, rc, 2 * p * rc / max(p + rc, 1e-9))
    return point, out


def floats(text):
    return [float(x) for x in text.split(",")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("table")
    ap.add_argument("dirs", nargs="+")
    ap.add_argument("--onset", type=floats, default=floats("0.4,0.45,0.5,0.55,0.6"))
    ap.add_argument("--frame", type=floats, default=floats("0.22,0.26,0.3,0.34,0.38"))
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--threads", type=int, default=4)
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    model = read_table(a.table)
    for d in a.dirs:
        for c in load_clips([d]):
            notes, onsets, _ = run(model, c["audio"] / 32768.0)
            ref = [(float(n[3]), int(n[2])) for n in c["notes"]]
            # chord pieces and legato lines are one row each, as in evaluate.py
            voices = 0 if "style" in c["meta"] else c["meta"].get("voices", 0)
            CLIPS.append((os.path.basename(os.path.normpath(d)), voices, notes, onsets, ref))
    with Pool(a.workers) as pool:
        for (onset, frame), out in pool.imap(score, list(itertools.product(a.onset, a.frame))):
            cells = [f"{f}{':' + str(v) if v else ''} {p:.3f}/{r:.3f}/{F:.4f}" for (f, v), (p, r, F) in out.items()]
            print(f"onset {onset:.2f} frame {frame:.2f}  " + "  ".join(cells), flush=True)


if __name__ == "__main__":
    main()
