#!/usr/bin/python3
"""Makes the note network's training and held-out data: random MIDI of one to four voices over many
General MIDI programs, rendered at 22,050 Hz in a sound font drawn per clip and augmented with sox (gain,
noise, reverb); a tenth of the clips are sung melodies (espeak-ng syllables re-pitched, see voice.py).
Labels come from the MIDI, checked against the sound by check_fonts.py (font-programs.json): programs
whose strongest partial is not the key are relabelled or left out, and each note carries its audible
onset and audible end (the note-off plus the program's release). Each clip is clip_NNNNN.wav (16-bit
mono) with clip_NNNNN.json (notes: start, end, pitch, velocity, audible onset, audible end).

    gen_notes.py OUT_DIR --clips 600 --seed 1 [--voices 1-4] [--sung 0.1] [--jobs 4]
        [--fonts training|held-out|NAME...] [--attacks all|fast|slow] [--style mixed|chords|legato] [--relabel]

--relabel rewrites the labels of clips made earlier with the same arguments, without rendering: the
clip's draws are replayed from its seed and must give the notes it holds.
"""
import argparse
import json
import os
import sys
import tempfile
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio import FONTS, HELD_OUT_FONT, render_midi, sox_augment, write_wav  # noqa: E402
from midi import quantise, write_midi  # noqa: E402

RATE = 22050

# (first program, last program, lowest key, highest key) of the melodic General MIDI families used
FAMILIES = [
    (0, 7, 21, 108),     # pianos
    (8, 15, 55, 96),     # chromatic percussion
    (16, 23, 36, 96),    # organs
    (24, 31, 40, 86),    # guitars
    (32, 39, 28, 60),    # basses
    (40, 41, 55, 100),   # violin, viola
    (42, 43, 28, 72),    # cello, contrabass
    (44, 46, 36, 96),    # tremolo, pizzicato strings, harp
    (48, 54, 36, 96),    # ensembles and choirs
    (56, 63, 40, 84),    # brass
    (64, 71, 45, 91),    # reeds
    (72, 79, 60, 96),    # pipes
    (80, 87, 36, 96),    # synth leads
    (88, 95, 36, 90),    # synth pads
    (104, 108, 48, 84),  # sitar, banjo, shamisen, koto, kalimba
    (110, 111, 55, 90),  # fiddle, shanai
]


CHECKED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "font-programs.json")
_table = None


def font_table():
    global _table
    if _table is None:
        with open(CHECKED) as f:
            _table = json.load(f)
    return _table


def usable(font, program, attacks):
    e = font_table()[font].get(str(program))
    if e is None or e["use"] is None:
        return None
    if attacks == "fast" and e["slow"] or attacks == "slow" and not e["slow"]:
        return None
    return e


def pick_program(rng, font, attacks="all"):
    """(program, lowest key, highest key, label shift, attack entry) of a program that sounds its key."""
    for _ in range(1000):
        fam = FAMILIES[int(rng.integers(0, len(FAMILIES)))]
        program = int(rng.integers(fam[0], fam[1] + 1))
        e = usable(font, program, attacks)
        if e is None:
            continue
        span = e["use"][int(rng.integers(0, len(e["use"])))]
        lo, hi = max(fam[2], span[0]), min(fam[3], span[1])
        if hi - lo >= 11:
            return program, lo, hi, e["shift"], e
    raise RuntimeError(f"{font}: no program fits")


def heard_at(e, key, start, end):
    """The audible onset of a note: the checked attack at the nearest key, within the note's first half.
    Attacks of two frames or less are the check's own resolution: such notes start at their MIDI time."""
    keys, att = e["keys"], e["attack_ms"]
    pairs = [(abs(k - key), a) for k, a in zip(keys, att) if a is not None]
    ms = min(pairs)[1] if pairs else 0.0
    if ms <= 25.0:
        ms = 0.0
    return quantise(start) + min(ms / 1000.0, 0.5 * (end - start))


RELEASE_CAP = 0.5  # s; the check measures no further


def heard_until(e, key, end):
    """The audible end of a note: its note-off plus the checked release at the nearest key."""
    keys, rel = e["keys"], e.get("release_ms") or []
    pairs = [(abs(k - key), r) for k, r in zip(keys, rel) if r is not None]
    ms = min(pairs)[1] if pairs else 0.0
    return quantise(end) + min(ms / 1000.0, RELEASE_CAP)


def voice_notes(rng, seconds, lo, hi, grid=None):
    """One monophonic line: a random walk over pitch with varied lengths, gaps and velocities."""
    span = int(rng.integers(7, 25))
    centre = int(rng.integers(lo, max(lo + 1, hi - span + 1)))
    vlo, vhi = centre, min(hi, centre + span)
    pitch = int(rng.integers(vlo, vhi + 1))
    base_vel = int(rng.integers(40, 120))
    t = float(rng.uniform(0.0, 0.6))
    notes = []
    while t < seconds - 0.15:
        if grid is not None and rng.random() < 0.8:
            dur = grid * int(rng.integers(1, 5))
        else:
            dur = float(np.exp(rng.uniform(np.log(0.08), np.log(1.6))))
        end = min(seconds, t + dur * rng.uniform(0.6, 1.0))
        if end - t >= 0.05:
            vel = int(np.clip(base_vel + rng.normal(0, 15), 20, 127))
            notes.append((quantise(t), quantise(end), pitch, vel))
        t = t + dur + (float(rng.uniform(0.05, 0.8)) if rng.random() < 0.25 else 0.0)
        step = int(rng.choice([-12, -7, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 7, 12],
                              p=[.02, .04, .06, .07, .1, .14, .1, .04, .1, .14, .07, .05, .03, .02, .02]))
        pitch += step
        if pitch < vlo or pitch > vhi:
            pitch -= 2 * step
        pitch = int(np.clip(pitch, vlo, vhi))
    return notes


# piano chord pieces, and legato lines that repeat notes, on these programs (where the font's check keeps them)
CHORD_PROGRAMS = [0, 1, 2, 4, 5]
LEGATO_PROGRAMS = [73, 40, 74, 68, 71, 41, 48, 56, 65, 72, 42]
MAJOR = [0, 2, 4, 5, 7, 9, 11]


def program_in(rng, font, programs, attacks="all"):
    """(program, entry) of one of programs that the font's check keeps."""
    ok = [p for p in programs if usable(font, p, attacks)]
    if not ok:
        raise RuntimeError(f"{font}: none of {programs} is kept")
    p = int(rng.choice(ok))
    return p, usable(font, p, attacks)


def in_use(e, key):
    return any(lo <= key <= hi for lo, hi in e["use"])


def chord_notes(rng, seconds, e, shift):
    """A chord piece: block chords of three to six keys (the root often doubled an octave up at the same
    onset, inner voices between), some struck again while they still sound, some under a moving top line."""
    root = int(rng.integers(0, 12))
    beat = 60.0 / float(rng.uniform(60, 140))
    t = float(rng.uniform(0.0, 0.4))
    notes, prev = [], None
    while t < seconds - 0.3:
        dur = beat * float(rng.choice([0.5, 1, 1, 2, 2, 3, 4]))
        if prev is not None and rng.random() < 0.3:
            keys = prev  # struck again
        else:
            deg = int(rng.choice([0, 1, 3, 4, 5, 0, 4]))
            pcs = [(root + MAJOR[(deg + i) % 7]) % 12 for i in (0, 2, 4)] + \
                ([(root + MAJOR[(deg + 6) % 7]) % 12] if rng.random() < 0.3 else [])
            low = int(rng.integers(36, 56))
            bass = low + (pcs[0] - low) % 12
            keys = [bass] + ([bass + 12] if rng.random() < 0.5 else [])
            top = bass + int(rng.integers(14, 30))
            for k in range(bass + 1, top + 1):
                if k % 12 in pcs and k not in keys and rng.random() < 0.6:
                    keys.append(k)
            keys = sorted(k for k in keys if in_use(e, k - shift))
        if len(keys) >= 2:
            legato = rng.random() < 0.6
            vel = int(rng.integers(45, 115))
            end = t + dur * (float(rng.uniform(0.9, 1.0)) if legato else float(rng.uniform(0.4, 0.8)))
            for k in keys:
                notes.append((quantise(t), quantise(min(seconds, end)), k,
                              int(np.clip(vel + rng.normal(0, 8), 20, 127))))
            prev = keys
        t += dur
    return notes


def legato_notes(rng, seconds, e, shift):
    """A legato line that often plays a key again at once: each note off where the next one starts (or
    within 20 ms of it), a third or more of the notes a repeat of the note before."""
    lo, hi = e["use"][0][0] + shift, e["use"][-1][1] + shift
    lo, hi = max(lo, 48), min(hi, 96)
    beat = 60.0 / float(rng.uniform(60, 150))
    pitch = int(rng.integers(lo, max(lo + 1, hi - 11)))
    t = float(rng.uniform(0.0, 0.4))
    notes, vel = [], int(rng.integers(50, 115))
    while t < seconds - 0.3:
        dur = beat * float(rng.choice([0.5, 1, 1, 1.5, 2]))
        gap = float(rng.uniform(0.0, 0.02))
        notes.append((quantise(t), quantise(min(seconds, t + dur - gap)), pitch,
                      int(np.clip(vel + rng.normal(0, 10), 20, 127))))
        t += dur
        if rng.random() < 0.6:
            step = int(rng.choice([-4, -3, -2, -1, 1, 2, 3, 5]))
            pitch += step if lo <= pitch + step <= hi else -step
    return notes


def draw_styled(rng, seconds, fonts, attacks, style):
    """A chord piece or a legato line with repeated notes: one part, one font."""
    font = fonts[int(rng.integers(0, len(fonts)))]
    programs = CHORD_PROGRAMS if style == "chords" else LEGATO_PROGRAMS
    program, entry = program_in(rng, font, programs, attacks)
    shift = entry["shift"]
    make = chord_notes if style == "chords" else legato_notes
    notes = make(rng, seconds, entry, shift)
    played = [(a, b, p - shift, vel) for a, b, p, vel in notes]
    parts = [{"channel": 0, "program": program, "notes": played}]
    all_notes = [(a, b, p, vel, heard_at(entry, p - shift, a, b), heard_until(entry, p - shift, b))
                 for a, b, p, vel in notes]
    voices = max((sum(1 for n in notes if n[0] == a[0]) for a in notes), default=1) if style == "chords" else 1
    return voices, font, False, parts, all_notes, []


def draw_clip(rng, seconds, vmin, vmax, sung_share, fonts, attacks, style="mixed"):
    """Everything a clip draws before it is rendered: its voices, font, parts and labelled notes."""
    if style != "mixed":
        return draw_styled(rng, seconds, fonts, attacks, style)
    voices = int(rng.integers(vmin, vmax + 1))
    grid = float(60.0 / rng.uniform(70, 160) / 2) if rng.random() < 0.5 else None
    font = fonts[int(rng.integers(0, len(fonts)))]
    parts, sung = [], voices == 1 and rng.random() < sung_share * 2 or voices > 1 and rng.random() < sung_share
    all_notes, sung_notes = [], []
    for v in range(voices):
        if sung and v == 0:
            sung_notes = voice_notes(rng, seconds, 45, 79, grid)
            all_notes += [(a, b, p, vel, a, b) for a, b, p, vel in sung_notes]
            continue
        program, lo, hi, shift, entry = pick_program(rng, font, attacks)
        # keys are chosen so the pitch heard (key + shift) lies in the program's range
        notes = voice_notes(rng, seconds, lo + shift, min(108, hi + shift), grid)
        played = [(a, b, p - shift, vel) for a, b, p, vel in notes]
        parts.append({"channel": v + (1 if v >= 9 else 0), "program": program, "notes": played})
        all_notes += [(a, b, p, vel, heard_at(entry, p - shift, a, b), heard_until(entry, p - shift, b))
                      for a, b, p, vel in notes]
    return voices, font, sung, parts, all_notes, sung_notes


def write_meta(base, meta):
    tmpj = base + ".json.tmp"
    with open(tmpj, "w") as f:
        json.dump(meta, f)
    os.replace(tmpj, base + ".json")


def relabel_clip(job):
    out_dir, index, seed, seconds, vmin, vmax, sung_share, fonts, attacks, style = job
    base = os.path.join(out_dir, f"clip_{index:05d}")
    if not os.path.exists(base + ".json"):
        return 0
    with open(base + ".json") as f:
        meta = json.load(f)
    rng = np.random.default_rng([seed, index])
    _, font, _, _, all_notes, _ = draw_clip(rng, seconds, vmin, vmax, sung_share, fonts, attacks, style)
    notes = sorted([list(n) for n in all_notes])
    held = [n[:5] for n in meta["notes"]]
    if font != meta["font"] or len(held) != len(notes) or any(
            a[2] != b[2] or max(abs(x - y) for x, y in zip(a[:2] + a[3:], b[:2] + b[3:5])) > 1e-9
            for a, b in zip(held, notes)):
        raise RuntimeError(f"{base}.json: the replayed draws differ from the clip (other arguments or seed?)")
    meta["notes"] = notes
    write_meta(base, meta)
    return 1


def make_clip(job):
    out_dir, index, seed, seconds, vmin, vmax, sung_share, fonts, attacks, style = job
    base = os.path.join(out_dir, f"clip_{index:05d}")
    if os.path.exists(base + ".json"):
        return
    rng = np.random.default_rng([seed, index])
    voices, font, sung, parts, all_notes, sung_notes = draw_clip(rng, seconds, vmin, vmax, sung_share, fonts,
                                                                 attacks, style)
    with tempfile.TemporaryDirectory(dir=out_dir) as tmp:
        raw = os.path.join(tmp, "raw.wav")
        if parts:
            mid = os.path.join(tmp, "in.mid")
            write_midi(mid, parts)
            render_midi(mid, raw, RATE, reverb=rng.random() < 0.5, chorus=rng.random() < 0.5,
                        gain=float(rng.uniform(0.2, 0.6)), font=font)
        if sung:
            from audio import read_wav
            from voice import sing
            y = sing(sung_notes, seconds + 1.0, RATE, rng)
            if parts:
                x, _ = read_wav(raw)
                x = x.mean(axis=1)
                m = min(len(x), len(y))
                y = np.pad(y, (0, max(0, len(x) - len(y))))[:max(len(x), len(y))]
                y[:m] = y[:m] * float(rng.uniform(0.5, 1.0)) + x[:m] * (0.7 / (np.abs(x).max() + 1e-9))
            write_wav(raw, y, RATE)
        sox_augment(raw, base + ".wav", rng, RATE)
    meta = {"voices": voices, "sung": bool(sung), "font": font, "programs": [p["program"] for p in parts],
            "notes": sorted([list(n) for n in all_notes])}
    if style != "mixed":
        meta["style"] = style
    write_meta(base, meta)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--clips", type=int, default=600)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--seconds", type=float, default=30.0)
    ap.add_argument("--voices", default="1-4")
    ap.add_argument("--sung", type=float, default=0.1)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--fonts", nargs="+", default=["training"],
                    help="font names, or 'training' (all but the held-out font) or 'held-out'")
    ap.add_argument("--attacks", choices=["all", "fast", "slow"], default="all",
                    help="draw only programs with quick (or only with slow) attacks")
    ap.add_argument("--style", choices=["mixed", "chords", "legato"], default="mixed",
                    help="chords: piano chord pieces (octaves at one onset, inner voices, chords struck again); "
                         "legato: one-voice legato lines on wind and string programs that repeat notes")
    ap.add_argument("--relabel", action="store_true", help="rewrite the labels of the clips there, no rendering")
    a = ap.parse_args()
    vmin, vmax = (int(v) for v in a.voices.split("-"))
    fonts = []
    for f in a.fonts:
        fonts += [n for n in FONTS if n != HELD_OUT_FONT] if f == "training" else [HELD_OUT_FONT] if f == "held-out" else [f]
    for f in fonts:
        if f not in font_table():
            sys.exit(f"gen_notes: {f} is not a checked font (see check_fonts.py)")
    os.makedirs(a.out, exist_ok=True)
    jobs = [(a.out, i, a.seed, a.seconds, vmin, vmax, a.sung, fonts, a.attacks, a.style)
            for i in range(a.first, a.first + a.clips)]
    with Pool(min(4, a.jobs)) as pool:
        if a.relabel:
            done = sum(pool.imap_unordered(relabel_clip, jobs, chunksize=16))
            print(f"relabelled {done} clips", flush=True)
            return
        for k, _ in enumerate(pool.imap_unordered(make_clip, jobs)):
            if (k + 1) % 50 == 0:
                print(f"{k + 1}/{len(jobs)} clips", flush=True)
    print("done", flush=True)


if __name__ == "__main__":
    main()
