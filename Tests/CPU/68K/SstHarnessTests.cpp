// The m68k-sst harness: its report lines, the expected-difference list and bad input.

#include "Support/Command.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{

CommandResult RunHarness(const std::string& arguments)
{
  // Arguments are appended unquoted, so callers quote their own paths.
  return RunCommand(ShellQuoted(std::string(KESTREL_BIN_DIR) + "/m68k-sst") + " " + arguments);
}

std::string VectorJson(const char* name, int finalD0)
{
  // Initial and final states share these registers; only d0 differs.
  std::string regs = R"("d0": 0, "d1": 0, "d2": 0, "d3": 0, "d4": 0, "d5": 0, "d6": 0, "d7": 0,
    "a0": 0, "a1": 0, "a2": 0, "a3": 0, "a4": 0, "a5": 0, "a6": 0, "a7": 4096, "usp": 0)";
  std::string finalRegs = regs;
  // Replaces the 7 characters of "d0": 0; a final D0 of 1 matches what the code yields and 2 makes
  // a vector that fails.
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
    // A passing vector, a failing one and an empty object; the totals the tests expect count the
    // empty object as neither passed nor failed.
    std::ofstream(dir.File("moveq.json")) << "[" << VectorJson("MOVEQ good", 1) << ", " << VectorJson("MOVEQ bad", 2) << ", {}]";
  }
  CTempDir dir;
};

TEST_F(SstHarness, ReportsEachFileAndTotals)
{
  // An empty --expected allows no difference, so one failing vector gives exit code 1.
  CommandResult r = RunHarness("'" + dir.File("moveq.json") + "' --failures --expected ''");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find(dir.File("moveq.json") + ": 1 passed, 1 failed\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("moveq.json:MOVEQ bad"), std::string::npos) << r.output;
  // The expected value comes from the vector (2) and the got value from the core (1).
  EXPECT_NE(r.output.find("d0: expected 0x00000002, got 0x00000001"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n1 passed, 1 failed\n"), std::string::npos) << r.output;
}

TEST_F(SstHarness, ListedDifferenceIsAllowedOnlyForItsFields)
{
  // A line is file:name | field | reason, and a line starting with # is skipped; listing d0 clears
  // the failure, listing only sr leaves it, and an empty reason is an input error with exit code
  // 2.
  std::ofstream(dir.File("allowed.txt")) << "# reviewed\nmoveq.json:MOVEQ bad | d0 | the vector expects another value\n";
  EXPECT_EQ(RunHarness("'" + dir.File("moveq.json") + "' --expected '" + dir.File("allowed.txt") + "'").exitCode, 0);
  std::ofstream(dir.File("other.txt")) << "moveq.json:MOVEQ bad | sr | a different field\n";
  EXPECT_EQ(RunHarness("'" + dir.File("moveq.json") + "' --expected '" + dir.File("other.txt") + "'").exitCode, 1);
  std::ofstream(dir.File("noreason.txt")) << "moveq.json:MOVEQ bad | d0 |\n";
  CommandResult r = RunHarness("'" + dir.File("moveq.json") + "' --expected '" + dir.File("noreason.txt") + "'");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find("needs its reason"), std::string::npos) << r.output;
}

TEST_F(SstHarness, CorruptFileIsReportedAndOthersStillRun)
{
  // Truncated JSON must not stop the next file from running.
  std::ofstream(dir.File("broken.json")) << "[{\"name\": \"cut short\", \"initial state\": {";
  CommandResult r = RunHarness("'" + dir.File("broken.json") + "' '" + dir.File("moveq.json") + "' --expected ''");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("broken.json: not a test file"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("moveq.json: 1 passed, 1 failed"), std::string::npos) << r.output;
}

TEST_F(SstHarness, MissingFolderIsSkippedOnRequest)
{
  // 77 is the skip code that automake-style test runners use; without --skip-missing a missing
  // path is an error.
  EXPECT_EQ(RunHarness("'" + dir.File("absent") + "' --skip-missing").exitCode, 77);
  EXPECT_EQ(RunHarness("'" + dir.File("absent") + "'").exitCode, 2);
}

} // namespace
