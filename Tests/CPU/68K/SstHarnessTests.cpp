// The m68k-sst harness: its report lines, the expected-difference list and bad input.

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace
{

struct RunResult
{
  int Status;
  std::string Output;
};

RunResult RunHarness(const std::string& arguments)
{
  std::string command = std::string(KESTREL_BIN_DIR) + "/m68k-sst " + arguments + " 2>&1";
  RunResult result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return result;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    result.Output.append(chunk, n);
  int status = pclose(pipe);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string VectorJson(const char* name, int finalD0)
{
  std::string regs = R"("d0": 0, "d1": 0, "d2": 0, "d3": 0, "d4": 0, "d5": 0, "d6": 0, "d7": 0,
    "a0": 0, "a1": 0, "a2": 0, "a3": 0, "a4": 0, "a5": 0, "a6": 0, "a7": 4096, "usp": 0)";
  std::string finalRegs = regs;
  finalRegs.replace(finalRegs.find("\"d0\": 0"), 7, "\"d0\": " + std::to_string(finalD0));
  // MOVEQ #1,D0
  return std::string("{\"name\": \"") + name + "\", \"initial state\": {\"pc\": 256, \"sr\": 9984, " + regs +
         "}, \"final state\": {\"pc\": 258, \"sr\": 9984, " + finalRegs +
         "}, \"initial memory\": [256, 112, 257, 1, -1], \"final memory\": [-1]}";
}

class SstHarness : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::ofstream(dir.File("moveq.json")) << "[" << VectorJson("MOVEQ good", 1) << ", " << VectorJson("MOVEQ bad", 2) << ", {}]";
  }
  CTempDir dir;
};

TEST_F(SstHarness, ReportsEachFileAndTotals)
{
  RunResult r = RunHarness("'" + dir.File("moveq.json") + "' --failures --expected ''");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Output.find(dir.File("moveq.json") + ": 1 passed, 1 failed\n"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("moveq.json:MOVEQ bad"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("d0: expected 0x00000002, got 0x00000001"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("\n1 passed, 1 failed\n"), std::string::npos) << r.Output;
}

TEST_F(SstHarness, ListedDifferenceIsAllowedOnlyForItsFields)
{
  std::ofstream(dir.File("allowed.txt")) << "# reviewed\nmoveq.json:MOVEQ bad | d0 | the vector expects another value\n";
  EXPECT_EQ(RunHarness("'" + dir.File("moveq.json") + "' --expected '" + dir.File("allowed.txt") + "'").Status, 0);
  std::ofstream(dir.File("other.txt")) << "moveq.json:MOVEQ bad | sr | a different field\n";
  EXPECT_EQ(RunHarness("'" + dir.File("moveq.json") + "' --expected '" + dir.File("other.txt") + "'").Status, 1);
  std::ofstream(dir.File("noreason.txt")) << "moveq.json:MOVEQ bad | d0 |\n";
  RunResult r = RunHarness("'" + dir.File("moveq.json") + "' --expected '" + dir.File("noreason.txt") + "'");
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Output.find("needs its reason"), std::string::npos) << r.Output;
}

TEST_F(SstHarness, CorruptFileIsReportedAndOthersStillRun)
{
  std::ofstream(dir.File("broken.json")) << "[{\"name\": \"cut short\", \"initial state\": {";
  RunResult r = RunHarness("'" + dir.File("broken.json") + "' '" + dir.File("moveq.json") + "' --expected ''");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Output.find("broken.json: not a test file"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("moveq.json: 1 passed, 1 failed"), std::string::npos) << r.Output;
}

TEST_F(SstHarness, MissingFolderIsSkippedOnRequest)
{
  EXPECT_EQ(RunHarness("'" + dir.File("absent") + "' --skip-missing").Status, 77);
  EXPECT_EQ(RunHarness("'" + dir.File("absent") + "'").Status, 2);
}

} // namespace
