/*
 * Tests how the PCI configuration bus routes reads and writes by device number, the board's own
 * configuration answers, and how the real-time clock turns a broken-down time into digit
 * registers. Each recording device logs its calls and answers reads with the value given at
 * construction, which shows which device a call reached.
 */
#include "Support/LogCapture.h"
#include "Vozar3/Devices/PCIBus.h"
#include "Vozar3/Devices/RTC.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
  class CRecordingPCIDevice : public IPCIDevice
  {
  public:
    explicit CRecordingPCIDevice(uint32_t answer) : m_answer(answer) {}
    uint32_t ReadPCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset) override
    {
      reads.emplace_back(device, reg, width, offset);
      return m_answer;
    }
    void WritePCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset, uint32_t data) override
    {
      writes.emplace_back(device, reg, width, offset, data);
    }
    std::vector<std::tuple<int, uint32_t, uint32_t, uint32_t>> reads;
    std::vector<std::tuple<int, uint32_t, uint32_t, uint32_t, uint32_t>> writes;

  private:
    uint32_t m_answer;
  };
}

// Device 14 is attached twice; only the first attachment receives calls, and width and offset pass
// through unchanged.
TEST(PCIBusTest, RoutesToTheFirstDeviceWithTheNumber)
{
  CPCIConfigBus bus;
  CRecordingPCIDevice real3d(0x11), scsi(0x22), duplicate(0x33);
  bus.AttachDevice(13, &real3d);
  bus.AttachDevice(14, &scsi);
  bus.AttachDevice(14, &duplicate);
  EXPECT_EQ(0x22u, bus.ReadConfig(14, 4, 32, 0));
  bus.WriteConfig(13, 4, 16, 2, 0xC0);
  ASSERT_EQ(1u, scsi.reads.size());
  EXPECT_EQ(std::make_tuple(14, 4u, 32u, 0u), scsi.reads[0]);
  ASSERT_EQ(1u, real3d.writes.size());
  EXPECT_EQ(std::make_tuple(13, 4u, 16u, 2u, 0xC0u), real3d.writes[0]);
  EXPECT_TRUE(duplicate.reads.empty());
}

// Unknown numbers read 0 and are logged with the register in hex. After Clear, even the attached
// device 14 reads 0.
TEST(PCIBusTest, UnknownDevicesAreLoggedAndReadZero)
{
  CPCIConfigBus bus;
  CRecordingPCIDevice scsi(0x22);
  bus.AttachDevice(14, &scsi);
  CLogCapture log;
  EXPECT_EQ(0u, bus.ReadConfig(15, 0x10, 32, 0));
  bus.WriteConfig(15, 0x10, 32, 0, 0xAB);
  EXPECT_TRUE(log->HasDebug("PCI read request for unknown device (device=15,reg=10)\n"));
  EXPECT_TRUE(log->HasDebug("PCI write request for unknown device (device=15, reg=10, data=AB)\n"));
  bus.Clear();
  EXPECT_EQ(0u, bus.ReadConfig(14, 0, 32, 0));
}

// Only a 32-bit read of register 0 returns the identity value; narrower reads and other registers
// read 0, and writes are only logged.
TEST(PCIBusTest, BoardIdentifiesItselfOnlyForFullWidthReadsOfRegisterZero)
{
  EXPECT_EQ(0x182711DBu, Vozar3ReadPCIConfig(16, 0, 32, 0));
  EXPECT_EQ(0u, Vozar3ReadPCIConfig(16, 0, 16, 0));
  EXPECT_EQ(0u, Vozar3ReadPCIConfig(16, 0, 8, 0));
  EXPECT_EQ(0u, Vozar3ReadPCIConfig(16, 4, 32, 0));
  CLogCapture log;
  Vozar3WritePCIConfig(16, 4, 32, 0, 0x12345678);
  EXPECT_TRUE(log->HasDebug("Vozar 3: PCI 32-bit write request for device=16, reg=04, data=12345678\n"));
}

TEST(RTCTest, RegistersAtTheLastSecondOf2099)
{
  std::tm t = {};
  t.tm_sec = 59;
  t.tm_min = 59;
  t.tm_hour = 23;
  t.tm_mday = 31;
  t.tm_mon = 11;
  t.tm_year = 199;
  t.tm_wday = 4;
  const uint8_t expected[16] = { 9, 5, 9, 5, 3, 2, 1, 3, 2, 1, 9, 9, 4, 0, 0, 0 };
  for (unsigned reg = 0; reg < 16; reg++)
    EXPECT_EQ(expected[reg], CRealTimeClock::RegisterFromTime(reg, t)) << reg;
}

TEST(RTCTest, ReadsTheHostLocalTime)
{
  CRealTimeClock clock;
  std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  // Only fields that cannot roll over within the test's few microseconds in practice.
  EXPECT_EQ(local.tm_year % 10, clock.ReadRegister(10));
  EXPECT_EQ((local.tm_year % 100) / 10, clock.ReadRegister(11));
  for (unsigned reg = 13; reg < 16; reg++)
    EXPECT_EQ(0, clock.ReadRegister(reg));
}
