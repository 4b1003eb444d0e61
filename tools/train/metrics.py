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


def sdr(ref, est):
    num = float(np.sum(ref.astype(np.float64) ** 2))
    den = float(np.sum((ref.astype(np.float64) - est) ** 2))
    return 10 * np.log10((num + 1e-12) / (den + 1e-12))
