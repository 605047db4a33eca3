// Two kboard processes, each a cabinet running a main-board program of our own, linked
// over loopback through the simulated net board: each sees the other's segment.

#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"
#include "Support/ZipFixture.h"
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
  constexpr uint32_t kResults = 0x00100000;

  uint32_t DumpWord(const std::string& dump, uint32_t address)
  {
    if (address + 4 > dump.size())
      return 0xDEADDEAD;
    return uint32_t(uint8_t(dump[address])) << 24 | uint32_t(uint8_t(dump[address + 1])) << 16 |
           uint32_t(uint8_t(dump[address + 2])) << 8 | uint8_t(dump[address + 3]);
  }

  std::string GameXml(const std::string& name, uint32_t crc)
  {
    return "<game name=\"" + name + "\"><identity><title>Kestrel link " + name +
           "</title><manufacturer>Kestrel</manufacturer><year>2026</year></identity><hardware><stepping>2.1</stepping>"
           "<netboard>true</netboard></hardware><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\">"
           "<file name=\"" + name + ".bin\" offset=\"0\" crc32=\"" + Hex32(crc) + "\"/></region></roms></game>\n";
  }
  struct Cabinet
  {
    std::string name;
    std::string program;
    CommandResult run;
    std::string ram;
  };

  // Runs one kboard process per cabinet at once, in a ring over free loopback ports.
  bool RunRing(CTempDir& dir, std::vector<Cabinet>& cabinets, const std::string& extra, int frames = 40)
  {
    std::string xml = "<?xml version=\"1.0\"?>\n<games>\n";
    for (Cabinet& c : cabinets)
    {
      std::string bytes = ReadWholeFile(c.program);
      std::vector<uint8_t> program(bytes.begin(), bytes.end());
      if (program.empty() || !WriteZip(dir.File(c.name + ".zip"), { { c.name + ".bin", program } }))
        return false;
      xml += GameXml(c.name, Crc32Of(program));
    }
    WriteWholeFile(dir.File("Games.xml"), xml + "</games>\n");
    size_t n = cabinets.size();
    const std::vector<uint16_t> ports = DistinctLoopbackPorts(n);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; i++)
    {
      std::filesystem::path folder = dir.Path() / cabinets[i].name;
      std::filesystem::create_directories(folder);
      std::string command = "cd '" + folder.string() + "' && timeout " + ProgramLimitSeconds() + " " +
                            ShellQuoted(std::string(KESTREL_BIN_DIR) + "/kboard") + " '" + dir.File("Games.xml") + "' '" + dir.File(cabinets[i].name + ".zip") +
                            "' --frames " + std::to_string(frames) + " --dump-memory --set MultiThreaded=0 --set PortIn=" +
                            std::to_string(ports[i]) + " --set PortOut=" + std::to_string(ports[(i + 1) % n]) +
                            " --set AddressOut=127.0.0.1 " + extra;
      threads.emplace_back([&cabinets, i, command] { cabinets[i].run = RunCommand(command); });
    }
    for (auto& t : threads)
      t.join();
    for (Cabinet& c : cabinets)
      c.ram = ReadWholeFile((dir.Path() / c.name / "ram.bin").string());
    return true;
  }

  // Net RAM word k of the net program as the main board copied it to RAM + 4 x k:
  // byte-swapped in the high half.
  uint16_t NetWord(const std::string& ram, uint32_t offset)
  {
    uint32_t v = DumpWord(ram, kResults + offset) >> 16;
    return uint16_t((v >> 8) | (v << 8));
  }
}

// The simulated board lets frames pass while the other cabinet is not yet there, so each
// cabinet runs its frames in real time: a process that starts seconds after the other
// still finds it running, and the ring stands for many relay frames once linked.
TEST(LinkEndToEnd, TwoBoardProcessesExchangeSegmentsThroughTheSimulatedBoard)
{
  std::string master = KESTREL_RING_MASTER;
  if (master.empty() || !std::filesystem::exists(master))
    GTEST_SKIP() << "the PowerPC cross assembler is not installed";
  CTempDir dir;
  // Two family-1 set names, one per cabinet, each with its own build of the program.
  std::vector<Cabinet> cabinets = { { "scud", master, {}, {} }, { "harley", KESTREL_RING_SLAVE, {}, {} } };
  ASSERT_TRUE(RunRing(dir, cabinets, "--frame-ms 20", 300));
  const uint32_t markers[2] = { 0x11110000, 0x11110001 };
  for (int i = 0; i < 2; i++)
  {
    const Cabinet& c = cabinets[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run.exitCode, 0) << c.run.output;
    EXPECT_NE(c.run.output.find("Net board: link ready (2 machine(s))."), std::string::npos) << c.run.output;
    EXPECT_NE(c.run.output.find("net state="), std::string::npos) << "the status line holds the board's diagnostics";
    EXPECT_EQ(DumpWord(c.ram, kResults + 0x0C), 0x52494E47u) << "the link became ready";
    EXPECT_EQ(DumpWord(c.ram, kResults + 0x04), markers[1 - i]) << "slot 1: the other cabinet's segment";
    EXPECT_EQ(DumpWord(c.ram, kResults + 0x08), markers[i]) << "slot 2: its own, back from the ring";
  }
}

TEST(LinkEndToEnd, TwoEmulatedBoardsRunTheirNetProgramsAndExchangeBlocks)
{
  std::string dirBins = KESTREL_RING_DIR;
  if (dirBins.empty() || !std::filesystem::exists(dirBins + "/emulated1.bin"))
    GTEST_SKIP() << "the PowerPC and 68000 cross assemblers are not installed";
  CTempDir dir;
  std::vector<Cabinet> cabinets = { { "scud", dirBins + "/emulated1.bin", {}, {} },
                                    { "harley", dirBins + "/emulated2.bin", {}, {} } };
  // Each cabinet runs on until its count of good blocks received (the high half of its
  // result word at 0x0C) is no longer zero: the other process may start seconds later on a
  // busy machine.
  ASSERT_TRUE(RunRing(dir, cabinets, "--set SimulateNet=0 --until 10000C/FFFF0000"));
  const uint16_t ids[2] = { 0xC1, 0xC2 };
  for (int i = 0; i < 2; i++)
  {
    const Cabinet& c = cabinets[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run.exitCode, 0) << c.run.output;
    EXPECT_EQ(DumpWord(c.ram, kResults + 0x20), 0x454D554Cu) << "the board was started";
    EXPECT_GT(NetWord(c.ram, 0x00), 0) << "blocks sent";
    EXPECT_GT(NetWord(c.ram, 0x0C), 0) << "good blocks received";
    EXPECT_EQ(NetWord(c.ram, 0x08), 0) << "no wrong blocks";
    EXPECT_EQ(NetWord(c.ram, 0x10), ids[i]);
    EXPECT_EQ(NetWord(c.ram, 0x14), ids[1 - i]) << "the last good block came from the other cabinet";
  }
}
