/*
 * Tests the interrupt controller through a handler that records every level it is given. The line
 * goes high when a pending bit is enabled or is 0x100 or above, since those bits bypass the enable
 * mask. The handler is called from Assert, Deassert and RefreshLine, and WriteEnable alone does
 * not call it. The save block must round-trip the mask and the pending bits and leave them as they
 * are when the block is missing.
 */
#include "Vozar3/Devices/IRQ.h"
#include "Support/LogCapture.h"
#include "StateFile.h"

#include <gtest/gtest.h>

#include <vector>

class IRQTest : public ::testing::Test
{
protected:
  IRQTest()
  {
    irq.SetLineHandler([this](int state) {
      calls.push_back(state);
      line = state;
    });
  }

  CIRQController irq;
  std::vector<int> calls;
  int line = 0;
};

TEST_F(IRQTest, MaskedBitsStayQuietUntilTheNextAssert)
{
  irq.Assert(0x02);
  EXPECT_EQ(0, line);
  irq.WriteEnable(0x02);
  EXPECT_EQ(0, line);
  EXPECT_TRUE(calls.empty());
  // Asserting an unrelated bit recomputes the line, and the already enabled 0x02 raises it.
  irq.Assert(0x40);
  EXPECT_EQ(1, line);
  EXPECT_EQ(0x42, irq.ReadState());
  EXPECT_EQ(0x02, irq.ReadEnable());
}

TEST_F(IRQTest, PCIDeviceBitsIgnoreTheMask)
{
  irq.Assert(0x100);
  EXPECT_EQ(1, line);
  irq.Deassert(0x02);
  EXPECT_EQ(1, line);
  // ReadState shows only the low, maskable bits, so 0x100 is still pending and holds the line high
  // while reading back 0.
  EXPECT_EQ(0x00, irq.ReadState());
  irq.Deassert(0x100);
  EXPECT_EQ(0, line);
}

TEST_F(IRQTest, DeassertOfAnAbsentBitLowersTheLineWhenNothingEnabledIsPending)
{
  irq.WriteEnable(0x01);
  irq.Assert(0x04);
  // Deasserting a bit that was never pending still recomputes the line and sends 0, because 0x04
  // is pending but not enabled.
  irq.Deassert(0x08);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(0, calls.back());
  EXPECT_EQ(0x04, irq.ReadState());
}

TEST_F(IRQTest, DeassertNeverRaisesAndAssertNeverLowers)
{
  irq.WriteEnable(0x02);
  irq.Assert(0x02);
  irq.Assert(0x01);
  for (int call : calls)
    EXPECT_EQ(1, call);
  calls.clear();
  irq.Deassert(0x01);
  EXPECT_TRUE(calls.empty());
}

TEST_F(IRQTest, RefreshLineFollowsMaskAndPending)
{
  irq.Assert(0x02);
  irq.WriteEnable(0x02);
  irq.RefreshLine();
  EXPECT_EQ(1, line);
  irq.WriteEnable(0x00);
  // RefreshLine applies a mask change that WriteEnable alone did not.
  irq.RefreshLine();
  EXPECT_EQ(0, line);
}

TEST_F(IRQTest, ResetClearsMaskAndPending)
{
  irq.WriteEnable(0xFF);
  irq.Assert(0x1FF);
  irq.Reset();
  EXPECT_EQ(0, irq.ReadEnable());
  EXPECT_EQ(0, irq.ReadState());
  EXPECT_EQ(0u, irq.Pending());
}

TEST_F(IRQTest, SaveBlockRoundTripsAndAMissingBlockKeepsState)
{
  CStateFile file;
  irq.WriteEnable(0x5A);
  irq.Assert(0x142);
  file.Write([&](CNamedBlockFile* f) { irq.SaveState(f); });
  EXPECT_EQ(8u, file.DataSize("IRQ", "Src\\Vozar3\\IRQ"));

  CIRQController other;
  file.Read([&](CNamedBlockFile* f) { other.LoadState(f); });
  EXPECT_EQ(0x5Au, other.Enable());
  EXPECT_EQ(0x142u, other.Pending());

  file.WriteEmpty();
  CLogCapture log;
  file.Read([&](CNamedBlockFile* f) { other.LoadState(f); });
  EXPECT_TRUE(log->HasError("Unable to load IRQ controller state. Save state file is corrupt."));
  EXPECT_EQ(0x142u, other.Pending());
}
