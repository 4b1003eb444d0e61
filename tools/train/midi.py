"""A small Standard MIDI File writer (format 1, one track per channel) for the training renders."""
import struct

TICKS_PER_QUARTER = 480
TEMPO_US = 500000  # 120 BPM: one tick is 1/960 s
TICKS_PER_SECOND = TICKS_PER_QUARTER * 1_000_000 / TEMPO_US


def _vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def _track(events):
    """events: list of (tick, order, bytes); written sorted, delta-timed, with an end marker."""
    body = bytearray()
    last = 0
    for tick, _, data in sorted(events, key=lambda e: (e[0], e[1])):
        body += _vlq(tick - last) + data
        last = tick
    body += _vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def write_midi(path, parts):
    """parts: list of dicts {channel, program (None for none), notes: [(start_s, end_s, pitch, velocity)]}.
    Times are seconds at a fixed 120 BPM."""
    tracks = [_track([(0, 0, b"\xff\x51\x03" + TEMPO_US.to_bytes(3, "big"))])]
    for part in parts:
        ch = part["channel"] & 15
        events = []
        if part.get("program") is not None:
            events.append((0, 0, bytes([0xC0 | ch, part["program"] & 127])))
        for start, end, pitch, vel in part["notes"]:
            on = int(round(start * TICKS_PER_SECOND))
            off = max(on + 1, int(round(end * TICKS_PER_SECOND)))
            # note-offs sort before note-ons at the same tick so repeated pitches retrigger
            events.append((on, 2, bytes([0x90 | ch, pitch & 127, max(1, min(127, vel))])))
            events.append((off, 1, bytes([0x80 | ch, pitch & 127, 0])))
        tracks.append(_track(events))
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS_PER_QUARTER)
    tmp = str(path) + ".tmp"
    with open(tmp, "wb") as f:
        f.write(header + b"".join(tracks))
    import os
    os.replace(tmp, path)


def quantise(t):
    """The time a note event really lands at after tick rounding."""
    return round(t * TICKS_PER_SECOND) / TICKS_PER_SECOND
