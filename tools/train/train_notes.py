#!/usr/bin/python3
"""Trains the note network on clips made by gen_notes.py. Resumable: every --ckpt-every steps it
saves OUT/last.pt; --resume continues from it. At each checkpoint it scores held-out clips and, when
the score improved, writes the embedded table to --export (and OUT/best.pt).

    train_notes.py --data DIR --val DIR... --out DIR --export engine/nolla/note_net_weights.bin
"""
import argparse
import os
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from metrics import onset_f  # noqa: E402
from notedata import load_clips, sample_batch  # noqa: E402
from notenet import NoteNet, notes_from_activations, run, settings, trainable_count, write_table  # noqa: E402


def norm_pair(model, clips, rng):
    vals = []
    with torch.no_grad():
        for _ in range(8):
            x, _ = sample_batch(clips, rng, 8)
            v, nz = model.front.spectrum(torch.from_numpy(x))
            vals.append(v[nz.view(-1)].reshape(-1).numpy())
    v = np.concatenate(vals)
    mean, std = float(v.mean()), float(v.std())
    return [1.0 / std, -mean / std]


def score(model, clips, st):
    fs = []
    for c in clips:
        notes, onsets, _ = run(model, c["audio"] / 32768.0)
        est = [(n[0], n[3]) for n in notes_from_activations(notes, onsets, st)]
        ref = [(float(a), int(p)) for a, _, p in c["notes"]]
        fs.append(onset_f(ref, est)[2])
    return float(np.mean(fs)) if fs else 0.0


def rate_at(step, a):
    """The rate is a function of the step alone, so a resumed run follows the schedule it started with."""
    if a.anneal_from is None or step < a.anneal_from:
        return a.lr * 0.5 ** (step / a.half_life)
    start = a.lr * 0.5 ** (a.anneal_from / a.half_life)
    done = min(1.0, (step - a.anneal_from) / max(a.anneal_steps, 1))
    return start * (a.final_lr / start) ** done


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", nargs="+", required=True)
    ap.add_argument("--val", nargs="*", default=[])
    ap.add_argument("--val-clips", type=int, default=8)
    ap.add_argument("--out", required=True)
    ap.add_argument("--export")
    ap.add_argument("--steps", type=int, default=100000)
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--half-life", type=float, default=15000, help="steps over which the rate halves")
    ap.add_argument("--anneal-from", type=int, help="from this step the rate falls geometrically to --final-lr")
    ap.add_argument("--anneal-steps", type=int, default=3000, help="steps the fall to --final-lr takes")
    ap.add_argument("--final-lr", type=float, default=1e-4)
    ap.add_argument("--ckpt-every", type=int, default=500)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--onset-weight", type=float, default=8.0, help="weight of the rare onset frames")
    ap.add_argument("--onset-spread", type=float, default=0.0, help="onset label of the frames beside an onset")
    ap.add_argument("--resume", action="store_true")
    a = ap.parse_args()
    torch.set_num_threads(min(4, a.threads))
    torch.set_flush_denormal(True)  # tiny gradients otherwise run at a fraction of the speed
    torch.manual_seed(a.seed)
    os.makedirs(a.out, exist_ok=True)

    clips = load_clips(a.data)
    val = [c for d in a.val for c in load_clips([d], a.val_clips)]
    print(f"{len(clips)} training clips, {len(val)} held-out clips", flush=True)
    model = NoteNet()
    assert trainable_count(model) == 16700, trainable_count(model)
    opt = torch.optim.Adam(model.parameters(), lr=a.lr)
    step, best = 0, -1.0
    last = os.path.join(a.out, "last.pt")
    if a.resume and os.path.exists(last):
        ck = torch.load(last)
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        step, best = ck["step"], ck["best"]
        print(f"resumed at step {step}, best {best:.4f}", flush=True)
    else:
        model.norm.copy_(torch.tensor(norm_pair(model, clips, np.random.default_rng([a.seed, 0]))))
    print("normalisation pair", model.norm.tolist(), flush=True)
    st = settings()
    onset_weight, note_weight, contour_weight = a.onset_weight, 2.0, 2.0
    t0, run_loss = time.time(), 0.0
    while step < a.steps:
        rng = np.random.default_rng([a.seed, step + 1])
        lr = rate_at(step, a)
        for g in opt.param_groups:
            g["lr"] = lr
        x, (yn, yo, yc) = sample_batch(clips, rng, a.batch, a.onset_spread)
        model.train()
        cl, nl, ol = model.heads(model.features(torch.from_numpy(x)))
        yn, yo, yc = torch.from_numpy(yn), torch.from_numpy(yo), torch.from_numpy(yc)
        loss = (F.binary_cross_entropy_with_logits(cl, yc, pos_weight=torch.tensor(contour_weight))
                + F.binary_cross_entropy_with_logits(nl, yn, pos_weight=torch.tensor(note_weight))
                + F.binary_cross_entropy_with_logits(ol, yo, pos_weight=torch.tensor(onset_weight)))
        opt.zero_grad()
        loss.backward()
        opt.step()
        step += 1
        run_loss += loss.item()
        if step % 50 == 0:
            print(f"step {step} loss {run_loss / 50:.4f} lr {lr:.2e} {(time.time() - t0) / 50:.2f} s/step",
                  flush=True)
            run_loss, t0 = 0.0, time.time()
        if step % a.ckpt_every == 0 or step == a.steps:
            f = score(model, val, st) if val else -loss.item()
            print(f"step {step} held-out onset F {f:.4f} (best {best:.4f})", flush=True)
            if f > best:
                best = f
                torch.save({"model": model.state_dict(), "step": step, "score": f}, os.path.join(a.out, "best.tmp"))
                os.replace(os.path.join(a.out, "best.tmp"), os.path.join(a.out, "best.pt"))
                if a.export:
                    write_table(a.export, model)
                    print(f"exported {a.export}", flush=True)
            torch.save({"model": model.state_dict(), "opt": opt.state_dict(), "step": step, "best": best},
                       last + ".tmp")
            os.replace(last + ".tmp", last)
            t0 = time.time()


if __name__ == "__main__":
    main()
