// The recorder's FLAC pieces: the bit writer, both CRCs and the choice of subframe.

#include "Sound/Output/FlacEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

// Each case runs its writes on a fresh writer, then compares the completed bytes and the bits
// still held in the unfinished byte. For example, 1 in one bit, 0 in three and 0xF in four give
// 1000 1111, which is 0x8F, with nothing pending.
TEST(FlacEncoderTest, BitWriterPacksMostSignificantFirst)
{
  struct Write
  {
    uint64_t value;
    int bits;
  };
  struct Case
  {
    std::vector<Write> writes;
    std::vector<uint8_t> bytes;
    int pending;
  };
  // In the 3-then-64-bit case the value 1 goes out as 001 followed by the top five bits of 0x12,
  // which is 0x22. The 67 bits fill eight bytes and leave 3 bits pending.
  const Case cases[] = {
    { { { 0xFFF8, 16 } }, { 0xFF, 0xF8 }, 0 },
    { { { 1, 1 }, { 0, 3 }, { 0xF, 4 } }, { 0x8F }, 0 },
    { { { 0x1FF, 4 } }, {}, 4 },                    // only the low bits of the value
    { { { 5, 0 }, { 5, -3 }, { 0xAB, 8 } }, { 0xAB }, 0 }, // n <= 0 writes nothing
    { { { 1, 3 }, { 0x123456789ABCDEF0ull, 64 } },
      { 0x22, 0x46, 0x8A, 0xCF, 0x13, 0x57, 0x9B, 0xDE }, 3 },
    { { { 0xFF, 72 } }, { 0, 0, 0, 0, 0, 0, 0, 0, 0xFF }, 0 }, // n above 63: v whole
  };
  // A new writer per case keeps pending bits from one case out of the next.
  for (size_t i = 0; i < std::size(cases); i++)
  {
    BitWriter writer;
    for (const Write& w : cases[i].writes)
      writer.WriteBits(w.value, w.bits);
    EXPECT_EQ(writer.Bytes(), cases[i].bytes) << "case " << i;
    EXPECT_EQ(writer.PendingBits(), cases[i].pending) << "case " << i;
  }
}

TEST(FlacEncoderTest, CrcsMatchTheirCheckValues)
{
  const char* text = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  EXPECT_EQ(FlacCrc8(bytes, 9), 0xF4); // CRC-8, polynomial 0x07
  EXPECT_EQ(FlacCrc16(bytes, 9), 0xFEE8); // CRC-16/BUYPASS, polynomial 0x8005
  // A zero-length input returns the CRC-8's starting value, which is zero.
  EXPECT_EQ(FlacCrc8(bytes, 0), 0);
}

TEST(FlacEncoderTest, SubframeChoice)
{
  // One block of 4096 samples per case, with the same count passed to ChooseFlacSubframe.
  const unsigned n = 4096;
  // A fixed seed makes the noise cases the same on every run, so the Verbatim expectation can't
  // flip between runs.
  std::mt19937 random(1234);
  // The ranges leave out the most negative value, so every sample fits the signed width given in
  // the case's bits field.
  std::uniform_int_distribution<int32_t> noise16(-32767, 32767);
  std::uniform_int_distribution<int32_t> noise24(-8388607, 8388607);

  struct Case
  {
    const char* name;
    unsigned bits;
    std::vector<int32_t> samples;
    FlacSubframeKind kind;
    int rice; // -1: do not check
  };
  std::vector<Case> cases;
  cases.push_back({ "silence", 16, std::vector<int32_t>(n, 0), FlacSubframeKind::Constant, -1 });
  cases.push_back({ "dc", 24, std::vector<int32_t>(n, -77), FlacSubframeKind::Constant, -1 });
  std::vector<int32_t> sine(n), ramp(n), noise(n), noise24bit(n), step(n, 0);
  for (unsigned j = 0; j < n; j++)
  {
    // A smooth 440 Hz tone of amplitude 10000 at 44100 Hz, which is expected to come out as
    // Fixed1.
    sine[j] = static_cast<int32_t>(std::lround(10000 * std::sin(2 * std::numbers::pi * 440 * j / 44100.0)));
    ramp[j] = static_cast<int32_t>(j);
    noise[j] = noise16(random);
    noise24bit[j] = noise24(random);
  }
  // A single 1 at the very end, so the first-order residuals are zero except for one.
  step[n - 1] = 1;
  cases.push_back({ "sine", 16, sine, FlacSubframeKind::Fixed1, -1 });
  // Residuals all 1, folded to 2: mean 2, so k = 1.
  cases.push_back({ "ramp", 16, ramp, FlacSubframeKind::Fixed1, 1 });
  // One residual of 1 among zeros: mean 0, k = 0.
  cases.push_back({ "step", 16, step, FlacSubframeKind::Fixed1, 0 });
  cases.push_back({ "noise", 16, noise, FlacSubframeKind::Verbatim, -1 });
  cases.push_back({ "noise24", 24, noise24bit, FlacSubframeKind::Verbatim, -1 });
  // One scratch buffer of n entries, reused for every case.
  std::vector<uint64_t> residuals(n);
  for (const Case& c : cases)
  {
    const FlacSubframeChoice choice = ChooseFlacSubframe(c.samples.data(), n, c.bits, residuals.data());
    EXPECT_EQ(choice.kind, c.kind) << c.name;
    if (c.rice >= 0)
    {
      EXPECT_EQ(choice.riceParameter, static_cast<unsigned>(c.rice)) << c.name;
    }
    // Whatever kind is chosen, the Rice parameter is never allowed above 14.
    EXPECT_LE(choice.riceParameter, 14u) << c.name;
  }
}

// Each silent frame's bytes are checked in three ways: the header against a fixed table, the byte
// after the header against its CRC-8, and the total length.
TEST(FlacEncoderTest, FrameHeaderFields)
{
  struct Case
  {
    unsigned channels, bits, n;
    uint32_t frameNumber;
    std::vector<uint8_t> header; // up to the block size field
  };
  const Case cases[] = {
    { 2, 16, 4096, 0, { 0xFF, 0xF8, 0x79, 0x18, 0x00, 0x0F, 0xFF } },
    { 6, 24, 904, 5, { 0xFF, 0xF8, 0x79, 0x5C, 0x05, 0x03, 0x87 } },
    { 1, 16, 4096, 200, { 0xFF, 0xF8, 0x79, 0x08, 0xC3, 0x88, 0x0F, 0xFF } },
    { 4, 16, 10, 70000, { 0xFF, 0xF8, 0x79, 0x38, 0xF0, 0x91, 0x85, 0xB0, 0x00, 0x09 } },
  };
  for (const Case& c : cases)
  {
    FlacFrameScratch scratch;
    // All-zero input, so each channel's subframe comes out CONSTANT.
    std::vector<float> samples(size_t(c.n) * c.channels, 0.0f);
    EncodeFlacFrameBytes(samples.data(), c.n, c.channels, c.bits, c.frameNumber, scratch);
    const std::vector<uint8_t>& bytes = scratch.writer.Bytes();
    // The frame must be at least one byte longer than the header plus its CRC-8, so indexing the
    // CRC-8 byte stays in range.
    ASSERT_GT(bytes.size(), c.header.size() + 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.header.size())), c.header)
      << "frame " << c.frameNumber;
    EXPECT_EQ(bytes[c.header.size()], FlacCrc8(bytes.data(), c.header.size()));
    // Silence: one CONSTANT subframe (a zero header byte and the value) per channel, then the CRC-16.
    EXPECT_EQ(bytes.size(), c.header.size() + 1 + c.channels * (1 + c.bits / 8) + 2);
    // For 2 channels at 16 bits: 7 header bytes + 1 CRC-8 + 2 × (1 + 2) + 2 CRC-16 = 16 bytes.
    EXPECT_EQ(FlacCrc16(bytes.data(), bytes.size()), 0) << "a frame with its CRC-16 checks to zero";
  }
}
