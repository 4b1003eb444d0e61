#!/usr/bin/python3
"""Trains the stem splitter on songs made by gen_stems.py. Resumable: every --ckpt-every steps it
saves OUT/last.pt; --resume continues from it. At each checkpoint it splits the held-out songs (mixed at
equal RMS with fixed offsets) and, when they come nearer the targets (evaluate.stem_score), writes the
model file to --export (and OUT/best.pt); every scored checkpoint's weights stay in OUT/snap. Adam's
rate halves whenever --patience checkpoints bring no improvement. New songs in the training folder join
at each checkpoint.

    train_stems.py --data DIR --val DIR --out DIR --export models/thessel-1.bin
"""
import argparse
import copy
import ctypes
import json
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from average_checkpoints import ema_update  # noqa: E402
from evaluate import STEM_TARGETS, register_score, stem_figures, stem_score  # noqa: E402
from stemdata import load_songs, sample_batch  # noqa: E402
from stemnet import BINS, STEMS, StemNet, net_input, param_count, parse_per_stem, write_model  # noqa: E402

# full frequency resolution through the first block, so the few kick bins below 150 Hz keep their own rows
CONFIG = {"ch": [12, 24, 48, 96], "down": [[2, 2], [2, 2], [2, 2]], "mid_dil": [2, 4, 8]}


def setup_torch(threads):
    """Threads and memory for the training steps."""
    torch.set_num_threads(threads)
    torch.set_flush_denormal(True)  # tiny gradients otherwise run at a fraction of the speed
    # A step's activations are ~100 MB tensors: glibc maps and unmaps each one, and the kernel zeroes its
    # pages anew every step (a quarter of the step's time). Kept in the heap they are reused instead.
    libc = ctypes.CDLL("libc.so.6")
    libc.mallopt(-4, 0)  # M_MMAP_MAX: no allocation gets its own mapping
    libc.mallopt(-1, 2 ** 31 - 1)  # M_TRIM_THRESHOLD: freed heap stays for the next step


# stems whose share lost to the other stems has a target of its own (stem order)
LOST_WEIGHTS = tuple(1.0 if s in STEM_TARGETS["lost"] else 0.0 for s in STEMS)


def batch_loss(model, mix, src, kind="ce", energy_weight=1.0, share_weight=0.0, lost_weight=1.0,
               own_weights=(1.0, 1.0, 1.0, 1.0), lost_stems=LOST_WEIGHTS):
    """The training loss of one batch (mix [B, frames, 1025], stems [B, 4, frames, 1025], complex)."""
    mag = mix[..., :BINS].abs().transpose(1, 2).contiguous()  # [B, 1024, frames]
    inp = net_input(mag)
    logits = model.logits(inp)
    masks = torch.softmax(logits, dim=1)  # [B, 4, 1024, frames]
    target = src[..., :BINS].abs().transpose(2, 3).contiguous()  # [B, 4, 1024, frames]
    diff = masks * mag.unsqueeze(1) - target
    if kind == "ce":
        # cross-entropy against the ideal (power) ratio masks, each bin weighted by its compressed level:
        # every audible bin teaches, not only the loudest
        power = target.square()
        ratio = power / (power.sum(dim=1, keepdim=True) + 1e-12)
        w = inp[:, 0]
        ce = -(ratio * torch.log_softmax(logits, dim=1)).sum(dim=1)
        loss = (w * ce).sum() / (w.sum() + 1e-6)
    elif kind == "balanced":
        # each stem's error against its own size, so quiet stems (drums, often) weigh as much as loud ones
        scale = target.sum(dim=(2, 3), keepdim=True) + 0.1 * mag.sum(dim=(1, 2), keepdim=True).unsqueeze(1) + 1e-6
        loss = (diff.abs().sum(dim=(2, 3), keepdim=True) / scale).mean()
    else:
        scale = mag.mean(dim=(1, 2), keepdim=True).unsqueeze(1) + 1e-6
        loss = (diff.abs() / scale).mean()
    if energy_weight > 0:
        # the loud bins weigh as the energy shares weigh them: squared error against the mix's energy
        energy = mag.square().sum(dim=(1, 2)) + 1e-6  # [B]
        sq = diff.square().sum(dim=(1, 2, 3))
        loss = loss + energy_weight * (sq / energy).mean()
    if share_weight > 0:
        loss = loss + share_weight * share_loss(masks, target, mag, lost_weight, own_weights, lost_stems)
    return loss


def share_loss(masks, target, mag, lost_weight=1.0, own_weights=(1.0, 1.0, 1.0, 1.0), lost_stems=LOST_WEIGHTS):
    """The energy shares as the held-out figures count them, each source through every stem's mask: the
    part of each source its own stem does not keep (times its stem's own_weights), plus what each source
    loses to the other stems (times lost_weight and its lost_stems weight: by default the drums and the
    bass only). Sources near silent in a crop are left out."""
    power = target.square()  # [B, 4, 1024, frames]
    total = power.sum(dim=(2, 3))  # [B, 4]
    m2 = masks.square()
    own = (m2 * power).sum(dim=(2, 3)) / (total + 1e-9)
    lost = (m2.sum(dim=1, keepdim=True) * power).sum(dim=(2, 3)) / (total + 1e-9) - own
    present = (total > 1e-3 * mag.square().sum(dim=(1, 2)).unsqueeze(1)).to(own.dtype)
    term = (1.0 - own) * own.new_tensor(own_weights) + lost_weight * lost * own.new_tensor(lost_stems)
    return (term * present).sum() / present.sum().clamp(min=1.0)


def train_step(model, opt, songs, rng, batch, frames, kind="ce", energy_weight=1.0, share_weight=0.0,
               lost_weight=1.0, own_weights=(1.0, 1.0, 1.0, 1.0), lost_stems=LOST_WEIGHTS):
    """One step on a batch drawn with rng -> the loss and the seconds of each phase."""
    t0 = time.perf_counter()
    mix, src = sample_batch(songs, rng, batch, frames)
    t1 = time.perf_counter()
    model.train()
    loss = batch_loss(model, mix, src, kind, energy_weight, share_weight, lost_weight, own_weights, lost_stems)
    t2 = time.perf_counter()
    opt.zero_grad()
    loss.backward()
    t3 = time.perf_counter()
    opt.step()
    t4 = time.perf_counter()
    return loss.item(), {"batch": t1 - t0, "forward": t2 - t1, "backward": t3 - t2, "optimiser": t4 - t3}


def save_last(path, model, opt, avg, **state):
    """The run's state for --resume, under a temporary name first."""
    ck = {"model": model.state_dict(), "opt": opt.state_dict(), **state}
    if avg is not None:
        ck["ema"] = avg.state_dict()
    torch.save(ck, path + ".tmp")
    os.replace(path + ".tmp", path)


def parse_own_weights(text):
    """"W" or "V,D,B,O" -> the share term's weights per stem, each at least 0."""
    try:
        return tuple(parse_per_stem(text, "--own-weights", allow_zero=True))
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e).removeprefix("--own-weights ")) from None


def parse_lost_stems(text):
    """"W" or "V,D,B,O" -> the weights per stem of what each source loses to the other stems, each at least 0."""
    try:
        return tuple(parse_per_stem(text, "--lost-stems", allow_zero=True))
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e).removeprefix("--lost-stems ")) from None


def load_all(dirs, skip=()):
    songs = []
    for d in dirs:
        songs += load_songs(d, skip=skip)
    return songs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", nargs="+", required=True)
    ap.add_argument("--val")
    ap.add_argument("--val-register", help="held-out songs whose other stem sits in the bass's register "
                                           "(gen_stems.py --style register): scored too, and their targets count")
    ap.add_argument("--val-songs", type=int, help="held-out songs (default: all)")
    ap.add_argument("--out", required=True)
    ap.add_argument("--export")
    ap.add_argument("--steps", type=int, default=100000)
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--frames", type=int, default=256)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--patience", type=int, default=3, help="checkpoints without improvement before halving")
    ap.add_argument("--min-lr", type=float, default=1e-5)
    ap.add_argument("--ckpt-every", type=int, default=250)
    ap.add_argument("--save-every", type=int, default=10, help="steps between saves of OUT/last.pt without scoring")
    ap.add_argument("--seed", type=int, default=17)
    ap.add_argument("--threads", type=int, default=4,
                    help="PyTorch threads: 8 take a step in two thirds of the time 4 take while cores are free, "
                         "and gain nothing when the machine is oversubscribed")
    ap.add_argument("--loss", choices=["ce", "balanced", "mix"], default="ce")
    ap.add_argument("--energy-weight", type=float, default=1.0,
                    help="weight of the energy term: squared magnitude error against the mix's energy")
    ap.add_argument("--share-weight", type=float, default=0.0,
                    help="weight of the share term: the part of each source its own stem does not keep and the "
                         "drums' and bass's energy in the other stems, as the held-out figures count them")
    ap.add_argument("--lost-weight", type=float, default=1.0,
                    help="weight within the share term of the drums' and bass's energy in the other stems, "
                         "against the part of each source its own stem does not keep: harder masks raise both, "
                         "so above 1 the term gives up some of what the bass keeps for less of what it loses")
    ap.add_argument("--own-weights", type=parse_own_weights, default=(1.0, 1.0, 1.0, 1.0), metavar="V,D,B,O",
                    help="weight within the share term of the part each source's own stem does not keep, per stem "
                         "(vocals, drums, bass, other): a stem well past its target can give way to the others")
    ap.add_argument("--lost-stems", type=parse_lost_stems, default=LOST_WEIGHTS, metavar="V,D,B,O",
                    help="weight per source of its energy in the other stems (times --lost-weight): 1,1,1,1 charges "
                         "energy put into a wrong stem as heavily as energy its own stem does not keep")
    ap.add_argument("--ema", type=float,
                    help="score, keep and export a running average of the weights with this decay per step")
    ap.add_argument("--resume", action="store_true")
    ap.add_argument("--resume-lr", type=float,
                    help="with --resume, go on at this rate instead of the saved one (after halvings a noisy "
                         "score caused)")
    a = ap.parse_args()
    setup_torch(a.threads)
    torch.manual_seed(a.seed)
    os.makedirs(a.out, exist_ok=True)
    songs = load_all(a.data)
    seen = {s["path"] for s in songs}
    val = load_songs(a.val, a.val_songs) if a.val else []
    val_reg = load_songs(a.val_register) if a.val_register else []
    print(f"{len(songs)} training songs, {len(val)} + {len(val_reg)} held-out songs", flush=True)
    val_key = len(val) if not val_reg else f"{len(val)}+{len(val_reg)}"  # which held-out songs the best was on
    model = StemNet(CONFIG["ch"], CONFIG["down"], CONFIG["mid_dil"])
    print(f"{param_count(model)} parameters, config {json.dumps(model.config)}", flush=True)
    opt = torch.optim.Adam(model.parameters(), lr=a.lr)
    step, best, lr, stall = 0, -1e9, a.lr, 0
    last = os.path.join(a.out, "last.pt")
    if a.resume and os.path.exists(last):
        ck = torch.load(last)
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        step, best, lr, stall = ck["step"], ck["best"], ck.get("lr", a.lr), ck.get("stall", 0)
        if a.resume_lr:
            lr, stall = a.resume_lr, 0
        print(f"resumed at step {step}, best {best:.3f}, rate {lr:.2e}", flush=True)
        if ck.get("val") != val_key:
            best = -1e9  # other held-out songs: the old best is no measure here
            print("the held-out songs changed: the next checkpoint sets the best", flush=True)
    avg = None
    if a.ema:
        # checkpoints score a running average of the weights: between checkpoints the shares swing by
        # several hundredths, and the average sits between the swings
        avg = copy.deepcopy(model)
        if a.resume and os.path.exists(last) and "ema" in ck:
            avg.load_state_dict(ck["ema"])
            print("resumed the running average", flush=True)
    t0, run_loss = time.time(), 0.0
    while step < a.steps:
        rng = np.random.default_rng([a.seed, step + 1])
        for g in opt.param_groups:
            g["lr"] = lr
        loss, _ = train_step(model, opt, songs, rng, a.batch, a.frames, a.loss, a.energy_weight, a.share_weight,
                             a.lost_weight, a.own_weights, a.lost_stems)
        if avg is not None:
            ema_update(avg, model, a.ema)
        step += 1
        run_loss += loss
        if step % 5 == 0:
            print(f"step {step} loss {run_loss / 5:.4f} lr {lr:.2e} {(time.time() - t0) / 5:.2f} s/step", flush=True)
            run_loss, t0 = 0.0, time.time()
        if step % a.save_every == 0 and step % a.ckpt_every != 0:
            save_last(last, model, opt, avg, step=step, best=best, lr=lr, stall=stall, val=val_key)
        if step % a.ckpt_every == 0 or step == a.steps:
            scored = avg if avg is not None else model
            if val:
                fig = stem_figures(scored, val)
                f = stem_score(fig)
                print(f"step {step} held-out own/lost/SDR " + "; ".join(
                    f"{k} {fig[k]['own stem']:.3f}/{fig[k]['all other stems']:.3f}/{fig[k]['SDR dB']:.2f}"
                    for k in STEMS) + f"; mean SDR {fig['mean SDR dB']:.2f}; score {f:.4f} (best {best:.4f})",
                    flush=True)
                if val_reg:
                    reg = stem_figures(scored, val_reg)
                    f += register_score(reg)
                    w, h = reg["energy of each source per stem"], reg["share of each stem's energy by source"]
                    print(f"step {step} register set: other's energy in other {w['other']['other']:.3f}, in bass "
                          f"{w['bass']['other']:.3f}; bass stem {h['bass']['bass']:.3f} bass; own " +
                          " ".join(f"{k} {reg[k]['own stem']:.3f}" for k in STEMS) +
                          f"; mean SDR {reg['mean SDR dB']:.2f}; score with it {f:.4f}", flush=True)
            else:
                f = -loss
            # every scored checkpoint is kept: the trainer's score is one ranking, and a model is landed by
            # its figures, which may favour another checkpoint
            snap = os.path.join(a.out, "snap")
            os.makedirs(snap, exist_ok=True)
            torch.save({"model": scored.state_dict(), "step": step, "score": f}, os.path.join(snap, "step.tmp"))
            os.replace(os.path.join(snap, "step.tmp"), os.path.join(snap, f"step-{step}.pt"))
            if f > best:
                best, stall = f, 0
                torch.save({"model": scored.state_dict(), "step": step, "score": f}, os.path.join(a.out, "best.tmp"))
                os.replace(os.path.join(a.out, "best.tmp"), os.path.join(a.out, "best.pt"))
                if a.export:
                    write_model(a.export, scored)
                    print(f"exported {a.export}", flush=True)
            else:
                stall += 1
                if stall >= a.patience:
                    lr, stall = max(lr * 0.5, a.min_lr), 0
                    print(f"held-out score stalled: rate {lr:.2e}", flush=True)
            save_last(last, model, opt, avg, step=step, best=best, lr=lr, stall=stall, val=val_key)
            new = load_all(a.data, skip=seen)
            if new:
                songs += new
                seen |= {s["path"] for s in new}
                print(f"{len(songs)} training songs", flush=True)
            t0 = time.time()


if __name__ == "__main__":
    main()
