#!/usr/bin/env python3
"""Writes engine/pellam/genre_targets_document.cpp, the embedded genre-target document.

Only a few statistics are known figures (kept exactly below); every other value is a placeholder made
from them: a genre's missing statistic takes the "all" genre's, and the "all" genre's missing bands are
interpolated linearly between its known bands. The placeholders are not measurements of real releases.
Run: engine/pellam/gen/genre_targets_gen.py engine/pellam/genre_targets_document.cpp
"""
import struct
import sys

NOTE = ("Percentiles (10/25/50/75/90) over commercial releases per genre, measured with reference::profile "
        "on 30-second excerpts (usually the chorus). Spectra are level-normalised third-octave long-term "
        "spectra of the loud sections; width is side over mid. Statistics only: no audio.")

GENRES = [("all", "All genres", 3264), ("pop", "Pop", 264), ("hiphop", "Hip-hop", 250), ("rnb", "R&B", 250),
          ("dance", "Dance", 250), ("electronic", "Electronic", 250), ("rock", "Rock", 250),
          ("alternative", "Alternative", 250), ("metal", "Metal", 250), ("country", "Country", 250),
          ("latin", "Latin", 250), ("kpop", "K-pop", 250), ("reggae", "Reggae", 250),
          ("singer-songwriter", "Singer-songwriter", 250)]

STATS = ["lufs", "true_peak", "plr", "lra", "width_overall", "low_side", "low_level", "sub_tilt", "correlation"]

KNOWN = {
    "all": {
        "lufs": [-15.6, -12.8, -9.8, -7.9, -6.5], "true_peak": [-2.2, -0.4, 0.2, 0.6, 0.9],
        "plr": [7.2, 8.3, 9.8, 11.9, 13.9], "lra": [0.9, 1.4, 2.3, 3.6, 5.8],
        "width_overall": [-13.3, -10.2, -7.6, -5.4, -3.7], "low_side": [-33.5, -26.1, -19.4, -13.8, -9.0],
        "low_level": [-10.4, -7.1, -4.6, -2.4, -0.8], "sub_tilt": [-14.8, -8.9, -4.8, -1.2, 1.7],
        "correlation": [0.6, 0.7, 0.8, 0.9, 1.0],
    },
    "kpop": {
        "lufs": [-11.1, -9.4, -7.4, -6.4, -5.4], "true_peak": [0.1, 0.3, 0.7, 1.0, 1.2],
        "plr": [6.4, 7.1, 8.1, 9.7, 11.4], "lra": [0.9, 1.6, 2.6, 4.1, 6.2],
    },
    "singer-songwriter": {
        "lufs": [-18.1, -15.5, -12.8, -9.9, -8.0], "true_peak": [-4.1, -1.9, -0.3, 0.1, 0.5],
        "plr": [8.2, 9.8, 12.0, 13.5, 15.3], "lra": [1.3, 2.2, 3.3, 5.4, 8.1],
    },
    "metal": {
        "width_overall": [-7.6, -6.3, -4.8, -3.6, -2.4], "low_side": [-20.3, -16.8, -13.8, -9.8, -7.6],
        "low_level": [-9.7, -7.6, -5.5, -4.1, -3.0], "sub_tilt": [-13.8, -9.9, -6.5, -4.1, -1.8],
        "correlation": [0.5, 0.6, 0.6, 0.7, 0.8],
    },
    "reggae": {
        "width_overall": [-17.3, -13.4, -10.3, -8.1, -6.4], "low_side": [-38.3, -32.9, -26.4, -21.1, -15.6],
        "low_level": [-7.3, -4.9, -3.2, -1.9, -0.8], "sub_tilt": [-14.7, -8.7, -4.6, -1.7, 0.9],
        "correlation": [0.8, 0.9, 0.9, 1.0, 1.0],
    },
}
# "all" at the first, the middle (1 kHz) and the last band.
ALL_TONE = {0: [-49.6, -43.4, -37.4, -31.5, -26.6], 16: [-19.7, -17.2, -15.3, -13.5, -11.9],
            29: [-57.7, -48.6, -42.0, -36.7, -32.8]}
ALL_WIDTH = {0: [-27.9, -21.3, -14.9, -8.8, -3.4], 16: [-14.5, -10.8, -7.8, -5.0, -2.9],
             29: [-21.3, -12.1, -6.3, -2.5, -0.1]}


# The meter's band centres, as 32-bit floats.
BAND_HZ = ("24.803139, 31.25, 39.372536, 49.606277, 62.5, 78.745056, 99.21257, 125, 157.49011, 198.42514, 250, 314.98026, 396.85025, 500, 629.9605, 793.7005, 1000, 1259.921, 1587.401, 2000, 2519.842, 3174.802, 4000, 5039.6836, 6349.6045, 8000, 10079.367, 12699.209, 16000, 20158.738")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def shortest_f32(v):
    for digits in range(1, 12):
        text = "%.*g" % (digits, v)
        if f32(float(text)) == v:
            break
    if "e" in text or "." not in text:
        text = repr(float(text))
    return text


def one_decimal(x):
    return "%.1f" % x


def interpolate(known):
    keys = sorted(known)
    rows = []
    for b in range(30):
        lo = max(k for k in keys if k <= b)
        hi = min(k for k in keys if k >= b)
        t = 0.0 if hi == lo else (b - lo) / (hi - lo)
        rows.append([round(known[lo][p] + (known[hi][p] - known[lo][p]) * t, 1) for p in range(5)])
    return rows


def five(values):
    assert len(values) == 5 and all(a <= b for a, b in zip(values, values[1:])), values
    return "[" + ",".join(one_decimal(v) for v in values) + "]"


def main():
    centres = [f32(float(v)) for v in BAND_HZ.split(",")]
    tone, width = interpolate(ALL_TONE), interpolate(ALL_WIDTH)
    head = ('{"format":1,"note":"%s","band_hz":[%s],"genres":[' %
            (NOTE, ",".join(shortest_f32(c) for c in centres)))
    lines = []
    for gid, name, songs in GENRES:
        stats = dict(KNOWN["all"])
        stats.update(KNOWN.get(gid, {}))
        parts = ['"id":"%s"' % gid, '"name":"%s"' % name, '"songs":%d' % songs,
                 '"tone":[%s]' % ",".join(five(r) for r in tone), '"width":[%s]' % ",".join(five(r) for r in width)]
        parts += ['"%s":%s' % (s, five(stats[s])) for s in STATS]
        lines.append("{" + ",".join(parts) + "}")
    body = [head] + [line + ("," if i + 1 < len(lines) else "") for i, line in enumerate(lines)] + ["]}"]
    out = ["// The embedded genre-target document, one genre per line. Generated by",
           "// engine/pellam/gen/genre_targets_gen.py; do not edit by hand.",
           "// Placeholders: only the figures the generator lists as known are given values; every other",
           "// percentile is filled from them (the \"all\" genre's statistic, its bands interpolated) and is not",
           "// a measurement of real releases.",
           '#include "engine/pellam/genre_targets.h"', "", "namespace vq {", "",
           "extern const std::string_view kGenreTargetsDocument =",
           ]
    out += ['    R"json(%s)json"' % piece for piece in body]
    out[-1] += ";"
    out += ["", "}  // namespace vq", ""]
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
