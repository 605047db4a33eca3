// The process-wide stream player: windows, loops, seeking, custom tracks and its save
// block, over a ROM holding a stream made by twolame.

#include "Sound/Mpeg/CustomMusic.h"
#include "Sound/Mpeg/MusicStream.h"
#include "Core/BlockFile.h"
#include "Games/Game.h"
#include "Support/LogCapture.h"
#include "Support/MpegStreams.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
  // A 192 kbit/s Layer II frame at 32 kHz is 144 × 192000 / 32000 = 864 bytes holding 1152 samples
  // per channel.
  constexpr int kFrameBytes = 864;  // Layer II, 192 kbit/s, 32 kHz
  constexpr int kFrameSamples = 1152;
  constexpr int32_t kStreamOffset = 0x1000;

  class MusicStreamTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!HaveMpegTools())
        GTEST_SKIP() << "sox, twolame or lame missing";
      SToneSpec spec;
      spec.seconds = 0.5;
      stream = ToneStream(spec, dir.File("tone.wav"), 2);
      // The tests need more than ten frames, and a stream of whole frames only, so a window of the
      // whole stream ends on a frame boundary.
      ASSERT_GT(stream.size(), size_t(10 * kFrameBytes));
      ASSERT_EQ(stream.size() % kFrameBytes, 0u);
      // The rest of the ROM stays zero, which the tests use as a silent region, for example at
      // 0x200000.
      rom.assign(kMusicRomSize, 0);
      std::memcpy(rom.data() + kStreamOffset, stream.data(), stream.size());
      ClearCustomMusic();
    }
    void TearDown() override
    {
      // The player is process-wide, so it is stopped here too; otherwise a window would carry into
      // the next test.
      MusicStreamStop();
      ClearCustomMusic();
    }

    std::vector<float> Decode(int count)
    {
      // Buffers start at 99, which silence never produces, so a zero counted afterwards was
      // written by the player.
      std::vector<float> left(count, 99.0f), right(count, 99.0f);
      MusicStreamDecode(left.data(), right.data(), count);
      return left;
    }

    static int CountZeros(const std::vector<float>& samples, size_t from = 0)
    {
      return int(std::count(samples.begin() + long(from), samples.end(), 0.0f));
    }

    int32_t StreamSize() const { return int32_t(stream.size()); }

    CTempDir dir;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> rom;
  };
}

TEST_F(MusicStreamTest, AWindowPlaysOnceThenFallsSilent)
{
  MusicStreamPlay(rom.data(), kStreamOffset, StreamSize(), false);
  EXPECT_TRUE(MusicStreamIsPlaying());
  EXPECT_FALSE(MusicStreamIsLooping());
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), uint32_t(kStreamOffset));
  EXPECT_EQ(MusicStreamGetSize(), StreamSize());
  // Every frame yields 1152 samples, so the window holds frames × 1152; the 1000 asked for beyond
  // them must all be zero.
  const int total = int(stream.size() / kFrameBytes) * kFrameSamples;
  std::vector<float> out = Decode(total + 1000);
  float peak = 0.0f;
  for (int i = 0; i < total; i++)
    peak = std::max(peak, std::fabs(out[i]));
  // The output is on a 16-bit scale: 16384 is half of 32768.
  EXPECT_NEAR(peak, 16384.0f, 800.0f);
  EXPECT_EQ(CountZeros(out, size_t(total)), 1000);
  // Samples come in whole frames; the position is that of the next frame.
  EXPECT_GE(MusicStreamGetPosition(), StreamSize() - 4);
}

TEST_F(MusicStreamTest, StopSilencesAndForgetsTheWindow)
{
  MusicStreamPlay(rom.data(), kStreamOffset, StreamSize(), true);
  Decode(100);
  MusicStreamStop();
  EXPECT_FALSE(MusicStreamIsPlaying());
  EXPECT_EQ(MusicStreamGetSize(), 0);
  EXPECT_EQ(MusicStreamGetPosition(), 0);
  // 0xFFFFFFFF is what the player reports when it has no ROM window.
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), 0xFFFFFFFFu);
  EXPECT_EQ(CountZeros(Decode(2000)), 2000);
}

TEST_F(MusicStreamTest, UnplayableRequestsStop)
{
  struct SCase
  {
    const char* what;
    bool rom;
    int32_t offset, length;
  };
  const SCase cases[] = {
    { "no ROM", false, kStreamOffset, 1000 },
    { "negative offset", true, -4, 1000 },
    { "empty window", true, kStreamOffset, 0 },
    { "negative length", true, kStreamOffset, -5 },
    { "offset past the ROM", true, int32_t(kMusicRomSize), 1000 },
  };
  for (const SCase& c : cases)
  {
    // A valid window plays first in every case, so each bad request must actively stop the player
    // rather than merely fail to start it.
    MusicStreamPlay(rom.data(), kStreamOffset, StreamSize(), false);
    MusicStreamPlay(c.rom ? rom.data() : nullptr, c.offset, c.length, false);
    EXPECT_FALSE(MusicStreamIsPlaying()) << c.what;
  }
}

TEST_F(MusicStreamTest, AWindowReachingPastTheRomIsCutAtItsEnd)
{
  // The requested end lies far past both the ROM and the int32 range, yet the window is cut to the
  // 100 bytes left; those bytes are zero, so it plays silence.
  MusicStreamPlay(rom.data(), int32_t(kMusicRomSize) - 100, 0x7FFFFFFF, true);
  EXPECT_EQ(MusicStreamGetSize(), 100);
  EXPECT_EQ(CountZeros(Decode(3000)), 3000);
}

TEST_F(MusicStreamTest, SeekStaysInsideTheWindow)
{
  MusicStreamPlay(rom.data(), kStreamOffset, StreamSize(), false);
  struct SCase
  {
    int32_t request, expected;
  };
  // Positions are relative to the window's start; a seek back as far as the ROM's first byte
  // (−0x1000) is kept, while one byte further, or any position at or past the window's end, resets
  // to 0.
  const SCase cases[] = {
    { 864, 864 }, { 0, 0 }, { -kStreamOffset, -kStreamOffset }, { -kStreamOffset - 1, 0 }, { StreamSize() - 1, StreamSize() - 1 },
    { StreamSize(), 0 }, { 0x7FFFFFFF, 0 },
  };
  for (const SCase& c : cases)
  {
    EXPECT_EQ(MusicStreamSeek(c.request), StreamSize());
    EXPECT_EQ(MusicStreamGetPosition(), c.expected) << "seek to " << c.request;
  }
  MusicStreamStop();
  MusicStreamSeek(100);
  EXPECT_EQ(MusicStreamGetPosition(), 0);
}

TEST_F(MusicStreamTest, ALoopedSingleFrameRepeatsWithoutGaps)
{
  MusicStreamPlay(rom.data(), kStreamOffset + 10 * kFrameBytes, kFrameBytes, true);
  std::vector<float> out = Decode(5 * kFrameSamples);
  // From the second repeat on, the decoder's filter bank holds the same history each time.
  for (int repeat = 2; repeat < 5; repeat++)
    for (int i = 0; i < kFrameSamples; i += 7)
      ASSERT_NEAR(out[repeat * kFrameSamples + i], out[kFrameSamples + i], 1.0f) << "repeat " << repeat << " sample " << i;
  // Fewer than ten zeros over five repeats means the repeats follow each other without silent
  // gaps.
  EXPECT_LT(CountZeros(out), 10);
}

TEST_F(MusicStreamTest, AWindowEndingWithinFourBytesOfAFrameBoundaryStopsThere)
{
  // Two frames and three stray bytes: the stray bytes are never decoded.
  MusicStreamPlay(rom.data(), kStreamOffset, 2 * kFrameBytes + 3, false);
  std::vector<float> out = Decode(3 * kFrameSamples);
  // (The decoder's output starts with a few exact zeros of its filter delay.)
  EXPECT_LT(CountZeros(std::vector<float>(out.begin() + 200, out.begin() + 2 * kFrameSamples)), 10);
  // The whole third frame's worth of output is zero: the three bytes past the second frame are too
  // few for a header, so playback ends there.
  EXPECT_EQ(CountZeros(out, 2 * kFrameSamples), kFrameSamples);
}

TEST_F(MusicStreamTest, ALoopStartAfterThePositionContinuesFromTheSameByte)
{
  MusicStreamPlay(rom.data(), kStreamOffset, StreamSize(), false);
  Decode(2 * kFrameSamples);  // two frames: the position is 2 frames in
  ASSERT_EQ(MusicStreamGetPosition(), 2 * kFrameBytes);
  const int32_t loopStart = kStreamOffset + 5 * kFrameBytes;
  // The new window starts three frames past the current byte, so the position becomes (0x1000 + 2
  // × 864) − (0x1000 + 5 × 864) = −3 × 864 and playback carries on from the same byte.
  MusicStreamSetLoop(rom.data(), loopStart, 3 * kFrameBytes, true);
  EXPECT_EQ(MusicStreamGetPosition(), -3 * kFrameBytes);
  EXPECT_TRUE(MusicStreamIsLooping());
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), uint32_t(loopStart));
  // Frames 2 to 7, then the loop: frames 5, 6, 7 again.
  std::vector<float> out = Decode(9 * kFrameSamples);
  // Past the decoder's filter-bank transient at the jump, the repeat matches.
  for (int i = 600; i < 3 * kFrameSamples; i += 101)
    EXPECT_NEAR(out[6 * kFrameSamples + i], out[3 * kFrameSamples + i], 50.0f) << i;
  EXPECT_LT(CountZeros(out), 10);
}

TEST_F(MusicStreamTest, SetLoopStartsPlayingWhenNothingPlays)
{
  MusicStreamSetLoop(rom.data(), kStreamOffset, StreamSize(), true);
  EXPECT_TRUE(MusicStreamIsPlaying());
  EXPECT_TRUE(MusicStreamIsLooping());
  // A null ROM only clears the loop flag; the window already playing keeps going.
  MusicStreamSetLoop(nullptr, kStreamOffset, StreamSize(), true);
  EXPECT_FALSE(MusicStreamIsLooping());
  EXPECT_TRUE(MusicStreamIsPlaying());
}

TEST_F(MusicStreamTest, JunkWindowsNeverStall)
{
  std::vector<uint8_t> junk(kMusicRomSize, 0);
  uint32_t seed = 7;
  // Only the first 300000 bytes get pseudo-random values; the rest stays zero, and 0x800000 lies
  // in that zero part.
  for (size_t i = 0; i < 300000; i++)
    junk[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  for (bool loop : { false, true })
  {
    MusicStreamPlay(junk.data(), 0, 300000, loop);
    // Five decodes per loop setting; the test passes as long as each call returns.
    for (int frame = 0; frame < 5; frame++)
    {
      std::vector<float> left(600), right(600);
      MusicStreamDecode(left.data(), right.data(), 600);
    }
  }
  // An all-zero window and one of 0xFF bytes.
  MusicStreamPlay(junk.data(), 0x800000, 0x10000, true);
  std::vector<float> out = Decode(600);
  EXPECT_EQ(CountZeros(out), 600);
  // A run of 0xFF bytes, with sync bits at every position, must also decode to silence.
  std::fill(junk.begin() + 0x800000, junk.begin() + 0x810000, 0xFF);
  MusicStreamPlay(junk.data(), 0x800000, 0x10000, true);
  out = Decode(600);
  EXPECT_EQ(CountZeros(out), 600);
}

TEST_F(MusicStreamTest, SaveAndLoadResumeTheWindowAndPosition)
{
  MusicStreamPlay(rom.data(), kStreamOffset, StreamSize(), true);
  Decode(3 * kFrameSamples);
  const int32_t position = MusicStreamGetPosition();
  const std::string path = dir.File("stream.st");
  {
    CNamedBlockFile file;
    ASSERT_EQ(file.OpenForWriting(path, "Lumenforge Save State", ""), 0);
    SaveMusicStreamState(&file, "DSB1 MPEG", rom.data());
    ASSERT_EQ(file.CloseFile(), 0);
  }
  MusicStreamStop();
  CNamedBlockFile file;
  ASSERT_EQ(file.OpenForReading(path), 0);
  EXPECT_FALSE(LoadMusicStreamState(&file, "DSB2 MPEG", rom.data()));
  EXPECT_FALSE(MusicStreamIsPlaying());
  // A null ROM fails too, and neither failure keeps the same open file from loading the block on
  // the third try.
  EXPECT_FALSE(LoadMusicStreamState(&file, "DSB1 MPEG", nullptr));
  ASSERT_TRUE(LoadMusicStreamState(&file, "DSB1 MPEG", rom.data()));
  EXPECT_TRUE(MusicStreamIsLooping());
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), uint32_t(kStreamOffset));
  EXPECT_EQ(MusicStreamGetSize(), StreamSize());
  // The position restored is the one saved after three frames, so playback resumes at that frame.
  EXPECT_EQ(MusicStreamGetPosition(), position);
}

TEST_F(MusicStreamTest, StateWindowsOutsideTheRomAreRejected)
{
  struct SCase
  {
    const char* what;
    uint32_t magic, offset, size, position;
    bool valid;
  };
  // Each block is written by hand as four 32-bit words, magic, ROM offset, size and position, then
  // the loop flag; only a window wholly inside the 0x1000000-byte ROM loads, so 0xFFFFFF + 1 fits
  // and + 2 does not, 0x7FFFFFF0 + 0x80000020 wraps to 0x10 yet is refused, and 0xFFFFFFFF is −1
  // as a signed offset.
  const SCase cases[] = {
    { "whole ROM", 0x4D504732, 0, 0x1000000, 0, true },
    { "last byte", 0x4D504732, 0xFFFFFF, 1, 0, true },
    { "one byte past", 0x4D504732, 0xFFFFFF, 2, 0, false },
    { "sum wraps in 32 bits", 0x4D504732, 0x7FFFFFF0, 0x80000020, 0, false },
    { "offset gigabytes away", 0x4D504732, 0x40000000, 0x100, 0, false },
    { "negative offset", 0x4D504732, 0xFFFFFFFF, 0x100, 0, false },
    { "empty", 0x4D504732, 0x1000, 0, 0, false },
    { "bad magic", 0x4D504733, 0x1000, 0x100, 0, false },
  };
  for (const SCase& c : cases)
  {
    const std::string path = dir.File("bad.st");
    {
      CNamedBlockFile file;
      ASSERT_EQ(file.OpenForWriting(path, "Lumenforge Save State", ""), 0);
      file.StartBlock("DSB1 MPEG", "test");
      for (uint32_t word : { c.magic, c.offset, c.size, c.position })
        file.WriteBytes(&word, 4);
      file.WriteFlag(true);
      ASSERT_EQ(file.CloseFile(), 0);
    }
    // The player is stopped before each load, so IsPlaying reflects that load alone.
    MusicStreamStop();
    CNamedBlockFile file;
    ASSERT_EQ(file.OpenForReading(path), 0);
    EXPECT_EQ(LoadMusicStreamState(&file, "DSB1 MPEG", rom.data()), c.valid) << c.what;
    EXPECT_EQ(MusicStreamIsPlaying(), c.valid) << c.what;
  }
}

TEST_F(MusicStreamTest, ACustomTrackStandsInForItsRomOffset)
{
  // The custom file: junk ahead of the stream, skipped by its start offset.
  std::string file(100, 'Z');
  file.append(reinterpret_cast<const char*>(stream.data()), stream.size());
  WriteWholeFile(dir.File("track.mp2"), file);
  {
    std::ofstream xml(dir.File("Music.xml"));
    xml << "<games><game name=\"scud\"><track mpeg_rom_start_offset=\"0x200000\" filepath=\"" << dir.File("track.mp2")
        << "\" file_start_offset=\"100\"/></game></games>";
  }
  Game game;
  game.name = "scud";
  game.mpeg_board = "DSB1";
  LoadCustomMusic(dir.File("Music.xml"), game);
  ASSERT_EQ(CustomMusicTrackCount(), 1u);

  // The ROM at 0x200000 is silent; the custom track plays whatever length is asked for.
  MusicStreamPlay(rom.data(), 0x200000, 16, true);
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), 0xFFFFFFFFu);
  EXPECT_EQ(MusicStreamGetSize(), StreamSize());
  std::vector<float> out = Decode(3 * kFrameSamples);
  // Past the first 200 samples of decoder delay almost nothing is silent, so the sound comes from
  // the file rather than the ROM.
  EXPECT_LT(CountZeros(out, 200), 10);

  // Its save block names no ROM window.
  const std::string path = dir.File("custom.st");
  {
    CNamedBlockFile state;
    ASSERT_EQ(state.OpenForWriting(path, "Lumenforge Save State", ""), 0);
    SaveMusicStreamState(&state, "DSB1 MPEG", rom.data());
    ASSERT_EQ(state.CloseFile(), 0);
  }
  CNamedBlockFile state;
  ASSERT_EQ(state.OpenForReading(path), 0);
  EXPECT_FALSE(LoadMusicStreamState(&state, "DSB1 MPEG", rom.data()));

  // A loop to a ROM offset without a track leaves the custom file for the ROM window.
  MusicStreamPlay(rom.data(), 0x200000, 16, true);
  Decode(kFrameSamples);
  // The loop window at 0x1000 has no custom track, so the player moves to the ROM stream and
  // reports its offset again.
  MusicStreamSetLoop(rom.data(), kStreamOffset, StreamSize(), true);
  EXPECT_EQ(MusicStreamGetRomOffset(rom.data()), uint32_t(kStreamOffset));
  Decode(20 * kFrameSamples);
  EXPECT_LT(CountZeros(Decode(kFrameSamples)), 10);
}
