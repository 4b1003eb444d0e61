#!/usr/bin/python3
"""Trains the note network on clips made by gen_notes.py. Resumable: every --ckpt-every steps it
saves OUT/last.pt; --resume continues from it. At each checkpoint it scores all held-out clips (onset F of
each held-out folder, pooled over its notes; their mean decides) and, when the score improved, writes the
embedded table to --export (and OUT/best.pt). New clips in the training folders join at each checkpoint,
so a generator may still be filling them.

The network trains with batch normalisation after L0 and L1, folded into their weights at export. The
rate is Adam's --lr, halved whenever the held-out score has not improved for --patience checkpoints, and
from --anneal-from on falls geometrically to --final-lr over --anneal-steps. --warm starts from a table.

    train_notes.py --data DIR --val DIR... --out DIR --export engine/nolla/note_net_weights.bin
"""
import argparse
import copy
import os
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from average_checkpoints import ema_update  # noqa: E402
from metrics import onset_f  # noqa: E402
from notedata import load_clips, sample_batch  # noqa: E402
from notenet import (SHAPES, NoteNet, NoteNetBN, notes_from_activations, read_table, run,  # noqa: E402
                     settings, trainable_count, write_table)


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


def score_sets(plain, sets, st):
    """Onset F of each held-out folder, its notes pooled (as evaluate.py counts them)."""
    out = []
    for clips in sets:
        m = r = e = 0
        for c in clips:
            notes, onsets, _ = run(plain, c["audio"] / 32768.0)
            est = [(n[0], n[3]) for n in notes_from_activations(notes, onsets, st)]
            ref = [(float(a[3]), int(a[2])) for a in c["notes"]]
            m += onset_f(ref, est)[3]
            r += len(ref)
            e += len(est)
        p, rc = m / max(e, 1), m / max(r, 1)
        out.append(2 * p * rc / max(p + rc, 1e-9))
    return out


def rate_at(step, base, a):
    """base: the plateau-halved rate; the final anneal is a function of the step."""
    if a.anneal_from is None or step < a.anneal_from:
        return base
    done = min(1.0, (step - a.anneal_from) / max(a.anneal_steps, 1))
    return base * (a.final_lr / base) ** done if base > a.final_lr else a.final_lr


def clip_weights(clips, dirs, shares):
    """Per clip, the probability that gives each training folder its share of the windows (None: alike)."""
    if shares is None:
        return None
    if len(shares) != len(dirs):
        sys.exit(f"train_notes: --data-shares gives {len(shares)} shares for {len(dirs)} folders")
    where = [os.path.normpath(d) for d in dirs]
    folder = [where.index(os.path.normpath(os.path.dirname(c["path"]))) for c in clips]
    counts = np.bincount(folder, minlength=len(dirs))
    share = np.array(shares, np.float64) * (counts > 0)
    w = np.array([share[f] / counts[f] for f in folder])
    return w / w.sum()


def overtone_weight(y, w, w_on=1.0):
    """Per-key weights that charge a silent key w times where a sounding key's octave, twelfth or double
    octave (or the octave below) would put it: the false notes a harmonic-rich chord teaches. w_on weighs
    a sounding key in such a place, the doubled note that the charge would otherwise teach to drop."""
    if w == 1.0 and w_on == 1.0:
        return None
    on = y > 0.5
    near = torch.zeros_like(on)
    for s in (12, 19, 24):
        near[..., s:] |= on[..., :-s]
    near[..., :-12] |= on[..., 12:]
    return 1.0 + (w - 1.0) * (near & ~on).float() + (w_on - 1.0) * (near & on).float()


def threshold_weight(nl, yn, w, a, frame):
    """The note loss's weights times a.dip_weight on a sounding key's frame that the network puts under
    the frame threshold frame (where the decoder would end or split the note) and a.ghost_weight on a
    silent key's frame it puts over it (where the decoder's sweep would start a note)."""
    if a.dip_weight == 1.0 and a.ghost_weight == 1.0:
        return w
    p = torch.sigmoid(nl.detach())
    on = yn > 0.5
    m = 1.0 + (a.dip_weight - 1.0) * (on & (p < frame)).float() + (a.ghost_weight - 1.0) * (~on & (p > frame)).float()
    return m if w is None else w * m


def onset_frame_weight(yo, yn, a, charged=None):
    """The onset loss's weights: overtone keys as for the notes, and the frames of a key held on from its
    onset charged a.held_onset_weight, so that a held note is not struck again. charged (one flag a
    window) limits that charge to some windows: those whose lines teach no repeats."""
    w = overtone_weight(yo, a.octave_weight, a.octave_on_weight)
    if a.held_onset_weight == 1.0:
        return w
    held = ((yn > 0.5) & (yo <= 0.5)).float()
    if charged is not None:
        held = held * charged.view(-1, 1, 1)
    return (1.0 if w is None else w) + (a.held_onset_weight - 1.0) * held


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", nargs="+", required=True)
    ap.add_argument("--val", nargs="*", default=[])
    ap.add_argument("--val-clips", type=int, help="held-out clips per folder (default: all)")
    ap.add_argument("--out", required=True)
    ap.add_argument("--export")
    ap.add_argument("--warm", help="a note table to start from (its normalisation pair is kept)")
    ap.add_argument("--tail", type=float, help="label a note past its note-off only up to this many seconds "
                    "after its onset (default: to its audible end)")
    ap.add_argument("--ema", type=float, help="score and export an average of the weights with this decay per step")
    ap.add_argument("--steps", type=int, default=40000)
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--patience", type=int, default=3, help="checkpoints without improvement before halving")
    ap.add_argument("--anneal-from", type=int, help="from this step the rate falls geometrically to --final-lr")
    ap.add_argument("--anneal-steps", type=int, default=3000, help="steps the fall to --final-lr takes")
    ap.add_argument("--final-lr", type=float, default=1e-4)
    ap.add_argument("--ckpt-every", type=int, default=500)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--onset-weight", type=float, default=8.0, help="weight of the rare onset frames")
    ap.add_argument("--note-weight", type=float, default=2.0,
                    help="weight of a sounding key's frames in the note loss: above 2, a held note dips less")
    ap.add_argument("--onset-spread", type=float, default=0.0, help="onset label of the frames beside an onset")
    ap.add_argument("--data-shares", type=lambda t: [float(v) for v in t.split(",")],
                    help="the share of the training windows each --data folder gives, e.g. 0.6,0.25,0.15 "
                         "(default: every clip alike)")
    ap.add_argument("--shape", choices=sorted(SHAPES), default="narrow",
                    help="the layer widths; --warm from a narrower table keeps its channels and starts as it")
    ap.add_argument("--repeat-gap", type=float, help="end a note's label this many seconds before its key is "
                    "struck again while it sounds (default: up to the repeat)")
    ap.add_argument("--octave-weight", type=float, default=1.0,
                    help="weight of a silent key an octave, a twelfth or two octaves from a sounding one")
    ap.add_argument("--octave-on-weight", type=float, default=1.0,
                    help="weight of a sounding key an octave, a twelfth or two octaves from another sounding one")
    ap.add_argument("--dip-weight", type=float, default=1.0,
                    help="weight of a sounding key's frame put under the frame threshold")
    ap.add_argument("--ghost-weight", type=float, default=1.0,
                    help="weight of a silent key's frame put over the frame threshold")
    ap.add_argument("--held-onset-weight", type=float, default=1.0,
                    help="weight of a frame with no onset inside a sounding note of the same key")
    ap.add_argument("--held-onset-free", nargs="*", default=[],
                    help="training folders whose windows --held-onset-weight leaves alone (the lines that "
                         "teach repeated notes)")
    ap.add_argument("--restart-rate", action="store_true", help="on --resume, start again at --lr")
    ap.add_argument("--snapshots", action="store_true", help="keep every checkpoint's table in OUT/snap")
    ap.add_argument("--resume", action="store_true")
    a = ap.parse_args()
    torch.set_num_threads(min(4, a.threads))
    torch.set_flush_denormal(True)  # tiny gradients otherwise run at a fraction of the speed
    torch.manual_seed(a.seed)
    os.makedirs(a.out, exist_ok=True)

    clips = load_clips(a.data, tail=a.tail, repeat_gap=a.repeat_gap)
    seen = {c["path"] for c in clips}
    weights = clip_weights(clips, a.data, a.data_shares)
    free = {os.path.normpath(d) for d in a.held_onset_free}
    val = [load_clips([d], a.val_clips) for d in a.val]
    print(f"{len(clips)} training clips, held-out {[len(v) for v in val]}", flush=True)
    shape = SHAPES[a.shape]
    print(f"shape {shape}: {trainable_count(NoteNet(shape))} trained values", flush=True)
    last = os.path.join(a.out, "last.pt")
    ck = torch.load(last) if a.resume and os.path.exists(last) else None
    if ck is not None:
        model = NoteNetBN(shape)
        model.load_state_dict(ck["model"])
    elif a.warm:
        plain = read_table(a.warm)
        x, _ = sample_batch(clips, np.random.default_rng([a.seed, 0]), 16)
        model = NoteNetBN.warm(plain, plain.features(torch.from_numpy(x)), shape)
    else:
        model = NoteNetBN(shape)
        model.norm.copy_(torch.tensor(norm_pair(model, clips, np.random.default_rng([a.seed, 0]))))
    opt = torch.optim.Adam(model.parameters(), lr=a.lr)
    avg = None
    if a.ema:
        # checkpoints score and export a running average of the weights, steadier than the last step's
        avg = copy.deepcopy(model)
        if ck is not None and "ema" in ck:
            avg.load_state_dict(ck["ema"])
    step, best, base, stall = 0, -1.0, a.lr, 0
    if ck is not None:
        opt.load_state_dict(ck["opt"])
        step, best, base, stall = ck["step"], ck["best"], ck.get("base", a.lr), ck.get("stall", 0)
        if a.restart_rate:
            base, stall = a.lr, 0
        print(f"resumed at step {step}, best {best:.4f}, rate {base:.2e}", flush=True)
        if ck.get("val") != [len(v) for v in val]:
            best = -1.0  # other held-out clips: the old best is no measure here
            print("the held-out clips changed: the next checkpoint sets the best", flush=True)
    print("normalisation pair", model.norm.tolist(), flush=True)
    st = settings()
    onset_weight, note_weight, contour_weight = a.onset_weight, a.note_weight, 2.0
    t0, run_loss = time.time(), 0.0
    while step < a.steps:
        rng = np.random.default_rng([a.seed, step + 1])
        lr = rate_at(step, base, a)
        for g in opt.param_groups:
            g["lr"] = lr
        picked = []
        x, (yn, yo, yc) = sample_batch(clips, rng, a.batch, a.onset_spread, weights, picked)
        charged = None
        if free:
            charged = torch.tensor([os.path.normpath(os.path.dirname(clips[i]["path"])) not in free
                                    for i in picked], dtype=torch.float32)
        model.train()
        cl, nl, ol = model.heads(model.features(torch.from_numpy(x)))
        yn, yo, yc = torch.from_numpy(yn), torch.from_numpy(yo), torch.from_numpy(yc)
        loss = (F.binary_cross_entropy_with_logits(cl, yc, pos_weight=torch.tensor(contour_weight))
                + F.binary_cross_entropy_with_logits(nl, yn,
                                                     weight=threshold_weight(nl, yn, overtone_weight(
                                                         yn, a.octave_weight, a.octave_on_weight), a,
                                                         float(st["frame"])),
                                                     pos_weight=torch.tensor(note_weight))
                + F.binary_cross_entropy_with_logits(ol, yo, weight=onset_frame_weight(yo, yn, a, charged),
                                                     pos_weight=torch.tensor(onset_weight)))
        opt.zero_grad()
        loss.backward()
        opt.step()
        if avg is not None:
            ema_update(avg, model, a.ema)
        step += 1
        run_loss += loss.item()
        if step % 50 == 0:
            print(f"step {step} loss {run_loss / 50:.4f} lr {lr:.2e} {(time.time() - t0) / 50:.2f} s/step",
                  flush=True)
            run_loss, t0 = 0.0, time.time()
        if step % a.ckpt_every == 0 or step == a.steps:
            scored = avg if avg is not None else model
            plain = scored.fold()
            fs = score_sets(plain, val, st) if val else [-loss.item()]
            f = float(np.mean(fs))
            print(f"step {step} held-out onset F {[round(v, 4) for v in fs]} mean {f:.4f} (best {best:.4f})",
                  flush=True)
            if f > best:
                best, stall = f, 0
                torch.save({"model": scored.state_dict(), "step": step, "score": f, "sets": fs},
                           os.path.join(a.out, "best.tmp"))
                os.replace(os.path.join(a.out, "best.tmp"), os.path.join(a.out, "best.pt"))
                if a.export:
                    write_table(a.export, plain)
                    print(f"exported {a.export}", flush=True)
            else:
                stall += 1
                if stall >= a.patience:
                    base, stall = max(base * 0.5, a.final_lr), 0
                    print(f"held-out score stalled: rate {base:.2e}", flush=True)
            if a.snapshots:
                os.makedirs(os.path.join(a.out, "snap"), exist_ok=True)
                write_table(os.path.join(a.out, "snap", f"step-{step}.bin"), plain)
            state = {"model": model.state_dict(), "opt": opt.state_dict(), "step": step, "best": best,
                     "base": base, "stall": stall, "val": [len(v) for v in val]}
            if avg is not None:
                state["ema"] = avg.state_dict()
            torch.save(state, last + ".tmp")
            os.replace(last + ".tmp", last)
            new = load_clips(a.data, skip=seen, tail=a.tail, repeat_gap=a.repeat_gap)
            if new:
                clips += new
                seen |= {c["path"] for c in new}
                weights = clip_weights(clips, a.data, a.data_shares)
                print(f"{len(clips)} training clips", flush=True)
            t0 = time.time()


if __name__ == "__main__":
    main()
