/*
 * These tests check the in-memory ROM image operations through their visible results.
 * ApplyByteLayout reorders bytes inside each group of stride bytes, and a refused layout must
 * leave the image unchanged and log exactly one error, captured by CLogCapture. CopyTo copies the
 * image into a buffer and, when asked, writes the big-endian patches that fit in the buffer.
 * ROMSet::Get hands out copies that share the same image. ByteSwap16 and ByteSwap32 reverse only
 * whole 2- or 4-byte units. MakeROM and Bytes convert between byte vectors and ROMs so that each
 * case can compare plain vectors.
 */
#include "Games/ROMSet.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
  // Builds a ROM whose size is the vector's length and whose buffer holds a copy of its bytes.
  ROM MakeROM(const std::vector<uint8_t>& bytes)
  {
    ROM rom;
    rom.size = bytes.size();
    // An empty vector still gets a 1-byte buffer, so data is never null here while size stays 0;
    // only a default ROM, as in EmptyROMOrDestinationCopiesNothing, has no buffer.
    rom.data.reset(new uint8_t[bytes.size() > 0 ? bytes.size() : 1]);
    if (!bytes.empty())
      std::memcpy(rom.data.get(), bytes.data(), bytes.size());
    return rom;
  }

  // Reads back exactly size bytes from the image, so any bytes past size never enter a comparison.
  std::vector<uint8_t> Bytes(const ROM& rom)
  {
    return std::vector<uint8_t>(rom.data.get(), rom.data.get() + rom.size);
  }
}

struct LayoutCase
{
  // Position i of each output group takes input byte layout[i] of that group; for example "1032"
  // turns 00 11 22 33 into 11 00 33 22.
  const char* layout;
  uint32_t stride;
  std::vector<uint8_t> input;
  std::vector<uint8_t> expected;  // empty when the layout is refused
  const char* message;            // the refusal's message, else null
};

class ByteLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

// ApplyByteLayout returns true on failure, so the refusal branch expects true and the success
// branch expects false.
TEST_P(ByteLayoutTest, PermutesWholeGroupsOrRefuses)
{
  const LayoutCase& c = GetParam();
  CLogCapture log;
  ROM rom = MakeROM(c.input);
  const bool failed = rom.ApplyByteLayout(c.layout, c.stride, "crom");
  if (c.message != nullptr)
  {
    EXPECT_TRUE(failed);
    EXPECT_EQ(Bytes(rom), c.input) << "a refused layout leaves the image alone";
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_EQ(log->errors[0], c.message);
  }
  else
  {
    EXPECT_FALSE(failed);
    EXPECT_EQ(Bytes(rom), c.expected);
    EXPECT_TRUE(log->errors.empty());
  }
}

// The cases show that a trailing group shorter than the stride is left as it is (44 55 after
// "1032"), and that an empty layout changes nothing. Both a repeated digit ("1132") and a digit
// outside the stride ("1034") get the same "exactly once" message.
INSTANTIATE_TEST_SUITE_P(Layouts, ByteLayoutTest,
  ::testing::Values(
    LayoutCase{ "1032", 4, { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55 }, { 0x11, 0x00, 0x33, 0x22, 0x44, 0x55 }, nullptr },
    LayoutCase{ "3210", 4, { 0, 1, 2, 3, 4, 5, 6, 7 }, { 3, 2, 1, 0, 7, 6, 5, 4 }, nullptr },
    LayoutCase{ "0123", 4, { 9, 8, 7, 6 }, { 9, 8, 7, 6 }, nullptr },
    LayoutCase{ "", 4, { 1, 2, 3 }, { 1, 2, 3 }, nullptr },
    LayoutCase{ "10", 2, { 1, 2, 3 }, { 2, 1, 3 }, nullptr },
    LayoutCase{ "10325476", 8, { 0, 1, 2, 3, 4, 5, 6, 7 }, { 1, 0, 3, 2, 5, 4, 7, 6 }, nullptr },
    LayoutCase{ "10", 4, { 1, 2, 3, 4 }, {},
      "Byte layout of 'crom' region does not match the stride length (2 bytes but should be 4 bytes)." },
    LayoutCase{ "1", 2, { 1, 2 }, {},
      "Byte layout of 'crom' region does not match the stride length (1 bytes but should be 2 bytes)." },
    LayoutCase{ "0123456789", 10, { 1, 2 }, {}, "Region 'crom' has stride larger than 8 (10), which is currently unsupported." },
    LayoutCase{ "10a2", 4, { 1, 2, 3, 4 }, {},
      "Byte layout of 'crom' region contains non-numeric characters. Use single-digit byte indices only." },
    LayoutCase{ "1132", 4, { 1, 2, 3, 4 }, {}, "Byte layout of 'crom' region must specify all byte offsets exactly once." },
    LayoutCase{ "1034", 4, { 1, 2, 3, 4 }, {}, "Byte layout of 'crom' region must specify all byte offsets exactly once." }));

struct PatchCase
{
  // The initialisers give the patch's fields in this order: offset, value, bit count.
  ROMPatch patch;
  size_t destinationSize;
  size_t at;                      // where to look
  std::vector<uint8_t> expected;  // bytes there afterwards
  const char* message;            // an ignored patch's message, else null
};

class PatchTest : public ::testing::TestWithParam<PatchCase>
{
};

TEST_P(PatchTest, WritesBigEndianWithinTheDestination)
{
  const PatchCase& c = GetParam();
  CLogCapture log;
  // A 16-byte image of 0xEE goes into a larger zeroed buffer, so a byte still at 0 past offset
  // 0x10 was written by neither the image nor the patch.
  ROM rom = MakeROM(std::vector<uint8_t>(0x10, 0xEE));
  rom.patches.push_back(c.patch);
  std::vector<uint8_t> destination(c.destinationSize, 0);
  rom.CopyTo(destination.data(), destination.size(), true);
  EXPECT_EQ(destination[0], 0xEE) << "the image is copied first";
  // The window [at, at + expected.size()) must lie inside the destination; the long casts are
  // there for the iterator arithmetic.
  std::vector<uint8_t> got(destination.begin() + static_cast<long>(c.at),
    destination.begin() + static_cast<long>(c.at + c.expected.size()));
  EXPECT_EQ(got, c.expected);
  if (c.message != nullptr)
  {
    ASSERT_EQ(log->errors.size(), 1u);
    EXPECT_EQ(log->errors[0], c.message);
  }
  else
  {
    EXPECT_TRUE(log->errors.empty());
  }
}

// The cases show that only the low bits are written (16 bits of 0x12345678 give 56 78), that a
// patch ending exactly at 0x10000 fits and one starting at 0xFFFD does not, and that offsets near
// 2^32 are refused rather than wrapping to the start. A 12-bit patch writes nothing and logs
// nothing.
INSTANTIATE_TEST_SUITE_P(Patches, PatchTest,
  ::testing::Values(
    PatchCase{ { 0x100, 0x12345678, 32 }, 0x200, 0x100, { 0x12, 0x34, 0x56, 0x78 }, nullptr },
    PatchCase{ { 0x100, 0x12345678, 16 }, 0x200, 0x100, { 0x56, 0x78, 0x00 }, nullptr },
    PatchCase{ { 0x101, 0xAB, 8 }, 0x200, 0x100, { 0x00, 0xAB, 0x00 }, nullptr },
    PatchCase{ { 0x100, 0x0102030405060708ull, 64 }, 0x200, 0x100, { 1, 2, 3, 4, 5, 6, 7, 8 }, nullptr },
    PatchCase{ { 0x4, 0xAABB, 16 }, 0x20, 0x4, { 0xAA, 0xBB, 0xEE }, nullptr },
    PatchCase{ { 0xFFFC, 0xCAFEBABE, 32 }, 0x10000, 0xFFFC, { 0xCA, 0xFE, 0xBA, 0xBE }, nullptr },
    PatchCase{ { 0xFFFD, 0xCAFEBABE, 32 }, 0x10000, 0xFFFC, { 0, 0, 0, 0 },
      "Ignored ROM patch to offset 0xfffd in region 0x10000 bytes long." },
    PatchCase{ { 0xFFFFFFFE, 0x1234, 32 }, 0x10000, 0xFFFC, { 0, 0, 0, 0 },
      "Ignored ROM patch to offset 0xfffffffe in region 0x10000 bytes long." },
    PatchCase{ { 0xFFFFFFFF, 0x12, 8 }, 0x10000, 0xFFFC, { 0, 0, 0, 0 },
      "Ignored ROM patch to offset 0xffffffff in region 0x10000 bytes long." },
    PatchCase{ { 0x100, 0x1234, 12 }, 0x200, 0x100, { 0, 0 }, nullptr }));

// With a 4-byte destination only 4 of the 6 bytes are copied. With an 8-byte destination the last
// two 0x77 bytes are left as they were, and the patch is written only on the call that passes
// true.
TEST(ROMCopyTest, CopiesTheSmallerSizeAndSkipsPatchesWhenNotAsked)
{
  ROM rom = MakeROM({ 1, 2, 3, 4, 5, 6 });
  rom.patches.push_back({ 0, 0xFF, 8 });
  std::vector<uint8_t> small(4, 0);
  rom.CopyTo(small.data(), small.size(), false);
  EXPECT_EQ(small, (std::vector<uint8_t>{ 1, 2, 3, 4 }));
  std::vector<uint8_t> large(8, 0x77);
  rom.CopyTo(large.data(), large.size(), true);
  EXPECT_EQ(large, (std::vector<uint8_t>{ 0xFF, 2, 3, 4, 5, 6, 0x77, 0x77 }));
}

// A default ROM has no image, so even its queued patch does not reach the destination. A null
// destination or a zero size must be a no-op; the test passes simply by not crashing.
TEST(ROMCopyTest, EmptyROMOrDestinationCopiesNothing)
{
  ROM empty;
  empty.patches.push_back({ 0, 0xFF, 8 });
  std::vector<uint8_t> destination(4, 0x55);
  empty.CopyTo(destination.data(), destination.size(), true);
  EXPECT_EQ(destination, std::vector<uint8_t>(4, 0x55));
  ROM rom = MakeROM({ 1, 2 });
  rom.CopyTo(nullptr, 4, true);
  rom.CopyTo(destination.data(), 0, true);
  EXPECT_EQ(destination, std::vector<uint8_t>(4, 0x55));
}

// The equal data pointers show that Get returns a copy sharing its buffer with the stored ROM,
// along with a copy of its patch list.
TEST(ROMSetTest, GetSharesTheImageAndGivesAnEmptyROMForAbsentRegions)
{
  ROMSet set;
  set.rom_by_region["vrom"] = MakeROM({ 1, 2, 3, 4 });
  set.rom_by_region["vrom"].patches.push_back({ 0, 1, 8 });
  ROM copy = set.Get("vrom");
  EXPECT_EQ(copy.size, 4u);
  EXPECT_EQ(copy.data.get(), set.rom_by_region["vrom"].data.get());
  EXPECT_EQ(copy.patches.size(), 1u);
  ROM absent = set.Get("sound_samples");
  EXPECT_EQ(absent.size, 0u);
  EXPECT_EQ(absent.data, nullptr);
  EXPECT_TRUE(absent.patches.empty());
}

struct SwapCase
{
  bool wide;
  std::vector<uint8_t> input;
  std::vector<uint8_t> expected;
};

class ByteSwapTest : public ::testing::TestWithParam<SwapCase>
{
};

TEST_P(ByteSwapTest, ReversesWholeUnitsOnly)
{
  // The case is copied so that the swap can work in place on its input vector.
  SwapCase c = GetParam();
  if (c.wide)
    ByteSwap32(c.input.data(), c.input.size());
  else
    ByteSwap16(c.input.data(), c.input.size());
  EXPECT_EQ(c.input, c.expected);
}

// The cases show that leftover bytes past the last whole unit stay where they are: 44 55 after a
// 32-bit swap, the third byte after a 16-bit swap, and any buffer shorter than one unit.
INSTANTIATE_TEST_SUITE_P(Swaps, ByteSwapTest,
  ::testing::Values(SwapCase{ true, { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55 }, { 0x33, 0x22, 0x11, 0x00, 0x44, 0x55 } },
    SwapCase{ false, { 0x00, 0x11, 0x22 }, { 0x11, 0x00, 0x22 } }, SwapCase{ false, { 0x7 }, { 0x7 } },
    SwapCase{ true, { 1, 2, 3 }, { 1, 2, 3 } }));

TEST(ByteSwapTest, LargeBuffersMatchTheUnitRule)
{
  std::vector<uint8_t> buffer(1027);
  for (size_t i = 0; i < buffer.size(); i++)
    buffer[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> swapped = buffer;
  ByteSwap32(swapped.data() + 1, swapped.size() - 1);  // unaligned on purpose
  // The 1026 bytes from index 1 hold 256 whole 4-byte units (indices 1 to 1024), and the last two
  // bytes, 1025 and 1026, are a tail that is left alone.
  for (size_t unit = 0; unit < (buffer.size() - 1) / 4; unit++)
  {
    for (size_t k = 0; k < 4; k++)
      ASSERT_EQ(swapped[1 + unit * 4 + k], buffer[1 + unit * 4 + 3 - k]);
  }
  // Index 0 lies outside the swapped range, and the last byte is part of the short tail, so
  // neither may move.
  EXPECT_EQ(swapped[0], buffer[0]);
  EXPECT_EQ(swapped.back(), buffer.back());
}
