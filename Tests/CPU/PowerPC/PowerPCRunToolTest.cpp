// ppc-run's handling of what it is given: programs it cannot load, a program that halts
// the core, and one that writes and exits.

#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
  struct ToolResult
  {
    int status;
    std::string out;
    std::string err;
  };

  ToolResult RunTool(const CTempDir& dir, const std::string& program)
  {
    std::string command = ShellQuoted(std::string(KESTREL_BIN_DIR) + "/ppc-run") + " '" + program + "' > '" + dir.File("out") + "' 2> '" + dir.File("err") + "'";
    int raw = std::system(command.c_str());
    return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(dir.File("out")), ReadWholeFile(dir.File("err")) };
  }

  void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
  {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
  }

  void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
  {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
  }

  // A static big-endian PowerPC executable: one loadable segment at 0x10000 holding the
  // code, entered at its start.
  std::vector<uint8_t> MakeElf(const std::vector<uint32_t>& code, const std::string& data = "")
  {
    std::vector<uint8_t> b(52 + 32 + code.size() * 4 + data.size(), 0);
    b[0] = 0x7F; b[1] = 'E'; b[2] = 'L'; b[3] = 'F';
    b[4] = 1; b[5] = 2; b[6] = 1;
    Put16(b, 16, 2);     // executable
    Put16(b, 18, 20);    // PowerPC
    Put32(b, 20, 1);
    Put32(b, 24, 0x10000 + 84);
    Put32(b, 28, 52);    // program headers
    Put16(b, 40, 52);
    Put16(b, 42, 32);
    Put16(b, 44, 1);
    Put32(b, 52, 1);     // PT_LOAD
    Put32(b, 56, 0);
    Put32(b, 60, 0x10000);
    Put32(b, 64, 0x10000);
    Put32(b, 68, uint32_t(b.size()));
    Put32(b, 72, uint32_t(b.size()) + 0x100);
    Put32(b, 76, 7);
    for (size_t i = 0; i < code.size(); i++)
      Put32(b, 84 + 4 * i, code[i]);
    for (size_t i = 0; i < data.size(); i++)
      b[84 + code.size() * 4 + i] = uint8_t(data[i]);
    return b;
  }

  std::string Write(const CTempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes)
  {
    std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
}

TEST(PowerPCRunTool, RejectsFilesItCannotRun)
{
  CTempDir dir;
  ToolResult missing = RunTool(dir, dir.File("absent"));
  EXPECT_EQ(missing.status, 127);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
  EXPECT_TRUE(missing.out.empty());

  ToolResult text = RunTool(dir, Write(dir, "text", std::vector<uint8_t>(100, 'x')));
  EXPECT_EQ(text.status, 127);
  EXPECT_NE(text.err.find("is not an ELF file"), std::string::npos);

  std::vector<uint8_t> truncated = MakeElf({ 0x60000000 });
  truncated.resize(60);
  ToolResult cut = RunTool(dir, Write(dir, "cut", truncated));
  EXPECT_EQ(cut.status, 127);
  EXPECT_NE(cut.err.find("truncated program header table"), std::string::npos);

  std::vector<uint8_t> high = MakeElf({ 0x60000000 });
  Put32(high, 60, 0x00900000); // beyond the 8 MB of guest memory
  ToolResult outside = RunTool(dir, Write(dir, "high", high));
  EXPECT_EQ(outside.status, 127);
  EXPECT_NE(outside.err.find("outside the guest memory"), std::string::npos);
}

TEST(PowerPCRunTool, ReportsAHaltOnStandardError)
{
  CTempDir dir;
  ToolResult halted = RunTool(dir, Write(dir, "halt", MakeElf({ 0x60000000, 0x00000000 })));
  EXPECT_EQ(halted.status, 125);
  EXPECT_TRUE(halted.out.empty());
  EXPECT_NE(halted.err.find("PowerPC hit an invalid instruction"), std::string::npos);
  EXPECT_NE(halted.err.find("halted at PC 00010058"), std::string::npos);
}

TEST(PowerPCRunTool, ServesWriteAndExit)
{
  CTempDir dir;
  // r4 = address of the text after the code; write(1, r4, 6); exit(42)
  std::vector<uint32_t> code = {
    0x3C800001, // lis r4,1
    0x60840070, // ori r4,r4,0x70 (84 + 7 * 4 = 112 = 0x70)
    0x38600001, // li r3,1
    0x38A00006, // li r5,6
    0x38000004, // li r0,4
    0x44000002, // sc
    0x3860002A, // li r3,42
  };
  code.push_back(0x38000001); // li r0,1
  code.push_back(0x44000002); // sc
  // the text follows nine words of code: 84 + 36 = 120 = 0x78
  code[1] = 0x60840078;
  ToolResult result = RunTool(dir, Write(dir, "hello", MakeElf(code, "hello\n")));
  EXPECT_EQ(result.status, 42);
  EXPECT_EQ(result.out, "hello\n");
  EXPECT_TRUE(result.err.empty());
}
