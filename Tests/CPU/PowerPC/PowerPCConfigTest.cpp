// Configuration of the board steppings, reset, the IRQ line and the translator switch.

#include "PowerPCTestSupport.h"
#include "CPU/PowerPC/PowerPCJit.h"

#include <cstdlib>

namespace
{
  // One board setting and what it must produce: the three values given to PowerPCInit, then the
  // expected PowerPCGetBusMultiplier result (also required to be half of cyclesPerTick), the HID1
  // value, and the core clock.
  struct ConfigCase
  {
    uint32_t version, code, index;
    int busMultiplierTimes2;
    uint32_t hid1;
    uint32_t coreClock;
  };

  class PowerPCConfigTest : public ::testing::TestWithParam<ConfigCase> {};

  TEST_P(PowerPCConfigTest, DerivesClockAndPllCode)
  {
    const ConfigCase& c = GetParam();
    PowerPCInit(PowerPCConfig { c.version, c.code, c.index });
    EXPECT_EQ(PowerPCGetBusMultiplier(), c.busMultiplierTimes2);
    // For example, the first case expects a multiplier value of 5, so each tick is 10 cycles.
    EXPECT_EQ(g_ppc.cyclesPerTick, 2 * c.busMultiplierTimes2);
    EXPECT_EQ(g_ppc.HID1, c.hid1);
    EXPECT_EQ(g_ppc.PVR, c.version);
    EXPECT_EQ(PowerPCGetCoreFrequency(), c.coreClock);
  }

  // The fourth case keeps the code and index of the first but has an unknown version, and only
  // HID1 changes, to 0. The last case, with index 9, expects a core clock of 0.
  INSTANTIATE_TEST_SUITE_P(Steppings, PowerPCConfigTest, ::testing::Values(
    ConfigCase { 0x71202, 0x25, 7, 5, 0x60000000, 165000000 },
    ConfigCase { 0x60103, 0x15, 7, 3, 0xC0000000, 99000000 },
    ConfigCase { 0x71202, 0x10, 7, 2, 0xF0000000, 66000000 },
    ConfigCase { 0x12345, 0x25, 7, 5, 0x00000000, 165000000 },
    ConfigCase { 0x70000, 0x30, 8, 6, 0x80000000, 225000000 },
    ConfigCase { 0x60103, 0x40, 0, 8, 0xA0000000, 64000000 },
    ConfigCase { 0x71202, 0x25, 9, 5, 0xF0000000, 0 }));
}

TEST_F(PowerPCTest, ResetStartsAtTheResetVectorAndKeepsGeneralRegisters)
{
  g_ppc.GPR[5] = 0x1234;
  g_ppc.FPR[3] = 0x4000000000000000ull;
  g_ppc.HID0 = 0;
  g_ppc.TB = 99;
  // Reset must leave the general and floating registers alone while it zeroes the time base and
  // sets the program counter, the MSR and the SPRs read back below.
  PowerPCReset();
  EXPECT_EQ(PowerPCGetPC(), 0xFFF00100u);
  EXPECT_EQ(g_ppc.NPC, 0xFFF00100u);
  EXPECT_EQ(g_ppc.MSR, 0x40u);
  EXPECT_EQ(get_spr(22), 0xFFFFFFFFu);
  EXPECT_EQ(get_spr(1008), 1u);
  EXPECT_EQ(g_ppc.TB, 0u);
  EXPECT_EQ(g_ppc.GPR[5], 0x1234u);
  EXPECT_EQ(g_ppc.FPR[3], 0x4000000000000000ull);
  EXPECT_FALSE(g_ppc.halted);
}

TEST_F(PowerPCTest, LoweringAnIrqLineThatWasNeverRaisedChangesNothing)
{
  // EE is set so that any pending request would be taken at once and move NPC away from kCode.
  g_ppc.MSR = kMsrEE;
  PowerPCSetIRQLine(0);
  EXPECT_EQ(g_ppc.pendingInterrupts, 0u);
  EXPECT_EQ(g_ppc.NPC, kCode);
}

TEST_F(PowerPCTest, JitModeFollowsTheEnvironment)
{
  // The environment variable, when present, decides the mode over the argument: with "1", a
  // request for off still turns the translator on, and below, "01" turns it off despite a request
  // for on.
  PowerPCSetJitMode(false);
  setenv("TSLR_PPC_JIT", "1", 1);
  PowerPCSetJitMode(false);
  EXPECT_TRUE(PowerPCJitIsOn());
  // Only the first character counts: "01" is off.
  setenv("TSLR_PPC_JIT", "01", 1);
  PowerPCSetJitMode(true);
  unsetenv("TSLR_PPC_JIT");
  EXPECT_FALSE(PowerPCJitIsOn());
  // The log checks run only on hosts with a code cache, where turning the translator on after the
  // variable is gone logs the enable message.
  if (PowerPCJitHasCodeCache())
  {
    PowerPCSetJitMode(true);
    EXPECT_TRUE(log->HasInfo("PPC: x64 hybrid JIT enabled."));
    EXPECT_TRUE(log->HasInfo("PPC: x64 hybrid JIT disabled."));
  }
  // Leaves the translator off, so the global mode does not carry into other tests.
  PowerPCSetJitMode(false);
}
