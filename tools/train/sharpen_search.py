#!/usr/bin/python3
"""Figures of a stem model with each stem's logits scaled, for choosing `export_stem_model.py --sharpen`:
the network runs once per song and every candidate reuses its logits. Prints, per candidate, the
unrounded own-stem shares, the shares lost to the other stems and the SDRs, and the change of each
against the model as it is.

    sharpen_search.py MODEL SONGS_DIR V,D,B,O [V,D,B,O ...] [--threads N] [--report OUT.json]

Scales are in stem order (vocals, drums, bass, other); one value scales all four.
"""
import argparse
import json
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from evaluate import stem_figures  # noqa: E402
from export_stem_model import parse_scales  # noqa: E402
from stemdata import load_songs  # noqa: E402
from stemnet import STEMS, chunk_logits, overlap_masks, read_model  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("model")
    ap.add_argument("songs")
    ap.add_argument("candidates", nargs="+")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--report")
    a = ap.parse_args()
    try:
        candidates = [parse_scales(c) for c in a.candidates]
    except ValueError as e:
        sys.exit(str(e))
    torch.set_num_threads(a.threads)
    model = read_model(a.model)
    songs = load_songs(a.songs)
    if not songs:
        sys.exit(f"no songs in {a.songs}")
    cache = {}

    def masks_of(scale):
        def of(i, spec):
            if i not in cache:
                frames, chunks = chunk_logits(model, spec)
                cache[i] = frames, list(chunks)
            return overlap_masks(*cache[i], scale=scale)
        return of

    def summary(fig):
        return {k: [fig[s][k] for s in STEMS] for k in ("own stem", "all other stems", "SDR dB")}

    base = summary(stem_figures(model, songs, masks_of=masks_of(None), exact=True))
    print("as it is", json.dumps(base), flush=True)
    rows = [{"scales": [1.0] * 4, **base}]
    for scales in candidates:
        row = summary(stem_figures(model, songs, masks_of=masks_of(scales), exact=True))
        delta = {k: [round(x - y, 5) for x, y in zip(row[k], base[k])] for k in row}
        up = all(d > 0 for d in delta["SDR dB"])
        print(("every SDR up " if up else "") + f"scales {scales}: change {json.dumps(delta)}", flush=True)
        rows.append({"scales": scales, **row})
    if a.report:
        with open(a.report + ".tmp", "w") as f:
            json.dump({"model": a.model, "songs": len(songs), "rows": rows}, f, indent=1)
            f.write("\n")
        os.replace(a.report + ".tmp", a.report)


if __name__ == "__main__":
    main()
