#!/usr/bin/env python3
"""Measures one channel of a stretch of a WAV file (32-bit float or 16-bit PCM), independently of the
code under test: the frequency, amplitude and level of the best-fitting sine (with an
offset), the residual left after removing it relative to the sine, and the RMS.

Usage: measure_wav.py FILE CHANNEL START_SECONDS LENGTH_SECONDS
Prints: freq=... amp=... level_db=... residual_db=... rms=..."""
import math
import struct
import sys


def read_float_wav(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise SystemExit('not a RIFF WAVE file')
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        chunk = data[pos:pos + 4]
        size = struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if chunk == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[pos + 8:pos + 24])
        elif chunk == b'data':
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise SystemExit('no format or data chunk')
    tag, channels, rate, bits = fmt[0], fmt[1], fmt[2], fmt[5]
    if tag in (3, 0xFFFE) and bits == 32:
        count = len(body) // 4
        values = struct.unpack('<%df' % count, body[:count * 4])
    elif tag in (1, 0xFFFE) and bits == 16:
        count = len(body) // 2
        values = [v / 32768.0 for v in struct.unpack('<%dh' % count, body[:count * 2])]
    else:
        raise SystemExit('neither 32-bit float nor 16-bit PCM')
    return rate, [values[c::channels] for c in range(channels)]


def fit(x, rate, freq):
    """Least-squares a*sin + b*cos + c at freq; returns (a, b, c, residual energy)."""
    w = 2.0 * math.pi * freq / rate
    step_c, step_s = math.cos(w), math.sin(w)
    s, c = 0.0, 1.0
    ss = cc = sc = s1 = c1 = xs = xc = x1 = xx = 0.0
    for v in x:
        ss += s * s
        cc += c * c
        sc += s * c
        s1 += s
        c1 += c
        xs += v * s
        xc += v * c
        x1 += v
        xx += v * v
        s, c = s * step_c + c * step_s, c * step_c - s * step_s
    n = float(len(x))
    m = [[ss, sc, s1, xs], [sc, cc, c1, xc], [s1, c1, n, x1]]
    for i in range(3):
        p = max(range(i, 3), key=lambda r: abs(m[r][i]))
        m[i], m[p] = m[p], m[i]
        for r in range(3):
            if r != i and m[i][i] != 0.0:
                f = m[r][i] / m[i][i]
                m[r] = [m[r][k] - f * m[i][k] for k in range(4)]
    a, b, k = (m[i][3] / m[i][i] if m[i][i] else 0.0 for i in range(3))
    # At the least-squares solution the residual is what the fit leaves of the energy.
    resid = max(xx - (a * xs + b * xc + k * x1), 0.0)
    return a, b, k, resid


def rough_frequency(x, rate):
    mean = sum(x) / len(x)
    crossings = []
    for i in range(1, len(x)):
        p, q = x[i - 1] - mean, x[i] - mean
        if p < 0.0 <= q and q != p:
            crossings.append(i - 1 + (-p) / (q - p))
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    rate, channels = read_float_wav(sys.argv[1])
    x = channels[int(sys.argv[2])]
    start = int(float(sys.argv[3]) * rate)
    x = list(x[start:start + int(float(sys.argv[4]) * rate)])
    if not x:
        raise SystemExit('no samples in that stretch')
    rms = math.sqrt(sum(v * v for v in x) / len(x))
    freq = rough_frequency(x, rate)
    amp, resid_db = 0.0, 0.0
    if freq > 0.0:
        lo, hi = freq - 2.0, freq + 2.0
        g = (math.sqrt(5.0) - 1.0) / 2.0
        p, q = hi - g * (hi - lo), lo + g * (hi - lo)
        fp, fq = fit(x, rate, p)[3], fit(x, rate, q)[3]
        for _ in range(22):
            if fp < fq:
                hi, q, fq = q, p, fp
                p = hi - g * (hi - lo)
                fp = fit(x, rate, p)[3]
            else:
                lo, p, fp = p, q, fq
                q = lo + g * (hi - lo)
                fq = fit(x, rate, q)[3]
        freq = (lo + hi) / 2.0
        a, b, _, resid = fit(x, rate, freq)
        amp = math.hypot(a, b)
        signal = amp * amp * len(x) / 2.0
        resid_db = 10.0 * math.log10(max(resid, 1e-30) / max(signal, 1e-30))
    level_db = 20.0 * math.log10(max(amp, 1e-12))
    print('freq=%.4f amp=%.6f level_db=%.3f residual_db=%.2f rms=%.6f' % (freq, amp, level_db, resid_db, rms))


if __name__ == '__main__':
    main()
