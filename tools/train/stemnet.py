"""The stem separation network in PyTorch as the C++ side runs it, its model file ("KTSPLIT1": JSON
header and half-precision tensors) and the chunked STFT separation around it."""
import hashlib
import json
import math
import os
import struct

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

RATE = 44100
NFFT = 2048
HOP = 512
BINS = 1024
CHUNK = 256
CHUNK_HOP = 192
CLASSES = 4
STEMS = ["vocals", "drums", "bass", "other"]


def parse_per_stem(text, flag, allow_zero=False):
    """"X" or "V,D,B,O" -> one finite value per stem, in stem order, each above 0 (or at least 0 with
    allow_zero). Raises ValueError with a sentence naming flag."""
    bound = "at least 0" if allow_zero else "above 0"
    try:
        v = [float(x) for x in text.split(",")]
    except ValueError:
        raise ValueError(f"{flag} {text}: give one number or {len(STEMS)}, separated by commas") from None
    if len(v) == 1:
        v = v * len(STEMS)
    if len(v) != len(STEMS) or not all(math.isfinite(x) and (x >= 0 if allow_zero else x > 0) for x in v):
        raise ValueError(f"{flag} {text}: give one number or {len(STEMS)}, each {bound}")
    return v
MAGIC = b"KTSPLIT1"


def groups(c):
    return min(c // 4, 8)


def time_dilated(conv, x, dil):
    """conv (3 x 3, dilated dil along time) as a plain convolution over the dil interleaved sequences of
    every dil-th frame: the same taps; the library's dilated kernels take twice as long for dil 4 and 8."""
    b, c, h, w = x.shape
    xs = x.view(b, c, h, w // dil, dil).permute(0, 4, 1, 2, 3).reshape(b * dil, c, h, w // dil)
    y = F.conv2d(xs, conv.weight, conv.bias, padding=1)
    o = y.shape[1]
    return y.view(b, dil, o, h, w // dil).permute(0, 2, 3, 4, 1).reshape(b, o, h, w)


class ResBlock(nn.Module):
    def __init__(self, c, dil):
        super().__init__()
        self.dil = dil
        self.c1 = nn.Conv2d(c, c, 3, padding=(1, dil), dilation=(1, dil))
        self.n1 = nn.GroupNorm(groups(c), c, eps=1e-5)
        self.c2 = nn.Conv2d(c, c, 3, padding=(1, dil), dilation=(1, dil))
        self.n2 = nn.GroupNorm(groups(c), c, eps=1e-5)

    def conv(self, conv, x):
        # training only: the split form sums in another order, and the held-out splits stay as they were
        if self.training and self.dil > 1 and x.shape[3] % self.dil == 0:
            return time_dilated(conv, x, self.dil)
        return conv(x)

    def forward(self, x):
        y = F.gelu(self.n1(self.conv(self.c1, x)))
        y = self.n2(self.conv(self.c2, y))
        return F.gelu(y + x)


def upsample(x, f, t):
    """Each value repeated f times along frequency and t times along time (as repeat_interleave would,
    whose backward is a slow scattered add)."""
    b, c, h, w = x.shape
    return x[:, :, :, None, :, None].expand(b, c, h, f, w, t).reshape(b, c, h * f, w * t)


class StemNet(nn.Module):
    def __init__(self, ch, down, mid_dil):
        super().__init__()
        for c in ch:
            assert c >= 4 and c % groups(c) == 0, f"{c} channels do not split into groups"
        assert len(down) == len(ch) - 1
        self.config = {"ch": list(ch), "down": [list(d) for d in down], "mid_dil": list(mid_dil),
                       "bins": BINS, "classes": CLASSES}
        levels = len(ch)
        self.inp = nn.Conv2d(2, ch[0], 3, padding=1)
        self.enc = nn.ModuleList([ResBlock(ch[i], 1) for i in range(levels)])
        self.down = nn.ModuleList([nn.Conv2d(ch[i], ch[i + 1], tuple(down[i]), stride=tuple(down[i]))
                                   for i in range(levels - 1)])
        self.mid = nn.ModuleList([ResBlock(ch[-1], d) for d in mid_dil])
        self.up = nn.ModuleList([nn.Conv2d(ch[i + 1], ch[i], 1) for i in range(levels - 1)])
        self.fuse = nn.ModuleList([nn.Conv2d(2 * ch[i], ch[i], 1) for i in range(levels - 1)])
        self.dec = nn.ModuleList([ResBlock(ch[i], 1) for i in range(levels - 1)])
        self.out = nn.Conv2d(ch[0], CLASSES, 1)
        self.downs = [tuple(d) for d in down]

    def logits(self, x):
        """x: [B, 2, 1024, W] network input -> [B, 4, 1024, W] pre-softmax."""
        a = self.inp(x)
        skips = []
        for i, enc in enumerate(self.enc):
            a = enc(a)
            if i < len(self.down):
                skips.append(a)
                a = self.down[i](a)
        for m in self.mid:
            a = m(a)
        for i in reversed(range(len(self.down))):
            f, t = self.downs[i]
            u = self.up[i](a)
            u = upsample(u, f, t)
            a = self.dec[i](self.fuse[i](torch.cat([u, skips[i]], 1)))
        return self.out(a)

    def forward(self, x):
        return torch.softmax(self.logits(x), dim=1)


def net_input(mag):
    """mag: [B, 1024, W] magnitude of the channel mean -> [B, 2, 1024, W]."""
    mean = mag.double().mean(dim=(1, 2), keepdim=True).float()
    g = 1.0 / (mean + 1e-6)
    plane0 = torch.clamp(mag * g, min=0.0) ** 0.3
    coord = (2.0 * torch.arange(BINS, dtype=torch.float32) / 1023.0 - 1.0).view(1, BINS, 1).expand_as(mag)
    return torch.stack([plane0, coord], 1)


def hann():
    t = np.arange(NFFT, dtype=np.float64)
    return (0.5 - 0.5 * np.cos(2 * np.pi * t / NFFT)).astype(np.float32)


def frame_index(n):
    """Sample index of every frame position: centred frames, repeated reflection at both ends."""
    frames = n // HOP + 1
    i = (np.arange(frames)[:, None] * HOP + np.arange(NFFT)[None, :] - 1024).astype(np.int64)
    if n == 1:
        return np.zeros_like(i)
    while (i < 0).any() or (i >= n).any():
        i = np.where(i < 0, -i, i)
        i = np.where(i >= n, 2 * n - 2 - i, i)
    return i


def stft(x):
    """x: [C, n] float32 tensor -> [C, frames, 1025] complex, frame f centred on sample 512 f."""
    idx = torch.from_numpy(frame_index(x.shape[-1]))
    return torch.fft.rfft(x[:, idx] * torch.from_numpy(hann()), dim=-1)


def istft(spec, n):
    """spec: [frames, 1025] complex -> n samples (the plug-in's overlap-add with the squared-window sum)."""
    frames = spec.shape[0]
    w = torch.from_numpy(hann())
    y = torch.fft.irfft(spec, n=NFFT, dim=-1) * w  # irfft already divides by 2048
    total = HOP * frames + 1536
    sig = torch.zeros(total)
    wsum = torch.zeros(total)
    idx = (torch.arange(frames).view(-1, 1) * HOP + torch.arange(NFFT).view(1, -1)).reshape(-1)
    sig.index_add_(0, idx, y.reshape(-1))
    wsum.index_add_(0, idx, (w * w).repeat(frames))
    s, ws = sig[1024:1024 + n], wsum[1024:1024 + n]
    return torch.where(ws > 1e-8, s / torch.where(ws > 1e-8, ws, torch.ones_like(ws)), torch.zeros_like(s))


def chunk_starts(frames):
    starts, s = [], 0
    while s + CHUNK < frames:
        starts.append(s)
        s += CHUNK_HOP
    starts.append(frames - CHUNK if frames >= CHUNK else 0)
    out = []
    for s in starts:
        if not out or out[-1] != s:
            out.append(s)
    return out


def chunk_weight():
    j = np.arange(CHUNK)
    return np.minimum((np.minimum(j, 255 - j) + 1) * np.float32(0.015625), 1.0).astype(np.float32)


def chunk_logits(model, specs):
    """specs: [C, F, 1025] complex -> (frames, the chunks as they are computed: (first frame, logits
    [1, K, 1024, 256])), so that a long song never holds all of them."""
    frames = specs.shape[1]
    mean = specs[:, :, :BINS].mean(dim=0)
    mag = torch.sqrt(mean.real ** 2 + mean.imag ** 2)  # [F, 1024]
    model.eval()

    def chunks():
        with torch.no_grad():
            for s in chunk_starts(frames):
                cols = (torch.arange(CHUNK) + s) % frames
                yield s, model.logits(net_input(mag[cols].t().unsqueeze(0)))
    return frames, chunks()


def overlap_masks(frames, chunks, scale=None):
    """The chunks' masks overlap-added -> [K, F, 1024]; `scale` ([K]) multiplies each stem's logits first,
    as a sharpened last layer does."""
    sums = torch.zeros(CLASSES, frames, BINS)
    wsum = torch.zeros(frames)
    v = torch.from_numpy(chunk_weight())
    for s, lg in chunks:
        if scale is not None:
            lg = lg * torch.as_tensor(scale, dtype=torch.float32).view(1, -1, 1, 1)
        m = torch.softmax(lg, dim=1)[0]  # [K, 1024, 256]
        use = min(frames - s, CHUNK)
        wsum[s:s + use] += v[:use]
        sums[:, s:s + use] += (m[:, :, :use] * v[:use]).permute(0, 2, 1)
    norm = torch.where(wsum > 0, 1.0 / torch.where(wsum > 0, wsum, torch.ones_like(wsum)), torch.zeros_like(wsum))
    return sums * norm.view(1, -1, 1)


def masks_for(model, specs):
    """specs: [C, F, 1025] complex -> overlap-added masks [K, F, 1024]."""
    return overlap_masks(*chunk_logits(model, specs))


def apply_masks(masks, spec, n):
    """One channel's spectrum [F, 1025] and masks [K, F, 1024] -> K signals of n samples."""
    out = []
    for k in range(masks.shape[0]):
        m = torch.cat([masks[k], masks[k, :, -1:]], 1)
        out.append(istft(spec * m, n))
    return out


def separate(model, channels):
    """channels: list of float32 arrays at 44,100 Hz -> stems [K][C] arrays of the input length."""
    x = torch.from_numpy(np.stack([np.asarray(c, np.float32) for c in channels[:2]]))
    n = x.shape[1]
    specs = stft(x)
    masks = masks_for(model, specs)
    per_channel = [apply_masks(masks, specs[c], n) for c in range(specs.shape[0])]
    return [[per_channel[c][k].numpy() for c in range(len(per_channel))] for k in range(CLASSES)]


def write_model(path, model):
    """The model file: magic, header length, JSON header, f16 data (tensors in state-dict order)."""
    tensors, blobs, offset = [], [], 0
    for name, t in model.state_dict().items():
        a = t.detach().cpu().numpy().astype(np.float32)
        tensors.append({"name": name, "shape": list(a.shape), "offset": offset})
        blobs.append(a.astype("<f2").ravel())
        offset += a.size
    header = json.dumps({"tensors": tensors, "config": model.config}, separators=(",", ":")).encode()
    data = MAGIC + struct.pack("<I", len(header)) + header + np.concatenate(blobs).tobytes()
    tmp = str(path) + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    # the digest a downloader checks, in sha256sum's format
    digest = hashlib.sha256(data).hexdigest()
    with open(str(path) + ".sha256.tmp", "w") as f:
        f.write(f"{digest}  {os.path.basename(str(path))}\n")
    os.replace(str(path) + ".sha256.tmp", str(path) + ".sha256")
    return data


def read_model(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[:8] != MAGIC:
        raise ValueError("not a Kottel splitter model")
    h = struct.unpack("<I", data[8:12])[0]
    head = json.loads(data[12:12 + h])
    body = np.frombuffer(data[12 + h:], "<f2")
    cfg = head["config"]
    model = StemNet(cfg["ch"], cfg["down"], cfg.get("mid_dil", []))
    state = {}
    for t in head["tensors"]:
        count = max(1, int(np.prod(t["shape"]))) if t["shape"] else 1
        state[t["name"]] = torch.from_numpy(body[t["offset"]:t["offset"] + count].astype(np.float32).reshape(t["shape"]))
    model.load_state_dict(state)
    return model.eval()  # a model read from its file splits: the inference forms


def param_count(model):
    return sum(p.numel() for p in model.parameters())
