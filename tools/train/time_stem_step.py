#!/usr/bin/python3
"""Times the stem trainer's step by phase (batch, forward with the loss, backward, optimiser) on a few
training songs, and checks that another copy of the training code (--code: another checkout's
tools/train, from the one whose trainer has train_step on) computes the same step.

    time_stem_step.py --data DIR [--threads 4] [--steps 6] [--profile]
    time_stem_step.py --data DIR --check new.pt [--against old.pt]   # one seeded step's loss and gradients

Compare checks made at the same --threads: the thread count alone changes the order of the sums.
"""
import argparse
import importlib
import os
import statistics
import sys

import numpy as np
import torch


def load_code(code):
    """The training modules from code (a tools/train folder), this folder by default."""
    sys.path.insert(0, os.path.abspath(code or os.path.dirname(os.path.abspath(__file__))))
    return (importlib.import_module("stemnet"), importlib.import_module("stemdata"),
            importlib.import_module("train_stems"))


def time_steps(model, opt, songs, a, train_stems):
    phases = []
    for step in range(a.warmup + a.steps):
        rng = np.random.default_rng([a.seed, step + 1])
        loss, t = train_stems.train_step(model, opt, songs, rng, a.batch, a.frames)
        if step >= a.warmup:
            phases.append(t)
            print(f"step {step - a.warmup + 1} loss {loss:.4f} " +
                  " ".join(f"{k} {v:.3f}" for k, v in t.items()) + f" total {sum(t.values()):.3f} s", flush=True)
    med = {k: statistics.median(p[k] for p in phases) for k in phases[0]}
    total = statistics.median(sum(p.values()) for p in phases)
    print(f"median of {len(phases)} steps at {torch.get_num_threads()} threads: " +
          " ".join(f"{k} {v:.3f}" for k, v in med.items()) + f"; step {total:.3f} s", flush=True)


def profile_step(model, opt, songs, a, train_stems):
    from torch.profiler import ProfilerActivity, profile
    rng = np.random.default_rng([a.seed, 1])
    train_stems.train_step(model, opt, songs, rng, a.batch, a.frames)
    with profile(activities=[ProfilerActivity.CPU], record_shapes=a.profile_shapes) as prof:
        train_stems.train_step(model, opt, songs, rng, a.batch, a.frames)
    print(prof.key_averages(group_by_input_shape=a.profile_shapes).table(
        sort_by="self_cpu_time_total", row_limit=a.profile_rows, max_name_column_width=40))


def check_step(model, opt, songs, a, stemnet, stemdata, train_stems):
    """The batch, loss, gradients and updated weights of one seeded step and the model file of the
    starting weights; compared with --against when given."""
    path = a.check + ".bin"
    model_bytes = stemnet.write_model(path, model)
    for p in (path, path + ".sha256"):
        os.remove(p)
    mix, src = stemdata.sample_batch(songs, np.random.default_rng([a.seed, 1]), a.batch, a.frames)
    loss, _ = train_stems.train_step(model, opt, songs, np.random.default_rng([a.seed, 1]), a.batch, a.frames)
    out = {"loss": loss, "grads": {n: p.grad.detach().clone() for n, p in model.named_parameters()},
           "after": {n: p.detach().clone() for n, p in model.named_parameters()},
           "model file": model_bytes, "mix": mix, "src": src}
    torch.save(out, a.check)
    print(f"loss {out['loss']:.8f}, wrote {a.check}")
    if a.against:
        compare(out, torch.load(a.against))


def rel(x, y):
    return float((x - y).abs().max() / max(float(y.abs().max()), 1e-30))


def largest(new, old):
    """-> the largest difference of any tensor against that tensor's largest value, and the tensor's name."""
    return max((rel(new[n], old[n]), n) for n in old)


def overall(new, old):
    """-> the norm of the difference of all tensors together against the norm of all of them."""
    diff = sum(float((new[n].double() - old[n].double()).square().sum()) for n in old)
    return (diff / max(sum(float(old[n].double().square().sum()) for n in old), 1e-30)) ** 0.5


def compare(new, old):
    # Biases just before a group norm have no true gradient: theirs is rounding alone, and any change of
    # summing order (even the thread count) moves it by a large fraction, and a fresh Adam's first step
    # by the full rate. The limit holds for all tensors together; the worst single one is shown.
    worst = {"batch": max(rel(new["mix"], old["mix"]), rel(new["src"], old["src"])),
             "loss": abs(new["loss"] - old["loss"]) / abs(old["loss"]),
             "gradient": overall(new["grads"], old["grads"]),
             "weights after the step": overall(new["after"], old["after"])}
    for k, v in worst.items():
        print(f"{k}: relative difference {v:.2e}")
    for k, what in (("grads", "gradient"), ("after", "weights after the step")):
        v, name = largest(new[k], old[k])
        print(f"the tensor whose {what} differs most: {name}, {v:.2e} of its largest value")
    print("model file of the same weights: " + ("byte-identical" if new["model file"] == old["model file"] else "DIFFERS"))
    if max(worst.values()) > 1e-5 or new["model file"] != old["model file"]:
        sys.exit("the two copies of the training code do not take the same step")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True, help="training songs (gen_stems.py)")
    ap.add_argument("--songs", type=int, default=24, help="songs to draw crops from")
    ap.add_argument("--code", help="the tools/train folder whose code runs (default: this one)")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--steps", type=int, default=6)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--frames", type=int, default=256)
    ap.add_argument("--seed", type=int, default=17)
    ap.add_argument("--weights", help="start from this checkpoint's model and optimiser (a trainer's last.pt)")
    ap.add_argument("--profile", action="store_true", help="the operators' times in one step")
    ap.add_argument("--profile-rows", type=int, default=40)
    ap.add_argument("--profile-shapes", action="store_true", help="the operators' times by input shape")
    ap.add_argument("--check", help="write one seeded step's loss and gradients to this file")
    ap.add_argument("--against", help="compare the checked step with one written by another copy of the code")
    a = ap.parse_args()
    stemnet, stemdata, train_stems = load_code(a.code)
    train_stems.setup_torch(a.threads)
    torch.manual_seed(a.seed)
    songs = stemdata.load_songs(a.data, a.songs)
    cfg = train_stems.CONFIG
    model = stemnet.StemNet(cfg["ch"], cfg["down"], cfg["mid_dil"])
    opt = torch.optim.Adam(model.parameters(), lr=1e-3)
    if a.weights:
        ck = torch.load(a.weights)
        model.load_state_dict(ck["model"])
        if "opt" in ck:
            opt.load_state_dict(ck["opt"])  # a fresh Adam's first step is about the gradients' signs alone
    if a.check:
        check_step(model, opt, songs, a, stemnet, stemdata, train_stems)
    elif a.profile:
        profile_step(model, opt, songs, a, train_stems)
    else:
        time_steps(model, opt, songs, a, train_stems)


if __name__ == "__main__":
    main()
