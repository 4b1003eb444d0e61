"""Note and separation quality figures: onset F-measure with a time tolerance, energy shares, SDR."""
import numpy as np


def onset_f(ref, est, tol=0.05):
    """ref, est: lists of (onset_s, pitch). One-to-one matching per pitch (earliest first, which is
    optimal on a line); returns (precision, recall, F, matches)."""
    matched = 0
    pitches = set(p for _, p in ref) | set(p for _, p in est)
    for p in pitches:
        r = sorted(t for t, q in ref if q == p)
        e = sorted(t for t, q in est if q == p)
        i = j = 0
        while i < len(r) and j < len(e):
            if abs(r[i] - e[j]) <= tol:
                matched += 1
                i += 1
                j += 1
            elif e[j] < r[i]:
                j += 1
            else:
                i += 1
    prec = matched / len(est) if est else (1.0 if not ref else 0.0)
    rec = matched / len(ref) if ref else 1.0
    f = 2 * prec * rec / (prec + rec) if prec + rec > 0 else 0.0
    return prec, rec, f, matched


def matched_refs(ref, est, tol=0.05):
    """The indices of the ref notes onset_f matches (the same matching)."""
    out = set()
    pitches = set(p for _, p in ref) | set(p for _, p in est)
    for p in pitches:
        r = sorted((t, i) for i, (t, q) in enumerate(ref) if q == p)
        e = sorted(t for t, q in est if q == p)
        i = j = 0
        while i < len(r) and j < len(e):
            if abs(r[i][0] - e[j]) <= tol:
                out.add(r[i][1])
                i += 1
                j += 1
            elif e[j] < r[i][0]:
                j += 1
            else:
                i += 1
    return out


def note_roles(notes, together=0.03, legato=0.05):
    """Per note (start s, end s, pitch): the roles that count apart in a chord's or a line's recall:
    "repeated" (the same key sounding until, or within legato of, its onset), and in chords of three or more
    keys struck together "lowest", "top", "inner", with "octave" where the key an octave below or above
    starts with it."""
    roles = [set() for _ in notes]
    for i, (a, _, p) in enumerate(notes):
        if any(q == p and a0 < a - 1e-6 and b0 >= a - legato for a0, b0, q in notes):
            roles[i].add("repeated")
        chord = [q for a0, _, q in notes if abs(a0 - a) <= together]
        if len(chord) >= 3:
            roles[i].add("lowest" if p == min(chord) else "top" if p == max(chord) else "inner")
        if p - 12 in chord or p + 12 in chord:
            roles[i].add("octave")
    return roles


def sdr(ref, est):
    num = float(np.sum(ref.astype(np.float64) ** 2))
    den = float(np.sum((ref.astype(np.float64) - est) ** 2))
    return 10 * np.log10((num + 1e-12) / (den + 1e-12))
