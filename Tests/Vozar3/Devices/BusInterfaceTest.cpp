/*
 * Checks the defaults IBus gives a bus that overrides only Read8 and Write8: wider and I/O reads
 * answer all ones, and no other write reaches Write8.
 */
#include "CPU/Bus.h"
#include "Vozar3/Devices/IPCIDevice.h"

#include <gtest/gtest.h>

namespace
{
  // A bus that only knows bytes, like the simplest boards.
  class CByteBus : public IBus
  {
  public:
    // Returning the address's low byte makes the 0x34 result prove the override is reached through
    // IBus.
    uint8_t Read8(uint32_t address) override { return uint8_t(address); }
    void Write8(uint32_t, uint8_t) override { writes++; }
    int writes = 0;
  };
}

TEST(BusInterfaceTest, SlotsNotOverriddenAnswerAllOnesAndDropWrites)
{
  CByteBus bus;
  IBus& view = bus;
  EXPECT_EQ(0x34, view.Read8(0x1234));
  EXPECT_EQ(0xFFFF, view.Read16(0x1234));
  EXPECT_EQ(0xFFFFFFFFu, view.Read32(0x1234));
  EXPECT_EQ(~uint64_t(0), view.Read64(0x1234));
  EXPECT_EQ(0xFF, view.IORead8(0x12));
  view.Write16(0, 1);
  view.Write32(0, 1);
  view.Write64(0, 1);
  view.IOWrite8(0, 1);
  EXPECT_EQ(0, bus.writes);
  view.Write8(0, 1);
  EXPECT_EQ(1, bus.writes);
}
