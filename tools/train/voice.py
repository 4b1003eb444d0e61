"""A sung voice from espeak-ng: each syllable is spoken by espeak-ng, analysed by linear prediction and
re-synthesised on a glottal pulse train that holds the note's pitch (with vibrato), so the words keep
espeak's vowels and consonants while the pitch follows the melody exactly."""
import os
import subprocess
import tempfile

import numpy as np
from scipy.signal import lfilter, resample_poly

from audio import read_wav

SYLLABLES = ["la", "na", "da", "mo", "lu", "ee", "oh", "ah", "me", "ya", "ro", "so", "ti", "ba", "wo",
             "hey", "love", "you", "sky", "night", "home", "fly", "day", "shine", "go", "mine", "moon"]
VOICES = ["en", "en-us", "en+f3", "en+m3", "en+f2", "de", "es", "it", "fr"]
_all_voices = None


def all_voices():
    """Every language voice of espeak-ng with every variant (the '+name' of its voices/!v files)."""
    global _all_voices
    if _all_voices is None:
        out = subprocess.run(["espeak-ng", "--voices"], check=True, capture_output=True, text=True).stdout
        langs = [line.split()[1] for line in out.splitlines()[1:] if len(line.split()) > 1]
        out = subprocess.run(["espeak-ng", "--voices=variant"], check=True, capture_output=True, text=True).stdout
        variants = [line.split()[4].split("/")[-1] for line in out.splitlines()[1:] if len(line.split()) > 4]
        _all_voices = (sorted(set(langs)), sorted(set(variants)))
    return _all_voices


def random_voice(rng):
    langs, variants = all_voices()
    lang = langs[int(rng.integers(0, len(langs)))]
    if variants and rng.random() < 0.7:
        return lang + "+" + variants[int(rng.integers(0, len(variants)))]
    return lang
ORDER = 20
FRAME = 441  # 20 ms at 22,050 Hz
HOP = 110


def speak(text, voice, speed=120, pitch=50, formant=1.0):
    """formant: the factor the spoken formants are moved by (the syllable is resampled before analysis)."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "s.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "-w", path, text],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x, rate = read_wav(path)
    x = x[:, 0]
    if rate != 22050:
        x = resample_poly(x, 22050, rate).astype(np.float32)
    if formant != 1.0:
        # read faster (or slower) at the same rate: every formant moves by the factor
        pos = np.arange(0.0, len(x) - 1, formant)
        x = np.interp(pos, np.arange(len(x)), x).astype(np.float32)
    env = np.convolve(np.abs(x), np.ones(220) / 220, "same")
    on = np.nonzero(env > 0.02 * env.max())[0] if env.max() > 0 else []
    return x[on[0]:on[-1] + 1] if len(on) else x


def lpc_frames(x):
    """Per frame: all-pole coefficients a (ORDER + 1), residual gain, unvoiced flag."""
    x = np.append(x[0], x[1:] - 0.95 * x[:-1])
    win = np.hanning(FRAME)
    frames = []
    for s in range(0, max(1, len(x) - FRAME), HOP):
        f = x[s:s + FRAME]
        if len(f) < FRAME:
            f = np.pad(f, (0, FRAME - len(f)))
        fw = f * win
        r = np.correlate(fw, fw, "full")[FRAME - 1:FRAME + ORDER]
        r[0] *= 1.0001
        r[0] += 1e-9
        a = np.zeros(ORDER + 1)
        a[0] = 1.0
        err = r[0]
        for i in range(1, ORDER + 1):
            k = -(r[i] + np.dot(a[1:i], r[i - 1:0:-1])) / err
            a[1:i + 1] = a[1:i + 1] + k * a[i - 1::-1][:i]
            err *= 1.0 - k * k
        zcr = np.mean(np.abs(np.diff(np.sign(f)))) / 2.0
        frames.append((a.copy(), np.sqrt(max(err, 1e-12) / FRAME), zcr > 0.25))
    return frames


def sing_note(frames, pitch_hz, seconds, rate, rng, vibrato=True):
    n = int(round(seconds * rate))
    t = np.arange(n) / rate
    depth = 0.25 * np.clip((t - 0.15) / 0.3, 0.0, 1.0) if vibrato else 0.0
    f0 = pitch_hz * 2.0 ** (depth * np.sin(2 * np.pi * (5.0 + rng.random()) * t) / 12.0)
    phase = 2 * np.pi * np.cumsum(f0) / rate
    harmonics = int(min(60, (rate / 2 - 200) / pitch_hz))
    pulse = np.zeros(n)
    for h in range(1, harmonics + 1):
        pulse += np.cos(h * phase) / h ** 0.7
    pulse /= np.sqrt(np.mean(pulse ** 2)) + 1e-9
    noise = rng.standard_normal(n)
    hop = int(round(HOP * rate / 22050))
    out = np.zeros(n)
    zi = np.zeros(ORDER)
    src = np.linspace(0, len(frames) - 1, max(1, (n + hop - 1) // hop))
    for i, fpos in enumerate(src):
        a, g, unvoiced = frames[int(round(fpos))]
        s, e = i * hop, min(n, (i + 1) * hop)
        exc = (0.3 * noise[s:e] * 3.0) if unvoiced else (pulse[s:e] + 0.02 * noise[s:e])
        seg, zi = lfilter([g], a, exc, zi=zi)
        out[s:e] = seg
    out = lfilter([1.0], [1.0, -0.95], out)
    fade = min(n // 4, int(0.02 * rate))
    if fade > 0:
        out[:fade] *= np.linspace(0, 1, fade)
        out[-fade:] *= np.linspace(1, 0, fade)
    return out


def sing(notes, total_seconds, rate, rng, voice=None, formant=1.0):
    """notes: list of (start_s, end_s, midi_pitch, velocity). Returns a float32 mono signal."""
    voice = voice or VOICES[int(rng.integers(0, len(VOICES)))]
    out = np.zeros(int(round(total_seconds * rate)))
    cache = {}
    for start, end, pitch, vel in notes:
        word = SYLLABLES[int(rng.integers(0, len(SYLLABLES)))]
        if word not in cache:
            try:
                cache[word] = lpc_frames(speak(word, voice, formant=formant))
            except subprocess.CalledProcessError:  # a few listed voices do not load
                voice = "en"
                cache[word] = lpc_frames(speak(word, voice, formant=formant))
        y = sing_note(cache[word], 440.0 * 2 ** ((pitch - 69) / 12), end - start, rate, rng)
        y *= (vel / 127.0) / (np.max(np.abs(y)) + 1e-9)
        s = int(round(start * rate))
        e = min(len(out), s + len(y))
        out[s:e] += y[:e - s]
    peak = np.max(np.abs(out))
    return (out / peak * 0.7 if peak > 0 else out).astype(np.float32)
