#!/usr/bin/python3
"""Writes the model file of a stem checkpoint (OUT/best.pt, OUT/last.pt or OUT/snap/step-N.pt), so any
scored checkpoint can be evaluated and landed.

    export_stem_model.py RUN/snap/step-2300.pt /tmp/thessel-2300.bin [--sharpen T | --sharpen V,D,B,O]

--sharpen T multiplies the last layer's weights and biases by T, so the masks' softmax runs at 1 / T of
its temperature: the network is trained towards the soft ideal ratio masks, and masks a little harder
than those keep more of each source in its own stem (and put a little more of it into the others).
Four values scale each stem's logits on its own (vocals, drums, bass, other); `sharpen_search.py` scores
candidates.
"""
import argparse
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stemnet import StemNet, parse_per_stem, write_model  # noqa: E402
from train_stems import CONFIG  # noqa: E402


def parse_scales(text):
    """"T" or "V,D,B,O" -> four positive scales in stem order."""
    return parse_per_stem(text, "--sharpen")


def sharpen(model, scales):
    """The masks of each stem's logits scaled, in the model's own last layer. In place."""
    t = torch.tensor(scales, dtype=model.out.weight.dtype)
    with torch.no_grad():
        model.out.weight.mul_(t.view(-1, 1, 1, 1))
        model.out.bias.mul_(t)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("checkpoint")
    ap.add_argument("model")
    ap.add_argument("--sharpen", default="1")
    a = ap.parse_args()
    try:
        scales = parse_scales(a.sharpen)
    except ValueError as e:
        sys.exit(str(e))
    ck = torch.load(a.checkpoint, map_location="cpu", weights_only=False)
    model = StemNet(CONFIG["ch"], CONFIG["down"], CONFIG["mid_dil"])
    model.load_state_dict(ck["model"])
    model.eval()
    if scales != [1.0] * 4:
        sharpen(model, scales)
    write_model(a.model, model)
    sharpened = f", sharpened {','.join(f'{x:g}' for x in scales)}" if scales != [1.0] * 4 else ""
    print(f"step {ck['step']}{sharpened} written to {a.model}")


if __name__ == "__main__":
    main()
