/*
 * Sets up a bare PowerPC machine with RAM at 0 held as host-order words, a reset page, and a
 * zeroed CROM image. A five-instruction handler is placed at the system-call vector 0xC00. Byte
 * access maps guest address A to host byte A ^ 3, and aligned words inside RAM are read and
 * written whole. A 32-bit store to kSyscallPort goes to SystemCall, which takes its arguments from
 * r3 to r5 and leaves its result in r3 and CR0. Stores outside RAM are dropped, and reads between
 * the end of RAM and kCromBase return 0.
 */
#include "GuestMachine.h"

#include "CPU/PowerPC/PowerPCState.h"

#include <cstdio>

CGuestMachine::CGuestMachine() : m_ram(kRamSize / 4), m_resetPage(64, 0), m_crom(kRamSize / 4)
{
  // The handler keeps r31 in SPRG0, points r31 at the port and stores the call number in r0 there,
  // which reaches Write32 and SystemCall, then restores r31 and returns; the port's low half is
  // zero, so lis alone forms the address.
  m_ram[0xC00 / 4] = 0x7FF043A6; // mtsprg0 r31
  m_ram[0xC04 / 4] = 0x3FE00000 | (kSyscallPort >> 16); // lis r31,port@h
  m_ram[0xC08 / 4] = 0x901F0000; // stw r0,0(r31)
  m_ram[0xC0C / 4] = 0x7FF042A6; // mfsprg0 r31
  m_ram[0xC10 / 4] = 0x4C000064; // rfi
  uint8_t* ram = reinterpret_cast<uint8_t*>(m_ram.data());
  uint8_t* crom = reinterpret_cast<uint8_t*>(m_crom.data());
  m_fastMemory = PowerPCFastMemory { ram, ram, crom, crom };
  m_regions[0] = { 0, kRamSize - 1, m_ram.data() };
  // The reset address must be fetchable for the reset itself; the program never runs there.
  m_regions[1] = { 0xFFF00100, 0xFFF001FF, m_resetPage.data() };
  m_regions[2] = { 0, 0, nullptr };
}

void CGuestMachine::LoadBytes(uint32_t address, const uint8_t* bytes, size_t count)
{
  for (size_t i = 0; i < count; i++)
    Write8(static_cast<uint32_t>(address + i), bytes[i]);
}

uint8_t CGuestMachine::Read8(uint32_t address)
{
  // CROM addresses keep only their low 23 bits, so the 8 MB image repeats across the 16 MB from
  // kCromBase, e.g. 0xFF800004 reads image byte 4.
  if (address >= kCromBase)
    return reinterpret_cast<const uint8_t*>(m_crom.data())[(address & (kRamSize - 1)) ^ 3];
  if (address >= kRamSize)
    return 0;
  // On a little-endian host the guest's most significant byte of a word is host byte 3, so guest
  // 0x101 is host byte 0x102.
  return reinterpret_cast<const uint8_t*>(m_ram.data())[address ^ 3];
}

uint16_t CGuestMachine::Read16(uint32_t address)
{
  return static_cast<uint16_t>((Read8(address) << 8) | Read8(address + 1));
}

uint32_t CGuestMachine::Read32(uint32_t address)
{
  // Unaligned reads and reads outside RAM are built from bytes, so they follow the same CROM and
  // zero rules as Read8.
  if ((address & 3) == 0 && address < kRamSize)
    return m_ram[address >> 2];
  return (uint32_t(Read16(address)) << 16) | Read16(address + 2);
}

uint64_t CGuestMachine::Read64(uint32_t address)
{
  return (uint64_t(Read32(address)) << 32) | Read32(address + 4);
}

void CGuestMachine::Write8(uint32_t address, uint8_t value)
{
  if (address < kRamSize)
    reinterpret_cast<uint8_t*>(m_ram.data())[address ^ 3] = value;
}

void CGuestMachine::Write16(uint32_t address, uint16_t value)
{
  Write8(address, static_cast<uint8_t>(value >> 8));
  Write8(address + 1, static_cast<uint8_t>(value));
}

void CGuestMachine::Write32(uint32_t address, uint32_t value)
{
  // Only a 32-bit store to the port makes a call; narrower stores there fall through to Write8 and
  // are dropped as outside RAM.
  if (address == kSyscallPort)
  {
    SystemCall(value);
    return;
  }
  if ((address & 3) == 0 && address < kRamSize)
  {
    m_ram[address >> 2] = value;
    return;
  }
  Write16(address, static_cast<uint16_t>(value >> 16));
  Write16(address + 2, static_cast<uint16_t>(value));
}

void CGuestMachine::Write64(uint32_t address, uint64_t value)
{
  Write32(address, static_cast<uint32_t>(value >> 32));
  Write32(address + 4, static_cast<uint32_t>(value));
}

void CGuestMachine::SystemCall(uint32_t number)
{
  constexpr uint32_t kBadFile = 9, kNoSystemCall = 38;
  uint32_t result = 0;
  bool failed = false;
  switch (number)
  {
  case 1:   // exit
  case 234: // exit_group
    m_exited = true;
    // Only the low 8 bits are kept, as for a process exit status: 257 becomes 1.
    m_exitStatus = static_cast<int>(g_ppc.GPR[3] & 0xFF);
    // End the slice after this instruction.
    g_ppc.remainingCycles = 0;
    return;
  case 4: // write
  {
    uint32_t fd = g_ppc.GPR[3], buffer = g_ppc.GPR[4], length = g_ppc.GPR[5];
    // Only file descriptors 1 and 2 are served; any other gives error 9.
    FILE* stream = fd == 1 ? stdout : (fd == 2 ? stderr : nullptr);
    if (!stream)
    {
      failed = true;
      result = kBadFile;
      break;
    }
    // Bytes come through Read8, so a buffer reaching past RAM writes zeros, and the full length is
    // reported as written.
    for (uint32_t i = 0; i < length; i++)
      fputc(Read8(buffer + i), stream);
    result = length;
    break;
  }
  default:
    failed = true;
    result = kNoSystemCall;
    break;
  }
  // Linux reports a failed call with a positive error number and CR0[SO].
  g_ppc.GPR[3] = result;
  if (failed)
    g_ppc.CR[0] |= 1;
  else
    g_ppc.CR[0] &= static_cast<uint8_t>(~1u);
}
