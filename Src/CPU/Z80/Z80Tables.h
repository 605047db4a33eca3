#pragma once
// Flag and timing tables shared by the instruction handlers, built at compile time.

#include <array>
#include <cstdint>

namespace Z80Flags
{
constexpr uint8_t C = 0x01;
constexpr uint8_t N = 0x02;
constexpr uint8_t PV = 0x04;
constexpr uint8_t X3 = 0x08;
constexpr uint8_t H = 0x10;
constexpr uint8_t X5 = 0x20;
constexpr uint8_t Z = 0x40;
constexpr uint8_t S = 0x80;
constexpr uint8_t X53 = X5 | X3;
}

namespace Z80Tables
{
constexpr uint8_t Parity(unsigned v)
{
  unsigned bits = 0;
  for (int i = 0; i < 8; i++)
    bits += (v >> i) & 1;
  return (bits & 1) ? 0 : Z80Flags::PV;
}

// S, Z and the two undocumented copies taken from a result byte.
constexpr std::array<uint8_t, 256> MakeSZ53()
{
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; v++)
    t[v] = uint8_t((v & 0xA8) | (v == 0 ? Z80Flags::Z : 0));
  return t;
}

constexpr std::array<uint8_t, 256> MakeSZ53P()
{
  std::array<uint8_t, 256> t = MakeSZ53();
  for (unsigned v = 0; v < 256; v++)
    t[v] = uint8_t(t[v] | Parity(v));
  return t;
}

constexpr std::array<uint8_t, 256> MakeParity()
{
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; v++)
    t[v] = Parity(v);
  return t;
}

// Cycles of CB xx: register forms 8, (HL) forms 15, BIT n,(HL) 12.
constexpr std::array<uint8_t, 256> MakeCBCycles()
{
  std::array<uint8_t, 256> t{};
  for (unsigned op = 0; op < 256; op++)
  {
    if ((op & 7) != 6)
      t[op] = 8;
    else
      t[op] = (op >= 0x40 && op < 0x80) ? 12 : 15;
  }
  return t;
}

// Cycles of DD CB d xx / FD CB d xx: 20 for BIT, 23 for the rest, whatever the register field.
constexpr std::array<uint8_t, 256> MakeIndexCBCycles()
{
  std::array<uint8_t, 256> t{};
  for (unsigned op = 0; op < 256; op++)
    t[op] = (op >= 0x40 && op < 0x80) ? 20 : 23;
  return t;
}

inline constexpr std::array<uint8_t, 256> kSZ53 = MakeSZ53();
inline constexpr std::array<uint8_t, 256> kSZ53P = MakeSZ53P();
inline constexpr std::array<uint8_t, 256> kParity = MakeParity();
inline constexpr std::array<uint8_t, 256> kCBCycles = MakeCBCycles();
inline constexpr std::array<uint8_t, 256> kIndexCBCycles = MakeIndexCBCycles();
}
