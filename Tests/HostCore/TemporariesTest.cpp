// The library's own reading of temporary file names: exactly the names its writer makes.

#include "HostCore/Temporaries.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using KestrelHostCore::ParseTemporaryFileName;
using KestrelHostCore::TemporaryFileName;
using KestrelHostCore::TemporaryName;

// Each row gives a name, whether it parses, and the expected pid, counter and length of the target
// in front of the final ".tmp-" suffix. Rejected rows show the rules: the pid runs from 1 to
// 4194304, the counter fits in uint32, neither number may carry a leading zero, sign or space,
// there must be exactly two numbers, ".tmp" must be lower case, and the target must not be empty.
// "a.tmp-1-2.tmp-3-4" keeps the last suffix, so its target "a.tmp-1-2" is 9 long.
TEST(HostCoreTemporaries, NamesAreReadExactlyAsTheWriterWritesThem)
{
  const struct
  {
    const char* Name;
    bool Accepted;
    long Pid;
    uint32_t Counter;
    size_t TargetLength;
  } names[] = {
    {"scud.zst1.tmp-1-0", true, 1, 0, 9},
    {"scud.zst1.tmp-4194304-4294967295", true, 4194304, 4294967295u, 9},
    {"Kestrel.ini.tmp-123-45", true, 123, 45, 11},
    {"a.tmp-1-2.tmp-3-4", true, 3, 4, 9},
    {"holiday.tmp-20241216-01", false, 0, 0, 0},
    {"notes.tmp-2019-012", false, 0, 0, 0},
    {"notes.tmp-0-0", false, 0, 0, 0},
    {"notes.tmp-01-0", false, 0, 0, 0},
    {"notes.tmp-1-00", false, 0, 0, 0},
    {"notes.tmp-4194305-0", false, 0, 0, 0},
    {"notes.tmp-2147483648-0", false, 0, 0, 0},
    {"notes.tmp-99999999999999999999-0", false, 0, 0, 0},
    {"notes.tmp-1-4294967296", false, 0, 0, 0},
    {".tmp-1-0", false, 0, 0, 0},
    {"notes.tmp-1", false, 0, 0, 0},
    {"notes.tmp-1-", false, 0, 0, 0},
    {"notes.tmp--1", false, 0, 0, 0},
    {"notes.tmp", false, 0, 0, 0},
    {"", false, 0, 0, 0},
    {"notes.tmp-x-0", false, 0, 0, 0},
    {"notes.tmp-+1-0", false, 0, 0, 0},
    {"notes.tmp- 1-0", false, 0, 0, 0},
    {"notes.tmp-1-0 ", false, 0, 0, 0},
    {"notes.tmp-1-2-3", false, 0, 0, 0},
    {"notes.TMP-1-0", false, 0, 0, 0},
  };
  for (const auto& entry : names)
  {
    const std::optional<TemporaryName> parsed = ParseTemporaryFileName(entry.Name);
    // Quoting the name makes empty and trailing-space rows visible in a failure.
    ASSERT_EQ(parsed.has_value(), entry.Accepted) << '"' << entry.Name << '"';
    if (!parsed)
      continue;
    EXPECT_EQ(parsed->Pid, entry.Pid) << entry.Name;
    EXPECT_EQ(parsed->Counter, entry.Counter) << entry.Name;
    EXPECT_EQ(parsed->TargetLength, entry.TargetLength) << entry.Name;
    const std::string name = entry.Name;
    // Rebuilding from target, pid and counter must give the original name back.
    EXPECT_EQ(TemporaryFileName(name.substr(0, parsed->TargetLength), parsed->Pid, parsed->Counter), name);
  }
}
