"""A small sample player over Hydrogen drum kits (hydrogen-drumkits: drumkit.xml and its sample files):
instruments sorted into the General MIDI drum roles by name, a layer picked by velocity, samples
converted once by sox and kept in a cache folder."""
import glob
import os
import re
import subprocess
import xml.etree.ElementTree as ET

import numpy as np

from audio import read_wav

KITS_DIR = "/usr/share/hydrogen/data/drumkits"
# GM drum notes of the patterns -> role
GM_ROLE = {35: "kick", 36: "kick", 38: "snare", 40: "snare", 39: "clap", 37: "snare",
           42: "hat", 44: "hat", 46: "open", 51: "ride", 54: "hat", 49: "crash", 57: "crash", 52: "crash",
           41: "tom", 43: "tom", 45: "tom", 47: "tom", 48: "tom", 50: "tom"}
ROLE_WORDS = [("kick", r"kick|bass ?drum|\bbd\b|djembe\d* bass|cajon thump|sangban\d* head hit"),
              ("snare", r"snare|rim|stick|cajon slap|djembe\d* slap"),
              ("clap", r"clap|snap"),
              ("open", r"open|semi"),
              ("hat", r"hh|hat|maraca|tambourine|shaker"),
              ("ride", r"ride|bell|cowbell|clave|agogo"),
              ("crash", r"crash|china|splash|cymbal"),
              ("tom", r"tom|bongo|conga|djembe\d* tone|woodblock|sangban|doundoun|kenkeni")]
FALLBACK = {"clap": "snare", "open": "hat", "ride": "hat", "crash": "ride", "tom": "snare", "hat": "snare"}


def _text(node, tag, default=""):
    for child in node:
        if child.tag.split("}")[-1] == tag:
            return child.text or default
    return default


def _children(node, tag):
    return [c for c in node.iter() if c.tag.split("}")[-1] == tag]


def role_of(name):
    n = name.lower()
    for role, pat in ROLE_WORDS:
        if re.search(pat, n):
            return role
    return None


def kit_names():
    return sorted(os.path.basename(os.path.dirname(p)) for p in glob.glob(os.path.join(KITS_DIR, "*", "drumkit.xml")))


class Kit:
    def __init__(self, name, cache_dir, rate):
        self.dir = os.path.join(KITS_DIR, name)
        self.cache = os.path.join(cache_dir, re.sub(r"[^A-Za-z0-9_.-]", "_", name))
        self.rate = rate
        root = ET.parse(os.path.join(self.dir, "drumkit.xml")).getroot()
        self.roles = {}
        for inst in _children(root, "instrument"):
            layers = []
            for layer in _children(inst, "layer"):
                fn = _text(layer, "filename")
                if fn and os.path.exists(os.path.join(self.dir, fn)):
                    layers.append((float(_text(layer, "min", "0")), float(_text(layer, "max", "1")),
                                   float(_text(layer, "gain", "1")), fn))
            if not layers:  # old kits name one file per instrument
                fn = _text(inst, "filename")
                if fn and os.path.exists(os.path.join(self.dir, fn)):
                    layers.append((0.0, 1.0, 1.0, fn))
            role = role_of(_text(inst, "name"))
            if layers and role:
                gain = float(_text(inst, "gain", "1") or 1) * float(_text(inst, "volume", "1") or 1)
                self.roles.setdefault(role, []).append((gain, sorted(layers)))
        self.samples = {}

    def instrument(self, role, rng):
        """One instrument of the role (or of the nearest role the kit has), chosen once per song."""
        seen = set()
        while role and role not in self.roles and role not in seen:
            seen.add(role)
            role = FALLBACK.get(role)
        if not role or role not in self.roles:
            return None
        options = self.roles[role]
        return options[int(rng.integers(0, len(options)))]

    def sample(self, fn):
        if fn not in self.samples:
            os.makedirs(self.cache, exist_ok=True)
            out = os.path.join(self.cache, re.sub(r"[^A-Za-z0-9_.-]", "_", fn) + ".wav")
            if not os.path.exists(out):
                tmp = out + f".{os.getpid()}.tmp.wav"
                subprocess.run(["sox", os.path.join(self.dir, fn), "-r", str(self.rate), "-c", "1", "-b", "16", tmp,
                                "trim", "0", "3"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                os.replace(tmp, out)
            self.samples[fn] = read_wav(out)[0][:, 0]
        return self.samples[fn]

    def render(self, notes, seconds, rng):
        """notes: (start s, end s, GM drum key, velocity) -> mono float32 signal."""
        n = int(seconds * self.rate)
        out = np.zeros(n + 3 * self.rate, np.float32)
        chosen = {}
        for start, _, key, vel in notes:
            role = GM_ROLE.get(key, "tom")
            if role not in chosen:
                chosen[role] = self.instrument(role, rng)
            inst = chosen[role]
            if inst is None:
                continue
            gain, layers = inst
            v = vel / 127.0
            layer = next((l for l in layers if l[0] <= v <= l[1]), layers[-1])
            y = self.sample(layer[3])
            s = int(start * self.rate)
            if s >= n:
                continue
            amp = gain * layer[2] * (0.4 + 0.6 * v)
            out[s:s + len(y)] += amp * y[:len(out) - s]
        return out[:n]
