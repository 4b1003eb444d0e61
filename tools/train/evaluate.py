#!/usr/bin/python3
"""Quality figures of the committed models on held-out synthetic data:
note onset F-measure (50 ms) per voice count (and rows of slow attacks and of the unseen font), a sung
espeak-ng melody, and for the stem splitter the
share of each source's energy per stem and the SDR per stem; also the time of one 10 s split on one
core. Writes the figures as JSON (--report) and prints them.

    evaluate.py --notes-data DIR... [--slow-data DIR] [--font-data DIR] --stems-data DIR [--register-data DIR]
        [--report tools/train/eval-report.json]
"""
import argparse
import hashlib
import json
import os
import sys
import time
from collections import defaultdict

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from metrics import matched_refs, note_roles, onset_f, sdr  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
NOTE_TABLE = os.path.join(ROOT, "engine", "nolla", "note_net_weights.bin")
STEM_MODEL = os.path.join(ROOT, "models", "thessel-1.bin")
DECODE = {}  # settings() arguments every note row decodes with (--sweep-start)


def eval_notes(dirs, table, min_ms_list):
    from notedata import load_clips
    from notenet import notes_from_activations, read_table, run, settings
    model = read_table(table)
    # the network runs once per clip; only the decoding depends on the shortest note
    clips = []
    for d in dirs:
        for c in load_clips([d]):
            notes, onsets, _ = run(model, c["audio"] / 32768.0)
            clips.append((c, notes, onsets))
    res = {}
    for min_ms in min_ms_list:
        st = settings(min_ms=min_ms, **DECODE)
        per = defaultdict(lambda: [0, 0, 0])  # matched, ref, est
        for c, notes, onsets in clips:
            est = [(n[0], n[3]) for n in notes_from_activations(notes, onsets, st)]
            ref = [(float(a[3]), int(a[2])) for a in c["notes"]]
            _, _, _, m = onset_f(ref, est)
            v = per[c["meta"]["voices"]]
            v[0] += m
            v[1] += len(ref)
            v[2] += len(est)
        out = {}
        for voices in sorted(per):
            m, r, e = per[voices]
            p, rc = m / max(e, 1), m / max(r, 1)
            out[str(voices)] = {"precision": round(p, 4), "recall": round(rc, 4),
                                "F": round(2 * p * rc / max(p + rc, 1e-9), 4), "notes": r}
        res[f"min_ms={min_ms:g}"] = out
    return res


def eval_pieces(dirs, table):
    """One row for all clips of the folders (chord pieces, legato lines): precision, recall and F at 50 ms
    with the panel's defaults, and the recall of the notes of each role (repeated, lowest, inner, top,
    octave), with the misses that have no estimated onset of any key within 50 ms (dropped)."""
    from notedata import load_clips
    from notenet import notes_from_activations, read_table, run, settings
    model = read_table(table)
    st = settings(**DECODE)
    m_all = r_all = e_all = dropped = 0
    roles = defaultdict(lambda: [0, 0])  # found, notes
    for d in dirs:
        for c in load_clips([d]):
            n_act, o_act, _ = run(model, c["audio"] / 32768.0)
            est = [(n[0], n[3]) for n in notes_from_activations(n_act, o_act, st)]
            ref = [(float(a[3]), int(a[2])) for a in c["notes"]]
            hit = matched_refs(ref, est)
            m_all += len(hit)
            r_all += len(ref)
            e_all += len(est)
            for i, rl in enumerate(note_roles([(float(a[0]), float(a[1]), int(a[2])) for a in c["notes"]])):
                for role in rl:
                    roles[role][1] += 1
                    roles[role][0] += i in hit
                if i not in hit and not any(abs(t - ref[i][0]) <= 0.05 for t, _ in est):
                    dropped += 1
    p, rc = m_all / max(e_all, 1), m_all / max(r_all, 1)
    return {"notes": r_all, "precision": round(p, 4), "recall": round(rc, 4),
            "F": round(2 * p * rc / max(p + rc, 1e-9), 4),
            "recall by role": {k: {"notes": v[1], "recall": round(v[0] / max(v[1], 1), 4)}
                               for k, v in sorted(roles.items())},
            "misses with no onset near": dropped}


def eval_sung(table, melodies=4, seed=4242):
    """Melodies sung by the espeak-ng voice (syllables re-pitched on a held pitch with vibrato)."""
    from notenet import notes_from_activations, read_table, run, settings
    from voice import sing
    model = read_table(table)
    st = settings(**DECODE)
    rng = np.random.default_rng(seed)
    total = matched = est_n = pitch_ok = onset_hits = 0
    for _ in range(melodies):
        t, notes = 0.3, []
        p = int(rng.integers(52, 70))
        for _ in range(14):
            d = float(rng.choice([0.3, 0.45, 0.6, 0.9]))
            notes.append((t, t + d * 0.9, p, 100))
            t += d
            p = int(np.clip(p + rng.choice([-5, -3, -2, -1, 1, 2, 3, 4, 5]), 45, 76))
        y = sing(notes, t + 0.5, 22050, rng)
        n_act, o_act, _ = run(model, y)
        est = notes_from_activations(n_act, o_act, st)
        ref = [(a, q) for a, _, q, _ in notes]
        _, _, _, m = onset_f(ref, [(e[0], e[3]) for e in est])
        total += len(ref)
        matched += m
        est_n += len(est)
        for a, q in ref:
            near = [e for e in est if abs(e[0] - a) <= 0.05]
            if near:
                onset_hits += 1
                pitch_ok += any(e[3] == q for e in near)
    p, r = matched / max(est_n, 1), matched / max(total, 1)
    return {"voice": "espeak-ng syllables, LPC re-synthesis on the note pitch with vibrato",
            "notes": total, "precision": round(p, 4), "recall": round(r, 4),
            "F": round(2 * p * r / max(p + r, 1e-9), 4),
            "pitch right where an onset was found": round(pitch_ok / max(onset_hits, 1), 4)}


def ideal_masks(spec_src, kind):
    """Masks [4, F, 1024] made from the sources' spectra [4, F, 1025]: "power" (|S_k|^2 over their sum,
    what the network is trained towards) or "binary" (every bin to its loudest source)."""
    from stemnet import BINS
    p = spec_src[:, :, :BINS].abs().square()
    if kind == "binary":
        return torch.zeros_like(p).scatter_(0, p.argmax(0, keepdim=True), 1.0)
    return p / (p.sum(0, keepdim=True) + 1e-20)


def stem_figures(model, songs, seconds=None, ideal=None, masks_of=None, exact=False):
    """Per source: share of its energy in its own stem and in the others, the others' share of its stem,
    SDR; songs mixed as heldout_stems mixes them. With `ideal` ("power" or "binary") the masks come from
    the sources instead of the model: how far any mask of this form can go on these songs. With
    `masks_of` (song index, mix spectrum -> masks) they come from it. Exact: the figures unrounded."""
    from stemdata import heldout_stems
    from stemnet import STEMS, apply_masks, masks_for, stft
    own = np.zeros(4)
    in_other = np.zeros(4)
    worst_other = np.zeros(4)
    leak = np.zeros(4)
    sdrs = np.zeros(4)
    where = np.zeros((4, 4))  # share of source k's energy in stem j, summed over the songs
    held = np.zeros((4, 4))  # source k's share of stem j's energy, summed over the songs
    for i, s in enumerate(songs):
        src = torch.from_numpy(heldout_stems(s, seconds))
        mix = src.sum(0, keepdim=True)
        n = mix.shape[1]
        spec_src = stft(src)  # [4, F, 1025]
        if ideal:
            masks = ideal_masks(spec_src, ideal)
        elif masks_of:
            masks = masks_of(i, stft(mix))
        else:
            masks = masks_for(model, stft(mix))  # [4, F, 1024]
        m = torch.cat([masks, masks[:, :, -1:]], 2)
        e = np.zeros((4, 4))  # e[j][k]: energy of source k in stem j
        for k in range(4):
            for j in range(4):
                e[j, k] = float((m[j] * spec_src[k]).abs().square().sum())
        tot = np.array([float(spec_src[k].abs().square().sum()) for k in range(4)]) + 1e-12
        where += e / tot[None, :]
        held += e / (e.sum(1, keepdims=True) + 1e-12)
        for k in range(4):
            own[k] += e[k, k] / tot[k]
            others = [e[j, k] / tot[k] for j in range(4) if j != k]
            in_other[k] += sum(others)
            worst_other[k] += max(others)
            leak[k] += (e[k].sum() - e[k, k]) / (e[k].sum() + 1e-12)
        est = apply_masks(masks, stft(mix)[0], n)
        for k in range(4):
            sdrs[k] += sdr(src[k].numpy(), est[k].numpy())
    c = max(len(songs), 1)
    r = (lambda x, digits: float(x)) if exact else round
    out = {}
    for k, name in enumerate(STEMS):
        out[name] = {"own stem": r(own[k] / c, 4), "all other stems": r(in_other[k] / c, 4),
                     "largest other stem": r(worst_other[k] / c, 4),
                     "others' share of this stem": r(leak[k] / c, 4), "SDR dB": r(sdrs[k] / c, 2)}
    out["mean SDR dB"] = r(float(np.mean(sdrs / c)), 2)
    # where each source's energy ends up, and what each stem holds (means over the songs)
    out["energy of each source per stem"] = {
        name: {src: r(where[j, k] / c, 4) for k, src in enumerate(STEMS)} for j, name in enumerate(STEMS)}
    out["share of each stem's energy by source"] = {
        name: {src: r(held[j, k] / c, 4) for k, src in enumerate(STEMS)} for j, name in enumerate(STEMS)}
    out["songs"] = len(songs)
    return out


# own-stem share at least, share lost to the other stems at most, mean SDR at least
STEM_TARGETS = {"own": {"vocals": 0.60, "drums": 0.65, "bass": 0.75, "other": 0.60},
                "lost": {"drums": 0.15, "bass": 0.12}, "sdr": 6.0}


def stem_score(fig):
    """How far the figures are from the targets (0 when all are met), plus a little of the mean SDR."""
    t = STEM_TARGETS
    short = sum(min(fig[k]["own stem"] - v, 0.0) for k, v in t["own"].items())
    short += sum(min(v - fig[k]["all other stems"], 0.0) for k, v in t["lost"].items())
    short += 0.05 * min(fig["mean SDR dB"] - t["sdr"], 0.0)
    return short + 0.01 * fig["mean SDR dB"]


# on the songs whose other stem sits in the bass's register: other's own share at least, its share in the
# bass stem at most, the bass's share of the bass stem at least
REGISTER_TARGETS = {"other own": 0.55, "other in bass": 0.15, "bass stem bass": 0.75}


def register_score(fig):
    """How far the register set's figures are from their targets (0 when all are met)."""
    t = REGISTER_TARGETS
    w, h = fig["energy of each source per stem"], fig["share of each stem's energy by source"]
    return (min(w["other"]["other"] - t["other own"], 0.0) + min(t["other in bass"] - w["bass"]["other"], 0.0)
            + min(h["bass"]["bass"] - t["bass stem bass"], 0.0))


def split_time(path):
    from stemnet import read_model, separate
    torch.set_num_threads(1)
    model = read_model(path)
    x = np.random.default_rng(1).standard_normal((2, 441000)).astype(np.float32) * 0.1
    best = 1e9
    for _ in range(2):
        t = time.time()
        separate(model, [x[0], x[1]])
        best = min(best, time.time() - t)
    return round(best, 2)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--notes-data", nargs="*", default=[])
    ap.add_argument("--slow-data", nargs="*", default=[], help="clips of slow-attack programs (their own row)")
    ap.add_argument("--font-data", nargs="*", default=[], help="clips in the font training never sees")
    ap.add_argument("--chord-data", nargs="*", default=[], help="chord pieces (gen_notes.py --style chords)")
    ap.add_argument("--legato-data", nargs="*", default=[], help="legato lines that repeat notes (--style legato)")
    ap.add_argument("--stems-data")
    ap.add_argument("--note-table", default=NOTE_TABLE)
    ap.add_argument("--register-data", help="held-out songs whose other stem sits in the bass's register "
                                               "(gen_stems.py --style register), scored as a set of their own")
    ap.add_argument("--stem-model", default=STEM_MODEL)
    ap.add_argument("--stem-songs", type=int)
    ap.add_argument("--ideal-masks", action="store_true",
                    help="also score the ideal ratio and binary masks on the stem songs: the bounds of any mask")
    ap.add_argument("--sweep-start", type=float, help="measure the note rows with the sweep taking only notes "
                    "whose activation starts above this (default: the frame threshold, as the plug-in decodes)")
    ap.add_argument("--report")
    ap.add_argument("--note-origin", help="where the note table came from (run and step), for the report")
    ap.add_argument("--stem-origin", help="where the stem model came from (run and step), for the report")
    ap.add_argument("--threads", type=int, default=4)
    a = ap.parse_args()
    if a.sweep_start is not None:
        DECODE["sweep_start"] = a.sweep_start
    torch.set_num_threads(min(4, a.threads))
    rep = {}
    if a.notes_data:
        rep["note onsets, F at 50 ms, by voice count"] = eval_notes(a.notes_data, a.note_table, [128, 50])
    if a.slow_data:
        rep["slow attacks (onsets at the audible onset), F at 50 ms"] = eval_notes(a.slow_data, a.note_table, [128])
    if a.font_data:
        rep["unseen font, F at 50 ms, by voice count"] = eval_notes(a.font_data, a.note_table, [128])
    if a.chord_data:
        rep["chord pieces, F at 50 ms"] = eval_pieces(a.chord_data, a.note_table)
    if a.legato_data:
        rep["legato lines with repeated notes, F at 50 ms"] = eval_pieces(a.legato_data, a.note_table)
    if a.notes_data:
        rep["sung melody"] = eval_sung(a.note_table)
        print(json.dumps(rep, indent=1), flush=True)
    if a.stems_data:
        from stemdata import load_songs
        from stemnet import read_model
        songs = load_songs(a.stems_data, a.stem_songs)
        rep["stems: share of each source's energy"] = stem_figures(read_model(a.stem_model), songs)
        if a.register_data:
            rep["stems, other in the bass's register"] = stem_figures(read_model(a.stem_model),
                                                                     load_songs(a.register_data))
        if a.ideal_masks:
            rep["stems, ideal ratio masks"] = stem_figures(None, songs, ideal="power")
            rep["stems, ideal binary masks"] = stem_figures(None, songs, ideal="binary")
        rep["stem model bytes"] = os.path.getsize(a.stem_model)
        rep["10 s stereo split, one thread, seconds"] = split_time(a.stem_model)
    models = {}
    if a.notes_data or a.chord_data or a.legato_data:
        models["note table"] = a.note_origin or os.path.relpath(a.note_table, ROOT)
        models["note table sha256"] = sha256_of(a.note_table)
        if DECODE:
            models["note decoding, not the plug-in's"] = {k: float(v) for k, v in DECODE.items()}
    if a.stems_data:
        models["stem model"] = a.stem_origin or os.path.relpath(a.stem_model, ROOT)
        models["stem model sha256"] = sha256_of(a.stem_model)
    rep["models"] = models
    print(json.dumps(rep, indent=1))
    if a.report:
        with open(a.report + ".tmp", "w") as f:
            json.dump(rep, f, indent=1)
            f.write("\n")
        os.replace(a.report + ".tmp", a.report)


if __name__ == "__main__":
    main()
