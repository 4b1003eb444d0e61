#!/usr/bin/python3
"""Writes the model file of a stem checkpoint (OUT/best.pt, OUT/last.pt or OUT/snap/step-N.pt), so any
scored checkpoint can be evaluated and landed.

    export_stem_model.py RUN/snap/step-2300.pt /tmp/thessel-2300.bin [--sharpen T]

--sharpen T multiplies the last layer's weights and biases by T, so the masks' softmax runs at 1 / T of
its temperature: the network is trained towards the soft ideal ratio masks, and masks a little harder
than those keep more of each source in its own stem (and put a little more of it into the others).
"""
import argparse
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stemnet import StemNet, write_model  # noqa: E402
from train_stems import CONFIG  # noqa: E402


def sharpen(model, t):
    """The masks of logits scaled by t, in the model's own last layer. In place."""
    with torch.no_grad():
        model.out.weight.mul_(t)
        model.out.bias.mul_(t)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("checkpoint")
    ap.add_argument("model")
    ap.add_argument("--sharpen", type=float, default=1.0)
    a = ap.parse_args()
    if not a.sharpen > 0:
        sys.exit("--sharpen must be above 0")
    ck = torch.load(a.checkpoint, map_location="cpu", weights_only=False)
    model = StemNet(CONFIG["ch"], CONFIG["down"], CONFIG["mid_dil"])
    model.load_state_dict(ck["model"])
    model.eval()
    if a.sharpen != 1.0:
        sharpen(model, a.sharpen)
    write_model(a.model, model)
    print(f"step {ck['step']}" + (f", sharpened {a.sharpen}" if a.sharpen != 1.0 else "") + f" written to {a.model}")


if __name__ == "__main__":
    main()
