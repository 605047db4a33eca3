#!/usr/bin/env python3
"""Checks a float WAV recording of audio-play against the tones it played, computing the
expected mix on its own: the silence cushion, routing by audio type, balance, the 5.1 upmix
with its 120 Hz low-pass, soft clipping and the fade-in. Standard library only."""

import argparse
import math
import struct
import sys

SOURCES = {"FL": 0, "FR": 1, "RL": 2, "RR": 3}
MASKS = {1: 0x04, 2: 0x03, 4: 0x33, 6: 0x3F}


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def soft_clip(x):
    a = abs(x)
    if a <= 0.85:
        return x
    a = (a - 0.85) * 6.666668
    y = 0.85 + 0.14999998 * a / (a + 1.0)
    return -y if x < 0 else y


def route(kind, flip, a, b, c, d):
    if kind == 0:
        m = ((a + b) / 2 + (c + d) / 2) / 2
        return [m, m, m, m]
    if kind in (1, 2):
        f, r = (a + b) / 2, (c + d) / 2
        return [r, f, r, f] if flip else [f, r, f, r]
    if kind in (3, 4):
        return [b, a, d, c] if flip else [a, b, c, d]
    if kind in (5, 6):
        return [d, c, b, a] if flip else [c, d, a, b]
    if flip:
        return [(a + d) / 2, (a + c) / 2, (b + d) / 2, (b + c) / 2]
    return [(a + c) / 2, (a + d) / 2, (b + c) / 2, (b + d) / 2]


def read_wav(path):
    data = open(path, "rb").read()
    if len(data) < 68 or data[0:4] != b"RIFF" or data[8:16] != b"WAVEfmt ":
        sys.exit("not a RIFF WAVE file")
    (riff,) = struct.unpack_from("<I", data, 4)
    fmt_size, tag, channels, rate, byte_rate, align, bits, cb, valid, mask = struct.unpack_from(
        "<IHHIIHHHHI", data, 16)
    guid = data[44:60]
    (data_size,) = struct.unpack_from("<I", data, 64)
    problems = []
    if fmt_size != 40 or tag != 0xFFFE or cb != 22 or data[60:64] != b"data":
        problems.append("not a 68-byte WAVE_FORMAT_EXTENSIBLE header")
    if rate != 44100 or bits != 32 or valid != 32 or align != channels * 4 or byte_rate != align * rate:
        problems.append("format fields %d Hz %d bits align %d" % (rate, bits, align))
    if guid != bytes.fromhex("0300000000001000800000aa00389b71"):
        problems.append("sub-format is not IEEE float")
    if mask != MASKS.get(channels, 0):
        problems.append("channel mask 0x%X for %d channels" % (mask, channels))
    if data_size != len(data) - 68 or riff != data_size + 60:
        problems.append("sizes %d/%d for %d data bytes" % (riff, data_size, len(data) - 68))
    count = data_size // 4
    samples = struct.unpack_from("<%df" % count, data, 68)
    return channels, samples, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wav")
    parser.add_argument("--channels", type=int, required=True)
    parser.add_argument("--type", type=int, default=3)
    parser.add_argument("--flip", action="store_true")
    parser.add_argument("--upmix", type=int, default=1)
    parser.add_argument("--balance", type=float, nargs=2, default=(0.0, 0.0), metavar=("LR", "FR"))
    parser.add_argument("--tone", action="append", default=[])
    parser.add_argument("--samples", type=int, required=True)
    parser.add_argument("--cushion", type=int, required=True)
    parser.add_argument("--tolerance", type=float, default=2e-6)
    # The LFE low-pass runs in single precision there and in double here: its rounding
    # accumulates in the filter state.
    parser.add_argument("--lfe-tolerance", type=float, default=2e-4)
    args = parser.parse_args()

    channels, samples, problems = read_wav(args.wav)
    if channels != args.channels:
        problems.append("%d channels, expected %d" % (channels, args.channels))
    frames = len(samples) // channels
    if frames < args.cushion + args.samples:
        problems.append("%d sample frames, expected at least %d" % (frames, args.cushion + args.samples))
    if problems:
        print("\n".join(problems))
        return 1

    tones = []
    for text in args.tone:
        src, hz, amp = text.split(":")
        tones.append((SOURCES[src], float(hz), float(amp)))

    lr = max(-100.0, min(100.0, args.balance[0])) / 100
    fr_ = max(-100.0, min(100.0, args.balance[1])) / 100
    front = fr_ + 1 if fr_ < 0 else 1.0
    rear = 1 - fr_ if fr_ > 0 else 1.0
    left = lr + 1 if lr < 0 else 1.0
    right = 1 - lr if lr > 0 else 1.0
    gains = [front * left, front * right, rear * left, rear * right]
    flip = args.flip != (args.type in (2, 4, 6))

    k_ = math.tan(math.pi * 120 / 44100)
    norm = 1 / (1 + math.sqrt(2) * k_ + k_ * k_)
    b0, b1, b2 = f32(k_ * k_ * norm), f32(2 * k_ * k_ * norm), f32(k_ * k_ * norm)
    a1, a2 = f32(2 * (k_ * k_ - 1) * norm), f32((1 - math.sqrt(2) * k_ + k_ * k_) * norm)
    z1 = z2 = 0.0

    worst = 0.0
    for i in range(args.cushion * channels):
        if samples[i] != 0.0:
            print("cushion sample %d is %g" % (i, samples[i]))
            return 1
    fade_index = 0
    for k in range(args.samples):
        src = [0.0, 0.0, 0.0, 0.0]
        for index, hz, amp in tones:
            src[index] += amp * math.sin(2 * math.pi * hz * k / 44100)
        src = [f32(v) for v in src]
        g = [src[i] * gains[i] for i in range(4)]
        if channels == 1:
            out = [((g[0] + g[1]) * 0.5 + (g[2] + g[3]) * 0.5) * 0.5]
        elif channels == 2:
            l, r = (g[0] + g[2]) * 0.5, (g[1] + g[3]) * 0.5
            out = [r, l] if flip else [l, r]
        else:
            out = route(args.type, flip, *g)
            if channels == 6:
                if args.upmix:
                    m = (out[0] + out[1]) * 0.5
                    out[0] -= m * 0.25
                    out[1] -= m * 0.25
                    x = (out[0] + out[1] + out[2] + out[3]) * 0.25 * 1.4142135
                    y = b0 * x + z1
                    z1 = b1 * x - a1 * y + z2
                    z2 = b2 * x - a2 * y
                    centre = (out[2] + out[3]) * 0.5 * 0.25 + m * 0.70710677
                    out = [out[0], out[1], centre, y, out[2], out[3]]
                else:
                    out = [out[0], out[1], 0.0, 0.0, out[2], out[3]]
        base = (args.cushion + k) * channels
        for c in range(channels):
            expected = soft_clip(out[c] / 32768)
            if fade_index < 882:
                expected *= fade_index / 882
                fade_index += 1
            error = abs(samples[base + c] - expected)
            limit = args.lfe_tolerance if channels == 6 and c == 3 else args.tolerance
            if limit == args.tolerance and error > worst:
                worst = error
            if error > limit:
                print("sample frame %d channel %d: %.9g, expected %.9g" % (k, c, samples[base + c], expected))
                return 1
    print("ok: %d sample frames after a cushion of %d, worst error %.3g" % (args.samples, args.cushion, worst))
    return 0


if __name__ == "__main__":
    sys.exit(main())
