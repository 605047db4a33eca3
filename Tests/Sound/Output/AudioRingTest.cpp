// The latency ring's arithmetic: the silence cushion, producer and device under-runs, over-runs,
// wrapping, the fullness test and the feed threshold.

#include "Sound/Output/AudioRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
  constexpr uint32_t kChannels = 4;
  constexpr uint32_t kSampleFrame = kChannels * 4;
  constexpr uint32_t kFrame = 767 * kSampleFrame; // 12272

  uint32_t LatencyBytes(unsigned percent) { return percent * 44100 / 100 * kSampleFrame; }

  // A frame of bytes all equal to the tag, so that reads show where they came from.
  std::vector<uint8_t> Tagged(uint32_t bytes, uint8_t tag) { return std::vector<uint8_t>(bytes, tag); }

  std::vector<uint8_t> Collect(const AudioRingSpans& spans)
  {
    std::vector<uint8_t> bytes(spans.first, spans.first + spans.firstBytes);
    if (spans.secondBytes)
      bytes.insert(bytes.end(), spans.second, spans.second + spans.secondBytes);
    return bytes;
  }
}

TEST(AudioRingTest, CushionAndCapacityByLatency)
{
  struct Case
  {
    uint32_t latencyBytes, frameBytes, capacity, write;
  };
  const Case cases[] = {
    { LatencyBytes(40), kFrame, 282240, 147264 },   // the defaults at 4 channels
    { LatencyBytes(100), kFrame, 705600, 368160 },  // 30 frames: F + (L - F) / 2 rounded up
    { LatencyBytes(5), kFrame, 3 * kFrame, 23008 }, // capacity at least three frames, W below L - F
    { 2205 * 24, 767 * 24, 3 * 767 * 24, 2205 * 24 - 767 * 24 },
  };
  for (const Case& c : cases)
  {
    CAudioRing ring;
    ASSERT_TRUE(ring.Allocate(c.latencyBytes, c.frameBytes, 16));
    EXPECT_EQ(ring.Capacity(), c.capacity) << c.latencyBytes;
    EXPECT_EQ(ring.WritePosition(), c.write) << c.latencyBytes;
    EXPECT_EQ(ring.ReadPosition(), 0u);
    EXPECT_FALSE(ring.Wrapped());
    EXPECT_EQ(ring.Fill(), c.write);
    EXPECT_EQ(ring.Underruns(), 0u);
    EXPECT_EQ(ring.Overruns(), 0u);
  }
}

TEST(AudioRingTest, FramesComeOutInOrderAcrossTheEnd)
{
  CAudioRing ring;
  ASSERT_TRUE(ring.Allocate(LatencyBytes(40), kFrame, kSampleFrame));
  // Drain the cushion down to one frame, then keep writing one frame and reading one: each
  // read returns the frame written one step earlier, and the ring wraps on the way.
  std::vector<uint8_t> cushion = Collect(ring.Read(147264 - kFrame));
  EXPECT_EQ(cushion, std::vector<uint8_t>(147264 - kFrame, 0));
  bool sawWrap = false;
  for (int i = 0; i < 40; i++)
  {
    ring.Write(Tagged(kFrame, static_cast<uint8_t>(i + 1)).data(), kFrame);
    sawWrap = sawWrap || ring.Wrapped();
    const std::vector<uint8_t> got = Collect(ring.Read(kFrame));
    ASSERT_EQ(got, Tagged(kFrame, static_cast<uint8_t>(i))) << "frame " << i;
  }
  EXPECT_TRUE(sawWrap);
  EXPECT_EQ(ring.Underruns(), 0u);
  EXPECT_EQ(ring.Overruns(), 0u);
}

TEST(AudioRingTest, DeviceUnderrunReplaysTheNewestBytes)
{
  CAudioRing ring;
  ASSERT_TRUE(ring.Allocate(LatencyBytes(40), kFrame, kSampleFrame));
  ring.Read(147264 - 2 * kFrame);
  ring.Write(Tagged(kFrame, 7).data(), kFrame);
  ring.Read(3 * kFrame);
  EXPECT_EQ(ring.Underruns(), 0u);
  // Empty now: the next request under-runs; the ring is treated as holding C - F bytes.
  const std::vector<uint8_t> replay = Collect(ring.Read(kFrame));
  EXPECT_EQ(ring.Underruns(), 1u);
  EXPECT_EQ(replay.size(), kFrame);
  EXPECT_EQ(ring.Fill(), ring.Capacity() - 2 * kFrame);
  // The newest C - F bytes end with the frame just played; the rest are older ones.
  const std::vector<uint8_t> rest = Collect(ring.Read(ring.Capacity() - 2 * kFrame));
  EXPECT_EQ(std::vector<uint8_t>(rest.end() - kFrame, rest.end()), Tagged(kFrame, 7));
  EXPECT_EQ(ring.Underruns(), 1u);
}

TEST(AudioRingTest, ProducerUnderrunLeavesCapacityLessOneFrame)
{
  CAudioRing ring;
  ASSERT_TRUE(ring.Allocate(LatencyBytes(40), kFrame, kSampleFrame));
  ring.Read(147264 - kFrame / 2); // less than one frame left
  const bool full = ring.Write(Tagged(kFrame, 3).data(), kFrame);
  EXPECT_EQ(ring.Underruns(), 1u);
  EXPECT_FALSE(full);
  EXPECT_EQ(ring.Fill(), ring.Capacity() - kFrame);
  EXPECT_EQ(ring.Overruns(), 0u);
}

TEST(AudioRingTest, OverrunDropsTheWholeFrame)
{
  CAudioRing ring;
  ASSERT_TRUE(ring.Allocate(LatencyBytes(40), kFrame, kSampleFrame));
  int accepted = 0;
  bool lastResult = false;
  for (int i = 0; i < 30; i++)
  {
    const uint32_t before = ring.Overruns();
    lastResult = ring.Write(Tagged(kFrame, 1).data(), kFrame);
    if (ring.Overruns() == before)
      accepted++;
  }
  // 282240 - 147264 = 134976 bytes of room: ten whole frames, then nothing fits.
  EXPECT_EQ(accepted, 10);
  EXPECT_EQ(ring.Overruns(), 20u);
  EXPECT_TRUE(lastResult);
  EXPECT_EQ(ring.Fill(), 147264 + 10 * kFrame);
}

TEST(AudioRingTest, FullnessAtTwoFramesOfRoomWithAndWithoutWrap)
{
  struct Case
  {
    uint32_t readFirst; // bytes the device takes before filling
    const char* name;
  };
  const Case cases[] = { { 0, "unwrapped" }, { 130000, "wrapped" } };
  for (const Case& c : cases)
  {
    CAudioRing ring;
    ASSERT_TRUE(ring.Allocate(LatencyBytes(40), kFrame, kSampleFrame));
    if (c.readFirst)
      ring.Read(c.readFirst - c.readFirst % kSampleFrame);
    const uint32_t fill = ring.Fill();
    // Fill up to exactly C - 2F, then one sample frame more.
    const uint32_t target = ring.Capacity() - 2 * kFrame;
    std::vector<uint8_t> bytes(target > fill ? target - fill : 0);
    if (!bytes.empty())
      ring.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(ring.Fill(), target) << c.name;
    EXPECT_FALSE(ring.IsFull()) << c.name;
    EXPECT_TRUE(ring.WantsFeed()) << c.name;
    ring.Write(bytes.data(), kSampleFrame);
    EXPECT_TRUE(ring.IsFull()) << c.name;
    EXPECT_FALSE(ring.WantsFeed()) << c.name;
    EXPECT_EQ(ring.Wrapped(), c.readFirst != 0) << c.name;
  }
}

TEST(AudioRingTest, LargeDeviceRequestTakesAtMostCapacityLessOneFrame)
{
  CAudioRing ring;
  ASSERT_TRUE(ring.Allocate(LatencyBytes(5), kFrame, kSampleFrame));
  const AudioRingSpans spans = ring.Read(10 * ring.Capacity());
  EXPECT_EQ(spans.Total(), ring.Capacity() - kFrame);
  // The reader never ends up ahead of the writer.
  EXPECT_EQ(ring.Fill(), 0u);
  EXPECT_EQ(ring.ReadPosition(), ring.WritePosition());
}

TEST(AudioRingTest, ResetTakesTheUnderrunPathNext)
{
  CAudioRing ring;
  ASSERT_TRUE(ring.Allocate(LatencyBytes(40), kFrame, kSampleFrame));
  ring.Reset();
  EXPECT_EQ(ring.Fill(), 0u);
  EXPECT_EQ(ring.WritePosition(), 0u);
  ring.Read(kFrame);
  EXPECT_EQ(ring.Underruns(), 1u);
  EXPECT_EQ(ring.Fill(), ring.Capacity() - 2 * kFrame);
}

TEST(AudioRingTest, NothingWithoutABuffer)
{
  CAudioRing ring;
  EXPECT_FALSE(ring.IsFull());
  EXPECT_EQ(ring.Read(4096).Total(), 0u);
  uint8_t byte = 0;
  EXPECT_TRUE(ring.Write(&byte, 1));
}
