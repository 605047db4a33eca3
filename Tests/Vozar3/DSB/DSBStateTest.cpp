// The music boards' save blocks: a round trip, and files that are short, damaged or
// missing the blocks.

#include "DSBFixture.h"
#include "Vozar3/DSB/DSB.h"
#include "Core/BlockFile.h"
#include "Support/LogCapture.h"
#include "Vozar3/Board/StateBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace
{
  // The program is all zeros, so the boards are only saved and loaded, with no program code
  // exercised. Save requires the block file to close with 0; Load does not check the close.
  class DSBStateTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      rom.assign(kMusicRomSize, 0);
      program.assign(0x20000, 0);
    }
    void TearDown() override { MusicStreamStop(); }

    template <typename Board>
    std::unique_ptr<Board> Make()
    {
      auto board = std::make_unique<Board>(config);
      EXPECT_EQ(board->Init(program.data(), rom.data()), 0);
      board->Reset();
      return board;
    }

    void Save(CDSB& board, const std::string& path)
    {
      CNamedBlockFile file;
      ASSERT_EQ(file.OpenForWriting(path, "Lumenforge Save State", ""), 0);
      board.SaveState(&file);
      ASSERT_EQ(file.CloseFile(), 0);
    }
    void Load(CDSB& board, const std::string& path)
    {
      CNamedBlockFile file;
      ASSERT_EQ(file.OpenForReading(path), 0);
      board.LoadState(&file);
      file.CloseFile();
    }

    // Rewrites the state file with one block's data changed by edit, or without it.
    void EditBlock(const std::string& path, const std::string& name,
                   const std::function<void(std::vector<uint8_t>&)>& edit, bool remove = false)
    {
      // The whole file is read before OpenForWriting rewrites the same path. Block 0 is the file
      // header: its name becomes the header of the new file, and copying starts at block 1.
      std::vector<StateBlock> blocks = ReadBlocks(ReadWholeFile(path));
      ASSERT_FALSE(blocks.empty());
      CNamedBlockFile file;
      ASSERT_EQ(file.OpenForWriting(path, blocks.front().name, ""), 0);
      for (size_t i = 1; i < blocks.size(); i++)
      {
        if (blocks[i].name == name && remove)
          continue;
        std::vector<uint8_t> body(blocks[i].data.begin(), blocks[i].data.end());
        if (blocks[i].name == name)
          edit(body);
        file.StartBlock(blocks[i].name, blocks[i].comment);
        file.WriteBytes(body.data(), uint32_t(body.size()));
      }
      ASSERT_EQ(file.CloseFile(), 0);
    }

    CTempDir dir;
    Util::Config::Node config = BuildDefaultSettings();
    std::vector<uint8_t> rom;
    std::vector<uint8_t> program;
  };

  // Offsets in the boards' blocks.
  constexpr size_t kStreamFields = 25;
  // After the 25 bytes of stream fields comes board memory of 0x8000 (DSB1) or 0x20000 (DSB2), the
  // sizes of the RAM windows the board tests write. Then come the 256 FIFO bytes, the read index
  // at +256, the write index at +260 and a state word at +268.
  constexpr size_t kDsb1Fifo = kStreamFields + 0x8000;
  constexpr size_t kDsb2Fifo = kStreamFields + 0x20000;

  void PutWord(std::vector<uint8_t>& body, size_t at, uint32_t value)
  {
    // memcpy stores the word in host byte order, as the board's own save writes it.
    std::memcpy(&body[at], &value, 4);
  }
}

TEST_F(DSBStateTest, Dsb1RoundTripRestoresRegistersFifoAndStream)
{
  auto board = Make<CDSB1>();
  board->IOWrite8(0xE4, 0x00);
  // The play window is start 0x1000, end 0x9000, with a volume byte written to E8.
  for (auto [port, value] : { std::pair{ 0xE2, 0x00 }, { 0xE3, 0x10 }, { 0xE4, 0x00 }, { 0xE5, 0x00 }, { 0xE6, 0x90 },
                              { 0xE7, 0x00 }, { 0xE0, 0x01 }, { 0xE8, 0x20 } })
    board->IOWrite8(uint32_t(port), uint8_t(value));
  board->Write8(0x8123, 0x77);
  board->SendCommand(0xAB);
  board->SendCommand(0xCD);
  MusicStreamSeek(0x40);
  const std::string path = dir.File("dsb1.st");
  Save(*board, path);

  auto other = Make<CDSB1>();
  Load(*other, path);
  EXPECT_EQ(other->Read8(0x8123), 0x77);
  EXPECT_EQ(other->PendingCommands(), 2);
  EXPECT_EQ(other->IORead8(0xF0), 0xAB);
  EXPECT_TRUE(MusicStreamIsPlaying());
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), 0x1000u);
  EXPECT_EQ(MusicStreamGetSize(), 0x8000);
  EXPECT_EQ(MusicStreamGetPosition(), 0x40);
  // E4 reads the low byte of the stream's ROM address, 0x1000+0x40 = 0x1040, giving 0x40.
  EXPECT_EQ(other->IORead8(0xE4), 0x40);
}

TEST_F(DSBStateTest, FifoIndexesAndStateNumbersFromAFileAreKeptInRange)
{
  auto board = Make<CDSB2>();
  const std::string path = dir.File("dsb2.st");
  Save(*board, path);
  // The indexes hold far out-of-range values whose low bytes are 0x34 and 0x36. The load expects
  // two pending bytes, the first in slot 0x34 where 0x99 was put. The command state 77 must come
  // back as idle, with no error logged.
  EditBlock(path, "DSB2", [](std::vector<uint8_t>& body) {
    body[kDsb2Fifo + 0x34] = 0x99;
    PutWord(body, kDsb2Fifo + 256, 0x12345634);      // read index
    PutWord(body, kDsb2Fifo + 260, 0xFFFFFF36);      // write index
    PutWord(body, kDsb2Fifo + 264 + 4, 77);          // command state
  });
  auto other = Make<CDSB2>();
  CLogCapture log;
  Load(*other, path);
  EXPECT_TRUE(log->errors.empty());
  EXPECT_EQ(other->PendingCommands(), 2);
  EXPECT_STREQ(other->StateName(), "idle");
  // The board runs on from there.
  std::vector<float> left(767), right(767);
  other->RunFrame(left.data(), right.data(), 767);
  EXPECT_EQ(other->PendingCommands(), 0);
}

// "missing" drops the DSB1 block. "short" first removes the blocks after it so that DSB1 ends the
// file, then cuts its last byte. The RAM byte and the pending command set before the load must
// survive, and the corrupt-state error must be logged.
TEST_F(DSBStateTest, MissingOrShortBlocksLeaveTheBoardAsItWas)
{
  for (const char* damage : { "missing", "short" })
  {
    auto board = Make<CDSB1>();
    const std::string path = dir.File("state.st");
    Save(*board, path);
    if (std::string(damage) == "missing")
      EditBlock(path, "DSB1", [](std::vector<uint8_t>&) {}, true);
    else
    {
      // Cut short at the end of the file, where nothing follows to read instead.
      EditBlock(path, "DSB1 Z80", [](std::vector<uint8_t>&) {}, true);
      EditBlock(path, "DSB1 MPEG", [](std::vector<uint8_t>&) {}, true);
      EditBlock(path, "DSB1", [](std::vector<uint8_t>& body) { body.resize(body.size() - 1); });
    }

    auto other = Make<CDSB1>();
    other->Write8(0x8000, 0x55);
    other->SendCommand(9);
    CLogCapture log;
    Load(*other, path);
    EXPECT_TRUE(log->HasError("Unable to load Digital Sound Board state. Save state file is corrupt.")) << damage;
    EXPECT_EQ(other->Read8(0x8000), 0x55) << damage;
    EXPECT_EQ(other->PendingCommands(), 1) << damage;
  }
}

// The words at offsets 4 and 8 of the MPEG block are replaced. 0x7FFFFFF0+0x80000020 is
// 0x100000010, which wraps to 0x10 in 32 bits, and 0x00FFF000+0x2000 ends at 0x01001000.
TEST_F(DSBStateTest, ADamagedStreamBlockFallsBackToTheBoardFields)
{
  struct SCase
  {
    const char* what;
    uint32_t offset, size;
    bool playing;
  };
  const SCase cases[] = {
    { "window past the ROM", 0x00FFF000, 0x2000, true },
    { "32-bit wrap", 0x7FFFFFF0, 0x80000020, true },
    { "custom track", 0xFFFFFFFF, 0x8000, true },
  };
  for (const SCase& c : cases)
  {
    auto board = Make<CDSB2>();
    for (uint8_t b : DsbCommands::Dsb2Play(0x1000, 0x9000))
      board->MpegCommand(b);
    for (uint8_t b : DsbCommands::Dsb2Loop(0x2000))
      board->MpegCommand(b);
    MusicStreamSeek(0x100);
    const std::string path = dir.File("stream.st");
    Save(*board, path);
    EditBlock(path, "DSB2 MPEG", [&](std::vector<uint8_t>& body) {
      PutWord(body, 4, c.offset);
      PutWord(body, 8, c.size);
    });
    // The stream is stopped before loading, so the playing check reflects what the load restored.
    MusicStreamStop();
    auto other = Make<CDSB2>();
    Load(*other, path);
    // Rebuilt from the board's own fields: the play window, its loop, the position.
    EXPECT_EQ(MusicStreamIsPlaying(), c.playing) << c.what;
    EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), 0x2000u) << c.what;
    EXPECT_EQ(MusicStreamGetSize(), 0x7000) << c.what;
    EXPECT_TRUE(MusicStreamIsLooping()) << c.what;
  }
}

// The saved board is stopped. The other board starts the stream from its latch B and E0 before
// loading, and the load must stop that stream again.
TEST_F(DSBStateTest, AStoppedBoardLoadsStopped)
{
  auto board = Make<CDSB1>();
  const std::string path = dir.File("stopped.st");
  Save(*board, path);
  auto other = Make<CDSB1>();
  for (auto [port, value] : { std::pair{ 0xE6, 0x90 }, { 0xE7, 0x00 }, { 0xE0, 0x01 } })
    other->IOWrite8(uint32_t(port), uint8_t(value));
  ASSERT_TRUE(MusicStreamIsPlaying());
  Load(*other, path);
  EXPECT_FALSE(MusicStreamIsPlaying());
}
