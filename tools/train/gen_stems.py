#!/usr/bin/python3
"""Makes the stem splitter's training and held-out songs: four separately rendered stems per song, at
44,100 Hz mono 16-bit: vocals (espeak-ng syllables sung on the melody by any espeak-ng voice with its
formants moved, see voice.py, or choir programs), drums (patterns played on the Hydrogen kits by
drumkit.py, on the avldrums kits or on the GM kits of the fonts), bass (the bass programs) and other
(keys, organs, guitars, strings, pads, leads), each stem in a font drawn for it. Each stem is stored
at its own peak level; mixing happens at training time (stemdata.py).
Each song is song_NNNNN.{vocals,drums,bass,other}.wav with song_NNNNN.json.

    gen_stems.py OUT_DIR --songs 240 --seed 11 [--seconds 20] [--jobs 4] [--style standard|register|wide]
"""
import argparse
import json
import os
import sys
import tempfile
from multiprocessing import Pool

import numpy as np
from scipy.signal import resample_poly

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio import DRUM_FONTS, FONTS, read_wav, render_midi, run, write_wav  # noqa: E402
from drumkit import Kit, kit_names  # noqa: E402
from midi import write_midi  # noqa: E402

RATE = 44100
STEMS = ["vocals", "drums", "bass", "other"]
KITS = [0, 8, 16, 24, 25, 32, 40, 48]
BASSES = [32, 33, 34, 35, 36, 37, 38, 39, 87]
OTHERS = {"chords": [0, 1, 2, 4, 5, 16, 17, 18, 19, 24, 25, 26, 27, 29, 30, 48, 49, 50, 88, 89, 90, 91, 94, 61],
          "lead": [56, 57, 65, 66, 68, 71, 73, 80, 81, 82, 84, 40, 11, 12, 13, 104, 105, 22],
          "arp": [0, 6, 8, 10, 11, 24, 25, 46, 80, 81, 45]}
CHOIRS = [52, 53, 54, 85]
# "other" material in the bass's neighbouring register (fundamentals of roughly 100-1000 Hz). The held-out
# programs are keys, organs, guitars and pads that no training song's other stem plays; the training
# programs of that register are drawn from the rest.
REGISTER_HELD_OUT = [3, 7, 20, 21, 23, 28, 92, 93, 95]
REGISTER_TRAINING = [0, 1, 2, 4, 5, 6, 16, 17, 18, 19, 22, 24, 25, 26, 27, 29, 30, 44, 45, 46, 48, 49, 50, 51,
                     61, 62, 63, 64, 65, 66, 68, 70, 71, 88, 89, 90, 91, 94]
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]


def scale_notes(root, mode, lo, hi):
    return [p for p in range(lo, hi + 1) if (p - root) % 12 in mode]


def drum_part(rng, bars, beat):
    kit = int(rng.choice(KITS))
    step = beat / 4
    kick = [1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0]
    snare = [0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0]
    k_extra = rng.random(16) < 0.15
    s_extra = rng.random(16) < 0.07
    hat_div = int(rng.choice([1, 2, 4]))
    hat_note = int(rng.choice([42, 42, 44, 46, 51, 54]))
    notes = []
    for bar in range(bars):
        fill = bar % 4 == 3 and rng.random() < 0.5
        for s in range(16):
            t = (bar * 16 + s) * step + rng.normal(0, 0.004)
            t = max(0.0, t)
            if fill and s >= 8:
                if rng.random() < 0.7:
                    notes.append((t, t + 0.1, int(rng.choice([41, 43, 45, 47, 48, 50, 38])), int(rng.integers(70, 120))))
                continue
            if kick[s] or k_extra[s]:
                notes.append((t, t + 0.1, int(rng.choice([35, 36])), int(rng.integers(85, 127))))
            if snare[s] or s_extra[s]:
                notes.append((t, t + 0.1, int(rng.choice([38, 40, 39])) if snare[s] else 38, int(rng.integers(60, 120))))
            if s % hat_div == 0:
                notes.append((t, t + 0.05, hat_note, int(rng.integers(40, 100))))
        if bar % 4 == 0 and rng.random() < 0.6:
            notes.append((bar * 16 * step, bar * 16 * step + 0.5, int(rng.choice([49, 57, 52])), int(rng.integers(70, 110))))
    return {"channel": 9, "program": kit, "notes": notes}


def drum_stem(rng, part, seconds, tmp, cache):
    """The drum pattern on a Hydrogen kit (half the songs), an avldrums kit or a font's GM kit."""
    r = rng.random()
    if r < 0.5:
        name = kit_names()[int(rng.integers(0, len(kit_names())))]
        y = Kit(name, cache, RATE).render(part["notes"], seconds, rng)
        return y, "hydrogen:" + name
    if r < 0.7:
        font = list(DRUM_FONTS)[int(rng.integers(0, len(DRUM_FONTS)))]
        part = dict(part, channel=0, program=0)  # their kit is a bank-0 preset, not a drum-channel kit
    else:
        font = list(FONTS)[int(rng.integers(0, len(FONTS)))]
    mid = os.path.join(tmp, "drums.mid")
    write_midi(mid, [part])
    wav = os.path.join(tmp, "drums.raw.wav")
    render_midi(mid, wav, RATE, reverb=rng.random() < 0.6, chorus=False, gain=0.5, font=font)
    x, _ = read_wav(wav)
    if np.sqrt(np.mean(np.square(x))) < 1e-4:  # a kit the font lacks
        font = "fluidr3-gm"
        part = dict(part, channel=9, program=0)
        write_midi(mid, [part])
        render_midi(mid, wav, RATE, reverb=False, chorus=False, gain=0.5, font=font)
        x, _ = read_wav(wav)
    return x.mean(axis=1), f"{font}:{part['program']}"


def bass_part(rng, chords, beat, root):
    prog = int(rng.choice(BASSES))
    pattern = rng.choice(["roots8", "roots4", "walk", "syncop"])
    notes = []
    for bar, (deg_root, quality) in enumerate(chords):
        base = 28 + (root + deg_root - 28) % 12
        if base < 33 and rng.random() < 0.5:
            base += 12
        t0 = bar * 4 * beat
        if pattern == "roots8":
            times = [t0 + i * beat / 2 for i in range(8)]
        elif pattern == "roots4":
            times = [t0 + i * beat for i in range(4)]
        elif pattern == "syncop":
            times = [t0, t0 + 1.5 * beat, t0 + 2.5 * beat, t0 + 3 * beat]
        else:
            times = [t0 + i * beat for i in range(4)]
        for i, t in enumerate(times):
            p = base
            if pattern == "walk" and i > 0:
                p = base + int(rng.choice([3 if quality == "m" else 4, 7, 5, 10, 12, 2]))
            elif rng.random() < 0.15:
                p = base + int(rng.choice([7, 12]))
            nxt = times[i + 1] if i + 1 < len(times) else t0 + 4 * beat
            notes.append((t, t + (nxt - t) * rng.uniform(0.6, 0.95), min(p, 60), int(rng.integers(70, 120))))
    return {"channel": 1, "program": prog, "notes": notes}


def other_parts(rng, chords, beat, root):
    parts = []
    kinds = list(rng.choice(["chords", "lead", "arp"], size=int(rng.integers(1, 4)), replace=False))
    for n, kind in enumerate(kinds):
        prog = int(rng.choice(OTHERS[kind]))
        notes = []
        for bar, (deg_root, quality) in enumerate(chords):
            third = 3 if quality == "m" else 4
            chord = [root + deg_root, root + deg_root + third, root + deg_root + 7]
            t0 = bar * 4 * beat
            if kind == "chords":
                octave = int(rng.choice([48, 60]))
                hits = [0, 2] if rng.random() < 0.5 else [0, 1, 2, 3]
                for h in hits:
                    for c in chord:
                        notes.append((t0 + h * beat, t0 + (h + (4 / len(hits))) * beat * 0.95,
                                      octave + (c - octave) % 12 + (12 if (c - octave) % 12 < 4 else 0), 80))
            elif kind == "arp":
                octave = int(rng.choice([60, 72]))
                for i in range(8):
                    c = chord[i % 3] + 12 * (i // 3 % 2)
                    notes.append((t0 + i * beat / 2, t0 + (i + 0.9) * beat / 2, octave + (c - octave) % 12, 75))
            else:
                scale = scale_notes(root, MINOR if quality == "m" else MAJOR, 62, 88)
                t = t0
                while t < t0 + 4 * beat - 0.1:
                    d = beat * float(rng.choice([0.5, 1, 1, 2]))
                    if rng.random() < 0.8:
                        notes.append((t, t + d * 0.9, int(rng.choice(scale)), int(rng.integers(60, 110))))
                    t += d
        parts.append({"channel": 2 + n, "program": prog, "notes": notes})
    return parts


def register_parts(rng, chords, beat, root, bass, programs):
    """One or two parts in the bass's neighbouring register: chords voiced from G2 to C4 up, lines, arpeggios,
    and parts doubling the bass line an octave or two up (bass and keys sharing notes)."""
    parts = []
    kinds = list(rng.choice(["chords", "line", "arp", "double"], size=int(rng.integers(1, 3)), replace=False))
    for n, kind in enumerate(kinds):
        prog = int(rng.choice(programs))
        notes = []
        if kind == "double":
            up = int(rng.choice([12, 12, 24]))
            notes = [(a, b, p + up, v) for a, b, p, v in bass["notes"] if rng.random() < 0.85]
        for bar, (deg_root, quality) in enumerate(chords if kind != "double" else []):
            third = 3 if quality == "m" else 4
            t0 = bar * 4 * beat
            low = int(rng.integers(43, 61))
            base = low + (root + deg_root - low) % 12
            if kind == "chords":
                shape = [0, third, 7] if rng.random() < 0.6 else [0, 7, 12 + third] if rng.random() < 0.5 else \
                    [third, 7, 12]
                hits = [0] if rng.random() < 0.3 else [0, 2] if rng.random() < 0.5 else [0, 1, 2, 3]
                for h in hits:
                    for c in shape:
                        notes.append((t0 + h * beat, t0 + (h + 4 / len(hits)) * beat * 0.95, base + c,
                                      int(rng.integers(60, 110))))
            elif kind == "arp":
                for i in range(8):
                    c = [0, third, 7, 12][int(rng.integers(0, 4))]
                    notes.append((t0 + i * beat / 2, t0 + (i + 0.9) * beat / 2, base + c, int(rng.integers(60, 100))))
            else:
                scale = scale_notes(root, MINOR if quality == "m" else MAJOR, 45, 76)
                t = t0
                while t < t0 + 4 * beat - 0.1:
                    d = beat * float(rng.choice([0.5, 1, 1, 2]))
                    if rng.random() < 0.8:
                        notes.append((t, t + d * 0.9, int(rng.choice(scale)), int(rng.integers(60, 110))))
                    t += d
        parts.append({"channel": 2 + n, "program": prog, "notes": notes})
    return parts


def render_parts(parts, tmp, name, rng, per_part_font, seconds):
    """The parts rendered and summed, mono: one font for all, or a font drawn for each part."""
    groups = [[p] for p in parts] if per_part_font else [parts]
    out, fonts = None, []
    for g, group in enumerate(groups):
        mid = os.path.join(tmp, f"{name}{g}.mid")
        for p in group:
            p["notes"] = [n for n in p["notes"] if n[0] < seconds - 0.05]
        write_midi(mid, group)
        wav = os.path.join(tmp, f"{name}{g}.raw.wav")
        font = list(FONTS)[int(rng.integers(0, len(FONTS)))]
        reverb, chorus = rng.random() < 0.6, rng.random() < 0.4
        render_midi(mid, wav, RATE, reverb=reverb, chorus=chorus, gain=0.5, font=font)
        x, _ = read_wav(wav)
        if np.sqrt(np.mean(np.square(x))) < 1e-4:  # a program the font lacks (freepats has gaps)
            font = "fluidr3-gm"
            render_midi(mid, wav, RATE, reverb=reverb, chorus=chorus, gain=0.5, font=font)
            x, _ = read_wav(wav)
        x = x.mean(axis=1)
        if per_part_font and len(group[0]["notes"]):
            x = x / (np.sqrt(np.mean(np.square(x))) + 1e-9)  # parts at like levels before they are summed
        if out is None:
            out = x
        else:
            m = max(len(out), len(x))
            out = np.pad(out, (0, m - len(out))) + np.pad(x, (0, m - len(x)))
        fonts += [f"{font}:{p['program']}" for p in group]
    return out, fonts


def vocal_stem(rng, chords, beat, root, seconds, tmp):
    """The sung line: espeak-ng syllables on a melody (mostly), or a choir program."""
    melody = []
    for bar, (deg_root, quality) in enumerate(chords):
        scale = scale_notes(root, MINOR if quality == "m" else MAJOR, 52, 76)
        t = bar * 4 * beat
        while t < (bar + 1) * 4 * beat - 0.1:
            d = beat * float(rng.choice([0.5, 1, 1, 1.5, 2]))
            if rng.random() < 0.75:
                melody.append((t, t + d * 0.92, int(rng.choice(scale)), int(rng.integers(70, 120))))
            t += d
    melody = [n for n in melody if n[1] < seconds]
    if rng.random() < 0.75:
        from voice import random_voice, sing
        voice = random_voice(rng)
        formant = float(2.0 ** rng.uniform(-0.3, 0.35))
        y = sing(melody, seconds, 22050, rng, voice=voice, formant=formant)
        y = resample_poly(y, 2, 1).astype(np.float32)
        return y, f"sung:{voice}:{formant:.2f}", melody
    font = list(FONTS)[int(rng.integers(0, len(FONTS)))]
    mid = os.path.join(tmp, "vocals.mid")
    write_midi(mid, [{"channel": 0, "program": int(rng.choice(CHOIRS)), "notes": melody}])
    wav = os.path.join(tmp, "vocals.raw.wav")
    render_midi(mid, wav, RATE, reverb=True, chorus=False, gain=0.5, font=font)
    x, _ = read_wav(wav)
    if np.sqrt(np.mean(np.square(x))) < 1e-4:
        font = "fluidr3-gm"
        render_midi(mid, wav, RATE, reverb=True, chorus=False, gain=0.5, font=font)
        x, _ = read_wav(wav)
    return x.mean(axis=1), f"choir:{font}", melody


def make_song(job):
    out_dir, index, seed, seconds, cache, style = job
    base = os.path.join(out_dir, f"song_{index:05d}")
    if os.path.exists(base + ".json"):
        return
    rng = np.random.default_rng([seed, index])
    bpm = float(rng.uniform(75, 165))
    beat = 60.0 / bpm
    bars = int(np.ceil(seconds / (4 * beat)))
    root = int(rng.integers(0, 12))
    minor = rng.random() < 0.5
    degrees = [(0, "m"), (3, ""), (5, "m"), (7, "m"), (8, ""), (10, "")] if minor else \
        [(0, ""), (2, "m"), (4, "m"), (5, ""), (7, ""), (9, "m")]
    prog = [degrees[int(rng.integers(0, len(degrees)))] for _ in range(4)]
    chords = [prog[b % 4] for b in range(bars)]
    info = {"bpm": bpm}
    with tempfile.TemporaryDirectory(dir=out_dir) as tmp:
        stems = {}
        drums = drum_part(rng, bars, beat)
        drums["notes"] = [n for n in drums["notes"] if n[0] < seconds - 0.05]
        stems["drums"], info["drums"] = drum_stem(rng, drums, seconds, tmp, cache)
        if style != "standard":
            bass = bass_part(rng, chords, beat, root)
            programs = REGISTER_HELD_OUT if style == "register" else REGISTER_TRAINING
            if style == "register" or rng.random() < 0.7:
                other = register_parts(rng, chords, beat, root, bass, programs)
            else:
                other = other_parts(rng, chords, beat, root)
            stems["bass"], info["bass"] = render_parts([bass], tmp, "bass", rng, False, seconds)
            stems["other"], info["other"] = render_parts(other, tmp, "other", rng, True, seconds)
            if style == "register":
                info["level"] = "equal"
        for name, parts in (() if style != "standard" else
                            (("bass", [bass_part(rng, chords, beat, root)]),
                             ("other", other_parts(rng, chords, beat, root)))):
            mid = os.path.join(tmp, name + ".mid")
            for p in parts:
                p["notes"] = [n for n in p["notes"] if n[0] < seconds - 0.05]
            write_midi(mid, parts)
            wav = os.path.join(tmp, name + ".raw.wav")
            font = list(FONTS)[int(rng.integers(0, len(FONTS)))]
            reverb, chorus = rng.random() < 0.6, rng.random() < 0.4
            render_midi(mid, wav, RATE, reverb=reverb, chorus=chorus, gain=0.5, font=font)
            x, _ = read_wav(wav)
            if np.sqrt(np.mean(np.square(x))) < 1e-4:  # a program the font lacks (freepats has gaps)
                font = "fluidr3-gm"
                render_midi(mid, wav, RATE, reverb=reverb, chorus=chorus, gain=0.5, font=font)
                x, _ = read_wav(wav)
            stems[name] = x.mean(axis=1)
            info[name] = [f"{font}:{p['program']}" for p in parts]
        stems["vocals"], info["vocals"], melody = vocal_stem(rng, chords, beat, root, seconds, tmp)
        n = int(seconds * RATE)
        for name in STEMS:
            y = np.zeros(n, np.float32)
            m = min(n, len(stems[name]))
            y[:m] = stems[name][:m]
            peak = np.abs(y).max()
            if peak > 0:
                y *= 0.9 / peak
            raw = os.path.join(tmp, name + ".wav")
            write_wav(raw, y, RATE)
            effects = []
            if name in ("vocals", "other") and rng.random() < 0.4:
                effects = ["reverb", str(int(rng.integers(20, 70)))]
            run(["sox", "-R", raw, os.path.join(tmp, name + ".fx.wav")] + effects + ["gain", "-n", "-1"])
            x, _ = read_wav(os.path.join(tmp, name + ".fx.wav"))
            write_wav(f"{base}.{name}.wav", x[:n, 0], RATE)
    info["melody"] = melody
    with open(base + ".json.tmp", "w") as f:
        json.dump(info, f)
    os.replace(base + ".json.tmp", base + ".json")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--songs", type=int, default=240)
    ap.add_argument("--seed", type=int, default=11)
    ap.add_argument("--seconds", type=float, default=20.0)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--style", choices=["standard", "register", "wide"], default="standard",
                    help="register: the held-out songs whose other stem plays programs no training song's other "
                         "stem plays, in the bass's neighbouring register, at equal RMS; wide: training songs "
                         "whose other stem mostly sits there (some doubling the bass), a font drawn per part")
    ap.add_argument("--cache", help="folder for the converted drum samples (default: OUT/../drum-samples)")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    cache = a.cache or os.path.join(os.path.dirname(os.path.abspath(a.out)), "drum-samples")
    jobs = [(a.out, i, a.seed, a.seconds, cache, a.style) for i in range(a.first, a.first + a.songs)]
    with Pool(min(4, a.jobs)) as pool:
        for k, _ in enumerate(pool.imap_unordered(make_song, jobs)):
            if (k + 1) % 20 == 0:
                print(f"{k + 1}/{len(jobs)} songs", flush=True)
    print("done", flush=True)


if __name__ == "__main__":
    main()
