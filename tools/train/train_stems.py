#!/usr/bin/python3
"""Trains the stem splitter on songs made by gen_stems.py. Resumable: every --ckpt-every steps it
saves OUT/last.pt; --resume continues from it. At each checkpoint it splits held-out songs and, when
the mean SDR improved, writes the model file to --export (and OUT/best.pt).

    train_stems.py --data DIR --val DIR --out DIR --export models/thessel-1.bin
"""
import argparse
import json
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from metrics import sdr  # noqa: E402
from stemdata import load_songs, sample_batch  # noqa: E402
from stemnet import BINS, StemNet, net_input, param_count, separate, write_model  # noqa: E402

CONFIG = {"ch": [8, 24, 48, 96], "down": [[4, 2], [2, 2], [2, 2]], "mid_dil": [2, 4, 8]}


def score(model, songs, seconds=10.0):
    vals = []
    for s in songs:
        n = int(seconds * 44100)
        src = s["stems"][:, :n].astype(np.float32) / 32768.0
        stems = separate(model, [src.sum(0)])
        vals.append([sdr(src[k], stems[k][0]) for k in range(4)])
    return np.mean(vals, axis=0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--val")
    ap.add_argument("--val-songs", type=int, default=4)
    ap.add_argument("--out", required=True)
    ap.add_argument("--export")
    ap.add_argument("--steps", type=int, default=100000)
    ap.add_argument("--batch", type=int, default=4)
    ap.add_argument("--frames", type=int, default=128)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--half-life", type=float, default=4000)
    ap.add_argument("--ckpt-every", type=int, default=250)
    ap.add_argument("--seed", type=int, default=17)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--loss", choices=["ce", "balanced", "mix"], default="ce")
    ap.add_argument("--resume", action="store_true")
    a = ap.parse_args()
    torch.set_num_threads(min(4, a.threads))
    torch.set_flush_denormal(True)  # tiny gradients otherwise run at a fraction of the speed
    torch.manual_seed(a.seed)
    os.makedirs(a.out, exist_ok=True)
    songs = load_songs(a.data)
    val = load_songs(a.val, a.val_songs) if a.val else []
    print(f"{len(songs)} training songs, {len(val)} held-out songs", flush=True)
    model = StemNet(CONFIG["ch"], CONFIG["down"], CONFIG["mid_dil"])
    print(f"{param_count(model)} parameters, config {json.dumps(model.config)}", flush=True)
    opt = torch.optim.Adam(model.parameters(), lr=a.lr)
    step, best = 0, -1e9
    last = os.path.join(a.out, "last.pt")
    if a.resume and os.path.exists(last):
        ck = torch.load(last)
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        step, best = ck["step"], ck["best"]
        print(f"resumed at step {step}, best {best:.3f}", flush=True)
    t0, run_loss = time.time(), 0.0
    while step < a.steps:
        rng = np.random.default_rng([a.seed, step + 1])
        lr = a.lr * 0.5 ** (step / a.half_life)
        for g in opt.param_groups:
            g["lr"] = lr
        mix, src = sample_batch(songs, rng, a.batch, a.frames)
        mag = mix[..., :BINS].abs().transpose(1, 2)  # [B, 1024, frames]
        model.train()
        inp = net_input(mag)
        logits = model.logits(inp)
        masks = torch.softmax(logits, dim=1)  # [B, 4, 1024, frames]
        target = src[..., :BINS].abs().transpose(2, 3)  # [B, 4, 1024, frames]
        err = (masks * mag.unsqueeze(1) - target).abs()
        if a.loss == "ce":
            # cross-entropy against the ideal (power) ratio masks, each bin weighted by its compressed level:
            # every audible bin teaches, not only the loudest
            power = target.square()
            ratio = power / (power.sum(dim=1, keepdim=True) + 1e-12)
            w = inp[:, 0]
            ce = -(ratio * torch.log_softmax(logits, dim=1)).sum(dim=1)
            loss = (w * ce).sum() / (w.sum() + 1e-6)
        elif a.loss == "balanced":
            # each stem's error against its own size, so quiet stems (drums, often) weigh as much as loud ones
            scale = target.sum(dim=(2, 3), keepdim=True) + 0.1 * mag.sum(dim=(1, 2), keepdim=True).unsqueeze(1) + 1e-6
            loss = (err.sum(dim=(2, 3), keepdim=True) / scale).mean()
        else:
            scale = mag.mean(dim=(1, 2), keepdim=True).unsqueeze(1) + 1e-6
            loss = (err / scale).mean()
        opt.zero_grad()
        loss.backward()
        opt.step()
        step += 1
        run_loss += loss.item()
        if step % 25 == 0:
            print(f"step {step} loss {run_loss / 25:.4f} lr {lr:.2e} {(time.time() - t0) / 25:.2f} s/step", flush=True)
            run_loss, t0 = 0.0, time.time()
        if step % a.ckpt_every == 0 or step == a.steps:
            s = score(model, val) if val else np.array([-loss.item()] * 4)
            f = float(np.mean(s))
            print(f"step {step} held-out SDR vocals/drums/bass/other {np.round(s, 2).tolist()} mean {f:.3f} "
                  f"(best {best:.3f})", flush=True)
            if f > best:
                best = f
                torch.save({"model": model.state_dict(), "step": step, "score": f}, os.path.join(a.out, "best.tmp"))
                os.replace(os.path.join(a.out, "best.tmp"), os.path.join(a.out, "best.pt"))
                if a.export:
                    write_model(a.export, model)
                    print(f"exported {a.export}", flush=True)
            torch.save({"model": model.state_dict(), "opt": opt.state_dict(), "step": step, "best": best},
                       last + ".tmp")
            os.replace(last + ".tmp", last)
            t0 = time.time()


if __name__ == "__main__":
    main()
