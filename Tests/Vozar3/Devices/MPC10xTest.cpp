/*
 * Tests the PCI host bridge's configuration space: reset values per model, how 8-, 16- and 32-bit
 * accesses map onto its register bytes, forwarding to other devices through the configuration bus,
 * error logging and save states. Every access follows the CPU's order. WriteConfigAddress latches
 * a byte-reversed address built by ConfigAddress, then ReadConfigData or WriteConfigData act on
 * that register with a width and a byte offset.
 */
#include "Vozar3/Devices/MPC10x.h"
#include "Vozar3/Devices/PCIBus.h"
#include "Support/LogCapture.h"
#include "StateFile.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
  // Records each forwarded call and answers every read with 0xA5A5A5A5, so a forwarded read can be
  // told apart from one the bridge answers itself.
  class CRecordingPCIDevice : public IPCIDevice
  {
  public:
    uint32_t ReadPCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset) override
    {
      reads.emplace_back(device, reg, width, offset);
      return 0xA5A5A5A5;
    }
    void WritePCIConfig(int device, uint32_t reg, uint32_t, uint32_t, uint32_t data) override
    {
      writes.emplace_back(device, reg, data);
    }
    std::vector<std::tuple<int, uint32_t, uint32_t, uint32_t>> reads;
    std::vector<std::tuple<int, uint32_t, uint32_t>> writes;
  };

  // The CPU writes the standard PCI configuration address byte-reversed.
  uint32_t ConfigAddress(uint32_t device, uint32_t reg, uint32_t function = 0, uint32_t busNumber = 0)
  {
    // For device 13, register 0x04 this packs 0x80006804; reversing its bytes gives 0x04680080.
    uint32_t v = 0x80000000 | (busNumber << 16) | (device << 11) | (function << 8) | reg;
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
  }
}

struct SBridgeReset
{
  uint32_t model;
  uint32_t reg;
  uint32_t expected;  // 32-bit configuration read as the CPU sees it
};

class MPC10xResetTest : public ::testing::TestWithParam<SBridgeReset>
{
};

TEST_P(MPC10xResetTest, ResetRegistersReadByteReversed)
{
  CPCIHostBridge bridge;
  bridge.SetModel(GetParam().model);
  bridge.Reset();
  bridge.WriteConfigAddress(ConfigAddress(0, GetParam().reg));
  EXPECT_EQ(GetParam().expected, bridge.ReadConfigData(32, 0));
}

// Rows for 0x105 and 0x106 differ at the same addresses (0x00, 0x0C, 0x70), so the model set
// before Reset must reach it.
const SBridgeReset kResets[] = {
  { 0x105, 0x00, 0x57100100 }, { 0x106, 0x00, 0x57100200 }, { 0x105, 0x04, 0x06008000 },
  { 0x105, 0x08, 0x00000600 }, { 0x105, 0x0C, 0x00000000 }, { 0x106, 0x0C, 0x00080000 },
  { 0x106, 0x70, 0x0000CD00 }, { 0x105, 0x70, 0x00000000 }, { 0x105, 0xA8, 0x00FF1000 },
  { 0x105, 0xAC, 0x0C000C06 }, { 0x106, 0xB8, 0x00000004 }, { 0x106, 0xC0, 0x00010000 },
  { 0x106, 0xE0, 0xFF0F4200 }, { 0x106, 0xE8, 0x00002000 }, { 0x105, 0xF0, 0x02FF0000 },
  { 0x105, 0xF4, 0x00000300 }, { 0x106, 0xFC, 0x10000000 },
};

INSTANTIATE_TEST_SUITE_P(Registers, MPC10xResetTest, ::testing::ValuesIn(kResets));

// No model is set, and the halves match the 0x105 row for register 0 (0x57100100): offset 2 yields
// 0x0100 and offset 0 yields 0x5710.
TEST(MPC10xTest, NarrowReadsOfItsOwnRegisters)
{
  CPCIHostBridge bridge;
  bridge.Reset();
  bridge.WriteConfigAddress(ConfigAddress(0, 0));
  EXPECT_EQ(0x0100u, bridge.ReadConfigData(16, 2));
  EXPECT_EQ(0x5710u, bridge.ReadConfigData(16, 0));
  EXPECT_EQ(0x10u, bridge.ReadConfigData(8, 1));
}

TEST(MPC10xTest, ConfigurationWritesStoreMostSignificantByteFirst)
{
  CPCIHostBridge bridge;
  bridge.Reset();
  bridge.WriteConfigAddress(ConfigAddress(0, 0x40));
  bridge.WriteConfigData(32, 0, 0x11223344);
  EXPECT_EQ(0x11, bridge.RegisterByte(0x40));
  EXPECT_EQ(0x44, bridge.RegisterByte(0x43));
  bridge.WriteConfigData(16, 2, 0xAABB);
  EXPECT_EQ(0xAA, bridge.RegisterByte(0x42));
  EXPECT_EQ(0xBB, bridge.RegisterByte(0x43));
  bridge.WriteConfigData(8, 1, 0x5C);
  EXPECT_EQ(0x5C, bridge.RegisterByte(0x41));
  EXPECT_EQ(0x115CAABBu, bridge.ReadConfigData(32, 0));
}

TEST(MPC10xTest, AccessesNearTheEndStayInsideTheRegisterFile)
{
  CPCIHostBridge bridge;
  bridge.Reset();
  bridge.WriteConfigAddress(ConfigAddress(0, 0xFC));
  // Register 0xFF with a 32-bit access: only byte 0xFF exists.
  EXPECT_EQ(0x10000000u, bridge.ReadConfigData(32, 0));
  EXPECT_EQ(0x00000000u, bridge.ReadConfigData(32, 3));
  // Only 0xDE lands, in byte 0xFF. The other bytes do not wrap to 0x00 and 0x01, which keep their
  // reset values.
  bridge.WriteConfigData(32, 3, 0xDEADBEEF);
  EXPECT_EQ(0xDE, bridge.RegisterByte(0xFF));
  EXPECT_EQ(0x57, bridge.RegisterByte(0x00));
  EXPECT_EQ(0x10, bridge.RegisterByte(0x01));
}

TEST(MPC10xTest, OtherDevicesGetTheRegisterGroupThroughTheBus)
{
  CPCIConfigBus bus;
  CRecordingPCIDevice real3d;
  bus.AttachDevice(13, &real3d);
  CPCIHostBridge bridge;
  bridge.AttachPCIBus(&bus);
  bridge.Reset();
  bridge.WriteConfigAddress(ConfigAddress(13, 0x04));
  EXPECT_EQ(0xA5A5A5A5u, bridge.ReadConfigData(32, 0));
  bridge.WriteConfigAddress(ConfigAddress(13, 0x14));
  bridge.ReadConfigData(16, 2);
  bridge.WriteConfigData(32, 0, 0x1234);
  ASSERT_EQ(2u, real3d.reads.size());
  EXPECT_EQ(std::make_tuple(13, 0u, 32u, 0u), real3d.reads[0]);
  EXPECT_EQ(std::make_tuple(13, 4u, 16u, 2u), real3d.reads[1]);
  ASSERT_EQ(1u, real3d.writes.size());
  EXPECT_EQ(std::make_tuple(13, 4u, 0x1234u), real3d.writes[0]);
}

TEST(MPC10xTest, ModelsAndErrors)
{
  CPCIHostBridge bridge;
  CLogCapture log;
  bridge.SetModel(0x104);
  EXPECT_EQ(0x105u, bridge.GetModel());
  ASSERT_GE(log->lines.size(), 2u);
  EXPECT_NE(std::string::npos, log->lines[0].find("Invalid MPC10x model number (104)."));
  EXPECT_EQ("D MPC10x set to MPC105\n", log->lines[1]);

  bridge.WriteRegister(0xA8, 0x20);
  EXPECT_TRUE(log->HasError("MPC10x little endian mode not yet implemented!"));
  EXPECT_EQ(0x20, bridge.RegisterByte(0xA8));

  bridge.WriteConfigAddress(ConfigAddress(0, 0));
  EXPECT_EQ(0u, bridge.ReadConfigData(24, 0));
  EXPECT_TRUE(log->HasError("MPC10x internal error: invalid access size (24-bits)"));

  bridge.WriteConfigAddress(ConfigAddress(0, 0, 0, 1));
  EXPECT_TRUE(log->HasDebug("Multiple PCI buses detected!\n"));
}

TEST(MPC10xTest, SaveBlockRoundTripsAndAMissingBlockKeepsState)
{
  CPCIHostBridge bridge;
  bridge.SetModel(0x106);
  bridge.Reset();
  bridge.WriteRegister(0x80, 0x99);
  bridge.WriteConfigAddress(ConfigAddress(14, 0x10));
  CStateFile file;
  file.Write([&](CNamedBlockFile* f) { bridge.SaveState(f); });
  EXPECT_EQ(272u, file.DataSize("MPC10x", "Src\\Vozar3\\MPC10x"));

  CPCIHostBridge other;
  other.SetModel(0x106);
  file.Read([&](CNamedBlockFile* f) { other.LoadState(f); });
  EXPECT_EQ(0x99, other.RegisterByte(0x80));
  EXPECT_EQ(0x02, other.RegisterByte(0x02));
  EXPECT_EQ(14u, other.LatchedDevice());
  EXPECT_EQ(0x10u, other.LatchedRegister());

  file.WriteEmpty();
  CLogCapture log;
  file.Read([&](CNamedBlockFile* f) { other.LoadState(f); });
  EXPECT_TRUE(log->HasError("Unable to load MPC106 state. Save state file is corrupt."));
  EXPECT_EQ(0x99, other.RegisterByte(0x80));
}
