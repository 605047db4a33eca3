#!/usr/bin/env python3
"""Writes the small seed corpus of every fuzz target of Tests/Fuzz.

Usage: fuzz-seeds.py OUTPUT_FOLDER

Each target gets OUTPUT_FOLDER/<target>/ with a handful of well-formed inputs (and a few
damaged ones) made here from nothing but the formats themselves, so that the fuzzer
starts from inputs that reach deep into its reader. The MPEG and WebP seeds come from
sox, twolame, lame and ImageMagick when they are installed, and are left out otherwise.
"""

import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Settings files ------------------------------------------------------------------------

SETTINGS = [
    "; Kestrel settings\n[ Global ]\nXResolution = 1024\nYResolution = 768\nFullScreen = 0\n"
    "InputStart1 = \"KEY_1,JOY1_BUTTON9\"\nInputJoy1XMinVal = -4000000000\nInputJoy1XMaxVal = 4e9\n"
    "InputJoy1XSaturation = 200\n",
    "[ Global ]\nLogLevel = debug\nLogOutput = stdout,Data/Kestrel.log\nMultiThreaded = yes\n"
    "[ scud ]\nRefreshRate = 57.524\nPowerPCFrequency = 0x42\n[ a, b ]\nEmulateNet = true\n",
    "InputDigitalSensitivity = 25\nInputDigitalDecaySpeed = 50\nInputMouseXDeadZone = 99999\n"
    "[Global]\nnameonly\n= value\n\"quoted\" = \"x\"y\"\n",
    # Names a line cannot give back, a section named like a setting and an empty one.
    "[ Global ]\nCRTcolors = 1\nPostGain/ = 2\nscud/PostCRT = 1\n[ CRTcolors ]\nPostCRT = 2\n[ my=game ]\nA = 1\n"
    "[ mygame ]\n[ scud, x/y ]\nDeep/Key = 3\nGlobal/A = 4\n",
]

# Values of settings, for every writer: blanks at either end, comments, quotes, '=' and
# one that no line can give back.
INI_VALUES = [
    "60", "", "/home/p/Arcade; sets", "  padded ", "\"quoted\"", "say \"hi\" ; loud", "a=b", "#x",
    "a\"b;c", "a;b\"c;d", "KEY_1,JOY1_BUTTON9",
]

# Games.xml ----------------------------------------------------------------------------

GAMES_XML = """<?xml version="1.0"?>
<games>
  <game name="parent">
    <identity><title>Parent</title><manufacturer>Fuzz</manufacturer><year>1998</year></identity>
    <hardware><stepping>2.1</stepping></hardware>
    <roms>
      <region name="crom" stride="8" chunk_size="2" byte_swap="true">
        <file offset="0" name="a.bin" crc32="0x12345678"/>
        <file offset="2" name="b.bin" crc32="0x9ABCDEF0"/>
      </region>
      <region name="vrom" stride="4" chunk_size="4">
        <file offset="0" name="v.bin" crc32="0x0BADC0DE"/>
      </region>
    </roms>
    <patches><patch region="crom" bits="32" offset="0x10" value="0x60000000"/></patches>
  </game>
  <game name="clone" parent="parent">
    <identity><title>Clone</title></identity>
    <hardware><stepping>2.1</stepping></hardware>
    <roms>
      <region name="crom" stride="8" chunk_size="2" byte_swap="true">
        <file offset="0" name="c.bin" crc32="0x11111111"/>
        <file offset="2" name="d.bin" crc32="0x22222222"/>
      </region>
    </roms>
  </game>
</games>
"""


def zip_bytes(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, data, method in members:
            z.writestr(zipfile.ZipInfo(name, (1998, 1, 1, 0, 0, 0)), data, compress_type=method)
    return buffer.getvalue()


def rom_zips():
    a = bytes(range(256)) * 4
    b = bytes(255 - (i & 255) for i in range(1024))
    v = b"\x00\x11\x22\x33" * 256
    parent = zip_bytes([("a.bin", a, zipfile.ZIP_DEFLATED), ("b.bin", b, zipfile.ZIP_STORED),
                        ("v.bin", v, zipfile.ZIP_DEFLATED)])
    clone = zip_bytes([("c.bin", a[:512], zipfile.ZIP_STORED), ("d.bin", b[:512], zipfile.ZIP_DEFLATED)])
    return {"parent.zip": parent, "clone.zip": clone, "cut.zip": parent[: len(parent) // 2] + parent[-22:]}


# Block files (save states, NVRAM, legacy .st) -----------------------------------------

def block(name, comment, data):
    n = name.encode() + b"\0"
    c = comment.encode() + b"\0"
    return struct.pack("<III", 12 + len(n) + len(c) + len(data), len(n), len(c)) + n + c + data


def block_files():
    header = block("Kestrel Save State", "Kestrel", struct.pack("<II", 5, 0))
    main = block("53C810", "Src\\Vozar3\\53C810", bytes(0x60) + struct.pack("<IIII", 0, 0x1000, 0, 0xD2F000) + bytes(6))
    pci = block("53C810 PCI", "Src\\Vozar3\\53C810", b"\xC0\x00")
    run = block("53C810 Run", "Src\\Vozar3\\53C810", b"\x01\x01\x00" + struct.pack("<I", 100))
    board = block("Vozar 3", "Src\\Vozar3\\Vozar3", bytes(64))
    state = header + main + pci + run + board
    lying = struct.pack("<III", 0x7FFFFFF0, 0xFFFFFFF0, 4) + b"abc\0"
    return {"state.st": state, "short.st": state[:40], "lying.st": header + lying}


# Whole board states: edit lists over the state the target saves from its own board (see
# Tests/Fuzz/BoardStateEdits.h), and small state files of their own.

def board_state_edits():
    def write_op(block_index, offset, data):
        return bytes([0, block_index]) + struct.pack("<I", offset)[:3] + bytes([len(data)]) + data

    def header_op(block_index, word, value):
        return bytes([1, block_index, word]) + struct.pack("<I", value)

    def cut_op(position):
        return bytes([2]) + struct.pack("<I", position)

    def drop_op(block_index):
        return bytes([3, block_index])

    def append_op(data):
        return bytes([4]) + struct.pack("<H", len(data)) + data

    # Few seeds, each touching every block: a run of this target costs a large part of a
    # second, and the smoke run reads every seed first. The chain has 22 blocks.
    blocks = range(22)
    seeds = {"pristine": b"KBSP"}
    seeds["ones"] = b"KBSP" + b"".join(write_op(i, 0, b"\xff" * 48) for i in blocks)
    seeds["middle"] = b"KBSP" + b"".join(write_op(i, 0x40000 + i * 0x111, bytes(range(96))) for i in blocks)
    seeds["long"] = b"KBSP" + header_op(5, 0, 0x7FFFFFF0) + header_op(9, 2, 0x100000)
    seeds["drop-odd"] = b"KBSP" + b"".join(drop_op(i) for i in blocks if i % 2)
    seeds["cut-half"] = b"KBSP" + cut_op(0x00F00000)
    seeds["cut-early"] = b"KBSP" + cut_op(40)
    # A SCSI run under way, its script in RAM moving 13.8 MB from unmapped space.
    scripts_run = block("53C810 Run", "Src\\Vozar3\\53C810", b"\x01\x01\x00" + struct.pack("<I", 100000))
    seeds["scsi-run"] = b"KBSP" + append_op(scripts_run) + write_op(5, 0x60, struct.pack("<IIII", 0, 0x1000, 0, 0xD2F000))
    return seeds


def small_board_states():
    header = block("Lumenforge Save State", "Kestrel", struct.pack("<I", 6) + b"fuzzboard\0")
    states = block_files()
    body = states["state.st"][len(block("Kestrel Save State", "Kestrel", struct.pack("<II", 5, 0))):]
    return {"small.st": header + body, "header-only.st": header,
            "other-game.st": block("Lumenforge Save State", "Kestrel", struct.pack("<I", 6) + b"scud\0") + body}


# The net boards' receive: the game's part, then the previous cabinet's stream.

def link_message(data):
    return struct.pack("<I", len(data)) + data


def net_board_inputs():
    def emulated(receives, stream):
        ops = b"".join(struct.pack("<HB", offset, flags) for offset, flags in receives)
        return bytes([0, len(receives)]) + ops + stream

    def simulated(game, number, segment, header, frames, stream):
        return bytes([1 | game << 1]) + struct.pack("<HHHB", number, segment, header, frames) + stream

    identity = link_message(b"Kestrel\x01")
    segments = b"".join(link_message(bytes([k]) * 0x40) for k in range(12))
    return {
        "emulated": emulated([(0x100, 0), (0xFFF0, 0), (0, 1)],
                             link_message(b"block one") + link_message(bytes(32)) + link_message(b"")),
        "emulated-empty-first": emulated([(0, 0), (0x10, 0)], link_message(b"") + link_message(b"\x42")),
        "emulated-late": emulated([(0x2000, 1), (0x3000, 1)], link_message(bytes(range(200)))),
        "sim-master-1": simulated(0, 0, 0x40, 0x100, 12, identity * 2 + link_message(b"\x01") * 2 + segments),
        "sim-slave-1": simulated(0, 1, 0x40, 0x100, 12, identity * 2 + link_message(b"\x00") + link_message(b"\x01") + segments),
        "sim-master-2": simulated(1, 0, 0x80, 0x300, 12, identity * 2 + link_message(b"\x01\x00") * 2 + segments),
        "sim-slave-2": simulated(2, 0x8001, 0x80, 0x300, 12, identity * 2 + link_message(b"\x00\x00") * 2 + segments),
        "sim-other-build": simulated(3, 0, 0x40, 0x100, 6, link_message(b"Other\x00\x00\x02") * 2),
    }


# Mappings ------------------------------------------------------------------------------

MAPPINGS = [
    "KEY_A,JOY1_BUTTON1",
    "KEY_LEFTCTRL+KEY_A,!MOUSE1_LEFT_BUTTON",
    "JOY1_XAXIS_INV,JOY2_RZAXIS,MOUSE_XAXIS",
    "!!! KEY_SHIFT + JOY1_POV1_UP , \"KEY0_B\"",
    "NONE",
    "JOY12_BUTTON128+KEY99999999999_A,,+",
]

# Images --------------------------------------------------------------------------------

# Settings files for the settings window's pages: the values far outside their limits that
# the CRT section once computed with, besides the settings files above.
SETTINGS_PAGES = [
    "PostCRT = 2\nPostScanlines = 360\nPostMaskScale = 1073741824\n",
    "PostCRT = 2\nPostScanlines = 2796203\nIntegerScale = 1\nFullScreen = 1\n",
    "PostCRT = 2\nPostScanlines = -1\nPostMaskScale = -2147483648\nPostGlow = 900\nPostGlowLevels = 0x7fffffff\n"
    "SindenBorder = 1\nSindenBorderWidth = 99999\nBezelMode = 7\nRefreshRateMode = -3\nFixedRefreshRate = 1e9\n"
    "UiLanguage = 1\nUITheme = 9\nMSAA = 3\nInternalResolution = 5\nPowerPCFrequency = 4294967295\n",
]

# Keystrokes for the input menu, one byte per poll: bits 7-6 the kind (0 key, 1 joystick
# button, 2 joystick axis, 3 nothing new), bit 5 pressed, bits 4-0 which. The key table is
# FuzzInputMenu.cpp's.
MENU_KEYS = [
    "RETURN", "ESCAPE", "A", "C", "S", "R", "B", "I",
    "H", "Q", "UP", "DOWN", "HOME", "0", "1", "2",
    "3", "9", "Y", "N", "RIGHTSHIFT", "LEFTSHIFT", "KEYPADMULTIPLY", "KEYPADDIVIDE",
    "BACKSPACE", "LEFTBRACKET", "F1", "F12", "SPACE", "TAB", "INSERT", "LEFTCTRL",
]


def menu_press(name):
    index = MENU_KEYS.index(name)
    return bytes([index | 0x20, 0xC0, index, 0xC0])


def menu_scripts():
    idle = bytes([0xC0]) * 3
    appends = idle
    for name in ["RIGHTSHIFT", "LEFTSHIFT", "KEYPADMULTIPLY", "KEYPADDIVIDE", "BACKSPACE", "LEFTBRACKET", "F12",
                 "LEFTCTRL", "INSERT", "SPACE", "F1"] * 2:
        appends += menu_press("A") + menu_press(name)
    appends += menu_press("Q")
    edits = (idle + menu_press("C") + menu_press("R") + menu_press("DOWN") + menu_press("S") + menu_press("F1") +
             menu_press("UP") + menu_press("RETURN") + menu_press("N") + menu_press("HOME") + menu_press("H") +
             menu_press("I") + menu_press("ESCAPE"))
    joystick = (idle + menu_press("A") + bytes([0x21, 0xC0, 0x01, 0xC0]) + menu_press("S") +
                bytes([0xA0, 0xC0, 0x80, 0xC0]) + menu_press("RETURN") + bytes([0xB1, 0xC0, 0x91, 0xC0]) +
                menu_press("Q"))
    calibrate = (idle + menu_press("B") + menu_press("1") + menu_press("0") + bytes([0xA0, 0xC0, 0x80]) +
                 menu_press("RETURN") + bytes([0xB0, 0xC0]) + menu_press("RETURN") + menu_press("Y") + menu_press("Q"))
    return {"appends": appends, "edits": edits, "joystick": joystick, "calibrate": calibrate}


def png(width, height, rgba=True, interlace=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    channels = 4 if rgba else 3
    rows = b"".join(b"\0" + bytes((x * 17 + y * 5 + c) & 255 for x in range(width) for c in range(channels))
                    for y in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6 if rgba else 2, 0, 0, interlace)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def dds(width, height, four_cc=b"DXT1", mips=1):
    block_bytes = 8 if four_cc == b"DXT1" else 16
    header = struct.pack("<4sIIIIIII", b"DDS ", 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000, height, width, 0, 0, mips)
    header += bytes(44)
    header += struct.pack("<II4sIIIII", 32, 0x4, four_cc, 0, 0, 0, 0, 0)
    header += struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    data = b""
    w, h = width, height
    for _ in range(mips):
        data += bytes(((w + 3) // 4) * ((h + 3) // 4) * block_bytes)
        w, h = max(1, w // 2), max(1, h // 2)
    return header + data


def tool_output(command, output):
    try:
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(output, "rb") as f:
            return f.read()
    except (OSError, subprocess.CalledProcessError):
        return None


# EDID ----------------------------------------------------------------------------------

def edid(min_v=48, max_v=144, name=b"FUZZ MONITOR"):
    e = bytearray(128)
    e[0:8] = b"\x00\xff\xff\xff\xff\xff\xff\x00"
    e[18], e[19] = 1, 4
    ranges = bytes([0, 0, 0, 0xFD, 0, min_v, max_v, 30, 160, 60, 0x04]) + b"\x0a" + b" " * 6
    label = bytes([0, 0, 0, 0xFC, 0]) + (name + b"\x0a" + b" " * 13)[:13]
    e[54:72] = ranges
    e[72:90] = label
    e[127] = (256 - sum(e[:127]) % 256) % 256
    return bytes(e)


# Host-core containers ------------------------------------------------------------------

def containers(state_zst):
    meta = json.dumps({"game": "scud", "crc": "0x12345678", "title": "Seed", "saved": "2026-12-15 05:00:00",
                       "version": "0.1", "rawSize": 4096}).encode()
    good = zip_bytes([("meta.json", meta, zipfile.ZIP_DEFLATED), ("core.zst", state_zst, zipfile.ZIP_STORED),
                      ("thumb.png", png(4, 3), zipfile.ZIP_STORED)])
    bare = zip_bytes([("core.zst", state_zst, zipfile.ZIP_STORED)])
    # A directory record claiming an extra field and a comment far longer than the file.
    claims = bytearray(good)
    record = claims.find(b"PK\x01\x02")
    claims[record + 30:record + 34] = struct.pack("<HH", 0x5799, 0x90F8)
    return {"good.vkstate": good, "bare.vkstate": bare, "cut.vkstate": good[: len(good) * 2 // 3],
            "claims.vkstate": bytes(claims)}


def zstd_frames(tmp):
    raw = os.path.join(tmp, "raw.bin")
    with open(raw, "wb") as f:
        f.write(block_files()["state.st"] + bytes(4000))
    frame = tool_output(["zstd", "-q", "-f", "-3", raw, "-o", raw + ".zst"], raw + ".zst")
    if frame is None:
        # A raw block of 5 bytes in one frame without a checksum, written by hand.
        frame = bytes.fromhex("28b52ffd2005290000") + b"hello"
    streamed = tool_output(["sh", "-c", "cat '%s' | zstd -q -c > '%s'" % (raw, raw + ".s.zst")], raw + ".s.zst")
    frames = {"frame.zst": frame, "two.zst": frame + frame, "cut.zst": frame[: len(frame) // 2]}
    if streamed:
        frames["streamed.zst"] = streamed
    return frames


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    if os.path.isdir(out):
        shutil.rmtree(out)
    tmp = tempfile.mkdtemp(prefix="kestrel-seeds-")
    try:
        for i, text in enumerate(SETTINGS):
            write(os.path.join(out, "fuzz_settings"), "settings%d.ini" % i, text)
        # The first byte picks the file the editor starts from; the rest is the value.
        for i, value in enumerate(INI_VALUES):
            write(os.path.join(out, "fuzz_ini_values"), "value%d" % i, bytes([i]) + value.encode("utf-8"))
        write(os.path.join(out, "fuzz_games_xml"), "games.xml", GAMES_XML)
        write(os.path.join(out, "fuzz_games_xml"), "empty.xml", "<?xml version=\"1.0\"?><games></games>")
        for name, data in rom_zips().items():
            write(os.path.join(out, "fuzz_rom_zip"), name, data)
        for name, data in block_files().items():
            write(os.path.join(out, "fuzz_block_file"), name, data)
            write(os.path.join(out, "fuzz_hostcore_st_import"), name, data)
        for name, data in board_state_edits().items():
            write(os.path.join(out, "fuzz_board_state"), name, data)
        for name, data in small_board_states().items():
            write(os.path.join(out, "fuzz_board_state"), name, data)
        for name, data in net_board_inputs().items():
            write(os.path.join(out, "fuzz_net_board"), name, data)
        for i, text in enumerate(MAPPINGS):
            write(os.path.join(out, "fuzz_mapping"), "mapping%d" % i, text)
        for i, text in enumerate(SETTINGS + SETTINGS_PAGES):
            write(os.path.join(out, "fuzz_settings_pages"), "settings%d.ini" % i, text)
        for name, data in menu_scripts().items():
            write(os.path.join(out, "fuzz_input_menu"), name, data)
        write(os.path.join(out, "fuzz_png"), "rgba.png", png(5, 4))
        write(os.path.join(out, "fuzz_png"), "rgb.png", png(3, 3, rgba=False))
        write(os.path.join(out, "fuzz_png"), "interlaced.png", png(9, 9, interlace=1))
        write(os.path.join(out, "fuzz_dds"), "dxt1.dds", dds(8, 8, b"DXT1", 4))
        write(os.path.join(out, "fuzz_dds"), "dxt5.dds", dds(4, 4, b"DXT5"))
        webp = tool_output(["convert", "-size", "6x5", "gradient:red-blue", os.path.join(tmp, "s.webp")],
                           os.path.join(tmp, "s.webp"))
        if webp:
            write(os.path.join(out, "fuzz_webp"), "gradient.webp", webp)
        write(os.path.join(out, "fuzz_webp"), "header.webp", b"RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\x00\x00\x00\x10\x07\x10\x11\x11\x88\x88\xfe\x07\x00")

        wav = os.path.join(tmp, "tone.wav")
        if tool_output(["sox", "-n", "-r", "32000", "-c", "2", wav, "synth", "0.08", "sine", "440"], wav):
            mp2 = tool_output(["twolame", "--quiet", "-b", "128", wav, wav + ".mp2"], wav + ".mp2")
            mp3 = tool_output(["lame", "--silent", "-b", "64", wav, wav + ".mp3"], wav + ".mp3")
            for name, data in (("tone.mp2", mp2), ("tone.mp3", mp3)):
                if data:
                    # The first four bytes choose loop, seek and length; the rest is the stream.
                    write(os.path.join(out, "fuzz_mpeg"), name, b"\x01\x00\x40\x07" + data)
                    write(os.path.join(out, "fuzz_mpeg"), "junk-" + name, b"\x00\x12\x34\x03" + b"\xff\xf0" * 64 + data)
        write(os.path.join(out, "fuzz_mpeg"), "header-only", b"\x00\x00\x00\x01\xff\xfd\x94\x00" + bytes(400))

        write(os.path.join(out, "fuzz_music_xml"), "music.xml",
              "<?xml version=\"1.0\"?>\n<games>\n  <game name=\"scud\">\n"
              "    <track mpeg_rom_start_offset=\"0x1000\" filepath=\"/nonexistent/track1.mp3\" file_start_offset=\"16\"/>\n"
              "    <track mpeg_rom_start_offset=\"0x80000\" filepath=\"\"/>\n    <track filepath=\"x\"/>\n"
              "  </game>\n</games>\n")

        frames = zstd_frames(tmp)
        for name, data in frames.items():
            write(os.path.join(out, "fuzz_hostcore_zstd"), name, data)
        for name, data in containers(frames["frame.zst"]).items():
            write(os.path.join(out, "fuzz_hostcore_container"), name, data)
            write(os.path.join(out, "fuzz_hostcore_save_list"), name, data)

        write(os.path.join(out, "fuzz_command_line"), "game", b"-res=1024,768\0-fullscreen\0-ppc-frequency=66\0/roms/scud.zip")
        write(os.path.join(out, "fuzz_command_line"), "flags", b"-no-throttle\0-vsync\0-input-system=sdl\0-config-inputs\0-print-games")
        write(os.path.join(out, "fuzz_command_line"), "bad", b"-res=\0-res=99999999999,1\0--\0-\0-log-level=loud")

        names = os.path.join(out, "fuzz_temporary_names")
        for index, name in enumerate([b"scud.nv.tmp-1234-0", b"Kestrel.ini.tmp-4194304-4294967295",
                                      b"holiday.tmp-20241216-01", b"notes.tmp-2019-012", b"a.tmp-1-2.tmp-3-4",
                                      b".vktmp-0123456789abcdef.st", b".vkthumb-0123456789abcdef-3.png",
                                      b".vkstage-0123456789abcdef.lock", b".vktmp-0123456789ABCDEF.st",
                                      b"Screenshot_2026-01-05_(07-08-09)_2.png", b"scud.st12", b"letter.txt.tmp-1-1",
                                      b"\x05\x00\x00\x00\x07\x00\x00\x00scud.zst1"]):
            write(names, "name%d" % index, name)

        link = os.path.join(out, "fuzz_link")
        write(link, "two", struct.pack("<I", 5) + b"hello" + struct.pack("<I", 0) + struct.pack("<I", 3) + b"abc")
        write(link, "empty-first", struct.pack("<I", 0) + struct.pack("<I", 1) + b"\x42")
        write(link, "too-long", struct.pack("<I", 0x1000001) + b"x")
        write(link, "cut", struct.pack("<I", 64) + bytes(10))

        write(os.path.join(out, "fuzz_edid"), "ranges.edid", edid())
        write(os.path.join(out, "fuzz_edid"), "fixed.edid", edid(60, 60))
        write(os.path.join(out, "fuzz_edid"), "extended.edid", edid() + bytes([2, 3, 4, 0]) + bytes(124))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
