// The boards driven directly: memory map, queue, steering strength, set-up errors, the
// counter/timer's period and the billboard's interrupt request.

#include "DriveFixture.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
  // di; jr $: a program that never takes an interrupt.
  const std::vector<uint8_t> kSpin = { 0xF3, 0x18, 0xFE };
}

// The wheel's Z80 map as these reads show: 0x0000-0x8FFF reads the ROM and ignores writes,
// 0x9000-0xDFFF reads 0xFF and keeps nothing, and 0xE000-0xFFFF is RAM at index address - 0xE000,
// so 0xE123 lands at 0x0123 and 0xFFFF at 0x1FFF.
TEST(DriveBoardTest, Z80MemoryMap)
{
  // Each byte is i * 7 + 1 cut to eight bits, so neighbours differ by 7 and a read from a nearby
  // wrong address fails; 0x9000 bytes fill the ROM exactly up to 0x8FFF.
  std::vector<uint8_t> program(0x9000);
  for (size_t i = 0; i < program.size(); i++)
    program[i] = uint8_t(i * 7 + 1);
  DriveRig rig(1, program);
  CDriveBoard& board = *rig.board;
  EXPECT_EQ(program[0x1234], board.Read8(0x1234));
  EXPECT_EQ(program[0x8FFF], board.Read8(0x8FFF));
  board.Write8(0x0100, 0x55);
  EXPECT_EQ(program[0x0100], board.Read8(0x0100)) << "ROM ignores writes";
  EXPECT_EQ(0xFF, board.Read8(0x9000));
  EXPECT_EQ(0xFF, board.Read8(0xDFFF));
  board.Write8(0xA000, 0x12);
  EXPECT_EQ(0xFF, board.Read8(0xA000));
  EXPECT_EQ(0x00, board.Read8(0xE000)) << "RAM starts zeroed";
  board.Write8(0xE123, 0x9A);
  board.Write8(0xFFFF, 0x3C);
  EXPECT_EQ(0x9A, board.Read8(0xE123));
  EXPECT_EQ(0x9A, board.GetRAM()[0x0123]);
  EXPECT_EQ(0x3C, board.GetRAM()[0x1FFF]);
}

// Each RunFrame takes one queued byte as the current command, and the queue holds sixteen.
TEST(DriveBoardTest, CommandQueue)
{
  DriveRig rig(1, kSpin);
  CDriveBoard& board = *rig.board;
  board.Write(0x10);
  EXPECT_EQ(0u, board.QueuedCommands()) << "inactive before the first reset";
  board.Reset();
  board.Write(0x00);
  EXPECT_EQ(0u, board.QueuedCommands()) << "0 equals the last written byte after a reset";
  // Trace: 0x10 differs from the last byte 0 and is queued, the next two 0x10 repeat it and are
  // dropped, and 0x20 is queued, so two in all.
  for (uint8_t byte : { 0x10, 0x10, 0x10, 0x20 })
    board.Write(byte);
  EXPECT_EQ(2u, board.QueuedCommands());
  board.RunFrame();
  EXPECT_EQ(0x10, board.GetCurrentCommand());
  board.RunFrame();
  board.RunFrame();
  EXPECT_EQ(0x20, board.GetCurrentCommand()) << "an empty queue keeps the command";
  // Twenty distinct bytes, 0x40-0x53, overflow the sixteen places: 0x40-0x43 go, and the next
  // frame takes 0x44.
  for (int byte = 0x40; byte < 0x54; byte++)
    board.Write(uint8_t(byte));
  EXPECT_EQ(16u, board.QueuedCommands());
  board.RunFrame();
  EXPECT_EQ(0x44, board.GetCurrentCommand()) << "the oldest four were dropped";
  board.Reset();
  EXPECT_EQ(0u, board.QueuedCommands());
  EXPECT_EQ(0x00, board.GetCurrentCommand());
}

// A plain CDriveBoard on a zero ROM is inactive, yet it queues writes, which the wheel does not do
// before its reset, while Read gives 0xFF.
TEST(DriveBoardTest, BaseBoardQueuesEvenWhenInactive)
{
  Util::Config::Node config = BuildDefaultSettings();
  CDriveBoard board(config);
  std::vector<uint8_t> rom(0x10000, 0);
  ASSERT_EQ(0, board.Init(rom.data()));
  EXPECT_TRUE(board.IsInactive());
  board.Write(0x31);
  board.Write(0x32);
  EXPECT_EQ(2u, board.QueuedCommands());
  EXPECT_EQ(0xFF, board.Read());
}

TEST(DriveBoardTest, SteeringStrength)
{
  struct Case
  {
    int strength;
    int bits;
    int readBack;
  };
  // Each case is a strength, the field in DIP switch bits 2-4, and the read-back: the field is 8
  // minus the strength for 1-8 and reads back as 8 minus the field, so 0 and 9 come back as 8 and
  // 1.
  const Case cases[] = { { 1, 7, 1 }, { 2, 6, 2 }, { 5, 3, 5 }, { 8, 0, 8 }, { 0, 0, 8 }, { 9, 7, 1 } };
  DriveRig rig(1, kSpin);
  for (const Case& c : cases)
  {
    // 0xE3 has bits 2-4 clear, so the field ORs in and the other bits stay; for example, strength
    // 5 gives field 3 and 0xEF.
    rig.board->SetDIPSwitch(0xE3);
    rig.board->SetSteeringStrength(c.strength);
    EXPECT_EQ(0xE3 | (c.bits << 2), rig.board->GetDIPSwitch()) << c.strength;
    EXPECT_EQ(c.readBack, rig.board->GetSteeringStrength()) << c.strength;
  }
  // The reset applies the setting.
  rig.config.StoreAt<unsigned>("ForceFeedbackStrength", 1);
  // With strength 1 the reset gives 0xDF, which is 0xC3 with field 7 (0x1C), and bank 2 reads
  // 0xFF.
  rig.board->SetDIPSwitch(0xCF);
  rig.board->Reset();
  EXPECT_EQ(0xDF, rig.board->GetDIPSwitch());
  uint8_t bank1 = 0, bank2 = 0;
  rig.board->GetDIPSwitches(bank1, bank2);
  EXPECT_EQ(0xFF, bank2);

  // The strength setting does not reach the billboard's switch: after the reset the switch is 0x0F
  // and the strength reads 0, as it does on a ski board.
  DriveRig billboard(4, kSpin);
  billboard.board->SetSteeringStrength(8);
  billboard.board->Reset();
  EXPECT_EQ(0x0F, billboard.board->GetDIPSwitch());
  EXPECT_EQ(0, billboard.board->GetSteeringStrength());
  DriveRig ski(3, kSpin);
  EXPECT_EQ(0, ski.board->GetSteeringStrength());
}

// Init with no ROM returns 1, logs an error and leaves the wheel unattached. InitUnconnected
// returns 0, gives type 0 and a program of 0xFF, and a frame still returns.
TEST(DriveBoardTest, SetUpErrorsAndUnconnectedBoard)
{
  CLogCapture log;
  Util::Config::Node config = BuildDefaultSettings();
  {
    CWheelBoard wheel(config);
    EXPECT_EQ(1, wheel.Init(nullptr));
    EXPECT_TRUE(log->HasError("Internal error: no drive board ROM supplied."));
    EXPECT_FALSE(wheel.IsAttached());
  }
  EXPECT_TRUE(log->HasDebug("Built Drive Board\n"));
  EXPECT_TRUE(log->HasDebug("Built Drive Board (wheel)\n"));
  EXPECT_TRUE(log->HasDebug("Destroyed Drive Board\n"));

  CDriveBoard board(config);
  EXPECT_EQ(0, board.InitUnconnected());
  EXPECT_FALSE(board.IsAttached());
  EXPECT_EQ(0, board.GetType());
  EXPECT_EQ(0xFF, board.Read8(0x0000)) << "the fallback program is all ones";
  board.RunFrame();
  EXPECT_EQ(0xFF, board.Read());
}

// A constant of 64 (0x40) at the 256 prescale fires every 16,384 cycles, which is 488 Hz, and the
// countdown is 8,000,000 / 488 = 16,393 whole cycles.
TEST(DriveBoardTest, TimerPeriodFromChannelOne)
{
  DriveRig rig(1, kSpin);
  CDriveBoard& board = *rig.board;
  board.Reset();
  board.IOWrite8(0x11, 0xA5);
  board.IOWrite8(0x11, 0x40);
  EXPECT_TRUE(board.IsTimerEnabled());
  EXPECT_EQ(16393, board.GetTimerCountdown()) << "8,000,000 / 488";
  board.IOWrite8(0x10, 0x03);
  EXPECT_TRUE(board.IsTimerEnabled()) << "other channels leave the timer alone";
  board.IOWrite8(0x11, 0x03);
  EXPECT_FALSE(board.IsTimerEnabled()) << "software reset of channel 1";
  // A counter on the falling edge has no rate: no timer, and the frame still ends.
  board.IOWrite8(0x11, 0x45);
  board.IOWrite8(0x11, 0x10);
  EXPECT_EQ(1, board.GetCTC().IsRunning(1));
  EXPECT_FALSE(board.IsTimerEnabled());
  board.RunFrame();
  // A rising-edge counter of channel 0's firings: 8,000,000 / (4 x 256) / 8 = 976 Hz.
  board.IOWrite8(0x10, 0x25);
  board.IOWrite8(0x10, 0x04);
  // Channel 0 fires at 8,000,000 / 1,024 = 7,812 Hz and a constant of 8 gives 976 Hz, so the
  // countdown is 8,000,000 / 976 = 8,196 cycles.
  board.IOWrite8(0x11, 0x55);
  board.IOWrite8(0x11, 0x08);
  EXPECT_TRUE(board.IsTimerEnabled());
  EXPECT_EQ(8000000 / 976, board.GetTimerCountdown());
}

// Unhandled ports read 0xFF and log the port in decimal (0x30 is 48) with PC 0000, since no
// instruction has run; 0x2C reads 0x00.
TEST(DriveBoardTest, UnhandledPortsAreLogged)
{
  CLogCapture log;
  DriveRig rig(1, kSpin);
  rig.board->Reset();
  EXPECT_EQ(0xFF, rig.board->IORead8(0x30));
  EXPECT_TRUE(log->HasDebug("Unhandled Z80 input on port 48 (at PC = 0000)\n"));
  rig.board->IOWrite8(0x31, 1);
  EXPECT_TRUE(log->HasDebug("Unhandled Z80 output on port 49 (at PC = 0000)\n"));
  rig.board->IOWrite8(0x25, 0);
  EXPECT_EQ(0xFF, rig.board->IORead8(0x24));
  EXPECT_TRUE(log->HasDebug("Unhandled Z80 input on ADC port 36 (at PC = 0000)\n"));
  EXPECT_EQ(0x00, rig.board->IORead8(0x2C));
}

// Of the values 2 and 3 on port 0x28, only 3 raises the INT request, and only then does the frame
// end with INT at 1; 0x2E clears ready with 1 and sets it with 0.
TEST(DriveBoardTest, BillboardFrameInterrupt)
{
  DriveRig rig(4, kSpin);
  CBillBoard& board = static_cast<CBillBoard&>(*rig.board);
  board.Reset();
  board.IOWrite8(0x28, 2);
  EXPECT_FALSE(board.IsINTRequested());
  board.RunFrame();
  EXPECT_EQ(0, board.GetZ80()->GetINTLine());
  board.IOWrite8(0x28, 3);
  EXPECT_TRUE(board.IsINTRequested());
  board.RunFrame();
  EXPECT_EQ(1, board.GetZ80()->GetINTLine()) << "the frame ends with INT asserted";
  board.IOWrite8(0x2E, 1);
  EXPECT_FALSE(board.IsReady());
  board.IOWrite8(0x2E, 0);
  EXPECT_TRUE(board.IsReady());
  board.IOWrite8(0x11, 0xA5);
  board.IOWrite8(0x11, 0x40);
  EXPECT_FALSE(board.IsTimerEnabled()) << "no counter/timer on the billboard";
  EXPECT_EQ(0xFF, board.IORead8(0x28));
  board.Reset();
  EXPECT_FALSE(board.IsINTRequested());
}

// The ski board is simulated: memory and ports read 0xFF, RAM keeps no write, and after a reset a
// frame's status is 0xCF.
TEST(DriveBoardTest, SkiBoardRunsNoProcessor)
{
  DriveRig rig(3, kSpin);
  CDriveBoard& board = *rig.board;
  EXPECT_TRUE(board.IsSimulated());
  EXPECT_EQ(0xFF, board.Read8(0x0000));
  EXPECT_EQ(0xFF, board.IORead8(0x20));
  board.Write8(0xE000, 0x12);
  EXPECT_EQ(0x00, board.GetRAM()[0]);
  board.Reset();
  board.RunFrame();
  EXPECT_EQ(0xCF, board.Read());
}
