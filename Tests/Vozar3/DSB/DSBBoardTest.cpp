// The music boards seen from outside: their FIFO, memory and port maps, the DSB2 command
// state machine, and frames run through our own board programs.

#include "DSBFixture.h"
#include "Vozar3/DSB/DSB.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using namespace DsbCommands;

namespace
{
  // Each test gets a fresh board from Make (construct with config, Init must return 0, then
  // Reset). The music stream is queried through free MusicStream functions rather than through the
  // board, so TearDown stops it to keep one test's stream from leaking into the next.
  class DSBBoardTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      rom.assign(kMusicRomSize, 0);
      // The program bytes follow i*7+3 mod 256 (byte 0 is 3, byte 1 is 10), so neighbouring bytes
      // differ and a shifted or byte-swapped read shows up in the memory-map tests.
      program.assign(0x20000, 0);
      for (size_t i = 0; i < program.size(); i++)
        program[i] = uint8_t(i * 7 + 3);
    }
    void TearDown() override { MusicStreamStop(); }

    template <typename Board>
    std::unique_ptr<Board> Make()
    {
      auto board = std::make_unique<Board>(config);
      // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning a value;
      // a failed Init is reported and the test goes on.
      EXPECT_EQ(board->Init(program.data(), rom.data()), 0);
      board->Reset();
      return board;
    }

    // The board reads this node when it is built and, as the ramp test shows, also while it runs,
    // so a StoreAt after Make still takes effect.
    Util::Config::Node config = BuildDefaultSettings();
    std::vector<uint8_t> rom;
    std::vector<uint8_t> program;
  };
}

// Of 300 sent bytes the FIFO keeps 255; bytes 255 to 299 are refused, so the 255 kept read back as
// 0..254 in order, none overwritten.
TEST_F(DSBBoardTest, AFullFifoRefusesBytesInsteadOfLosingThem)
{
  auto board = Make<CDSB1>();
  for (int i = 0; i < 300; i++)
    board->SendCommand(uint8_t(i));
  EXPECT_EQ(board->PendingCommands(), 255);
  for (int i = 0; i < 255; i++)
    ASSERT_EQ(board->IORead8(0xF0), uint8_t(i));
  EXPECT_EQ(board->PendingCommands(), 0);
  // Read when empty: the byte at the read index, which stays; the FIFO takes bytes again.
  EXPECT_EQ(board->IORead8(0xF0), 0);
  EXPECT_EQ(board->PendingCommands(), 0);
  board->SendCommand(0x42);
  EXPECT_EQ(board->PendingCommands(), 1);
  EXPECT_EQ(board->IORead8(0xF0), 0x42);
}

// Port F1 reads 1 with the FIFO empty and 3 while a byte still waits. Reading F0 also drops the
// Z80 interrupt line that SetINT(1) raised.
TEST_F(DSBBoardTest, Dsb1StatusTellsWhetherBytesRemainAndReadingReleasesTheInterrupt)
{
  auto board = Make<CDSB1>();
  EXPECT_EQ(board->IORead8(0xF1), 1);
  board->SendCommand(1);
  board->SendCommand(2);
  board->Z80().SetINT(1);
  EXPECT_EQ(board->IORead8(0xF0), 1);
  EXPECT_EQ(board->IORead8(0xF1), 3);
  EXPECT_EQ(board->Z80().GetINTLine(), 0);
  EXPECT_EQ(board->IORead8(0xF0), 2);
  EXPECT_EQ(board->IORead8(0xF1), 1);
}

// Addresses 0x0000-0x7FFF read the program and ignore writes (0x1234 still reads the program
// byte); 0x8000-0xFFFF keep what is written.
TEST_F(DSBBoardTest, Dsb1MemoryMap)
{
  auto board = Make<CDSB1>();
  EXPECT_EQ(board->Read8(0x0000), program[0]);
  EXPECT_EQ(board->Read8(0x7FFF), program[0x7FFF]);
  board->Write8(0x1234, 0x99);
  EXPECT_EQ(board->Read8(0x1234), program[0x1234]);
  board->Write8(0x8000, 0x11);
  board->Write8(0xFFFF, 0x22);
  EXPECT_EQ(board->Read8(0x8000), 0x11);
  EXPECT_EQ(board->Read8(0xFFFF), 0x22);
  // Wider accesses and unknown ports keep the bus defaults or read 0.
  EXPECT_EQ(board->Read16(0x8000), 0xFFFF);
  EXPECT_EQ(board->IORead8(0x10), 0);
  EXPECT_EQ(board->IORead8(0xE5), 0);
}

// Latch A (E2-E4) gets start 0x001000 and latch B (E5-E7) end 0x009000, so E0=1 plays
// 0x9000-0x1000 = 0x8000 bytes, not looping.
TEST_F(DSBBoardTest, Dsb1PortsPlayAWindowAndThenLoopInsideIt)
{
  auto board = Make<CDSB1>();
  for (uint8_t port : { 0xE2, 0xE3, 0xE4 })
    board->IOWrite8(port, port == 0xE3 ? 0x10 : 0x00);
  board->IOWrite8(0xE5, 0x00);
  board->IOWrite8(0xE6, 0x90);
  board->IOWrite8(0xE7, 0x00);
  board->IOWrite8(0xE0, 1);
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), 0x1000u);
  EXPECT_EQ(MusicStreamGetSize(), 0x8000);
  EXPECT_FALSE(MusicStreamIsLooping());
  // The position ports read the stream's ROM address.
  EXPECT_EQ(board->IORead8(0xE2), 0x00);
  EXPECT_EQ(board->IORead8(0xE3), 0x10);
  EXPECT_EQ(board->IORead8(0xE4), 0x00);

  // A new start written while playing turns the rest into a loop: 0x9000-0x2000 = 0x7000 bytes.
  // The stream was at ROM 0x1000, which lies 0x1000 before the new start 0x2000, hence a position
  // of -0x1000.
  board->IOWrite8(0xE2, 0x00);
  board->IOWrite8(0xE3, 0x20);
  board->IOWrite8(0xE4, 0x00);
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), 0x2000u);
  EXPECT_EQ(MusicStreamGetSize(), 0x7000);
  EXPECT_TRUE(MusicStreamIsLooping());
  EXPECT_EQ(MusicStreamGetPosition(), -0x1000);

  board->IOWrite8(0xE0, 0);
  EXPECT_FALSE(MusicStreamIsPlaying());
}

// Read16(0x10) equals program[0x10] | program[0x11]<<8 because the swapped host bytes recombine
// into the emulated big-endian word. RAM at F00000-F1FFFF is big-endian: Write16 of 0x1234 at
// F00010 puts 0x12 at the even address.
TEST_F(DSBBoardTest, Dsb2MemoryMap)
{
  auto board = Make<CDSB2>();
  // The program arrives as host-order words: emulated byte a is host byte a XOR 1.
  EXPECT_EQ(board->Read8(0x000000), program[1]);
  EXPECT_EQ(board->Read8(0x000001), program[0]);
  EXPECT_EQ(board->Read16(0x000010), uint16_t(program[0x10] | program[0x11] << 8));
  board->Write8(0xF10001, 0x5A);
  EXPECT_EQ(board->Read8(0xF10001), 0x5A);
  board->Write16(0xF00010, 0x1234);
  EXPECT_EQ(board->Read8(0xF00010), 0x12);
  EXPECT_EQ(board->Read8(0xF00011), 0x34);
  board->Write32(0xF1FFFC, 0xCAFEF00D);
  EXPECT_EQ(board->Read32(0xF1FFFC), 0xCAFEF00Du);
  EXPECT_EQ(board->Read16(0xF1FFFE), 0xF00D);
  // A write to the program area is ignored, and the reads below pin the values the other addresses
  // return.
  board->Write8(0x000000, 0xEE);
  EXPECT_EQ(board->Read8(0x000000), program[1]);
  EXPECT_EQ(board->Read8(0xC00003), 1);
  EXPECT_EQ(board->Read8(0xE80001), 1);
  EXPECT_EQ(board->Read8(0xE00003), 0);
  EXPECT_EQ(board->Read8(0x800000), 0);
  EXPECT_EQ(board->Read64(0xF00000), ~uint64_t(0));
}

// Dsb2Play sends 0x14 with three start bytes, 0x24 with three end bytes, then 0x74; each complete
// command leaves the machine idle. The window is 0x9000-0x1000 = 0x8000 bytes, and the later loop
// start 0x3000 leaves 0x6000.
TEST_F(DSBBoardTest, Dsb2CommandBytesPlayLoopAndStop)
{
  auto board = Make<CDSB2>();
  for (uint8_t b : Dsb2Play(0x1000, 0x9000))
    board->MpegCommand(b);
  EXPECT_STREQ(board->StateName(), "idle");
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), 0x1000u);
  EXPECT_EQ(MusicStreamGetSize(), 0x8000);
  EXPECT_FALSE(MusicStreamIsLooping());

  for (uint8_t b : Dsb2Loop(0x3000))
    board->MpegCommand(b);
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), 0x3000u);
  EXPECT_EQ(MusicStreamGetSize(), 0x6000);
  EXPECT_TRUE(MusicStreamIsLooping());

  // Both two-byte sequences starting 0xB4 and 0xA4 act on play/stop, while 0x85 stops on its own.
  board->MpegCommand(0xB4);
  board->MpegCommand(0x95);
  EXPECT_TRUE(MusicStreamIsPlaying());
  board->MpegCommand(0xB4);
  board->MpegCommand(0x96);
  EXPECT_FALSE(MusicStreamIsPlaying());
  board->MpegCommand(0xA4);
  board->MpegCommand(0x75);
  EXPECT_TRUE(MusicStreamIsPlaying());
  board->MpegCommand(0x85);
  EXPECT_FALSE(MusicStreamIsPlaying());
}

// Each row feeds its bytes to a fresh board, so every row starts idle with stereo 0 and both
// volumes 255. Incomplete commands stop in a named waiting state (0x14 alone gives st_got_14). In
// the 0xA3 row the 0xB0 is taken as data, not as a command, so the row ends idle with volumes
// unchanged.
TEST_F(DSBBoardTest, Dsb2StateMachineBytes)
{
  struct SCase
  {
    std::vector<uint8_t> bytes;
    const char* state;
    uint8_t stereo, left, right;
  };
  const SCase cases[] = {
    { { 0xB1, 0x01 }, "idle", 2, 255, 255 },
    { { 0xB1, 0x01, 0xB1, 0x00 }, "idle", 0, 255, 255 },
    { { 0xA0, 0x07 }, "idle", 1, 255, 255 },
    { { 0xB0, 0x40, 0xA1, 0x20 }, "idle", 0, 0x40, 0x20 },
    { { 0xB6, 0x41, 0xA7, 0x21 }, "idle", 0, 0x41, 0x21 },
    { { 0xA3, 0xB0, 0xA5, 0x99, 0xB2, 0x01, 0xB5, 0x02 }, "idle", 0, 255, 255 },
    { { 0x14 }, "st_got_14", 0, 255, 255 },
    { { 0x15, 0x00 }, "st_14_0", 0, 255, 255 },
    { { 0x25, 0x00, 0x01 }, "st_24_1", 0, 255, 255 },
    { { 0xB0 }, "st_gotb0", 0, 255, 255 },
    { { 0x33, 0x00, 0xFF }, "idle", 0, 255, 255 },
  };
  for (const SCase& c : cases)
  {
    auto board = Make<CDSB2>();
    CLogCapture log;
    for (uint8_t b : c.bytes)
      board->MpegCommand(b);
    EXPECT_STREQ(board->StateName(), c.state);
    EXPECT_EQ(board->StereoMode(), c.stereo);
    EXPECT_EQ(board->LeftVolume(), c.left);
    EXPECT_EQ(board->RightVolume(), c.right);
    char first[64];
    // %x writes lowercase hex with no leading 0x: first byte 0xB1 is logged as "fifo: b1 (state
    // idle)". The first byte is always taken in state idle.
    snprintf(first, sizeof(first), "fifo: %x (state idle)\n", unsigned(c.bytes[0]));
    EXPECT_TRUE(log->HasDebug(first));
  }
}

// Skipped unless both board programs exist. Commands wait in the FIFO until the DSB1 program takes
// them by interrupt, so after one frame of 767 samples none are pending and the window comes from
// the latches.
TEST_F(DSBBoardTest, Dsb1ProgramTakesCommandsByInterrupt)
{
  if (!HaveDsbPrograms())
    GTEST_SKIP() << "board programs not assembled";
  program = LoadDsbProgram("DSB1");
  auto board = Make<CDSB1>();
  for (uint8_t b : Join({ Dsb1Play(0x1000, 0x9000), Dsb1Volume(64) }))
    board->SendCommand(b);
  std::vector<float> left(767, 0.0f), right(767, 0.0f);
  board->RunFrame(left.data(), right.data(), 767);
  EXPECT_EQ(board->PendingCommands(), 0);
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), 0x1000u);
  EXPECT_EQ(MusicStreamGetSize(), 0x8000);
  // A silent ROM window mixes nothing in.
  EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), 767);
}

TEST_F(DSBBoardTest, Dsb2ProgramTakesCommandsAndTimerInterrupts)
{
  if (!HaveDsbPrograms())
    GTEST_SKIP() << "board programs not assembled";
  // The program file is loaded before Make, because Init receives program.data().
  program = LoadDsbProgram("DSB2");
  auto board = Make<CDSB2>();
  for (uint8_t b : { 0x14, 0x00, 0x10 })
    board->SendCommand(b);
  std::vector<float> left(767, 0.0f), right(767, 0.0f);
  board->RunFrame(left.data(), right.data(), 767);
  EXPECT_EQ(board->PendingCommands(), 0);
  // Each of the three bytes went through its own interrupt to the command port.
  EXPECT_STREQ(board->StateName(), "st_14_1");
  // 767 samples at 11 MHz are 191,315 cycles: 17 timer interrupts of 11,000 cycles.
  EXPECT_EQ(board->Read32(0xF00000), 17u);
  board->RunFrame(left.data(), right.data(), 766);
  EXPECT_EQ(board->Read32(0xF00000), 34u);
}

// With EmulateDSB off before the board is built, the program never runs: the command byte stays
// pending, the count stays 0 and the buffers keep their 1.0 fill, which any write would have
// changed.
TEST_F(DSBBoardTest, EmulateDsbOffRunsNoProgram)
{
  if (!HaveDsbPrograms())
    GTEST_SKIP() << "board programs not assembled";
  program = LoadDsbProgram("DSB2");
  config.StoreAt<bool>("EmulateDSB", false);
  auto board = Make<CDSB2>();
  board->SendCommand(0x14);
  std::vector<float> left(767, 1.0f), right(767, 1.0f);
  board->RunFrame(left.data(), right.data(), 767);
  EXPECT_EQ(board->PendingCommands(), 1);
  EXPECT_EQ(board->Read32(0xF00000), 0u);
  EXPECT_EQ(std::count(left.begin(), left.end(), 1.0f), 767);
}

// A two-second tone stream is placed at kStreamOffset behind junk and padded to kMusicRomSize.
// Thirty frames give the decoder time to play, after which the peak must exceed 1000.
TEST_F(DSBBoardTest, EmulateDsbTurnedOffRampsTheMusicOutOverOneFrame)
{
  if (!HaveDsbPrograms() || !HaveMpegTools())
    GTEST_SKIP() << "board programs not assembled or MPEG tools missing";
  CTempDir dir;
  SToneSpec spec;
  spec.seconds = 2.0;
  const std::vector<uint8_t> stream = ToneStream(spec, (dir.Path() / "tone.wav").string(), 2);
  ASSERT_FALSE(stream.empty());
  rom = RomWithStream(stream);
  rom.resize(kMusicRomSize, 0);
  program = LoadDsbProgram("DSB1");
  auto board = Make<CDSB1>();
  for (uint8_t b : Join({ Dsb1Play(kStreamOffset, kStreamOffset + uint32_t(stream.size())), Dsb1Volume(127) }))
    board->SendCommand(b);
  std::vector<float> left(767), right(767);
  // The buffers are cleared before each frame, so peak measures just that frame's output.
  auto frame = [&] {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    board->RunFrame(left.data(), right.data(), 767);
  };
  auto peak = [&](int from, int to) {
    float p = 0.0f;
    for (int i = from; i < to; i++)
      p = std::max(p, std::fabs(left[size_t(i)]));
    return p;
  };
  for (int i = 0; i < 30; i++)
    frame();
  const float level = peak(0, 767);
  ASSERT_GT(level, 1000.0f) << "the tone plays";

  // Off: over the next frame the tone goes on, at a gain falling from 1 to 0.
  config.StoreAt<bool>("EmulateDSB", false);
  frame();
  EXPECT_GT(peak(0, 100), 0.8f * level);
  EXPECT_GT(peak(330, 430), 0.4f * level) << "still sounding half-way through the ramp";
  EXPECT_LT(peak(330, 430), 0.65f * level);
  EXPECT_LT(peak(717, 767), 0.08f * level);
  frame();
  EXPECT_EQ(peak(0, 767), 0.0f) << "silent after the ramp";
}

// The boards live in an inner scope so that their destructors have logged before the lines are
// checked.
TEST_F(DSBBoardTest, BoardsLogTheirLife)
{
  CLogCapture log;
  {
    CDSB1 one(config);
    CDSB2 two(config);
    ASSERT_EQ(one.Init(program.data(), rom.data()), 0);
    one.Reset();
    two.Init(program.data(), rom.data());
    two.Reset();
  }
  for (const char* line : { "Built DSB1 Board\n", "Built DSB2 Board\n", "DSB1 Reset\n", "DSB2 Reset\n",
                            "Destroyed DSB1 Board\n", "Destroyed DSB2 Board\n" })
    EXPECT_TRUE(log->HasDebug(line)) << line;
}
