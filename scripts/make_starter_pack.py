#!/usr/bin/env python3
"""Renders the starter kit pack "boom-room" from the project's own drum machine and writes a pack
folder for the kit player: boom-room.zip (kit.json and 48 kHz 24-bit FLAC samples) and index.json with
its size and SHA-256.

Every pad is one drum-machine voice, rendered through velquor-host: three velocity layers (softer and
darker to harder and brighter), two round robins (a slightly different tuning and length) and two mics
("close" as the machine plays it, "room" longer and darker).

    scripts/make_starter_pack.py HOST CLAP OUT_FOLDER
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import zipfile

PADS = [  # note, name, group, choke, seconds
    (36, "Kick", "kick", None, 1.2),
    (37, "Rim", "snare", None, 0.6),
    (38, "Snare", "snare", None, 1.0),
    (39, "Clap", "snare", None, 0.8),
    (41, "Low Tom", "toms", None, 1.5),
    (42, "Closed Hat", "hats", 1, 0.5),
    (45, "Mid Tom", "toms", None, 1.4),
    (46, "Open Hat", "hats", 1, 1.5),
    (48, "High Tom", "toms", None, 1.2),
    (49, "Crash", "cymbals", None, 3.0),
    (51, "Ride", "cymbals", None, 2.5),
    (56, "Perc", "perc", None, 0.6),
]
LAYERS = [  # velocity range, drum-machine settings
    ((1, 50), {"gain_db": -18, "tone": -0.35, "drive": 0.05}),
    ((51, 100), {"gain_db": -12, "tone": 0.0, "drive": 0.15}),
    ((101, 127), {"gain_db": -6, "tone": 0.3, "drive": 0.35}),
]
ROUND_ROBINS = [{"tune_st": 0.0, "decay": 1.0}, {"tune_st": 0.12, "decay": 0.94}]
MICS = {"close": {}, "room": {"decay": 1.6, "tone": -0.6, "gain_db_offset": -6}}


def render(host, clap, note, seconds, settings, out):
    args = [host, "render", clap, "--plugin", "org.velquor.drums", "--notes", str(note), "--seconds",
            str(seconds), "--offline", "--out", out]
    for key, value in settings.items():
        args += ["--set", f"{key}={value}"]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    host, clap, out_folder = sys.argv[1:]
    os.makedirs(out_folder, exist_ok=True)
    pads = []
    with tempfile.TemporaryDirectory() as tmp:
        files = {}
        for note, name, group, choke, seconds in PADS:
            layers = []
            for (lo, hi), layer_settings in LAYERS:
                rrs = []
                for r, rr_settings in enumerate(ROUND_ROBINS):
                    mic_files = {}
                    for mic, mic_settings in MICS.items():
                        settings = dict(layer_settings)
                        settings.update(rr_settings)
                        settings.update({k: v for k, v in mic_settings.items() if k != "gain_db_offset"})
                        settings["gain_db"] = settings["gain_db"] + mic_settings.get("gain_db_offset", 0)
                        if mic == "room":
                            settings["decay"] = settings["decay"] * mic_settings["decay"]
                        stem = f"{name.lower().replace(' ', '-')}-v{hi}-rr{r + 1}-{mic}"
                        wav = os.path.join(tmp, stem + ".wav")
                        flac = os.path.join(tmp, stem + ".flac")
                        render(host, clap, note, seconds, settings, wav)
                        subprocess.run(["sox", wav, "-r", "48000", "-b", "24", flac], check=True)
                        files[f"samples/{stem}.flac"] = flac
                        mic_files[mic] = f"samples/{stem}.flac"
                    rrs.append({"files": mic_files, "gain_db": 0.0})
                layers.append({"vel": [lo, hi], "rr": rrs})
            pads.append({"note": note, "name": name, "group": group, "choke": choke, "layers": layers})
        kit = {
            "format": 1, "id": "boom-room", "name": "Boom Room", "category": "acoustic",
            "tags": ["starter", "synthesised"],
            "about": "The starter kit: the drum machine's twelve voices in three velocity layers, two round "
                     "robins and two mics.",
            "license": "GPL-3.0-or-later", "credit": "Velquor", "source": "rendered by scripts/make_starter_pack.py",
            "mics": list(MICS), "pads": pads,
            "mix": {"room": {"level_db": -4.0}},
            "mixes": [{"name": "Natural", "about": "close and room", "pads": {}, "mics": {}, "bus": {}},
                      {"name": "Tight", "about": "close only, glued", "pads": {"all": {"decay_ms": 600}},
                       "mics": {"room": {"mute": 1}}, "bus": {"glue": 0.3}}],
        }
        zip_path = os.path.join(out_folder, "boom-room.zip")
        with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("boom-room/kit.json", json.dumps(kit, indent=2))
            for name, path in sorted(files.items()):
                z.write(path, "boom-room/" + name)
    data = open(zip_path, "rb").read()
    index = [{
        "id": "boom-room", "name": "Boom Room", "category": "acoustic", "tags": ["starter", "synthesised"],
        "about": kit["about"], "license": kit["license"], "credit": kit["credit"],
        "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest(),
    }]
    with open(os.path.join(out_folder, "index.json"), "w") as f:
        json.dump(index, f, indent=2)
    print(f"{zip_path}: {len(data)} bytes")


if __name__ == "__main__":
    main()
