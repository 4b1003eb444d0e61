"""The note network in PyTorch, exactly as the C++ side runs it: the fixed constant-Q front end (its
constants computed from their formulas), the six convolution layers, the windowed run over a whole
signal, the embedded table (little-endian f32 values: 35,699 for the six layers at their first widths, more
for a wider shape) and the decoding of notes from activations."""
import math

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F
from scipy.signal import firwin2

RATE = 22050
HOP = 256
WINDOW = 43844
WINDOW_STEP = 36164
FRAMES = 172
KEEP_FIRST, KEEP = 15, 142
LEAD_ZEROS = 3840
BINS = 309
CONTOUR_BINS = 264
KEYS = 88
OCTAVES = 9
PER_OCTAVE = 36
TAPS = 256
SHIFTS = [-36, 0, 36, 57, 72, 84, 93, 101]
Q = 1.0 / (2.0 ** (1.0 / 36.0) - 1.0)
TABLE_VALUES = 35699
FRONT_VALUES = 18997
FRAME_RATE = RATE / HOP

# the widths of the three hidden layers: onset features (L0), contour features (L1), note features (L3)
NARROW = (32, 8, 32)
WIDE = (48, 16, 48)
WIDER = (64, 16, 64)
WIDEST = (96, 24, 96)
SHAPES = {"narrow": NARROW, "wide": WIDE, "wider": WIDER, "widest": WIDEST}


def layers(shape=NARROW):
    """name, out, in, height (frames), width (bins); table order L0..L5"""
    c0, c1, c3 = shape
    return [("L0", c0, 8, 5, 5), ("L1", c1, 8, 3, 39), ("L2", 1, c1, 5, 5),
            ("L3", c3, 1, 7, 7), ("L4", 1, c3, 7, 3), ("L5", 1, c0 + 1, 3, 3)]


LAYERS = layers(NARROW)


def table_values(shape=NARROW):
    return FRONT_VALUES + 2 + sum(o * i * h * w + o for _, o, i, h, w in layers(shape))


def shape_of_table(size):
    for shape in SHAPES.values():
        if table_values(shape) == size:
            return shape
    raise ValueError(f"a note table holds {' or '.join(str(table_values(s)) for s in SHAPES.values())} "
                     f"values, this one {size}")


def bin_freq(b):
    return 27.5 * 2.0 ** (b / 36.0)


def front_constants():
    """Kernel (real, imaginary: 36 x 256), decimation filter (256) and bin scale (309) as float32."""
    top = bin_freq(BINS + 15 - PER_OCTAVE - 15)  # output bin 273: row 0 of the highest octave
    re = np.zeros((PER_OCTAVE, TAPS))
    im = np.zeros((PER_OCTAVE, TAPS))
    for r in range(PER_OCTAVE):
        f = top * 2.0 ** (r / 36.0)
        length = int(math.ceil(Q * RATE / f))
        start = int(math.ceil(TAPS / 2.0 - length / 2.0)) - (length % 2)
        n = np.arange(length)
        hann = 0.5 - 0.5 * np.cos(2.0 * np.pi * n / length)  # periodic: one zero tap
        sig = hann * np.exp(1j * 2.0 * np.pi * f * (n - length // 2) / RATE)
        sig /= np.sum(np.abs(sig))
        re[r, start:start + length] = sig.real
        im[r, start:start + length] = sig.imag
    band = 0.5
    filt = firwin2(TAPS, [0.0, band / 1.001, band * 1.001, 1.0], [1.0, 1.0, 0.0, 0.0])
    filt /= filt.sum()
    scale = np.sqrt(np.ceil(Q * RATE / bin_freq(np.arange(BINS))))
    return re.astype(np.float32), im.astype(np.float32), filt.astype(np.float32), scale.astype(np.float32)


class FrontEnd(nn.Module):
    """Window samples [B, 43844] -> normalised log spectrum [B, 172, 309] (before the normalisation pair
    when raw=True) -> harmonic stack [B, 8, 172, 264]."""

    def __init__(self):
        super().__init__()
        re, im, filt, scale = front_constants()
        self.register_buffer("kernel", torch.from_numpy(np.concatenate([re, im], 0)))  # [72, 256]
        self.register_buffer("filt", torch.from_numpy(filt).view(1, 1, TAPS))
        self.register_buffer("scale", torch.from_numpy(scale))

    def spectrum(self, x):
        """Per-window min/max-normalised log spectrum, 0..1 (the normalisation pair is applied later)."""
        b = x.shape[0]
        cols = []
        length = x.shape[1]
        for o in range(OCTAVES):
            p = F.pad(x.unsqueeze(1), (128, 128), mode="reflect").squeeze(1)
            h = HOP >> o
            frames = p.unfold(1, TAPS, h)[:, :FRAMES]  # [B, 172, 256]
            cols.append(frames @ self.kernel.t())  # [B, 172, 72]
            if o < OCTAVES - 1:
                out_len = ((length - 2) >> 1) + 1
                need = 2 * (out_len - 1) + TAPS
                z = F.pad(x.unsqueeze(1), (127, need - 127 - length))
                x = F.conv1d(z, self.filt, stride=2).squeeze(1)
                length = out_len
        # bins rise in pitch: octave 8 first
        spec = torch.cat([torch.complex(c[..., :36], c[..., 36:]) for c in reversed(cols)], dim=2)
        spec = spec[:, :, 15:]
        m = torch.sqrt(spec.real ** 2 + spec.imag ** 2) * self.scale
        v = torch.log(m * m + 1e-10) * 0.4342944622 * 10.0
        v = v - v.reshape(b, -1).min(dim=1)[0].view(b, 1, 1)
        mx = v.reshape(b, -1).max(dim=1)[0].view(b, 1, 1)
        return torch.where(mx != 0, v / torch.where(mx != 0, mx, torch.ones_like(mx)), torch.zeros_like(v)), mx != 0

    @staticmethod
    def stack(v):
        b = v.shape[0]
        out = v.new_zeros(b, len(SHIFTS), FRAMES, CONTOUR_BINS)
        for c, s in enumerate(SHIFTS):
            lo, hi = max(0, -s), min(CONTOUR_BINS, BINS - s)
            if hi > lo:
                out[:, c, :, lo:hi] = v[:, :, lo + s:hi + s]
        return out


def make_conv(out_c, in_c, h, w, stride=1):
    return nn.Conv2d(in_c, out_c, (h, w), stride=(1, stride), padding=0)


class NoteNet(nn.Module):
    def __init__(self, shape=NARROW):
        super().__init__()
        self.shape = tuple(shape)
        self.front = FrontEnd()
        for name, o, i, h, w in layers(self.shape):
            setattr(self, name, make_conv(o, i, h, w, 3 if name in ("L0", "L3") else 1))
        # the normalisation pair: fixed from data statistics, not trained
        self.register_buffer("norm", torch.tensor([1.0, 0.0]))

    def features(self, x):
        with torch.no_grad():
            v, nonzero = self.front.spectrum(x)
            v = torch.where(nonzero, v * self.norm[0] + self.norm[1], self.norm[1].expand_as(v))
            return self.front.stack(v)

    def heads(self, stack):
        """Harmonic stack -> (contour logits, note logits, onset logits)."""
        h = F.relu(self.L1(F.pad(stack, (19, 19, 1, 1))))
        contour_l = self.L2(F.pad(h, (2, 2, 2, 2)))
        contour = torch.sigmoid(contour_l)
        n = F.relu(self.L3(F.pad(contour, (2, 2, 3, 3))))
        note_l = self.L4(F.pad(n, (1, 1, 3, 3)))
        notes = torch.sigmoid(note_l)
        o = F.relu(self.L0(F.pad(stack, (1, 1, 2, 2))))
        onset_l = self.L5(F.pad(torch.cat([notes, o], 1), (1, 1, 1, 1)))
        return contour_l[:, 0], note_l[:, 0], onset_l[:, 0]

    def forward(self, x):
        c, n, o = self.heads(self.features(x))
        return torch.sigmoid(c), torch.sigmoid(n), torch.sigmoid(o)


class NoteNetBN(NoteNet):
    """The training form: batch normalisation after the onset layer L0 and the first contour layer L1 (where
    the published architecture of this shape has it, before their ReLU). fold() turns it into the plain
    network: an exact per-channel affine folded into those layers' weights and biases."""

    def __init__(self, shape=NARROW):
        super().__init__(shape)
        self.bn0 = nn.BatchNorm2d(self.shape[0])
        self.bn1 = nn.BatchNorm2d(self.shape[1])

    def heads(self, stack):
        h = F.relu(self.bn1(self.L1(F.pad(stack, (19, 19, 1, 1)))))
        contour_l = self.L2(F.pad(h, (2, 2, 2, 2)))
        contour = torch.sigmoid(contour_l)
        n = F.relu(self.L3(F.pad(contour, (2, 2, 3, 3))))
        note_l = self.L4(F.pad(n, (1, 1, 3, 3)))
        notes = torch.sigmoid(note_l)
        o = F.relu(self.bn0(self.L0(F.pad(stack, (1, 1, 2, 2)))))
        onset_l = self.L5(F.pad(torch.cat([notes, o], 1), (1, 1, 1, 1)))
        return contour_l[:, 0], note_l[:, 0], onset_l[:, 0]

    @classmethod
    def warm(cls, plain, stacks, shape=None):
        """Starts from a plain network: each normalisation is set to undo the statistics of its layer's output
        on the given harmonic stacks, so the folded network equals the plain one at the start. A wider shape
        keeps the plain network's channels; the new ones start from the usual random weights, and the layers
        reading them from zero weights on them, so the wider network starts as the plain one."""
        m = cls(plain.shape if shape is None else shape)
        if m.shape == plain.shape:
            m.load_state_dict(plain.state_dict(), strict=False)
        else:
            m.norm.copy_(plain.norm)
            with torch.no_grad():
                for name, *_ in layers(m.shape):
                    dst, src = getattr(m, name), getattr(plain, name)
                    o, i = src.weight.shape[:2]
                    if dst.weight.shape[0] > o or dst.weight.shape[1] > i:
                        dst.weight[:, i:] = 0.0
                    dst.weight[:o, :i] = src.weight
                    dst.bias[:o] = src.bias
        with torch.no_grad():
            for conv, bn, pad in ((m.L0, m.bn0, (1, 1, 2, 2)), (m.L1, m.bn1, (19, 19, 1, 1))):
                y = conv(F.pad(stacks, pad)).double()
                mean, var = y.mean(dim=(0, 2, 3)), y.var(dim=(0, 2, 3), unbiased=False)
                bn.running_mean.copy_(mean.float())
                bn.running_var.copy_(var.float())
                bn.weight.copy_(torch.sqrt(var + bn.eps).float())
                bn.bias.copy_(mean.float())
        return m

    def fold(self):
        """The plain network the plug-in runs, with the running statistics folded in."""
        plain = NoteNet(self.shape)
        state = {k: v for k, v in self.state_dict().items() if not k.startswith("bn")}
        plain.load_state_dict(state)
        with torch.no_grad():
            for name, bn in (("L0", self.bn0), ("L1", self.bn1)):
                conv = getattr(plain, name)
                scale = bn.weight.double() / torch.sqrt(bn.running_var.double() + bn.eps)
                conv.weight.copy_((conv.weight.double() * scale.view(-1, 1, 1, 1)).float())
                conv.bias.copy_(((conv.bias.double() - bn.running_mean.double()) * scale + bn.bias.double()).float())
        return plain


def trainable_count(model):
    return sum(p.numel() for p in model.parameters() if p.requires_grad)


def table_from_model(model):
    re, im, filt, scale = front_constants()
    vals = [re.ravel(), im.ravel(), filt, scale, model.norm.detach().cpu().numpy().astype(np.float32)]
    for name, *_ in layers(model.shape):
        conv = getattr(model, name)
        vals.append(conv.weight.detach().cpu().numpy().astype(np.float32).ravel())
        vals.append(conv.bias.detach().cpu().numpy().astype(np.float32).ravel())
    table = np.concatenate(vals).astype("<f4")
    assert table.size == table_values(model.shape), table.size
    return table


def model_from_table(table):
    table = np.asarray(table, "<f4")
    shape = shape_of_table(table.size)
    model = NoteNet(shape)
    off = FRONT_VALUES
    model.norm.copy_(torch.from_numpy(table[off:off + 2].astype(np.float32)))
    off += 2
    for name, oc, ic, h, w in layers(shape):
        conv = getattr(model, name)
        n = oc * ic * h * w
        conv.weight.data.copy_(torch.from_numpy(table[off:off + n].reshape(oc, ic, h, w).astype(np.float32)))
        off += n
        conv.bias.data.copy_(torch.from_numpy(table[off:off + oc].astype(np.float32)))
        off += oc
    assert off == table.size
    return model


def write_table(path, model):
    import os
    tmp = str(path) + ".tmp"
    table_from_model(model).tofile(tmp)
    os.replace(tmp, path)


def read_table(path):
    return model_from_table(np.fromfile(path, "<f4"))


def window_count(n):
    return max(1, math.ceil((n + LEAD_ZEROS) / WINDOW_STEP))


def run(model, samples, batch=8):
    """The whole-signal run: returns (notes [F, 88], onsets [F, 88], contour [F, 264]) as float32."""
    samples = np.asarray(samples, np.float32)
    n = len(samples)
    padded = np.concatenate([np.zeros(LEAD_ZEROS, np.float32), samples])
    w_count = math.ceil((n + LEAD_ZEROS) / WINDOW_STEP)
    wins = np.zeros((w_count, WINDOW), np.float32)
    for w in range(w_count):
        seg = padded[w * WINDOW_STEP:w * WINDOW_STEP + WINDOW]
        wins[w, :len(seg)] = seg
    outs = [[], [], []]
    model.eval()
    with torch.no_grad():
        for s in range(0, w_count, batch):
            c, nt, o = model(torch.from_numpy(wins[s:s + batch]))
            for k, t in enumerate((nt, o, c)):
                outs[k].append(t[:, KEEP_FIRST:KEEP_FIRST + KEEP].reshape(-1, t.shape[-1]).numpy())
    frames = min(int(math.floor(n / WINDOW_STEP * KEEP)), w_count * KEEP)
    res = [np.concatenate(o, 0)[:frames] if o else np.zeros((0, 88), np.float32) for o in outs]
    return res[0], res[1], res[2]


def settings(sensitivity=0.5, min_ms=128.0, join_ms=0.0, low=21, high=108, sweep_start=None):
    """The panel's decoding settings. sweep_start (not a panel setting: for measuring only) is the note
    activation a note of the sweep must start above; the plug-in's sweep starts at the frame threshold."""
    s = min(max(sensitivity, 0.0), 1.0)
    frame = np.float32(0.45 - 0.3 * s)
    return dict(onset=np.float32(0.75 - 0.5 * s), frame=frame, shortest=min_ms,
                join=join_ms, lowest=min(low, high), highest=max(low, high), infer=True, sweep=True,
                sweep_start=frame if sweep_start is None else np.float32(sweep_start))


def frame_time(f):
    return f * 256 / 22050 - math.floor(f / 172) * 0.010326077097505668


def notes_from_activations(notes, onsets, st):
    """Notes (start s, end s, velocity 0..1, pitch) from the two 88-key maps, as the plug-in derives them."""
    n = notes.shape[0]
    if n <= 2:
        return []
    N = notes.astype(np.float32).copy()
    O = onsets.astype(np.float32).copy()
    lo = max(st["lowest"] - 21, 0)
    hi = max(st["highest"] + 1 - 21, 0)
    N[:, :lo] = 0
    O[:, :lo] = 0
    N[:, hi:] = 0
    O[:, hi:] = 0
    if st["infer"]:
        D = np.zeros_like(N)
        D[2:] = np.maximum(0, np.minimum(N[2:] - N[1:-1], N[2:] - N[:-2]))
        dmax = D.max()
        if dmax > 0:
            O = np.maximum(O, D * (O.max() / dmax)).astype(np.float32)
    thr, fthr = st["onset"], st["frame"]
    peaks = (O[1:-1] > O[:-2]) & (O[1:-1] > O[2:]) & (O[1:-1] >= thr)
    pt, pk = np.nonzero(peaks)
    pt = pt + 1
    m = max(int(round(np.float32(st["shortest"]) / np.float32(1000) * np.float32(86.1328125))), 0)
    E = N.copy()
    out = []
    for s, k in zip(pt[::-1], pk[::-1]):
        if s >= n - 1:
            continue
        i, c = s + 1, 0
        while i < n - 1 and c < 11:
            c = c + 1 if E[i, k] < fthr else 0
            i += 1
        e = i - c
        if e - s <= m:
            continue
        E[s:e, max(0, k - 1):k + 2] = 0
        vel = float(np.mean(N[s:e, k].astype(np.float64)))
        out.append((int(s), int(e), vel, 21 + int(k)))
    if st["sweep"]:
        ct, ck = np.nonzero(E > st.get("sweep_start", fthr))
        vals = E[ct, ck]
        order = np.lexsort((ck, ct, -vals))
        for idx in order:
            t, k, v = int(ct[idx]), int(ck[idx]), vals[idx]
            if E[t, k] != v:
                continue
            E[t, k] = 0
            c, last, i = 0, None, t + 1
            while i < n - 1 and c < 11:
                c = c + 1 if E[i, k] < fthr else 0
                E[i, max(0, k - 1):k + 2] = 0
                last = i
                i += 1
            end = t if last is None else last - c
            c, first, i = 0, None, t - 1
            while i > 0 and c < 11:
                c = c + 1 if E[i, k] < fthr else 0
                E[i, max(0, k - 1):k + 2] = 0
                first = i
                i -= 1
            start = t if first is None else first + c
            if end - start <= m:
                continue
            start, end = max(start, 0), max(end, 0)
            vel = float(np.mean(N[start:end, k].astype(np.float64))) if end > start else 0.0
            out.append((start, end, vel, 21 + k))
    res = [(frame_time(s), frame_time(e), v, p) for s, e, v, p in out]
    res.sort(key=lambda r: (r[0], r[3]))
    if st["join"] > 0:
        g = st["join"] / 1000.0
        last = {}
        joined = []
        for r in res:
            r = list(r)
            p = last.get(r[3])
            if p is not None and r[0] - p[1] <= g:
                p[1] = max(p[1], r[1])
                p[2] = max(p[2], r[2])
            else:
                joined.append(r)
                last[r[3]] = r
        res = [tuple(r) for r in joined]
    return res
