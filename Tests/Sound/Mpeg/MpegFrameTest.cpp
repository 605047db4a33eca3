// Frame headers and the frame-at-a-time decoder over streams made by twolame and lame.

#include "Sound/Mpeg/MpegFrameDecoder.h"
#include "Sound/Mpeg/MpegFrameHeader.h"
#include "Support/MpegStreams.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
  // One header to parse; the expected fields after valid are compared only when valid is true.
  struct SHeaderCase
  {
    const char* what;
    uint8_t bytes[4];
    bool valid;
    int layer, rate, frameBytes, samples, channels;
  };

  const SHeaderCase kHeaderCases[] = {
    { "MPEG-1 Layer II 192k 32 kHz", { 0xFF, 0xFD, 0xA8, 0x00 }, true, 2, 32000, 864, 1152, 2 },
    { "the same, padded", { 0xFF, 0xFD, 0xAA, 0x00 }, true, 2, 32000, 865, 1152, 2 },
    { "MPEG-1 Layer III 128k 32 kHz", { 0xFF, 0xFB, 0x98, 0x00 }, true, 3, 32000, 576, 1152, 2 },
    { "MPEG-1 Layer III 128k 44.1 kHz mono", { 0xFF, 0xFB, 0x90, 0xC0 }, true, 3, 44100, 417, 1152, 1 },
    { "MPEG-1 Layer I 128k 32 kHz", { 0xFF, 0xFF, 0x48, 0x00 }, true, 1, 32000, 192, 384, 2 },
    { "MPEG-2 Layer III 64k 16 kHz", { 0xFF, 0xF3, 0x88, 0x00 }, true, 3, 16000, 288, 576, 2 },
    { "MPEG-2 Layer II 64k 16 kHz", { 0xFF, 0xF5, 0x88, 0x00 }, true, 2, 16000, 576, 1152, 2 },
    { "MPEG-2.5 Layer III 32k 8 kHz", { 0xFF, 0xE3, 0x48, 0x00 }, true, 3, 8000, 288, 576, 2 },
    { "no sync", { 0xFF, 0x7D, 0xA8, 0x00 }, false, 0, 0, 0, 0, 0 },
    { "reserved version", { 0xFF, 0xED, 0xA8, 0x00 }, false, 0, 0, 0, 0, 0 },
    { "reserved layer", { 0xFF, 0xF9, 0xA8, 0x00 }, false, 0, 0, 0, 0, 0 },
    { "free-format bitrate", { 0xFF, 0xFD, 0x08, 0x00 }, false, 0, 0, 0, 0, 0 },
    { "bad bitrate", { 0xFF, 0xFD, 0xF8, 0x00 }, false, 0, 0, 0, 0, 0 },
    { "reserved rate", { 0xFF, 0xFD, 0xAC, 0x00 }, false, 0, 0, 0, 0, 0 },
  };

  class MpegFrameTest : public ::testing::Test
  {
  protected:
    // Every test of this fixture needs streams made by the external tools, so it is skipped when
    // one is missing; the header test below is a plain TEST and runs without them.
    void SetUp() override
    {
      if (!HaveMpegTools())
        GTEST_SKIP() << "sox, twolame or lame missing";
    }
    CTempDir dir;
  };
}

TEST(MpegFrameHeaderTest, HeadersTellTheirFrames)
{
  for (const SHeaderCase& c : kHeaderCases)
  {
    SMpegFrameHeader header;
    // ASSERT stops at a wrong verdict, so an invalid header's fields are never compared.
    ASSERT_EQ(ParseMpegFrameHeader(c.bytes, header), c.valid) << c.what;
    if (!c.valid)
      continue;
    EXPECT_EQ(header.layer, c.layer) << c.what;
    EXPECT_EQ(header.sampleRate, c.rate) << c.what;
    EXPECT_EQ(header.frameBytes, c.frameBytes) << c.what;
    EXPECT_EQ(header.samples, c.samples) << c.what;
    EXPECT_EQ(header.channels, c.channels) << c.what;
  }
}

TEST_F(MpegFrameTest, EachFrameDecodesAtOnceWithAllItsSamples)
{
  struct SCase
  {
    int layer, rate, samplesPerFrame;
  };
  // Layer II and III at 32 and 48 kHz give 1152 samples a frame, MPEG-2 Layer III at 16 kHz gives
  // 576.
  for (const SCase& c : { SCase{ 2, 32000, 1152 }, SCase{ 3, 32000, 1152 }, SCase{ 3, 16000, 576 }, SCase{ 2, 48000, 1152 } })
  {
    SToneSpec spec;
    spec.rate = c.rate;
    spec.seconds = 0.5;
    const std::vector<uint8_t> stream = ToneStream(spec, dir.File("tone" + std::to_string(c.layer) + "_" +
                                                                  std::to_string(c.rate) + ".wav"), c.layer);
    ASSERT_FALSE(stream.empty());
    CMpegFrameDecoder decoder;
    std::vector<float> pcm(CMpegFrameDecoder::kMaxFrameFloats);
    size_t position = 0;
    int frames = 0;
    float peak = 0.0f;
    // The loop stops once four bytes or fewer remain, too few for a header; the check after it
    // demands that the frames end exactly at the stream's end.
    while (position + 4 < stream.size())
    {
      SMpegFrameInfo info;
      const int samples = decoder.DecodeFrame(stream.data() + position, int64_t(stream.size() - position), pcm.data(), info);
      ASSERT_GT(info.frameBytes, 0);
      ASSERT_EQ(samples, c.samplesPerFrame) << "layer " << c.layer << " frame " << frames;
      EXPECT_EQ(info.channels, 2);
      EXPECT_EQ(info.sampleRate, c.rate);
      // The stereo output is interleaved, so a frame of n samples fills 2n floats.
      for (int i = 0; i < samples * 2; i++)
        peak = std::max(peak, std::fabs(pcm[i]));
      position += size_t(info.frameBytes);
      frames++;
    }
    EXPECT_EQ(position, stream.size());
    EXPECT_NEAR(peak, 0.5f, 0.05f) << "layer " << c.layer;
  }
}

TEST_F(MpegFrameTest, JunkBeforeAFrameCountsInItsLength)
{
  SToneSpec spec;
  spec.seconds = 0.2;
  std::vector<uint8_t> stream = ToneStream(spec, dir.File("tone.wav"), 2);
  ASSERT_FALSE(stream.empty());
  // Junk with sync-like bytes that lead nowhere.
  std::vector<uint8_t> data = { 0x12, 0xFF, 0xFD, 0xA8, 0x00, 0x55, 0xFF, 0x00, 0xFF, 0xFF, 0x34 };
  const size_t junk = data.size();
  data.insert(data.end(), stream.begin(), stream.end());
  CMpegFrameDecoder decoder;
  std::vector<float> pcm(CMpegFrameDecoder::kMaxFrameFloats);
  SMpegFrameInfo info;
  // The decoder still returns the stream's first frame, 1152 samples, and its length counts the
  // junk too, 11 + 864 = 875 bytes, so one step moves past both.
  EXPECT_EQ(decoder.DecodeFrame(data.data(), int64_t(data.size()), pcm.data(), info), 1152);
  EXPECT_EQ(info.frameBytes, int(junk) + 864);
}

TEST_F(MpegFrameTest, JunkAndCutFramesGiveNoSamplesButMoveOn)
{
  SToneSpec spec;
  spec.seconds = 0.2;
  std::vector<uint8_t> stream = ToneStream(spec, dir.File("tone.wav"), 2);
  ASSERT_GT(stream.size(), 2000u);
  CMpegFrameDecoder decoder;
  std::vector<float> pcm(CMpegFrameDecoder::kMaxFrameFloats);

  std::vector<uint8_t> junk(5000);
  uint32_t seed = 1;
  // A fixed linear congruential sequence, so the junk is the same on every run.
  for (uint8_t& b : junk)
    b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  SMpegFrameInfo info;
  // Pure junk gives no samples but consumes all 5000 bytes, so a caller advancing by frameBytes
  // never stalls.
  EXPECT_EQ(decoder.DecodeFrame(junk.data(), int64_t(junk.size()), pcm.data(), info), 0);
  EXPECT_EQ(info.frameBytes, int(junk.size()));

  // A frame cut short by the end of the data is skipped whole.
  EXPECT_EQ(decoder.DecodeFrame(stream.data(), 700, pcm.data(), info), 0);
  // The frame needs 864 bytes; only 700 are given, and all 700 are consumed.
  EXPECT_EQ(info.frameBytes, 700);
  // Fewer than four bytes hold no header.
  EXPECT_EQ(decoder.DecodeFrame(stream.data(), 3, pcm.data(), info), 0);
  EXPECT_EQ(info.frameBytes, 3);
  // A lone frame that ends exactly with the data is taken.
  decoder.Restart();
  // Exactly 864 bytes is enough: a frame needs no bytes after it to be accepted.
  EXPECT_EQ(decoder.DecodeFrame(stream.data(), 864, pcm.data(), info), 1152);
  EXPECT_EQ(info.frameBytes, 864);
}
