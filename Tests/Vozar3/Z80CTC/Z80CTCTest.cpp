// The drive boards' counter/timer: what the Z80 program writes and the rates it yields.

#include "Vozar3/DriveBoard/Z80CTC.h"

#include "Core/BlockFile.h"
#include "Support/SingleBlockState.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr uint32_t kClock = 8000000;
// Interrupt, timer, prescaler 256, automatic start, time constant follows.
constexpr uint8_t kTimer256 = 0xA5;
// Timer with prescaler 16.
constexpr uint8_t kTimer16 = 0x85;
}

TEST(Z80CTC, TimerWithPrescaler256)
{
  Z80CTC ctc;
  ctc.Write(1, kTimer256);
  EXPECT_EQ(ctc.IsRunning(1), 0);
  ctc.Write(1, 0x40);
  EXPECT_EQ(ctc.IsRunning(1), 1);
  EXPECT_EQ(ctc.GetDivisor(1, kClock), 488u);
  EXPECT_EQ(ctc.GetPeriod(1, kClock), 16393u);
  const Z80CTC::Channel& ch = ctc.GetChannel(1);
  EXPECT_EQ(ch.controlWord, kTimer256);
  EXPECT_EQ(ch.interruptEnable, 1);
  EXPECT_EQ(ch.prescaler256, 1);
  EXPECT_EQ(ch.timeConstantFollows, 0);
  EXPECT_EQ(ch.counter, 0x40);
}

TEST(Z80CTC, TimeConstantZeroCountsAs256)
{
  Z80CTC ctc;
  ctc.Write(2, kTimer16);
  ctc.Write(2, 0x00);
  EXPECT_EQ(ctc.GetChannel(2).counter, 256);
  EXPECT_EQ(ctc.GetDivisor(2, kClock), kClock / 4096);
}

TEST(Z80CTC, SoftwareResetStopsAndALaterConstantRestarts)
{
  Z80CTC ctc;
  ctc.Write(1, kTimer256);
  ctc.Write(1, 0x40);
  ctc.Write(1, kTimer256 | 0x02);
  EXPECT_EQ(ctc.IsRunning(1), 0);
  EXPECT_EQ(ctc.GetChannel(1).counter, 0);
  ctc.Write(1, 0x20);
  EXPECT_EQ(ctc.IsRunning(1), 1);
  EXPECT_EQ(ctc.GetChannel(1).counter, 0x20);
}

TEST(Z80CTC, ByteWithoutPendingConstantChangesNothing)
{
  Z80CTC ctc;
  ctc.Write(1, kTimer256);
  ctc.Write(1, 0x40);
  ctc.Write(1, 0x10); // the vector byte, or a stray write
  EXPECT_EQ(ctc.GetChannel(1).timeConstant, 0x40);
  EXPECT_EQ(ctc.GetDivisor(1, kClock), 488u);
}

TEST(Z80CTC, ByteWithBitZeroIsAlwaysAControlWord)
{
  Z80CTC ctc;
  ctc.Write(1, kTimer256);
  ctc.Write(1, 0x41); // taken as a control word although a constant was announced
  EXPECT_EQ(ctc.GetChannel(1).controlWord, 0x41);
  EXPECT_EQ(ctc.IsRunning(1), 0);
}

TEST(Z80CTC, ExternallyTriggeredTimerStaysStopped)
{
  Z80CTC ctc;
  ctc.Write(0, kTimer256 | 0x08);
  ctc.Write(0, 0x40);
  EXPECT_EQ(ctc.IsRunning(0), 0);
}

TEST(Z80CTC, RisingEdgeCounterCountsTheChannelBelow)
{
  Z80CTC ctc;
  ctc.Write(0, kTimer16);
  ctc.Write(0, 10); // 8 MHz / 160 = 50000 Hz
  ctc.Write(1, 0xD5); // counter, rising edge, time constant follows
  ctc.Write(1, 4);
  EXPECT_EQ(ctc.GetDivisor(1, kClock), 12500u);
  ctc.Write(2, 0xD5);
  ctc.Write(2, 100);
  EXPECT_EQ(ctc.GetDivisor(2, kClock), 125u);
}

TEST(Z80CTC, RatesWithoutAUsablePeriodAreZeroNotAFault)
{
  Z80CTC ctc;
  // A falling-edge counter.
  ctc.Write(1, 0xC5);
  ctc.Write(1, 4);
  EXPECT_EQ(ctc.GetDivisor(1, kClock), 0u);
  EXPECT_EQ(ctc.GetPeriod(1, kClock), 0u);
  // A counter on channel 0 has no channel below it.
  ctc.Write(0, 0xD5);
  ctc.Write(0, 4);
  EXPECT_EQ(ctc.GetDivisor(0, kClock), 0u);
  // A counter cleared by a software reset, with no constant since.
  ctc.Write(2, 0xD5 | 0x02);
  EXPECT_EQ(ctc.GetDivisor(2, kClock), 0u);
  // A chain whose lower channel yields nothing.
  ctc.Write(3, 0xD5);
  ctc.Write(3, 2);
  EXPECT_EQ(ctc.GetDivisor(3, kClock), 0u);
  EXPECT_EQ(ctc.GetPeriod(3, kClock), 0u);
  // A timer slower than one firing per second.
  ctc.Write(2, kTimer256);
  ctc.Write(2, 0);
  EXPECT_EQ(ctc.GetDivisor(2, 1000), 0u);
  EXPECT_EQ(ctc.GetPeriod(2, 1000), 0u);
}

TEST(Z80CTC, OutOfRangeChannelsAreIgnored)
{
  Z80CTC ctc;
  ctc.Write(4, kTimer256);
  ctc.Write(-1, kTimer256);
  EXPECT_EQ(ctc.IsRunning(4), 0);
  EXPECT_EQ(ctc.GetDivisor(7, kClock), 0u);
}

TEST(Z80CTC, ResetClearsEveryField)
{
  Z80CTC ctc;
  ctc.Write(3, 0xFF);
  ctc.Write(3, 0x12);
  ctc.Reset();
  uint8_t record[Z80CTC::kStateSize];
  ctc.Serialize(record);
  for (uint8_t b : record)
    EXPECT_EQ(b, 0);
}

TEST(Z80CTC, SaveWrites48BytesAndLoadRestoresThem)
{
  Z80CTC ctc;
  ctc.Write(0, kTimer16);
  ctc.Write(0, 0x33);
  ctc.Write(1, 0xD5);
  ctc.Write(1, 0x00);
  ctc.Write(2, 0xFD); // time constant still to come
  ctc.Write(3, 0x0B);
  uint8_t before[Z80CTC::kStateSize];
  ctc.Serialize(before);
  EXPECT_EQ(before[12 + 2], 0x00); // channel 1 counter 256, little-endian
  EXPECT_EQ(before[12 + 3], 0x01);
  EXPECT_EQ(before[11], 0);        // padding

  CTempDir dir;
  std::string path = dir.File("ctc.st");
  {
    CNamedBlockFile file;
    ASSERT_EQ(file.OpenForWriting(path, "Test", "test"), 0);
    file.StartBlock("DriveBoard.2", "test");
    ctc.SaveState(&file);
    ASSERT_EQ(file.CloseFile(), 0);
  }
  Z80CTC loaded;
  {
    CNamedBlockFile file;
    ASSERT_EQ(file.OpenForReading(path), 0);
    ASSERT_EQ(file.SeekBlock("DriveBoard.2"), 0);
    EXPECT_TRUE(loaded.LoadState(&file));
    uint8_t extra;
    EXPECT_EQ(file.ReadBytes(&extra, 1), 0u); // exactly 48 bytes were written
  }
  uint8_t after[Z80CTC::kStateSize];
  loaded.Serialize(after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  EXPECT_EQ(loaded.GetChannel(2).timeConstantFollows, 1);
}

TEST(Z80CTC, ShortBlockLeavesStateUnchanged)
{
  CTempDir dir;
  std::string path = dir.File("short.st");
  ASSERT_TRUE(WriteSingleBlockState(path, "DriveBoard.2", "0123456789"));
  Z80CTC ctc;
  ctc.Write(1, kTimer256);
  ctc.Write(1, 0x40);
  CNamedBlockFile file;
  ASSERT_EQ(file.OpenForReading(path), 0);
  ASSERT_EQ(file.SeekBlock("DriveBoard.2"), 0);
  EXPECT_FALSE(ctc.LoadState(&file));
  EXPECT_EQ(ctc.GetDivisor(1, kClock), 488u);
}
