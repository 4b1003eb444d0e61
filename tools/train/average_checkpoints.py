#!/usr/bin/python3
"""Writes the mean of several checkpoints' weights as one checkpoint, to be exported and scored like any
other. Late in a run the held-out shares swing from checkpoint to checkpoint; the mean of the weights along
that stretch tends to sit nearer the middle of the valley the steps bounce around in. The trainers' --ema
keeps such an average as they go (ema_update).

    average_checkpoints.py OUT.pt RUN/snap/step-7650.pt RUN/snap/step-7700.pt ...
    export_stem_model.py OUT.pt /tmp/thessel-mean.bin
"""
import os
import sys

import torch


def ema_update(avg, model, decay):
    """One step of a running average of the weights (the trainers' --ema); buffers are copied as they are."""
    with torch.no_grad():
        for q, p in zip(avg.parameters(), model.parameters()):
            q.mul_(decay).add_(p, alpha=1.0 - decay)
        for q, p in zip(avg.buffers(), model.buffers()):
            q.copy_(p)


def average(paths):
    total, steps = None, []
    for path in paths:
        ck = torch.load(path, map_location="cpu", weights_only=False)
        weights = ck["model"]
        if total is None:
            total = {k: v.detach().double().clone() for k, v in weights.items()}
        else:
            if weights.keys() != total.keys():
                sys.exit(f"{path}: its weights are not those of {paths[0]}")
            for k, v in weights.items():
                if v.shape != total[k].shape:
                    sys.exit(f"{path}: {k} is {tuple(v.shape)}, not {tuple(total[k].shape)}")
                total[k] += v.double()
        steps.append(ck.get("step"))
    return {k: (v / len(paths)).float() for k, v in total.items()}, steps


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: average_checkpoints.py OUT CHECKPOINT CHECKPOINT [CHECKPOINT...]")
    out, paths = sys.argv[1], sys.argv[2:]
    weights, steps = average(paths)
    label = f"mean of {len(steps)} checkpoints, steps {steps[0]} to {steps[-1]}"
    tmp = out + ".tmp"
    torch.save({"model": weights, "step": label, "steps": steps}, tmp)
    os.replace(tmp, out)
    print(f"{label} written to {out}")


if __name__ == "__main__":
    main()
