#pragma once
// What the music-board tests share: the board programs assembled at build time, an MPEG
// ROM with a stream behind junk, and the command bytes our programs understand. The
// DSB1 program takes (port, byte) pairs; the DSB2 program passes every byte to the MPEG
// command port.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Sound/Mpeg/MusicStream.h"
#include "Support/Files.h"
#include "Support/MpegStreams.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace DsbCommands
{
  inline void Append(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes)
  {
    out.insert(out.end(), bytes.begin(), bytes.end());
  }

  // DSB1: a 24-bit value into latch A (ports E2-E4) or B (E5-E7).
  inline std::vector<uint8_t> Dsb1LatchA(uint32_t value)
  {
    return { 0xE2, uint8_t(value >> 16), 0xE3, uint8_t(value >> 8), 0xE4, uint8_t(value) };
  }
  inline std::vector<uint8_t> Dsb1LatchB(uint32_t value)
  {
    return { 0xE5, uint8_t(value >> 16), 0xE6, uint8_t(value >> 8), 0xE7, uint8_t(value) };
  }
  // Start and end while stopped, then play.
  inline std::vector<uint8_t> Dsb1Play(uint32_t start, uint32_t end)
  {
    std::vector<uint8_t> out = Dsb1LatchA(start);
    std::vector<uint8_t> b = Dsb1LatchB(end);
    out.insert(out.end(), b.begin(), b.end());
    Append(out, { 0xE0, 0x01 });
    return out;
  }
  inline std::vector<uint8_t> Dsb1Stop() { return { 0xE0, 0x00 }; }
  // The port takes 127 minus the volume.
  inline std::vector<uint8_t> Dsb1Volume(uint8_t volume) { return { 0xE8, uint8_t(127 - volume) }; }

  inline std::vector<uint8_t> Dsb2Play(uint32_t start, uint32_t end)
  {
    return { 0x14, uint8_t(start >> 16), uint8_t(start >> 8), uint8_t(start), 0x24, uint8_t(end >> 16),
             uint8_t(end >> 8), uint8_t(end), 0x74 };
  }
  // While playing: a new start makes the loop from there to the end.
  inline std::vector<uint8_t> Dsb2Loop(uint32_t start)
  {
    return { 0x14, uint8_t(start >> 16), uint8_t(start >> 8), uint8_t(start) };
  }
  inline std::vector<uint8_t> Dsb2Stop() { return { 0x84 }; }

  inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
  {
    std::vector<uint8_t> out;
    for (const auto& part : parts)
      out.insert(out.end(), part.begin(), part.end());
    return out;
  }
}

inline std::string DsbProgramPath(const std::string& board)
{
  return std::string(DSB_PROGRAM_DIR) + "/" + (board == "DSB1" ? "dsb1.bin" : "dsb2.bin");
}

// A board's program as the main board hands it over: 128 KB, DSB2's as host-order words.
inline std::vector<uint8_t> LoadDsbProgram(const std::string& board)
{
  std::vector<uint8_t> program = ReadWholeFileBytes(DsbProgramPath(board));
  program.resize(0x20000, 0);
  if (board == "DSB2")
    for (size_t i = 0; i + 1 < program.size(); i += 2)
      std::swap(program[i], program[i + 1]);
  return program;
}

inline bool HaveDsbPrograms()
{
  return std::filesystem::exists(DsbProgramPath("DSB1")) && std::filesystem::exists(DsbProgramPath("DSB2"));
}

// The place of the stream in the test ROMs, behind pseudo-random junk.
constexpr uint32_t kStreamOffset = 0x1000;

inline std::vector<uint8_t> RomWithStream(const std::vector<uint8_t>& stream, uint32_t offset = kStreamOffset)
{
  std::vector<uint8_t> rom(offset, 0);
  uint32_t seed = 12345;
  for (uint8_t& b : rom)
    b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  rom.insert(rom.end(), stream.begin(), stream.end());
  return rom;
}
