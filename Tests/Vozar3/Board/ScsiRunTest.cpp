// A SCRIPTS move that RAM starts from unmapped space, as a damaged state or a game's bug
// can: the frames go on at their normal pace while the move is spread over them, and the
// millions of unmapped accesses it makes reach the log as counts, not as console lines.

#include "ProgramBoard.h"
#include "Support/LogCapture.h"

using ProgramWords::kBranchToSelf;

namespace
{
  // The controller reads its SCRIPTS byte-reversed from what the CPU's bus returns.
  uint32_t Reversed(uint32_t value) { return __builtin_bswap32(value); }
}

TEST_F(ProgramBoardTest, LongUnmappedScsiMoveIsSpreadOverFrames)
{
  Build("2.1", { kBranchToSelf });
  constexpr uint32_t kCount = 0xD2F000; // 13.8 MB
  constexpr uint32_t kProgram = 0x1000;
  Bus().Write32(kProgram + 0x0, Reversed(0xC0000000 | kCount));
  Bus().Write32(kProgram + 0x4, Reversed(0x50000000));
  Bus().Write32(kProgram + 0x8, Reversed(0x60000000));
  Bus().Write32(kProgram + 0xC, Reversed(0x98000000));
  Bus().Write32(kProgram + 0x10, 0);

  m_board->EndUnmappedLogPeriod();
  CLogCapture log;
  ::testing::internal::CaptureStdout();
  // DSP, its least significant byte in the register the word's top byte reaches.
  Bus().Write32(0xC100002C, Reversed(kProgram));
  const auto interruptPending = [&] { return (Bus().Read32(0xC1000014) >> 24) & 1; };
  EXPECT_EQ(0u, interruptPending()) << "the starting write moves one slice only";
  int frames = 0;
  CyclesSinceLast();
  while (!interruptPending() && frames < 50)
  {
    m_board->RunFrame(false);
    frames++;
  }
  const uint64_t cycles = CyclesSinceLast();
  m_board->EndUnmappedLogPeriod();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_GT(frames, 1) << "the move is spread over several frames";
  EXPECT_LT(frames, 50);
  EXPECT_EQ("", out);
  // The processor ran every frame in full while the move went on.
  m_board->RunFrame(false);
  EXPECT_GE(cycles / uint64_t(frames), CyclesSinceLast() * 9 / 10);
  EXPECT_EQ(1, log->CountLogged("CVOZAR3 : unknown R32 : 50"));
  EXPECT_EQ(1, log->CountLogged("more unmapped read32 accesses"));
  EXPECT_EQ(1, log->CountLogged("read32: 50000000"));
  EXPECT_EQ(1, log->CountLogged("write32: 60000000"));
}
