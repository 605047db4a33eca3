#include <gtest/gtest.h>

#include <array>

#include "Core/BlockFile.h"
#include "Support/LogCapture.h"
#include "Support/SingleBlockState.h"
#include "Support/TempDir.h"
#include "Vozar3/Devices/IRQ.h"
#include "Vozar3/TileGen/TileGen.h"
#include "Doubles.h"

namespace
{
  constexpr uint32_t kPalette = CTileGenerator::PaletteOffset;
  constexpr uint32_t kMasks = 0xF7000;
  constexpr uint32_t kNameTable0 = 0xF8000;

  class TileGenTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      ASSERT_EQ(0, tileGen.Init(&irq));
      tileGen.Reset();
      tileGen.AttachRenderer(&render);
    }

    // Palette entry i as the tile word the CPU's colour gives.
    void SetPalette(uint32_t index, uint32_t colour) { tileGen.WriteRAM32(kPalette + 4 * index, colour); }
    uint32_t Converted(int group, uint32_t index) const { return tileGen.ConvertedPalette(group)[index]; }
    uint32_t Pixel(int buffer, uint32_t x, uint32_t y) const
    {
      return tileGen.CurrentBuffer(buffer)->pixels[TileGenBuffer::Width * y + x];
    }

    CIRQController irq;
    CRecordingRender2D render;
    CTileGenerator tileGen;
  };

  struct PaletteCase
  {
    uint32_t entry;
    uint32_t offsetRegister;
    uint32_t expected;
  };

  class TileGenPaletteTest : public TileGenTest, public ::testing::WithParamInterface<PaletteCase>
  {
  };
}

TEST_P(TileGenPaletteTest, ConvertsEntriesWithTheGroupOffsets)
{
  const PaletteCase& c = GetParam();
  tileGen.WriteRegister(0x44, c.offsetRegister);
  SetPalette(0x1234, c.entry);
  EXPECT_EQ(c.expected, Converted(1, 0x1234));
  // Group 0 keeps zero offsets.
  EXPECT_EQ(CTileGenerator::ConvertColour(c.entry, { 0, 0, 0 }), Converted(0, 0x1234));
}

INSTANTIATE_TEST_SUITE_P(
  Entries, TileGenPaletteTest,
  ::testing::Values(PaletteCase{ 0x00007FFF, 0, 0xFFFFFFFF },    // white, opaque
                    PaletteCase{ 0x00008000, 0, 0x00000000 },    // transparent
                    PaletteCase{ 0x00008000, 0x010101, 0x00020202 }, // transparent keeps the offsets
                    PaletteCase{ 0x00000421, 0, 0xFF080808 },    // 1 * 255 / 31 = 8 per channel
                    PaletteCase{ 0x0000001F, 0xFEFEFE, 0xFF0000FB }, // -4: red 251, others clamp at 0
                    PaletteCase{ 0x00007C00, 0x7F0000, 0xFFFF0000 }, // +254 on blue clamps at 255
                    PaletteCase{ 0xFFFF03E0, 0, 0xFF00FF00 }));  // upper half ignored

TEST_F(TileGenTest, OffsetRegisterReconvertsTheWholeGroup)
{
  SetPalette(7, 0x00000000);
  EXPECT_EQ(0xFF000000u, Converted(0, 7));
  tileGen.WriteRegister(0x40, 0x00050A14); // red +40, green +20, blue +10
  EXPECT_EQ(0xFF0A1428u, Converted(0, 7));
  EXPECT_EQ(0xFF000000u, Converted(1, 7));
  EXPECT_EQ(0x00050A14u, tileGen.ReadRegister(0xF1180040));
}

TEST_F(TileGenTest, HalfwordWriteToTheUpperHalfReconvertsFromTheWholeWord)
{
  tileGen.WriteRAM16(kPalette + 4 * 5, 0x7FFF);
  EXPECT_EQ(0xFFFFFFFFu, Converted(0, 5));
  tileGen.WriteRAM16(kPalette + 4 * 5 + 2, 0x1234);
  EXPECT_EQ(0xFFFFFFFFu, Converted(0, 5));
  EXPECT_EQ(0x12347FFFu, tileGen.ReadRAM32(kPalette + 4 * 5));
  EXPECT_EQ(0x34u, tileGen.ReadRAM8(kPalette + 4 * 5 + 2));
}

TEST_F(TileGenTest, AccessesPastTheTileMemoryAreDropped)
{
  tileGen.WriteRAM32(CTileGenerator::MemorySize - 2, 0xFFFFFFFF);
  tileGen.WriteRAM16(CTileGenerator::MemorySize - 1, 0xFFFF);
  tileGen.WriteRAM8(CTileGenerator::MemorySize, 0xFF);
  EXPECT_EQ(0u, tileGen.ReadRAM32(CTileGenerator::MemorySize - 2));
  EXPECT_EQ(0u, tileGen.ReadRAM8(CTileGenerator::MemorySize - 1));
}

TEST_F(TileGenTest, InterruptAcknowledgeDeassertsTheWrittenBits)
{
  irq.Assert(0x02 | 0x04 | 0x08);
  tileGen.WriteRegister(0x10, 0x0000000A);
  EXPECT_EQ(0x04, irq.ReadState());
}

TEST_F(TileGenTest, AttachGivesTheRendererMemoryAndRegisters)
{
  EXPECT_EQ(tileGen.Memory(), render.vram);
  tileGen.WriteRegister(0x20, 0x1234);
  ASSERT_NE(nullptr, render.registers);
  EXPECT_EQ(0x1234u, render.registers[0x20 / 4]);
}

// Line 5 of layer 0 (4-bit tiles, X scroll 3) and line 6 of layer 1 (8-bit tiles) drawn
// from hand-placed patterns; the expected pixels are worked out by hand.
TEST_F(TileGenTest, RendersLinesAsWorkedOutByHand)
{
  for (uint32_t k = 1; k < 16; k++)
    SetPalette(k, k);              // red = k * 255 / 31
  for (uint32_t k = 1; k <= 8; k++)
    SetPalette(0x100 + k, k << 5); // green = k * 255 / 31

  tileGen.WriteRegister(0x20, 0x00001200); // layer 0: 4-bit into buffer 0; layer 1: 8-bit into buffer 1
  tileGen.WriteRegister(0x60, 0x80000003); // enabled, X scroll 3
  tileGen.WriteRegister(0x64, 0x80000000); // enabled, no scroll
  tileGen.WriteRAM32(kMasks + 4 * 5, 0xFFFF0000); // line 5: layer 0 everywhere
  tileGen.WriteRAM32(kMasks + 4 * 6, 0x00000000); // line 6: layer 1 everywhere

  // Layer 0, row 0, column 0: left entry tile 1 (pattern tile 2), right entry tile 2 (pattern tile 4).
  tileGen.WriteRAM32(kNameTable0, 0x00010002);
  tileGen.WriteRAM32(32 * 2 + 4 * 5, 0x12345678);
  tileGen.WriteRAM32(32 * 4 + 4 * 5, 0x9ABCDEF1);
  // Layer 1, row 0, column 0: left entry 0x0103 (tile 0x103, palette base 0x100), right entry 0.
  tileGen.WriteRAM32(kNameTable0 + 0x2000, 0x01030000);
  tileGen.WriteRAM32(64 * 0x103 + 8 * 6, 0x01020304);
  tileGen.WriteRAM32(64 * 0x103 + 8 * 6 + 4, 0x05060708);

  tileGen.RenderLine(5);
  tileGen.RenderLine(6);

  auto red = [](uint32_t k) { return 0xFF000000u | (k * 255 / 31); };
  auto green = [](uint32_t k) { return 0xFF000000u | (k * 255 / 31) << 8; };
  // Scrolled by 3: pixels 3-7 of the left entry, then all of the right one.
  const uint32_t line5[13] = { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1 };
  for (uint32_t x = 0; x < 496; x++)
  {
    EXPECT_EQ(x < 13 ? red(line5[x]) : 0u, Pixel(0, x, 5)) << "x=" << x;
    EXPECT_EQ(x < 8 ? green(x + 1) : 0u, Pixel(1, x, 6)) << "x=" << x;
    // Layer 0 is enabled on line 6 but the mask gives every column to layer 1.
    EXPECT_EQ(0u, Pixel(0, x, 6)) << "x=" << x;
    EXPECT_EQ(0u, Pixel(1, x, 5)) << "x=" << x;
  }
}

TEST_F(TileGenTest, LineScrollTableGivesTheXScroll)
{
  for (uint32_t k = 1; k < 16; k++)
    SetPalette(k, k);
  tileGen.WriteRegister(0x20, 0x00001000);
  tileGen.WriteRegister(0x60, 0x80008000);         // line scroll on
  tileGen.WriteRAM32(0xF6000 + 4 * 2, 0x0005000E); // lines 4 and 5: scroll 5 and 14
  tileGen.WriteRAM32(kMasks + 4 * 4, 0xFFFF0000);
  tileGen.WriteRAM32(kMasks + 4 * 5, 0xFFFF0000);
  tileGen.WriteRAM32(kNameTable0, 0x00010001);
  tileGen.WriteRAM32(32 * 2 + 4 * 4, 0x12345678);
  tileGen.WriteRAM32(32 * 2 + 4 * 5, 0x12345678);
  tileGen.RenderLine(4);
  tileGen.RenderLine(5);
  auto red = [](uint32_t k) { return 0xFF000000u | (k * 255 / 31); };
  // Line 4 (even) scrolls by 5: left pixels 5-7, then the right entry's 0-7.
  const uint32_t line4[11] = { 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8 };
  for (uint32_t x = 0; x < 16; x++)
    EXPECT_EQ(x < 11 ? red(line4[x]) : 0u, Pixel(0, x, 4)) << "x=" << x;
  // Line 5 (odd) scrolls by 14: the right entry's pixels 6 and 7, then column 1 (empty).
  EXPECT_EQ(red(7), Pixel(0, 0, 5));
  EXPECT_EQ(red(8), Pixel(0, 1, 5));
  EXPECT_EQ(0u, Pixel(0, 2, 5));
}

TEST_F(TileGenTest, LayersZeroAndOneCoverLayersTwoAndThreeInOneBuffer)
{
  SetPalette(1, 0x001F); // red
  SetPalette(2, 0x03E0); // green
  tileGen.WriteRegister(0x20, 0x0000F000); // all 4-bit, all into buffer 0
  tileGen.WriteRegister(0x60, 0x80000000);
  tileGen.WriteRegister(0x68, 0x80000000);
  tileGen.WriteRAM32(kMasks, 0xFFFFFFFF);
  // Layer 0 draws pixel 0 only (others index 0: transparent); layer 2 draws pixels 0 and 1.
  tileGen.WriteRAM32(kNameTable0, 0x00010000);
  tileGen.WriteRAM32(kNameTable0 + 2 * 0x2000, 0x00020000);
  tileGen.WriteRAM32(32 * 2, 0x10000000);
  tileGen.WriteRAM32(32 * 4, 0x22000000);
  tileGen.RenderLine(0);
  EXPECT_EQ(0xFF0000FFu, Pixel(0, 0, 0));
  EXPECT_EQ(0xFF00FF00u, Pixel(0, 1, 0));
  EXPECT_EQ(0u, Pixel(0, 2, 0));
}

TEST_F(TileGenTest, SwapHandsTheFinishedBuffersToTheRenderer)
{
  SetPalette(1, 0x7FFF);
  tileGen.WriteRegister(0x20, 0x00001000);
  tileGen.WriteRegister(0x60, 0x80000000);
  tileGen.WriteRAM32(kMasks, 0xFFFF0000);
  tileGen.WriteRAM32(kNameTable0, 0x00010000);
  tileGen.WriteRAM32(32 * 2, 0x11111111);
  tileGen.RenderLine(0);
  auto drawn = tileGen.CurrentBuffer(0);
  EXPECT_EQ(0u, tileGen.SwapBuffers());
  EXPECT_EQ(drawn, render.bottom);
  EXPECT_EQ(drawn, tileGen.FinishedBuffer(0));
  EXPECT_EQ(0xFFFFFFFFu, render.bottom->pixels[0]);
  tileGen.ClearLayers();
  EXPECT_EQ(0xFFFFFFFFu, render.bottom->pixels[0]) << "clearing touches only the current buffers";
}

TEST_F(TileGenTest, SaveBlockRoundTripRedrawsTheLoadedFrame)
{
  CTempDir dir;
  SetPalette(1, 0x7FFF);
  tileGen.WriteRegister(0x40, 0x00020202);
  tileGen.WriteRegister(0x20, 0x00001000);
  tileGen.WriteRegister(0x60, 0x80000000);
  tileGen.WriteRAM32(kMasks + 4 * 100, 0xFFFF0000);
  tileGen.WriteRAM32(kNameTable0 + 4 * 32 * (100 / 8), 0x00010000);
  tileGen.WriteRAM32(32 * 2 + 4 * (100 & 7), 0x10000000);
  tileGen.WriteRAM32(0x1234, 0xCAFEF00D);

  CNamedBlockFile out;
  ASSERT_EQ(0, out.OpenForWriting(dir.File("state.st"), "Test", "test"));
  tileGen.SaveState(&out);
  ASSERT_EQ(0, out.CloseFile());

  CIRQController otherIrq;
  CRecordingRender2D otherRender;
  CTileGenerator loaded;
  ASSERT_EQ(0, loaded.Init(&otherIrq));
  loaded.Reset();
  loaded.AttachRenderer(&otherRender);
  CNamedBlockFile in;
  ASSERT_EQ(0, in.OpenForReading(dir.File("state.st")));
  ASSERT_EQ(0, in.SeekBlock(CTileGenerator::StateBlockName));
  loaded.LoadState(&in);
  in.CloseFile();

  EXPECT_EQ(0xCAFEF00Du, loaded.ReadRAM32(0x1234));
  EXPECT_EQ(0x00020202u, loaded.ReadRegister(0x40));
  for (uint32_t i = 0; i < CTileGenerator::PaletteEntries; i += 0x111)
    EXPECT_EQ(tileGen.ConvertedPalette(0)[i], loaded.ConvertedPalette(0)[i]);
  EXPECT_EQ(0xFFFFFFFFu, loaded.ConvertedPalette(0)[1]);
  ASSERT_EQ(1, otherRender.attachCount);
  EXPECT_EQ(0xFFFFFFFFu, otherRender.bottom->pixels[TileGenBuffer::Width * 100]);
  // Entry 0 is opaque black lifted by the offsets (+4 per channel).
  EXPECT_EQ(0xFF040404u, otherRender.bottom->pixels[TileGenBuffer::Width * 100 + 1]);
}

TEST_F(TileGenTest, MissingOrShortBlockLeavesTheStateAndReportsCorruption)
{
  CTempDir dir;
  ASSERT_TRUE(WriteSingleBlockState(dir.File("state.st"), "Other", "abcd"));
  ASSERT_TRUE(WriteSingleBlockState(dir.File("short.st"), CTileGenerator::StateBlockName, "abcd"));

  tileGen.WriteRAM32(0x40, 0x11223344);
  tileGen.WriteRegister(0x60, 0x80000001);
  for (const char* name : { "state.st", "short.st" })
  {
    CLogCapture log;
    CNamedBlockFile in;
    ASSERT_EQ(0, in.OpenForReading(dir.File(name)));
    tileGen.LoadState(&in);
    in.CloseFile();
    EXPECT_TRUE(log->HasError("Unable to load tile generator state. Save state file is corrupt.")) << name;
    EXPECT_EQ(0x11223344u, tileGen.ReadRAM32(0x40));
    EXPECT_EQ(0x80000001u, tileGen.ReadRegister(0x60));
    EXPECT_EQ(0, render.attachCount);
  }
}
