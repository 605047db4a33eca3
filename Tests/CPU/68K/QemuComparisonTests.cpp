// Freestanding 68000 programs run under qemu-m68k and on the core; their outputs (every
// result and condition code they record) must agree byte for byte. qemu models no
// cycles, so this checks results only.

#include "CPU/68K/68K.h"
#include "CPU/Bus.h"
#include "Support/Command.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{

#ifndef M68K_PROGRAM_DIR
// Left empty when the build does not define it, which makes OutputsAgree skip instead of fail.
#define M68K_PROGRAM_DIR ""
#endif
#ifndef M68K_QEMU
#define M68K_QEMU ""
#endif

// Flat 16 MB of big-endian RAM with no access log; addresses are masked to 24 bits, so 0x1000000
// wraps to 0, and a word's high byte sits at the lower address.
class CProgramRam : public IBus
{
public:
  CProgramRam() : Bytes(1u << 24, 0) {}
  uint8_t Read8(uint32_t a) override { return Bytes[a & 0xFFFFFF]; }
  uint16_t Read16(uint32_t a) override { return uint16_t((Read8(a) << 8) | Read8(a + 1)); }
  uint32_t Read32(uint32_t a) override { return (uint32_t(Read16(a)) << 16) | Read16(a + 2); }
  void Write8(uint32_t a, uint8_t v) override { Bytes[a & 0xFFFFFF] = v; }
  void Write16(uint32_t a, uint16_t v) override
  {
    Write8(a, uint8_t(v >> 8));
    Write8(a + 1, uint8_t(v));
  }
  void Write32(uint32_t a, uint32_t v) override
  {
    Write16(a, uint16_t(v >> 16));
    Write16(a + 2, uint16_t(v));
  }
  std::vector<uint8_t> Bytes;
};

// Big-endian readers with no bounds check of their own; LoadElf checks sizes before it calls them.
uint32_t Big32(const std::vector<uint8_t>& f, size_t o)
{
  return (uint32_t(f[o]) << 24) | (uint32_t(f[o + 1]) << 16) | (uint32_t(f[o + 2]) << 8) | f[o + 3];
}
uint32_t Big16(const std::vector<uint8_t>& f, size_t o) { return (uint32_t(f[o]) << 8) | f[o + 1]; }

// Loads the PT_LOAD segments of a big-endian 32-bit ELF file; returns the entry point.
bool LoadElf(const std::string& path, CProgramRam& ram, uint32_t& entry, std::string& error)
{
  const std::vector<uint8_t> file = ReadWholeFileBytes(path);
  // 52 bytes is the ELF32 header size; byte 4 equal to 1 marks the 32-bit class and byte 5 equal
  // to 2 marks big-endian data.
  if (file.size() < 52 || file[0] != 0x7F || file[1] != 'E' || file[4] != 1 || file[5] != 2)
  {
    error = "not a 32-bit big-endian ELF file";
    return false;
  }
  // ELF32 header fields: e_entry at 24, e_phoff at 28, e_phentsize at 42 and e_phnum at 44.
  entry = Big32(file, 24);
  uint32_t phoff = Big32(file, 28);
  uint32_t phentsize = Big16(file, 42), phnum = Big16(file, 44);
  for (uint32_t i = 0; i < phnum; ++i)
  {
    size_t ph = phoff + size_t(i) * phentsize;
    // A program header needs 32 bytes here, since its fields are read up to offset 20 plus four.
    if (ph + 32 > file.size())
    {
      error = "program header outside the file";
      return false;
    }
    if (Big32(file, ph) != 1) // PT_LOAD
      continue;
    uint32_t offset = Big32(file, ph + 4), vaddr = Big32(file, ph + 8);
    uint32_t filesz = Big32(file, ph + 16), memsz = Big32(file, ph + 20);
    // The sum is widened so it cannot wrap: vaddr 0xFFFFF0 with memsz 0x20 gives 0x1000010, which
    // is past 0x1000000 and rejected.
    if (size_t(offset) + filesz > file.size() || vaddr + uint64_t(memsz) > (1u << 24))
    {
      error = "segment outside the file or the 16 MB space";
      return false;
    }
    // Bytes past filesz up to memsz are zero-filled, as a bss segment needs.
    for (uint32_t b = 0; b < memsz; ++b)
      ram.Bytes[vaddr + b] = b < filesz ? file[offset + b] : 0;
  }
  return true;
}

std::string RunQemu(const std::string& elf)
{
  // Runs the ELF under qemu user-mode emulation as a 68000 and captures its standard output.
  std::string command = ShellQuoted(M68K_QEMU) + " -cpu m68000 " + ShellQuoted(elf);
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // A failed popen yields an empty string, which the test then reports as no output.
  if (!pipe)
    return out;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    out.append(chunk, n);
  pclose(pipe);
  return out;
}

// Runs the program on the core; TRAP #0 lands on a stub whose RTE returns to the
// program after the write or exit call has been serviced here.
std::string RunCore(const std::string& elf, std::string& error)
{
  constexpr uint32_t Stub = 0xF00000;
  CProgramRam ram;
  uint32_t entry = 0;
  if (!LoadElf(elf, ram, entry, error))
    return {};
  // Address 0 gives the initial stack pointer and address 4 the initial PC; vector 32, at offset
  // 128, is TRAP #0 and leads to the stub, which holds a single RTE.
  ram.Write32(0, 0xE00000);
  ram.Write32(4, entry);
  ram.Write32(32 * 4, Stub);
  ram.Write16(Stub, 0x4E73);
  Cpu68kContext context;
  // The context is made current before Init, AttachBus and Reset.
  Cpu68kSetContext(context);
  Cpu68kInit();
  Cpu68kAttachBus(&ram);
  Cpu68kSetIRQAckCallback(nullptr);
  Cpu68kReset();
  std::string out;
  bool exited = false;
  // The step cap bounds a program that never makes the exit call.
  for (uint64_t steps = 0; steps < 100000000 && !exited; ++steps)
  {
    // PC equals the stub only once TRAP #0 has been taken; D0 holds the call number and D1 to D3
    // the arguments, as Syscall3 sets them.
    if (Cpu68kGetPC() == Stub)
    {
      uint32_t call = Core68kGetRegister(nullptr, 0);
      if (call == 4)
      {
        uint32_t address = Core68kGetRegister(nullptr, 2), length = Core68kGetRegister(nullptr, 3);
        for (uint32_t i = 0; i < length; ++i)
          out.push_back(char(ram.Read8(address + i)));
      }
      else if (call == 1)
        exited = true;
    }
    // The stub's RTE still runs after servicing, so write returns to the program, and after exit
    // the loop stops.
    Cpu68kRun(1);
  }
  Cpu68kGetContext(context);
  if (!exited)
    error = "the program did not exit";
  return out;
}

class QemuComparison : public ::testing::TestWithParam<const char*>
{
};

TEST_P(QemuComparison, OutputsAgree)
{
  std::string elf = std::string(M68K_PROGRAM_DIR) + "/" + GetParam() + ".elf";
  // The test skips if either path macro is empty or the ELF file is missing.
  if (std::string(M68K_QEMU).empty() || std::string(M68K_PROGRAM_DIR).empty() || !std::ifstream(elf))
    GTEST_SKIP() << "m68k-linux-gnu-gcc or qemu-m68k is not installed";
  std::string expected = RunQemu(elf);
  ASSERT_FALSE(expected.empty()) << "qemu-m68k produced no output";
  std::string error;
  std::string actual = RunCore(elf, error);
  ASSERT_TRUE(error.empty()) << error;
  // Equal sizes keep the byte loop below in range for both strings.
  ASSERT_EQ(actual.size(), expected.size());
  // alu records are 10 bytes: a long result, then C, V, Z, N, X and a pad byte.
  int reported = 0;
  // At most 10 differences are reported, and at most one per 10-byte record.
  for (size_t i = 0; i < actual.size() && reported < 10; ++i)
  {
    if (actual[i] != expected[i])
    {
      ADD_FAILURE() << "difference at byte " << i << " (record " << i / 10 << ", byte " << i % 10 << "): qemu "
                    << int(uint8_t(expected[i])) << ", core " << int(uint8_t(actual[i]));
      ++reported;
      // Moves i to the last byte of its record so ++i starts the next one: i 23 becomes 29, then
      // 30.
      i = (i / 10 + 1) * 10 - 1;
    }
  }
}

// The name generator uses the parameter itself, so cases are named alu, modes and mixed.
INSTANTIATE_TEST_SUITE_P(Programs, QemuComparison, ::testing::Values("alu", "modes", "mixed"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

} // namespace
