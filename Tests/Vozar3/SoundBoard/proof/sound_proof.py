#!/usr/bin/env python3
"""The sound board proof without game ROMs: writes the sample ROM (a score for the script
player program/script.S, and its samples) and measures a recording of it from outside.

  sound_proof.py make ROM_PATH [--load]
  sound_proof.py check RECORDING.wav --channels 4|6 [--upto TICK]

The score runs on a grid of ticks of 256 output samples (timer A as the sound program polls
it). The checker finds the marker click, places every scene on the grid from there and
measures each one against numbers it computes here from the chip's published tables:
pitches from OCT and FNS, levels from TL, pan and send levels, the release from the decay
times, the LFOs from their frequencies and depths, the DSP delay and gain, timer B's period
and the command bytes the main board sent. Standard library only."""

import argparse
import math
import struct
import sys

TICK = 256
RATE = 44100.0
COMMANDS = [0x40, 0xA5, 0xFF]  # after the start byte 0x01; commands.S sends the same

# Where the samples sit in the ROM (68000 address 0x800000 + offset) and in the chips' RAM.
ROM_SAMPLES = 0x8000
RAM_SAMPLES = 0x10000
SINE16, SINE8, BURST, DC = 0x000, 0x100, 0x200, 0x300
SINE16_LEN, SINE8_LEN, BURST_LEN, DC_LEN = 64, 100, 32, 16
SINE16_AMP, SINE8_AMP, BURST_AMP, DC_AMP = 16000, 100, 10000, 16000

DSP_DELAY = 2000
TIMER_B_CTL = 4

# Scene ticks (0 = the lead-in, MARKER = the click the checker aligns to).
LEAD_IN, MARKER = 0, 10
SCENE_A = (16, 100)
SCENE_B = [(110, 140), (140, 170), (170, 200)]
KEY_RULE = (210, 235, 260)
RELEASE = (270, 290, 420)
LFO = (430, 610)
DSP = (620, 700)
TIMER = (710, 800)
END = 810


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# ---------------------------------------------------------------- the chip's numbers
def tl_factor(tl):
    db = sum(d for bit, d in enumerate([0.4, 0.8, 1.5, 3, 6, 12, 24, 48]) if tl >> bit & 1)
    return f32(10 ** f32(-db / 20.0))


def pan_factors(pan):
    if pan == 0x0F:
        return 0.0, 1.0
    if pan == 0x1F:
        return 1.0, 0.0
    db = sum(d for bit, d in enumerate([3, 6, 12, 24]) if pan >> bit & 1)
    p = f32(10 ** f32(-db / 20.0))
    return (1.0, p) if pan & 0x10 else (p, 1.0)


def sdl_factor(sdl):
    return 0.0 if sdl == 0 else f32(10 ** f32([0, -36, -30, -24, -18, -12, -6, 0][sdl] / 20.0))


def level(sdl, pan, tl):
    left, right = pan_factors(pan)
    f = 4.0 * tl_factor(tl) * sdl_factor(sdl) * 4096.0
    return int(f * left), int(f * right)


def direct_out(v, sdl=7, pan=0, tl=0):
    """A slot's sample v through its direct send to the chip's left and right outputs."""
    left, right = level(sdl, pan, tl)
    return (v * left >> 12) >> 2, (v * right >> 12) >> 2


def pitch_step(octave, fns):
    f = 0x400 | fns
    return f << (octave + 2) if octave >= -2 else f >> (-2 - octave)


def tone_hz(octave, fns, period):
    return RATE * pitch_step(octave, fns) / 4096.0 / period


LFO_HZ = [0.17, 0.19, 0.23, 0.27, 0.34, 0.39, 0.45, 0.55, 0.68, 0.78, 0.92, 1.10, 1.39, 1.60, 1.87, 2.27,
          2.87, 3.31, 3.92, 4.79, 6.15, 7.18, 8.60, 10.8, 14.4, 17.2, 21.5, 28.7, 43.1, 57.4, 86.1, 172.3]


def lfo_step(lfof):
    return int(f32(f32(f32(f32(LFO_HZ[lfof]) * 256.0) / 44100.0) * 256.0))


def pitch_scale(depth, k):
    cents = [0, 7, 13.5, 27, 55, 112, 230, 494][depth]
    return int(256.0 * 2 ** (cents * k / 128.0 / 1200.0))


def amp_scale(depth, k):
    db = [0, 0.4, 0.8, 1.5, 3, 6, 12, 24][depth]
    return int(256.0 * 10 ** (-(db * k / 256.0) / 20.0))


DECAY_MS = [100000, 100000, 118200, 101300, 88600, 70900, 59100, 50700, 44300, 35500, 29600, 25300, 22200, 17700,
            14800, 12700, 11100, 8900, 7400, 6300, 5500, 4400, 3700, 3200, 2800, 2200, 1800, 1600, 1400, 1100, 920,
            790, 690, 550, 460, 390, 340, 270, 230, 200, 170, 140, 110, 98, 85, 68, 57, 49, 43, 34, 28, 25, 22, 18,
            14, 12, 11, 8.5, 7.1, 6.1, 5.4, 4.3, 3.6, 3.1]


def envelope(i):
    return int(4096.0 * 10 ** (f32((3 * i - 3069) * 0.03125) / 20.0))


def release_curve(rr, v):
    """A full-level slot's samples v after key-off with release rate RR (no key scaling)."""
    rate = int(1023000.0 / (DECAY_MS[min(2 * rr, 63)] * 44100.0) * 65536.0)
    volume, out = 0x3FF0000, []
    while True:
        volume -= rate
        if volume <= 0:
            return out
        out.append(v * envelope(volume >> 16) >> 12)


def dsp_echo(v, efsdl):
    """The click v through the delay program: send, ring write and read, effect return."""
    sext24 = lambda x: ((x & 0xFFFFFF) ^ 0x800000) - 0x800000
    mixs = v * level(7, 0, 0)[0] >> 10
    acc = 4095 * sext24(mixs << 4) >> 12
    ring = (max(-0x800000, min(0x7FFFFF, acc)) >> 8) & 0xFFFF
    ring = ring - 0x10000 if ring & 0x8000 else ring
    acc = 4095 * sext24(ring << 8) >> 12
    efreg = max(-0x800000, min(0x7FFFFF, acc)) >> 8
    return (efreg * level(efsdl, 0, 0)[0] >> 12) >> 2


# ---------------------------------------------------------------- the score
class Score:
    def __init__(self):
        self.words = []
        self.word0 = {}
        self.tick = None

    def write(self, address, value):
        self.words += [1, address >> 16, address & 0xFFFF, value & 0xFFFF]

    def wait(self, ticks):
        self.words += [2, ticks]

    def until(self, tick):
        if self.tick is not None:
            assert tick >= self.tick, tick
            if tick > self.tick:
                self.wait(tick - self.tick)
        self.tick = tick

    def copy(self, source, target, words):
        self.words += [3, source >> 16, source & 0xFFFF, target >> 16, target & 0xFFFF, words >> 16, words & 0xFFFF]

    def command(self, address, base):
        self.words += [4, address >> 16, address & 0xFFFF, base]

    @staticmethod
    def slot(chip, slot, offset):
        return (0x300000 if chip else 0x100000) | slot << 5 | offset

    @staticmethod
    def common(chip, offset):
        return (0x300000 if chip else 0x100000) | 0x400 | offset

    def voice(self, chip, slot, sample, lea, loop=True, pcm8=False, octave=0, fns=0, tl=0, direct=0xE000, rr=0x1F,
              lfo=0, sends=0):
        sa = RAM_SAMPLES + sample
        word0 = (0x20 if loop else 0) | (0x10 if pcm8 else 0) | (sa >> 16 & 0xF)
        self.word0[chip, slot] = word0
        for offset, value in [(0x00, word0), (0x02, sa), (0x04, 0), (0x06, lea), (0x08, 0x001F),
                              (0x0A, 0x3C00 | rr), (0x0C, tl), (0x0E, 0), (0x10, (octave & 0xF) << 11 | fns),
                              (0x12, lfo), (0x14, sends), (0x16, direct)]:
            self.write(self.slot(chip, slot, offset), value)

    def key_on(self, chip, slot):
        self.key_off(chip, slot)
        self.write(self.slot(chip, slot, 0), self.word0[chip, slot] | 0x1800)

    def key_off(self, chip, slot):
        self.write(self.slot(chip, slot, 0), self.word0[chip, slot] | 0x1000)


def build_score():
    s = Score()
    s.command(0x00F010, 0)  # the start byte: every command byte is queued by now
    words = 0x200
    s.copy(0x800000 + ROM_SAMPLES, RAM_SAMPLES, words)
    s.copy(0x800000 + ROM_SAMPLES, 0x200000 + RAM_SAMPLES, words)
    # A slot whose key-on bit is set before any key-on pass: it has never been keyed off.
    s.voice(0, 3, SINE16, SINE16_LEN)
    s.write(Score.slot(0, 3, 0), s.word0[0, 3] | 0x0800)
    s.wait(1)

    s.until(LEAD_IN)  # a quiet hum that uses up the output's fade-in
    s.voice(0, 7, DC, DC_LEN, tl=0x80)
    s.key_on(0, 7)
    s.until(MARKER - 2)
    s.key_off(0, 7)
    s.until(MARKER)
    s.voice(0, 0, BURST, BURST_LEN, loop=False)
    s.key_on(0, 0)

    s.until(SCENE_A[0])  # 16-bit tone on the front pair, 8-bit tone at -6 dB rear left only
    s.voice(0, 1, SINE16, SINE16_LEN)
    s.voice(1, 1, SINE8, SINE8_LEN, pcm8=True, octave=1, fns=0x155, tl=0x10, direct=0xFF00)
    s.key_on(0, 1)
    s.key_on(1, 1)
    s.until(SCENE_A[1])
    s.key_off(0, 1)
    s.key_off(1, 1)

    s.until(SCENE_B[0][0])  # the command bytes set the pitch
    s.voice(0, 2, SINE16, SINE16_LEN)
    s.command(Score.slot(0, 2, 0x10), 0)
    s.key_on(0, 2)
    for start, _ in SCENE_B[1:]:
        s.until(start)
        s.command(Score.slot(0, 2, 0x10), 0)
    s.until(SCENE_B[-1][1])
    s.key_off(0, 2)

    s.until(KEY_RULE[0])  # key-on without a key-off first does nothing
    s.write(Score.slot(0, 3, 0), s.word0[0, 3] | 0x1800)
    s.until(KEY_RULE[1])
    s.key_on(0, 3)
    s.until(KEY_RULE[2])
    s.key_off(0, 3)

    s.until(RELEASE[0])
    s.voice(0, 4, DC, DC_LEN, rr=0x10)
    s.key_on(0, 4)
    s.until(RELEASE[1])
    s.key_off(0, 4)

    s.until(LFO[0])  # amplitude LFO on the front pair, pitch LFO on the rear pair
    s.voice(0, 5, DC, DC_LEN, lfo=0x8000 | 20 << 10 | 0 << 3 | 7)
    s.voice(1, 5, SINE16, SINE16_LEN, lfo=0x8000 | 16 << 10 | 1 << 8 | 5 << 5)
    s.key_on(0, 5)
    s.key_on(1, 5)
    s.until(LFO[1])
    s.key_off(0, 5)
    s.key_off(1, 5)

    s.until(DSP[0] - 6)  # the delay program, its ring clear of the 68000's memory
    s.write(Score.common(0, 0x02), 0x0020)
    s.write(0x100700, 0x7FF8)
    s.write(0x100780, 0)
    s.write(0x100782, DSP_DELAY)
    program = {0: (0, 0xA000 | 0x20 << 6, 0x0002, 0), 1: (0, 0, 0x4002, 0x8000), 3: (0, 0, 0x2002, 0x8000 | 1 << 2),
               4: (0, 0x0020, 0, 0), 5: (0, 0xA000, 0x0002, 0), 6: (0, 0, 0x1002, 0)}
    for step, words4 in program.items():
        for i, w in enumerate(words4):
            s.write(0x100800 + 8 * step + 2 * i, w)
    s.write(0x100BF0, 0)
    s.write(Score.slot(0, 0, 0x16), 0xE000 | 6 << 5)  # EFREG 0 returns at -6 dB
    s.until(DSP[0])
    s.voice(0, 6, BURST, BURST_LEN, loop=False, sends=0x0007)
    s.key_on(0, 6)

    s.until(TIMER[0])  # timer B re-keys slot 31
    s.voice(0, 31, BURST, BURST_LEN, loop=False)
    s.write(0x00F004, s.word0[0, 31])
    s.write(0x00F006, TIMER_B_CTL << 8)
    s.write(Score.common(0, 0x1A), TIMER_B_CTL << 8)
    s.write(Score.common(0, 0x24), 0x0080)
    s.write(Score.common(0, 0x1E), 0x0080)
    s.until(TIMER[1])
    s.write(Score.common(0, 0x1E), 0x0000)
    s.until(END)
    s.words.append(5)
    return s.words


def build_load():
    """Every slot of both chips playing a looping 16-bit sine through the interpolation with
    both LFOs, both DSPs running a 128-step program, then the 68000 idles."""
    s = Score()
    s.command(0x00F010, 0)
    for chip in (0, 1):
        s.copy(0x800000 + ROM_SAMPLES, (0x200000 if chip else 0) + RAM_SAMPLES, 0x200)
    for chip in (0, 1):
        base = 0x300000 if chip else 0x100000
        s.write(base | 0x402, 0x0020)
        for i in range(64):
            s.write(base | 0x700 + 2 * i, 0x1000 + i * 64)
        for i in range(32):
            s.write(base | 0x780 + 2 * i, i * 512)
        for step in range(128):
            words4 = (step << 8 & 0x7F00 | 0x80 | step * 3 & 0x7F,
                      0x8000 | 1 << 13 | (0x20 + (step & 15)) << 6 | (0x20 if step % 3 == 0 else 0) | step & 31,
                      ((0x4000 if step & 2 else 0x2000) if step & 1 else 0) | 0x1000 | (step & 15) << 8 |
                      (0x40 if step % 5 == 0 else 0) | (step & 3) << 4 | step & 1,
                      (step & 63) << 9 | (step & 31) << 2 | step & 1)
            for i, w in enumerate(words4):
                s.write(base | 0x800 + 8 * step + 2 * i, w)
        for slot in range(32):
            s.voice(chip, slot, SINE16, SINE16_LEN, octave=0, fns=0x155 + slot, tl=0x20,
                    direct=0xA000 | slot << 8 | 0xA0 | slot, lfo=20 << 10 | 2 << 8 | 3 << 5 | 2 << 3 | 3,
                    sends=(slot & 15) << 3 | 5)
        s.key_off(chip, 0)
        for slot in range(32):
            s.write(Score.slot(chip, slot, 0), s.word0[chip, slot] | 0x0800)
        s.write(Score.slot(chip, 0, 0), s.word0[chip, 0] | 0x1800)
    s.words.append(5)
    return s.words


def make(path, load=False):
    rom = bytearray(ROM_SAMPLES + 0x1000)
    words = build_load() if load else build_score()
    assert 2 * len(words) <= ROM_SAMPLES, len(words)
    for i, w in enumerate(words):
        struct.pack_into(">H", rom, 2 * i, w)
    for i in range(SINE16_LEN):
        struct.pack_into(">h", rom, ROM_SAMPLES + SINE16 + 2 * i, round(SINE16_AMP * math.sin(2 * math.pi * i / SINE16_LEN)))
    for i in range(SINE8_LEN):
        struct.pack_into(">b", rom, ROM_SAMPLES + SINE8 + i, round(SINE8_AMP * math.sin(2 * math.pi * i / SINE8_LEN)))
    for i in range(BURST_LEN):
        struct.pack_into(">h", rom, ROM_SAMPLES + BURST + 2 * i, BURST_AMP)
    for i in range(DC_LEN):
        struct.pack_into(">h", rom, ROM_SAMPLES + DC + 2 * i, DC_AMP)
    with open(path, "wb") as out:
        out.write(rom)


# ---------------------------------------------------------------- measuring
def read_wav(path):
    data = open(path, "rb").read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit("%s: not a RIFF WAVE file" % path)
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif kind == b"data":
            samples = body
        at += 8 + size + (size & 1)
    if fmt is None or samples is None:
        sys.exit("%s: no fmt or data chunk" % path)
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        values = [v * 32768.0 for v in struct.unpack("<%df" % (len(samples) // 4), samples[:len(samples) // 4 * 4])]
    elif tag == 1 and bits in (16, 24):
        width = bits // 8
        scale = 32768.0 / (1 << (bits - 1))
        values = [int.from_bytes(samples[i:i + width], "little", signed=True) * scale
                  for i in range(0, len(samples) - width + 1, width)]
    else:
        sys.exit("%s: unexpected format %s" % (path, fmt))
    return channels, rate, [values[c::channels] for c in range(channels)]


class Checker:
    def __init__(self, channels, names):
        self.ch = dict(zip(names, channels))
        self.failures = 0

    def expect(self, what, measured, expected, tolerance):
        ok = abs(measured - expected) <= tolerance
        self.failures += 0 if ok else 1
        print("%s %s: measured %.4f, expected %.4f (+-%.4f)" % ("ok  " if ok else "FAIL", what, measured, expected,
                                                                tolerance))

    def window(self, name, start, end):
        return self.ch[name][max(0, start):max(0, end)]


def frequency(signal):
    """From the rising zero crossings, each placed between its two samples."""
    first = last = None
    crossings = 0
    for i in range(1, len(signal)):
        a, b = signal[i - 1], signal[i]
        if a < 0 <= b:
            at = i - 1 + a / (a - b)
            first = at if first is None else first
            last = at
            crossings += 1
    return 0.0 if crossings < 2 else (crossings - 1) * RATE / (last - first)


def peak(signal):
    return max((abs(v) for v in signal), default=0.0)


def onset(signal, threshold, start=0):
    for i in range(max(0, start), len(signal)):
        if abs(signal[i]) > threshold:
            return i
    return None


def check(path, channel_count, upto):
    channels, rate, data = read_wav(path)
    if channels != channel_count or rate != 44100:
        sys.exit("%s: %d channels at %d Hz, expected %d at 44100" % (path, channels, rate, channel_count))
    names = ["FL", "FR", "RL", "RR"] if channels == 4 else ["FL", "FR", "C", "LFE", "RL", "RR"]
    c = Checker(data, names)
    fl = c.ch["FL"]
    t0 = onset(fl, 5000)
    if t0 is None:
        sys.exit("no marker click in %s" % path)
    at = lambda tick: t0 + (tick - MARKER) * TICK
    # Windows keep clear of each scene's edges: writes land a few samples after their tick.
    inner = lambda a, b: (at(a) + 2 * TICK, at(b) - 2 * TICK)
    # In 5.1 the front pair gives a quarter of its middle to the centre.
    front = 1.0 if channels == 4 else 0.75

    # The marker: a one-shot that ends by itself once its position passes its last sample,
    # so that every sample of it plays.
    burst = [abs(v) for v in fl[t0:t0 + 64]]
    c.expect("one-shot length (samples)", sum(1 for v in burst if v > 5000), BURST_LEN, 0)
    c.expect("one-shot level", burst[5] / front, direct_out(BURST_AMP)[0], 2)

    a, b = inner(*SCENE_A)
    c.expect("16-bit loop pitch (Hz)", frequency(c.window("FL", a, b)), tone_hz(0, 0, SINE16_LEN), 0.02)
    c.expect("16-bit loop level, centre pan, left", peak(c.window("FL", a, b)) / front, SINE16_AMP, 0.01 * SINE16_AMP)
    c.expect("16-bit loop level, centre pan, right", peak(c.window("FR", a, b)) / front, SINE16_AMP, 0.01 * SINE16_AMP)
    rear = direct_out(SINE8_AMP * 256, 7, 0x1F, 0x10)
    c.expect("8-bit loop pitch on the rear left (Hz)", frequency(c.window("RL", a, b)), tone_hz(1, 0x155, SINE8_LEN),
             0.02)
    c.expect("8-bit loop at TL -6 dB, pan left: rear left", peak(c.window("RL", a, b)), rear[0], 0.015 * rear[0])
    c.expect("8-bit loop at TL -6 dB, pan left: rear right", peak(c.window("RR", a, b)), 0, 2)
    if channels == 6:
        c.expect("centre from the front middle", peak(c.window("C", a, b)),
                 0.70710677 * SINE16_AMP + rear[0] * 0.125, 0.02 * SINE16_AMP)
    if upto and upto < SCENE_B[-1][1] + 4:
        return c.failures

    for (start, end), byte in zip(SCENE_B, COMMANDS):
        a, b = inner(start, end)
        c.expect("command byte 0x%02X as FNS (Hz)" % byte, frequency(c.window("FL", a, b)),
                 tone_hz(0, byte << 2, SINE16_LEN), 0.02)
    if channels == 6:
        a, b = inner(*SCENE_B[0])
        c.expect("front-only tone: centre", peak(c.window("C", a, b)), 0.70710677 * SINE16_AMP, 0.01 * SINE16_AMP)
        c.expect("front-only tone: rear left", peak(c.window("RL", a, b)), 0, 2)
        c.expect("front-only tone: rear right", peak(c.window("RR", a, b)), 0, 2)
    if upto:
        return c.failures

    a, b = inner(KEY_RULE[0], KEY_RULE[1])
    c.expect("key-on before any key-off: silence", peak(c.window("FL", a, b)), 0, 2)
    a, b = inner(KEY_RULE[1], KEY_RULE[2])
    c.expect("key-on after a key-off: level", peak(c.window("FL", a, b)), SINE16_AMP, 0.01 * SINE16_AMP)

    # Release: from the level at key-off, the times to -6 dB and to -30 dB.
    model = release_curve(0x10, DC_AMP)
    full = direct_out(DC_AMP)[0]
    off = at(RELEASE[1]) - 2 * TICK
    signal = fl[off:at(RELEASE[2])]
    def crossing(values, threshold):
        return next((i for i, v in enumerate(values) if abs(v) < threshold), len(values))
    measured = crossing(signal, full * 10 ** (-30 / 20)) - crossing(signal, full * 10 ** (-6 / 20))
    expected = crossing(model, full * 10 ** (-30 / 20)) - crossing(model, full * 10 ** (-6 / 20))
    c.expect("release from -6 dB to -30 dB at RR 0x10 (samples)", measured, expected, 0.005 * expected + 2)
    c.expect("release end: silence", peak(fl[at(RELEASE[2]) - 4 * TICK:at(RELEASE[2])]), 0, 2)

    # Amplitude LFO (saw, depth 7, LFOF 20) on a constant sample: the level steps up over a
    # period and falls back at its end.
    a, b = inner(*LFO)
    lfo = fl[a:b]
    drops = [i for i in range(1, len(lfo)) if lfo[i - 1] - lfo[i] > DC_AMP / 4]
    period = 65536 / lfo_step(20)
    c.expect("amplitude LFO period (samples)", (drops[-1] - drops[0]) / max(1, len(drops) - 1), period, 1.0)
    c.expect("amplitude LFO top", max(lfo), DC_AMP * amp_scale(7, 0) * 16 >> 12, 2)
    c.expect("amplitude LFO bottom", min(lfo), DC_AMP * amp_scale(7, 255) * 16 >> 12, 2)
    # Pitch LFO (square, depth 5 = 112 cents, LFOF 16) on the rear pair: two pitches in turn,
    # from the slot's key-on.
    rl = c.ch["RL"]
    start = onset(rl, 1000, at(LFO[0]))
    half = 32768 // lfo_step(16)
    for k, (what, index) in enumerate([("high", 255), ("low", 0), ("high", 255)]):
        hz = RATE * (4096 * (pitch_scale(5, index - 128) * 16) >> 12) / 4096.0 / SINE16_LEN
        segment = rl[start + k * half + 400:start + (k + 1) * half - 400]
        c.expect("pitch LFO %s half %d (Hz)" % (what, k), frequency(segment), hz, 0.05)

    # DSP delay line: the click and its echo DSP_DELAY samples later at -6 dB.
    click = onset(fl, 5000, at(DSP[0]) - 8)
    echo = onset(fl, 1000, click + 100)
    c.expect("DSP echo delay (samples)", echo - click, DSP_DELAY, 0)
    c.expect("DSP echo level", fl[echo + 10], dsp_echo(BURST_AMP, 6), 2)

    # Timer B interrupts re-key slot 31: clicks a timer period apart.
    period = -(-(0xFF00 + 1) // (1 << (8 - TIMER_B_CTL)))
    clicks, i = [], at(TIMER[0])
    while True:
        i = onset(fl, 5000, i)
        if i is None or i >= at(TIMER[1]):
            break
        clicks.append(i)
        i += 100
    c.expect("timer B clicks", len(clicks), (at(TIMER[1]) - at(TIMER[0])) / period, 1.5)
    for n in range(1, len(clicks)):
        c.expect("timer B interval %d (samples)" % n, clicks[n] - clicks[n - 1], period, 0)
    return c.failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("make")
    p.add_argument("rom")
    p.add_argument("--load", action="store_true", help="all 64 slots and both DSPs busy, then idle")
    p = sub.add_parser("check")
    p.add_argument("recording")
    p.add_argument("--channels", type=int, default=4)
    p.add_argument("--upto", type=int, default=0, help="last scene tick the recording reaches")
    args = parser.parse_args()
    if args.command == "make":
        make(args.rom, args.load)
        return 0
    failures = check(args.recording, args.channels, args.upto)
    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
