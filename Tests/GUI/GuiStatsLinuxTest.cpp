// The Linux readers of the statistics readout on fixture files shaped like the kernel's.

#include "GUI/GuiStatsLinux.h"
#include "Support/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

// The text after the colon of the first "model name" line is kept with its surrounding blanks
// trimmed; no such line or no file gives an empty string, and a 200-character name comes back 95
// long.
TEST(StatsLinuxTest, CpuNameIsTheFirstModelName)
{
  CTempDir dir;
  WriteWholeFile(dir.File("cpuinfo"), "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t:  Intel(R) Core(TM) i7-12700K \n"
                                      "\nprocessor\t: 1\nmodel name\t: Other\n");
  WriteWholeFile(dir.File("arm"), "processor\t: 0\nBogoMIPS\t: 48.00\n");
  WriteWholeFile(dir.File("long"), "model name\t: " + std::string(200, 'x') + "\n");
  EXPECT_EQ(ReadCpuName(dir.File("cpuinfo")), "Intel(R) Core(TM) i7-12700K");
  EXPECT_EQ(ReadCpuName(dir.File("arm")), "");
  EXPECT_EQ(ReadCpuName(dir.File("missing")), "");
  EXPECT_EQ(ReadCpuName(dir.File("long")).size(), 95u);
}

// Numbers and ranges are separated by commas; a reversed range, a trailing comma, an empty item,
// letters, a negative or a too-large number makes the whole list fail.
TEST(StatsLinuxTest, CpuListsParseOrFailWhole)
{
  struct Case
  {
    const char* text;
    std::vector<int> cpus;
  };
  const Case cases[] = {
    {"0-3,8,10-11\n", {0, 1, 2, 3, 8, 10, 11}}, {"5", {5}}, {"0-0", {0}}, {"", {}}, {"3-1", {}},
    {"0-3,", {}}, {"a-b", {}}, {"0,,2", {}}, {"0-99999", {}}, {"-1", {}},
  };
  for (const Case& c : cases)
  {
    // Seeding the vector with 42 shows that the output is cleared rather than appended to, whether
    // parsing succeeds or fails.
    std::vector<int> cpus{42};
    // Empty text counts as a failure too, so the expected result is whether the case lists any
    // CPUs.
    EXPECT_EQ(ParseCpuList(c.text, cpus), !c.cpus.empty()) << c.text;
    EXPECT_EQ(cpus, c.cpus) << c.text;
  }
  CTempDir dir;
  WriteWholeFile(dir.File("cpus"), "0-15\n");
  std::vector<int> cpus;
  ASSERT_TRUE(ReadCpuList(dir.File("cpus"), cpus));
  EXPECT_EQ(cpus.size(), 16u);
  EXPECT_FALSE(ReadCpuList(dir.File("missing"), cpus));
  EXPECT_TRUE(cpus.empty());
}

// Kilohertz are divided by 1000 rounding half up: 2899500 gives 2900 and 2899499 gives 2899, while
// empty, non-numeric or negative text gives 0.
TEST(StatsLinuxTest, CpufreqKilohertzBecomeRoundedMegahertz)
{
  CTempDir dir;
  const std::pair<const char*, uint32_t> cases[] = {
    {"3600000\n", 3600}, {"2899500", 2900}, {"2899499", 2899}, {"", 0}, {"abc", 0}, {"-5", 0},
  };
  for (auto [text, mhz] : cases)
  {
    WriteWholeFile(dir.File("freq"), text);
    EXPECT_EQ(ReadCpufreqMhz(dir.File("freq")), mhz) << text;
  }
  EXPECT_EQ(ReadCpufreqMhz(dir.File("missing")), 0u);
}

// With no CPU list the aggregate line is read: idle is the fourth and fifth fields, 1000 + 20 =
// 1020, and total is the first eight, 100+5+50+1000+20+3+2+0 = 1180, without the ninth field's 7.
TEST(StatsLinuxTest, CpuTimesSumTheChosenLines)
{
  CTempDir dir;
  WriteWholeFile(dir.File("stat"), "cpu  100 5 50 1000 20 3 2 0 7 0\n"
                                   "cpu0 10 0 5 100 2 0 0 0 0 0\n"
                                   "cpu1 20 1 10 200 3 1 1 0 0 0\n"
                                   "cpu2 30 2 15 300 4 1 0 0 0 0\n"
                                   "intr 12345\nctxt 99\n");
  uint64_t idle = 0, total = 0;
  ASSERT_TRUE(ReadCpuTimes(dir.File("stat"), {}, idle, total));
  EXPECT_EQ(idle, 1020u);
  EXPECT_EQ(total, 1180u);
  // CPUs 0 and 2 add their own lines: idle 102 + 304 = 406, total 117 + 352 = 469.
  ASSERT_TRUE(ReadCpuTimes(dir.File("stat"), {0, 2}, idle, total));
  EXPECT_EQ(idle, 406u);
  EXPECT_EQ(total, 469u);
  EXPECT_FALSE(ReadCpuTimes(dir.File("stat"), {7}, idle, total));
  EXPECT_FALSE(ReadCpuTimes(dir.File("missing"), {}, idle, total));
}

// Load is 100 minus the idle share of the growth in total: from (100, 1000) to (175, 1100) idle
// grew 75 of 100, giving 25; no growth in total fails, and idle growing past it clamps to 0.
TEST(StatsLinuxTest, LoadComesFromTheIdleShare)
{
  int percent = -1;
  EXPECT_FALSE(CpuLoadPercent(100, 1000, 150, 1000, percent));
  EXPECT_TRUE(CpuLoadPercent(100, 1000, 175, 1100, percent));
  EXPECT_EQ(percent, 25);
  EXPECT_TRUE(CpuLoadPercent(100, 1000, 100, 1003, percent));
  EXPECT_EQ(percent, 100);
  EXPECT_TRUE(CpuLoadPercent(100, 1000, 301, 1200, percent)) << "idle beyond the total clamps";
  EXPECT_EQ(percent, 0);
  EXPECT_TRUE(CpuLoadPercent(0, 0, 2, 3, percent));
  EXPECT_EQ(percent, 33);
}

// Indices of every CPU at the highest nominal clock, in order; if every clock is zero, or there
// are none, the list is empty.
TEST(StatsLinuxTest, FastestCpusByNominalClock)
{
  EXPECT_EQ(FastestCpus({3600, 3600, 2500, 2500, 3600}), (std::vector<int>{0, 1, 4}));
  EXPECT_EQ(FastestCpus({0, 0}), std::vector<int>{});
  EXPECT_EQ(FastestCpus({}), std::vector<int>{});
}

TEST(StatsLinuxTest, PackageEnergyBecomesWattsAcrossAWrap)
{
  CTempDir dir;
  WriteWholeFile(dir.File("energy_uj"), "123456789\n");
  uint64_t uj = 0;
  ASSERT_TRUE(ReadEnergyMicrojoules(dir.File("energy_uj"), uj));
  EXPECT_EQ(uj, 123456789u);
  EXPECT_FALSE(ReadEnergyMicrojoules(dir.File("missing"), uj));

  double watts = 0;
  // The microjoule difference over the interval: 10000000 µJ in 0.5 s is 20 W.
  ASSERT_TRUE(EnergyToWatts(1000000, 11000000, 0, 0.5, watts));
  EXPECT_DOUBLE_EQ(watts, 20.0);
  // The counter went down, so it wrapped at the given range: 999999 µJ before the wrap plus
  // 4000000 after, about 5 J in 1 s.
  ASSERT_TRUE(EnergyToWatts(262143000000, 4000000, 262143999999, 1.0, watts));
  EXPECT_NEAR(watts, 5.0, 1e-5);
  // A drop with a zero range can't be unwrapped and fails, and a zero interval fails as well.
  EXPECT_FALSE(EnergyToWatts(5000, 1000, 0, 1.0, watts));
  EXPECT_FALSE(EnergyToWatts(1000, 5000, 0, 0.0, watts));
}

TEST(StatsLinuxTest, ResidentSetFromStatm)
{
  CTempDir dir;
  WriteWholeFile(dir.File("statm"), "52345 1024 300 10 0 900 0\n");
  WriteWholeFile(dir.File("bad"), "oops\n");
  uint64_t bytes = 0;
  // The second statm field counts resident pages, multiplied by the page size passed in: 1024 ×
  // 4096 bytes.
  ASSERT_TRUE(ReadResidentBytes(dir.File("statm"), 4096, bytes));
  EXPECT_EQ(bytes, 1024u * 4096u);
  EXPECT_FALSE(ReadResidentBytes(dir.File("bad"), 4096, bytes));
  EXPECT_FALSE(ReadResidentBytes(dir.File("missing"), 4096, bytes));
  EXPECT_TRUE(ReadResidentBytes("/proc/self/statm", 4096, bytes)) << "the running test has a resident set";
  EXPECT_GT(bytes, 0u);
}
