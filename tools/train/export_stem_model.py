#!/usr/bin/python3
"""Writes the model file of a stem checkpoint (OUT/best.pt, OUT/last.pt or OUT/snap/step-N.pt), so any
scored checkpoint can be evaluated and landed.

    export_stem_model.py RUN/snap/step-2300.pt /tmp/thessel-2300.bin
"""
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stemnet import StemNet, write_model  # noqa: E402
from train_stems import CONFIG  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: export_stem_model.py CHECKPOINT MODEL")
    ck = torch.load(sys.argv[1], map_location="cpu", weights_only=False)
    model = StemNet(CONFIG["ch"], CONFIG["down"], CONFIG["mid_dil"])
    model.load_state_dict(ck["model"])
    model.eval()
    write_model(sys.argv[2], model)
    print(f"step {ck['step']} written to {sys.argv[2]}")


if __name__ == "__main__":
    main()
