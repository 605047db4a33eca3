// The main board's frame: cycles per line from the clock, the blanking slices and their
// interrupts, the vertical-blank interrupt on the last drawn line, the ping-pong flip
// line and the renderer call order.

#include "ProgramBoard.h"
#include "Support/LogCapture.h"
#include "Vozar3/FrameHooks.h"

#include <cstdlib>

using ProgramWords::kBranchToSelf;

namespace
{
  struct ClockCase
  {
    const char* stepping;
    unsigned mhz; // PowerPCFrequency; 0 takes the stepping's own clock
    uint64_t cyclesPerLine;
    int32_t cyclesPerTick; // time-base divisor: bus multiplier x 2 x clock / core clock
  };

  // 57.52416 frames of 424 lines a second; the core clock is the bus multiplier times
  // 66 MHz (2.5, 1.5 and 1.0 for steppings 2.x, 1.5 and 1.0).
  const ClockCase kClockCases[] = {
    { "2.1", 0, 6806, 10 },   // 166 MHz
    { "2.0", 0, 6806, 10 },
    { "1.5", 0, 4100, 6 },    // 100 MHz
    { "1.0", 0, 2706, 4 },    // 66 MHz
    { "2.1", 66, 2706, 4 },   // 2 x 2.5 x 66 MHz / 165 MHz
    { "2.1", 200, 8200, 12 }, // 2 x 2.5 x 200 MHz / 165 MHz
  };

  std::string Hex(uint32_t value)
  {
    char text[16];
    snprintf(text, sizeof(text), "%x", value);
    return text;
  }

  uint32_t ZeroHash(size_t bytes)
  {
    uint32_t hash = 0x811C9DC5;
    for (size_t i = 0; i < bytes; i++)
      hash *= 16777619u;
    return hash;
  }

  // The game-screen hooks of one test, removed again when it ends.
  struct ScreenHooks
  {
    static inline bool s_ready = true;
    static inline int s_begins = 0, s_ends = 0;
    ScreenHooks(bool ready)
    {
      s_ready = ready;
      s_begins = s_ends = 0;
      SetGameScreenHooks([] { s_begins++; return s_ready; }, [] { s_ends++; });
    }
    ~ScreenHooks() { SetGameScreenHooks(nullptr, nullptr); }
  };
}

class BoardFrameTest : public ProgramBoardTest
{
};

TEST_F(BoardFrameTest, CyclesPerLineAndTimeBaseFollowTheClock)
{
  std::string built;
  for (const ClockCase& c : kClockCases)
  {
    SCOPED_TRACE(std::string(c.stepping) + " at " + std::to_string(c.mhz) + " MHz");
    if (built != c.stepping)
      Build(c.stepping, { kBranchToSelf });
    else
      ResetBoard();
    built = c.stepping;
    m_config->StoreAt<unsigned>("PowerPCFrequency", c.mhz);
    m_board->RunFrame(false);
    EXPECT_EQ(384 * c.cyclesPerLine, CyclesSinceLast()) << "the first frame after a reset has no blanking";
    EXPECT_EQ(c.cyclesPerTick, g_ppc.cyclesPerTick);
    m_board->RunFrame(false);
    EXPECT_EQ(424 * c.cyclesPerLine, CyclesSinceLast()) << "40 blanking lines, then 384 drawn ones";
  }
}

TEST_F(BoardFrameTest, ClockIsReadAgainEveryFrame)
{
  Build("2.1", { kBranchToSelf });
  m_board->RunFrame(false);
  EXPECT_EQ(384u * 6806, CyclesSinceLast());
  m_config->StoreAt<unsigned>("PowerPCFrequency", 66);
  m_board->RunFrame(false);
  EXPECT_EQ(424u * 2706, CyclesSinceLast());
  EXPECT_EQ(4, g_ppc.cyclesPerTick);
}

TEST_F(BoardFrameTest, BlankingSlicesAroundItsInterrupts)
{
  struct Case
  {
    const char* stepping;
    uint8_t enable;     // interrupt enable mask
    uint8_t sound;      // sound control byte
    uint64_t blanking;  // cycles run in the blanking lines
  };
  const Case cases[] = {
    // 40 x 6806 = 272,240: the vertical-blank slices leave 240 for the last run.
    { "2.1", 0x00, 0x00, 272240 },
    { "2.1", 0x02, 0x00, 272240 },
    { "2.1", 0x40, 0x20, 272240 },       // 129 sound passes fit the budget
    { "2.1", 0x40, 0x00, 272240 },       // no request, no passes
    { "2.1", 0x00, 0x20, 272240 },       // not enabled, no passes
    { "2.1", 0x42, 0x20, 272000 + 129000 }, // the vertical-blank slices stop above 1000 left
    // 40 x 2706 = 108,240: 129 passes of 1000 use it all and the final run does nothing.
    { "1.0", 0x40, 0x20, 129000 },
    { "1.0", 0x00, 0x00, 108240 },
  };
  std::string built;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.stepping) + " enable " + Hex(c.enable) + " sound " + Hex(c.sound));
    if (built != c.stepping)
      Build(c.stepping, { kBranchToSelf });
    else
      ResetBoard();
    built = c.stepping;
    uint64_t line = built == "1.0" ? 2706 : 6806;
    m_board->RunFrame(false);
    CyclesSinceLast();
    Bus().Write8(0xF0100014, c.enable);
    Bus().Write8(0xF0080004, c.sound);
    m_board->RunFrame(false);
    EXPECT_EQ(c.blanking + 384 * line, CyclesSinceLast());
    if ((c.enable & 0x40) && (c.sound & 0x20))
    {
      EXPECT_EQ(0x40u, Bus().Read8(0xF0100018) & 0x40u) << "the sound interrupt was raised";
    }
  }
}

TEST_F(BoardFrameTest, BlankingEndsWithInterrupts0DAndTheLastLineRaises02)
{
  Build("2.1", { kBranchToSelf });
  m_board->RunFrame(false);
  EXPECT_EQ(0x02u, Bus().Read8(0xF0100018)) << "only the vertical blank of the first frame";
  Bus().Write8(0xF0100018, 0x02);
  m_board->RunFrame(false);
  EXPECT_EQ(0x0Fu, Bus().Read8(0xF0100018));
}

TEST_F(BoardFrameTest, VerticalBlankIsSeenDuringTheLastDrawnLine)
{
  // Counts polls of the pending-interrupt register until bit 0x02 shows, then stores
  // the count at 0x100. Each poll is four instructions.
  Build("2.1", {
                 0x3C80F010, // lis r4,0xF010
                 0x38A00000, // li r5,0
                 0x38A50001, // 1: addi r5,r5,1
                 0x88640018, // lbz r3,0x18(r4)
                 0x70630002, // andi. r3,r3,2
                 0x4182FFF4, // beq 1b
                 0x90A00100, // stw r5,0x100(0)
                 kBranchToSelf,
               });
  m_board->RunFrame(false);
  uint64_t polls = RAMWord(0x100);
  ASSERT_NE(0u, polls) << "the interrupt must be raised before the last line runs, not after it";
  EXPECT_GT(polls * 4, 383u * 6806) << "not before the last line";
  EXPECT_LE(polls * 4, 384u * 6806 + 4);
}

TEST_F(BoardFrameTest, PingPongFlipsOnTheLineOfRegister08)
{
  struct Case
  {
    uint32_t line;
    bool flips;
  };
  const Case cases[] = { { 0, true }, { 100, true }, { 383, true }, { 384, false }, { 400, false }, { 0x10000, false } };
  Build("2.1", { kBranchToSelf });
  for (const Case& c : cases)
  {
    SCOPED_TRACE("line " + std::to_string(c.line));
    // The CPU's word reaches the register byte-reversed.
    Bus().Write32(0xF1180008, __builtin_bswap32(c.line));
    uint32_t before = m_board->Real3D().PingPong();
    m_board->RunFrame(false);
    EXPECT_EQ(c.flips, m_board->Real3D().PingPong() != before);
  }
}

TEST_F(BoardFrameTest, NoRendererCallsWhenTheScreenIsNotReady)
{
  Build("2.1", { kBranchToSelf });
  {
    ScreenHooks hooks(false);
    m_board->RunFrame();
    m_board->RenderFrame();
    EXPECT_EQ(2, ScreenHooks::s_begins);
    EXPECT_EQ(2, ScreenHooks::s_ends) << "the screen's frame is always ended";
    EXPECT_EQ(0, m_render2D.beginFrames + m_render2D.uploads + m_render2D.bottomDraws + m_render2D.topDraws +
                   m_render2D.endFrames);
    EXPECT_EQ(0, m_render3D.prepares + m_render3D.renders + m_render3D.publishes);
  }
  {
    ScreenHooks hooks(true);
    m_board->RenderFrame();
    EXPECT_EQ(1, ScreenHooks::s_ends);
    EXPECT_EQ(1, m_render2D.beginFrames);
    EXPECT_EQ(1, m_render2D.uploads) << "the frame held back is drawn once the screen is ready";
    EXPECT_EQ(1, m_render3D.prepares);
    EXPECT_EQ(1, m_render2D.endFrames);
  }
}

TEST_F(BoardFrameTest, NothingIsDrawnBeforeTheFirstHandOver)
{
  Build("2.1", { kBranchToSelf });
  ScreenHooks hooks(true);
  m_board->RenderFrameInterpolated(0.5, true);
  EXPECT_EQ(1, ScreenHooks::s_begins);
  EXPECT_EQ(1, ScreenHooks::s_ends);
  EXPECT_EQ(0, m_render2D.beginFrames);
  m_board->RunSimulationFrame();
  EXPECT_EQ(1u, m_board->FrameCount());
  m_board->RenderFrameInterpolated(0.5, false);
  EXPECT_EQ(1, m_render2D.beginFrames);
  EXPECT_EQ(1, m_render2D.uploads);
  EXPECT_EQ(1, m_render2D.bottomDraws);
  EXPECT_EQ(1, m_render2D.topDraws);
  EXPECT_EQ(1, m_render3D.renders);
  EXPECT_EQ(1, m_render3D.publishes);
  EXPECT_EQ(1, m_render2D.endFrames);
}

TEST_F(BoardFrameTest, ResetHoldsRenderingUntilTheNextFrame)
{
  Build("2.1", { kBranchToSelf });
  m_board->RunFrame();
  EXPECT_EQ(1, m_render2D.beginFrames);
  m_board->Reset();
  EXPECT_EQ(0u, m_board->FrameCount());
  m_board->RenderFrame();
  EXPECT_EQ(1, m_render2D.beginFrames) << "no frame is available after a reset";
  CyclesSinceLast();
  m_board->RunFrame(false);
  EXPECT_EQ(384u * 6806, CyclesSinceLast()) << "and the first frame after it has no blanking";
}

TEST_F(BoardFrameTest, StatusLineWithoutATag)
{
  Build("2.1", { kBranchToSelf });
  std::string line = m_board->GetDebugStatus(nullptr);
  const std::string head = "LoadDebug ? game=progboard simInFlight=0 mt=0 gpuMt=1 syncSnd=1 pause=0 stop=0 ppcDone=0 "
                           "sndDone=0 sndRunning=0 drvDone=0 pc=fff00100 lr=00000000 irqEn=00 irqState=00 ";
  EXPECT_EQ(head, line.substr(0, head.size()));
  const std::string tail = " netRAM=" + Hex(ZeroHash(0x10000)) + " netBuf=" + Hex(ZeroHash(0x20000));
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(tail, line.substr(line.size() - tail.size())) << line;

  Bus().Write8(0xF0100014, 0xA5);
  m_board->RunFrame(false);
  line = m_board->GetDebugStatus("frame");
  EXPECT_EQ(0u, line.find("LoadDebug frame game=progboard ")) << line;
  EXPECT_NE(std::string::npos, line.find(" irqEn=a5 irqState=02 ")) << line;
}
