// The z80-cpm harness: CP/M programs of our own, assembled at build time, run through
// the tool; the exerciser's output must match libz80ex running the same program.

#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#if KESTREL_HAVE_Z80EX
#include <z80ex/z80ex.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Builds one shell command from the quoted path of the z80-cpm binary and the arguments. The
// arguments are appended as given, so every caller quotes its file path with ShellQuoted itself.
CommandResult RunTool(const std::string& arguments)
{
  return RunCommand(ShellQuoted(std::string(KESTREL_BIN_DIR) + "/z80-cpm") + " " + arguments);
}

std::string ProgramPath(const char* name)
{
  return std::string(KESTREL_CPM_PROGRAM_DIR) + "/" + name;
}

// Skips the test when the assembled CP/M program is absent. The program files only exist when
// z80asm was available at build time.
void RequireProgram(const std::string& path)
{
  if (!std::filesystem::exists(path))
    GTEST_SKIP() << "not assembled (no z80asm): " << path;
}

#if KESTREL_HAVE_Z80EX
// CP/M on libz80ex: the same memory layout and BDOS calls as the tool.
struct SRefMachine
{
  // Each 16-bit address indexes this array directly. It starts all zero, so any byte the program
  // never loaded reads as 0x00.
  uint8_t mem[65536] = {};
  std::string out;
};

// The user pointer handed to every callback is the SRefMachine passed to z80ex_create, so reads
// and writes go to m.mem.
Z80EX_BYTE MemRead(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void* user)
{
  return static_cast<SRefMachine*>(user)->mem[addr];
}
void MemWrite(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* user)
{
  static_cast<SRefMachine*>(user)->mem[addr] = value;
}
// No devices: port reads and interrupt-vector reads return 0xFF, and port writes are discarded.
Z80EX_BYTE PortRead(Z80EX_CONTEXT*, Z80EX_WORD, void*)
{
  return 0xFF;
}
void PortWrite(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE IntRead(Z80EX_CONTEXT*, void*)
{
  return 0xFF;
}

std::string RunOnReference(const std::vector<uint8_t>& program)
{
  SRefMachine m;
  // The program is loaded at 0x100, where CP/M programs start.
  std::copy(program.begin(), program.end(), m.mem + 0x100);
  // Stores the word 0xFE00 at address 6, low byte first, as the BDOS address that CP/M programs
  // read from there.
  m.mem[6] = 0x00;
  m.mem[7] = 0xFE;
  Z80EX_CONTEXT* cpu = z80ex_create(MemRead, &m, MemWrite, &m, PortRead, &m, PortWrite, &m, IntRead, &m);
  for (Z80_REG_T reg : {regAF, regBC, regDE, regHL, regAF_, regBC_, regDE_, regHL_, regIX, regIY, regI, regR})
    z80ex_set_reg(cpu, reg, 0);
  z80ex_set_reg(cpu, regPC, 0x100);
  // The stack starts just below that 0xFE00 address.
  z80ex_set_reg(cpu, regSP, 0xFDFE);
  // Caps the run at two billion steps, so an endless loop still returns.
  for (uint64_t steps = 0; steps < 2000000000ull; steps++)
  {
    uint16_t pc = z80ex_get_reg(cpu, regPC);
    // A jump to address 0 is taken as the program's exit. last_op_type == 0 means the CPU is not
    // partway through a prefixed instruction.
    if (pc == 0 && z80ex_last_op_type(cpu) == 0)
      break;
    // A call to address 5 is served here instead of being executed. Function 2 prints E. Function
    // 9 prints from DE up to a '$' or the end of memory. Any other function number prints nothing.
    if (pc == 5 && z80ex_last_op_type(cpu) == 0)
    {
      uint8_t function = uint8_t(z80ex_get_reg(cpu, regBC));
      uint16_t de = z80ex_get_reg(cpu, regDE);
      if (function == 2)
        m.out.push_back(char(de & 0xFF));
      else if (function == 9)
        for (uint32_t a = de; a < 0x10000 && m.mem[a] != '$'; a++)
          m.out.push_back(char(m.mem[a]));
      // Emulates the RET that ends the BDOS routine. For example, SP 0xFDFC holding 0x05,0x01
      // gives PC 0x0105 and SP 0xFDFE.
      uint16_t sp = z80ex_get_reg(cpu, regSP);
      z80ex_set_reg(cpu, regPC, uint16_t(m.mem[sp] | (m.mem[uint16_t(sp + 1)] << 8)));
      z80ex_set_reg(cpu, regSP, uint16_t(sp + 2));
      continue;
    }
    z80ex_step(cpu);
  }
  z80ex_destroy(cpu);
  return m.out;
}
#endif
}

TEST(Z80Cpm, HelloPrintsThroughBothBdosCallsAndEndsAtZero)
{
  std::string path = ProgramPath("hello.com");
  RequireProgram(path);
  CommandResult r = RunTool(ShellQuoted(path));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "Hello, CP/M!\r\n");
}

TEST(Z80Cpm, ExerciserRunsToTheEnd)
{
  std::string path = ProgramPath("exercise.com");
  RequireProgram(path);
  CommandResult r = RunTool(ShellQuoted(path));
  EXPECT_EQ(r.exitCode, 0);
  // rfind with position 0 only matches at the start, so this checks that the output begins with
  // the banner.
  EXPECT_EQ(r.output.rfind("Z80 exerciser\r\n", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("done\r\n"), std::string::npos) << r.output;
}

#if KESTREL_HAVE_Z80EX
TEST(Z80Cpm, ExerciserMatchesReferenceImplementation)
{
  std::string path = ProgramPath("exercise.com");
  RequireProgram(path);
  CommandResult r = RunTool(ShellQuoted(path));
  EXPECT_EQ(r.exitCode, 0);
  std::string expected = RunOnReference(ReadWholeFileBytes(path));
  // Requires the reference run to have reached "done", so the match below cannot pass on two
  // truncated outputs.
  EXPECT_NE(expected.find("done"), std::string::npos) << expected;
  EXPECT_EQ(r.output, expected);
}
#endif

TEST(Z80Cpm, MissingProgramIsReported)
{
  CTempDir dir;
  CommandResult r = RunTool(ShellQuoted(dir.File("absent.com")));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("cannot open"), std::string::npos) << r.output;
}

TEST(Z80Cpm, OversizedAndEmptyProgramsAreRefused)
{
  CTempDir dir;
  std::string big = dir.File("big.com");
  // Writes 0xFE00 zero bytes, which the tool must refuse with a "more than" message.
  std::ofstream(big, std::ios::binary) << std::string(0xFE00, '\0');
  CommandResult r = RunTool(ShellQuoted(big));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("more than"), std::string::npos) << r.output;

  std::string empty = dir.File("empty.com");
  // Creates the file with no contents.
  std::ofstream(empty, std::ios::binary).flush();
  r = RunTool(ShellQuoted(empty));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("empty"), std::string::npos) << r.output;
}

TEST(Z80Cpm, EndlessProgramStopsAtTheCycleLimit)
{
  CTempDir dir;
  std::string loop = dir.File("loop.com");
  std::ofstream(loop, std::ios::binary) << std::string("\x18\xFE", 2); // JR $
  // Caps the run at 100000 cycles. Exit code 2 is expected when the cap is hit before the program
  // ends.
  CommandResult r = RunTool(ShellQuoted(loop) + " --max-cycles 100000");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find("without the program ending"), std::string::npos) << r.output;
}
