// Calls out of translated code keep the x86-64 System V calling convention: the stack is
// 16-byte aligned at every call into C++ (compilers may keep aligned SSE values in their
// frames), whichever stub entered the block and whichever way the call is made.

#include "PowerPCJitTestSupport.h"

#include <cstdint>

namespace
{
  int s_calls = 0;
  int s_misaligned = 0;

  // The builtin makes this function set up rbp, at its entry's rsp less 8: a multiple of
  // 16 exactly when rsp was one at the call that led here. Every C++ frame between the
  // translated code's call and this one keeps that relation, so a misaligned call out of
  // translated code shows here however deep it leads.
  __attribute__((noinline)) void NoteStack()
  {
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    s_calls++;
    if (frame % 16 != 0)
      s_misaligned++;
  }

  void ProbeHandler(uint32_t)
  {
    NoteStack();
  }

  constexpr uint32_t kDirectProbe = 0x04000000; // primary opcode 1, unused: a handler called straight
  // mfspr r5, SPRG0: reached through the translator's single-instruction interpreter call.
  constexpr uint32_t kMfsprSprg0 = 31u << 26 | 5u << 21 | 0x208u << 11 | 339u << 1;
  constexpr uint32_t kLisDevice = 15u << 26 | 3u << 21 | (CJitBus::kDevice >> 16); // lis r3, device
  constexpr uint32_t kLiR4Zero = 14u << 26 | 4u << 21;
  constexpr uint32_t kStwR4ToR3 = 36u << 26 | 4u << 21 | 3u << 16; // a device store: the bus call
  constexpr uint32_t kAddiR4 = 14u << 26 | 4u << 21 | 4u << 16 | 1;
  constexpr uint32_t kBackFour = 0x4BFFFFF0; // b -16

  class PowerPCJitCallAbiTest : public PowerPCJitTest
  {
  protected:
    void SetUp() override
    {
      PowerPCJitTest::SetUp();
      if (IsSkipped())
        return;
      directBefore = g_ppcPrimaryTable[1];
      mfsprBefore = g_ppcTable31[339];
      g_ppcPrimaryTable[1] = ProbeHandler;
      g_ppcTable31[339] = ProbeHandler;
      bus->onDeviceWrite = NoteStack;
      s_calls = s_misaligned = 0;
    }

    void TearDown() override
    {
      if (directBefore)
      {
        g_ppcPrimaryTable[1] = directBefore;
        g_ppcTable31[339] = mfsprBefore;
      }
      PowerPCJitTest::TearDown();
    }

    PowerPCHandler directBefore = nullptr;
    PowerPCHandler mfsprBefore = nullptr;
  };
}

// The loop's first pass runs through the stub that calls one block from C++, the later
// ones through the dispatch stub (each call out sends the block back to it).
TEST_F(PowerPCJitCallAbiTest, EveryCallOutOfTranslatedCodeFindsTheStackAligned)
{
  Place(kCode, { kLisDevice, kLiR4Zero, kStwR4ToR3, kMfsprSprg0, kDirectProbe, kAddiR4, kBackFour });
  PowerPCJitFlush();
  PowerPCRun(200);
  ASSERT_FALSE(g_ppc.halted);
  EXPECT_GT(g_ppc.GPR[4], 3u) << "the loop ran too few passes to reach both stubs";
  EXPECT_GE(s_calls, 9);
  EXPECT_EQ(s_misaligned, 0) << "of " << s_calls << " calls";
  EXPECT_GT(g_jitStats.translated, 0u);
}
