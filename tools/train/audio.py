"""Rendering and file helpers shared by the data generators: fluidsynth, sox, WAV in and out."""
import os
import subprocess
import wave

import numpy as np

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"

# The General MIDI sets of Debian's sound-font packages; freepats is a GUS patch set, played by timidity.
# FluidR3_GS (fluid-soundfont-gs) holds only the GS variation banks, not a set of its own.
FONTS = {
    "fluidr3-gm": "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "musescore": "/usr/share/sounds/sf3/MuseScore_General.sf3",
    "timgm6mb": "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "freepats": "/etc/timidity/freepats.cfg",
}
# drum-only fonts (avldrums): their kit is program 0 of bank 0, played on a melodic channel
DRUM_FONTS = {
    "avl-black-pearl": "/usr/share/sounds/sf2/Black_Pearl_4_LV2.sf2",
    "avl-red-zeppelin": "/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2",
}
# the note network never trains on this font: its clips make the "unseen font" row
HELD_OUT_FONT = "timgm6mb"


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def render_midi(mid_path, wav_path, rate, reverb=True, chorus=True, gain=0.4, font=None):
    """font: a name of FONTS or DRUM_FONTS (FluidR3 GM when None)."""
    path = FONTS.get(font) or DRUM_FONTS.get(font) or SOUNDFONT
    if path.endswith(".cfg"):
        run(["timidity", "-c", path, "-idq", "--preserve-silence", "-Ow", "-s", str(rate), "-A", str(int(gain * 250)),
             "-EFreverb=" + ("f" if reverb else "d"), "-EFchorus=" + ("n" if chorus else "d"),
             "-o", str(wav_path), str(mid_path)])
        return
    run(["fluidsynth", "-ni", "-q", "-g", str(gain), "-R", "1" if reverb else "0", "-C", "1" if chorus else "0",
         "-F", str(wav_path), "-r", str(rate), path, str(mid_path)])


def read_wav(path):
    """Returns (float32 array [frames, channels], rate) for 16-bit PCM files."""
    with wave.open(str(path), "rb") as w:
        ch, width, rate, n = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        raw = w.readframes(n)
    if width == 2:
        x = np.frombuffer(raw, "<i2").astype(np.float32) / 32768.0
    elif width == 4:
        x = np.frombuffer(raw, "<i4").astype(np.float32) / 2147483648.0
    else:
        raise ValueError(f"{path}: {width * 8}-bit samples are not read here")
    return x.reshape(-1, ch), rate


def write_wav(path, x, rate):
    """x: float array [frames] or [frames, channels], written as 16-bit PCM via a temporary name."""
    x = np.asarray(x, np.float32)
    if x.ndim == 1:
        x = x[:, None]
    pcm = np.clip(np.round(x * 32767.0), -32768, 32767).astype("<i2")
    tmp = str(path) + ".tmp.wav"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(x.shape[1])
        w.setsampwidth(2)
        w.setframerate(int(rate))
        w.writeframes(pcm.tobytes())
    os.replace(tmp, path)


def sox_augment(src, dst, rng, rate, channels=1, allow_reverb=True):
    """Gain, added noise and (sometimes) reverb with sox; rng is a numpy Generator."""
    effects = []
    if allow_reverb and rng.random() < 0.5:
        effects += ["reverb", str(int(rng.integers(10, 80))), "50", str(int(rng.integers(20, 100)))]
    peak = -1.0 - 14.0 * rng.random()
    effects += ["gain", "-n", f"{peak:.2f}"]
    tmp = str(dst) + ".dry.wav"
    run(["sox", "-R", str(src), "-r", str(rate), "-c", str(channels), "-b", "16", tmp] + effects)
    if rng.random() < 0.6:
        kind = ["whitenoise", "pinknoise", "brownnoise"][int(rng.integers(0, 3))]
        level = -(45.0 + 25.0 * rng.random()) + peak
        noise = str(dst) + ".noise.wav"
        dur = f"{wav_seconds(tmp):.3f}"
        run(["sox", "-R", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", noise, "synth", dur, kind,
             "gain", "-n", f"{level:.2f}"])
        run(["sox", "-R", "-m", tmp, noise, "-b", "16", str(dst)])
        os.remove(noise)
        os.remove(tmp)
    else:
        os.replace(tmp, dst)


def wav_seconds(path):
    with wave.open(str(path), "rb") as w:
        return w.getnframes() / w.getframerate()
