/*
 * Checks how CReal3D places 16-bit and 8-bit texel data in its 2048-wide texture sheet and which
 * regions it reports to the renderer. Data arrives through StoreTexture, through UploadTexture
 * with a header word, through FIFO entries that Flush parses from a byte size and a header, or
 * through the VROM port, whose protocol depends on the stepping. Several cases check that uploads
 * stop at the sheet's edge, at the end of their source or at the end of the FIFO. The BMP writer,
 * and the thirteen dumps written when the device is destroyed, are checked byte by byte.
 */
#include "Real3DFixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Vozar3/Real3D/TextureDump.h"

namespace
{
  // Upload header fields.
  uint32_t Header(uint32_t x32, uint32_t y32, uint32_t widthCode, uint32_t heightCode, uint32_t page, bool sixteenBit,
                  uint32_t type, bool low = false, bool high = false)
  {
    // x and y count in steps of 32 texels, a width or height code gives 32 << code, and page 1
    // adds 1024 rows. For example, Header(1, 2, ...) on page 1 lands at x 32, y 1088.
    return x32 | y32 << 7 | widthCode << 14 | heightCode << 17 | page << 20 | uint32_t(low) << 21 |
           uint32_t(high) << 22 | uint32_t(sixteenBit) << 23 | type << 24;
  }

  // 16-bit elements packed two to a word, element 2k in the low half of word k.
  std::vector<uint32_t> Pack(const std::vector<uint16_t>& elements)
  {
    // Pack({0xE0, 0xE1}) gives 0x00E100E0; with an odd count, the last high half stays 0.
    std::vector<uint32_t> words((elements.size() + 1) / 2, 0);
    for (size_t i = 0; i < elements.size(); i++)
      words[i / 2] |= uint32_t(elements[i]) << (16 * (i & 1));
    return words;
  }

  bool SameRegion(const TextureRegionUpdate& r, uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
  {
    return r.level == level && r.x == x && r.y == y && r.width == w && r.height == h;
  }
}

TEST_F(Real3DTest, SixteenBitTileOrderTakesPairsOfRowsInTwoByTwoBlocks)
{
  const auto words = Pack({ 0xE0, 0xE1, 0xE2, 0xE3 });
  // StoreTexture returns the number of elements used. In each 2 x 2 block the first row takes
  // elements 0 and 1 from right to left, and the second row takes 2 and 3.
  EXPECT_EQ(4u, real3D.StoreTexture(0, 10, 20, 2, 2, words.data(), 0, 4, true, false, false));
  EXPECT_EQ(0xE1, Texel(10, 20));
  EXPECT_EQ(0xE0, Texel(11, 20));
  EXPECT_EQ(0xE3, Texel(10, 21));
  EXPECT_EQ(0xE2, Texel(11, 21));
  ASSERT_EQ(1u, render.regions.size());
  EXPECT_TRUE(SameRegion(render.regions[0], 0, 10, 20, 2, 2));
}

TEST_F(Real3DTest, EightBitTexelsReplaceTheSelectedBytes)
{
  const auto words = Pack({ 0x1122, 0x3344 });
  for (uint32_t y = 0; y < 2; y++)
    for (uint32_t x = 0; x < 2; x++)
      real3D.StoreTexture(0, x, y, 2, 2, Pack({ 0xAB00, 0xAB00, 0xAB00, 0xAB00 }).data(), 0, 4, true, false, false);
  // With only the low select, the bytes of 0x1122 and 0x3344 replace low bytes: 0x33 and 0x44 on
  // row 0, and 0x11 and 0x22 on row 1. The call reports 2.
  EXPECT_EQ(2u, real3D.StoreTexture(0, 0, 0, 2, 2, words.data(), 0, 2, false, true, false));
  EXPECT_EQ(0xAB33, Texel(0, 0));
  EXPECT_EQ(0xAB44, Texel(1, 0));
  EXPECT_EQ(0xAB11, Texel(0, 1));
  EXPECT_EQ(0xAB22, Texel(1, 1));

  real3D.StoreTexture(0, 0, 0, 2, 2, words.data(), 0, 2, false, false, true);
  EXPECT_EQ(0x3333, Texel(0, 0));
  EXPECT_EQ(0x4444, Texel(1, 0));

  CLogCapture log;
  real3D.StoreTexture(0, 0, 0, 2, 2, Pack({ 0x0102, 0x0304 }).data(), 0, 2, false, true, true);
  // With both selects, the byte goes into both halves, and the case is logged once.
  EXPECT_EQ(0x0303, Texel(0, 0));
  EXPECT_EQ(1, std::count(log->debugs.begin(), log->debugs.end(), "Observed 8-bit texture with byte_select=3!\n"));
}

TEST_F(Real3DTest, FIFOUploadStoresTiledTexelsAtTheHeaderPosition)
{
  // 32 x 32 16-bit texels, base level only, at x 32, y 64 of page 1.
  std::vector<uint16_t> elements(1024);
  for (size_t i = 0; i < elements.size(); i++)
    elements[i] = uint16_t(0x4000 + i);
  const auto data = Pack(elements);
  real3D.WriteTextureFIFO(4108); // (4108 / 2 + 2) / 4 = 514 words: size, header and 512 data words
  real3D.WriteTextureFIFO(Header(1, 2, 0, 0, 1, true, 1));
  for (uint32_t word : data)
    real3D.WriteTextureFIFO(word);
  real3D.Flush();
  EXPECT_EQ(0u, real3D.FIFOCount());

  // Tiles of 8 x 8, left to right then top to bottom; inside, 2 x 2 blocks.
  for (uint32_t r = 0; r < 32; r++)
    for (uint32_t c = 0; c < 32; c++)
    {
      const uint32_t tile = (r / 8) * 4 + c / 8;
      const uint32_t tr = r % 8, tc = c % 8;
      // Worked case: row 1, column 0 is in block 0, lower row, left texel, giving 0*16 + 0*4 + 1*2
      // + 1 = 3, so it holds element 3 of its tile.
      const uint32_t inTile = (tr >> 1) * 16 + (tc >> 1) * 4 + (tr & 1) * 2 + (1 - (tc & 1));
      ASSERT_EQ(0x4000 + tile * 64 + inTile, Texel(32 + c, 1024 + 64 + r)) << r << "," << c;
    }
  ASSERT_EQ(1u, render.regions.size());
  EXPECT_TRUE(SameRegion(render.regions[0], 0, 32, 1088, 32, 32));
}

TEST_F(Real3DTest, MipmapsGoToTheirLevelsCorner)
{
  // Elements for 32 x 32 down to 2 x 2: 1024 + 256 + 64 + 16 + 4.
  std::vector<uint16_t> elements(1024 + 256 + 64 + 16 + 4, 0x1111);
  const auto data = Pack(elements);
  real3D.UploadTexture(Header(0, 0, 0, 0, 0, true, 0), data.data(), data.size());
  ASSERT_EQ(5u, render.regions.size());
  EXPECT_TRUE(SameRegion(render.regions[0], 0, 0, 0, 32, 32));
  // Level n has its corner at x 2048 - (2048 >> n), y 1024 - (1024 >> n), plus the base position
  // shifted right by n, so level 1 starts at (1024, 512).
  EXPECT_TRUE(SameRegion(render.regions[1], 1, 1024, 512, 16, 16));
  EXPECT_TRUE(SameRegion(render.regions[2], 2, 1536, 768, 8, 8));
  EXPECT_TRUE(SameRegion(render.regions[3], 3, 1792, 896, 4, 4));
  EXPECT_TRUE(SameRegion(render.regions[4], 4, 1920, 960, 2, 2));
  EXPECT_EQ(0x1111, Texel(1921, 961));

  render.regions.clear();
  // Type 2 stores no base level. At x 64 of page 1, level 1 lands at (1024 + 32, 1024 + 512).
  real3D.UploadTexture(Header(2, 0, 0, 0, 1, true, 2), data.data(), data.size());
  ASSERT_EQ(4u, render.regions.size());
  EXPECT_TRUE(SameRegion(render.regions[0], 1, 1024 + 32, 1024 + 512, 16, 16));
}

TEST_F(Real3DTest, FIFOEntrySizeGivesTheNextEntryAndZeroLengthEmptiesIt)
{
  CLogCapture log;
  // S = 4 takes one word: the next entry starts at this entry's header word.
  real3D.WriteTextureFIFO(4);
  real3D.WriteTextureFIFO(0x80000008); // nothing stored; read again as the next size
  real3D.WriteTextureFIFO(0x05000000); // unknown type
  real3D.WriteTextureFIFO(0);
  real3D.Flush();
  EXPECT_TRUE(log->HasDebug("Real3D: Texture upload completed: 4 bytes (4)\n"));
  EXPECT_TRUE(log->HasDebug("Unknown texture format 05\n"));
  EXPECT_EQ(0u, real3D.FIFOCount());

  log->Clear();
  // Size 3 takes (3 / 2 + 2) / 4 = 0 words, so the entry is reported as zero-length with its first
  // three words; the FIFO is still emptied and no region is stored.
  real3D.WriteTextureFIFO(3);
  real3D.WriteTextureFIFO(0x01000000);
  real3D.WriteTextureFIFO(0xAAAA);
  real3D.WriteTextureFIFO(8);
  real3D.Flush();
  EXPECT_EQ(0u, real3D.FIFOCount());
  bool zeroLength = false;
  for (const auto& line : log->debugs)
    zeroLength |= line.find("Real3D: 0-length texture upload @ PC=") == 0 &&
                  line.find("(00000003 01000000 0000AAAA)\n") != std::string::npos;
  EXPECT_TRUE(zeroLength);
  EXPECT_TRUE(render.regions.empty());
}

TEST_F(Real3DTest, FIFOOverflowIsReportedOncePerFrame)
{
  CLogCapture log;
  // Writes past TextureFIFOWords are dropped. The overflow error is logged once until EndVBlank,
  // and after that the next write logs it again.
  for (uint32_t i = 0; i < CReal3D::TextureFIFOWords + 5; i++)
    real3D.WriteTextureFIFO(i);
  EXPECT_EQ(CReal3D::TextureFIFOWords, real3D.FIFOCount());
  EXPECT_EQ(1u, log->errors.size());
  EXPECT_TRUE(log->HasError("Overflow in Real3D texture FIFO!"));
  real3D.EndVBlank();
  real3D.WriteTextureFIFO(0);
  EXPECT_EQ(2u, log->errors.size());
}

TEST_F(Real3DTest, StepOneVROMPortQueuesTheEntryInTheFIFO)
{
  vrom[0x10] = 12; // (6 + 2) / 4 = 2 words
  vrom[0x11] = 0xABCD;
  real3D.WriteVROMTexturePort(0, 0x10);
  ASSERT_EQ(2u, real3D.FIFOCount());
  EXPECT_EQ(12u, real3D.TextureFIFO()[0]);
  EXPECT_EQ(0xABCDu, real3D.TextureFIFO()[1]);

  CLogCapture log;
  // VROM word 0x20 is 0, which makes a zero-length entry: nothing is queued and one debug line is
  // logged.
  real3D.WriteVROMTexturePort(0, 0x20);
  EXPECT_EQ(2u, real3D.FIFOCount());
  EXPECT_EQ(1u, log->debugs.size());
  EXPECT_EQ(0u, log->debugs[0].find("Real3D: 0-length VROM texture upload @ PC="));
}

TEST_F(Real3DTest, LaterStepsUploadOnTheThirdPortWrite)
{
  real3D.SetStepping(0x15);
  const auto words = Pack({ 0x0A, 0x0B, 0x0C, 0x0D });
  real3D.WritePolygonRAM(0x200 * 4, words[0]);
  real3D.WritePolygonRAM(0x201 * 4, words[1]);
  real3D.WriteVROMTexturePort(0, 0x200);
  // From step 0x15 the port takes a source, then a header, and the third write runs the upload
  // whatever its value. Source 0x200 is the polygon RAM word written at byte 0x800.
  real3D.WriteVROMTexturePort(0, Header(0, 0, 0, 0, 0, true, 1));
  EXPECT_EQ(0, Texel(1, 0));
  real3D.WriteVROMTexturePort(0, 0xDEADBEEF);
  EXPECT_EQ(0x0A, Texel(1, 0));
  EXPECT_EQ(0x0B, Texel(0, 0));

  // From VROM, and the latch is ready again.
  vrom[0x800] = 0x00770066;
  // Bit 24 of the source selects VROM word 0x800, and header x32 4 puts the texels at x 128.
  real3D.WriteVROMTexturePort(0, 0x01000800);
  real3D.WriteVROMTexturePort(0, Header(4, 0, 0, 0, 0, true, 1));
  real3D.WriteVROMTexturePort(0, 0);
  EXPECT_EQ(0x66, Texel(129, 0));
  EXPECT_EQ(0x77, Texel(128, 0));
}

TEST_F(Real3DTest, UploadsStayInsideTheSheetAndTheirSource)
{
  // 4096 texels wide from x 2016 and 4096 high from y 2016 of page 1.
  std::vector<uint32_t> data(0x4000, 0x55555555); // one row of 8 x 8 tiles
  // x32 63 gives x 2016, and y32 31 gives 992 plus 1024 for page 1. The 0x4000 words hold 32768
  // elements, 4096 wide by 8 rows, so only rows 2016 to 2023 are filled, in the 32 columns up to
  // the sheet's edge.
  real3D.UploadTexture(Header(63, 31, 7, 7, 1, true, 0), data.data(), data.size());
  EXPECT_EQ(0x5555, Texel(2016, 2016));
  EXPECT_EQ(0x5555, Texel(2047, 2023));
  EXPECT_EQ(0, Texel(2016, 2024)) << "past the data given";
  for (uint32_t i = 0; i < CReal3D::TextureFIFOWords; i++)
    ASSERT_EQ(0u, real3D.TextureFIFO()[i]) << "texture RAM ran into the FIFO at word " << i;
  ASSERT_FALSE(render.regions.empty());
  // The base region is clipped to the 32 x 32 that fits on the sheet, and each region stays inside
  // the sheet.
  EXPECT_TRUE(SameRegion(render.regions[0], 0, 2016, 2016, 32, 32));
  for (const auto& region : render.regions)
  {
    EXPECT_LE(region.x + region.width, 2048u);
    EXPECT_LE(region.y + region.height, 2048u);
    EXPECT_LE(region.level, 10u);
  }

  // A port source at the last polygon word gives two elements and no more.
  real3D.SetStepping(0x21);
  real3D.WritePolygonRAM(0xFFFFF * 4, 0x00220011);
  real3D.WriteVROMTexturePort(0, 0xFFFFF);
  real3D.WriteVROMTexturePort(0, Header(0, 4, 0, 0, 0, true, 1));
  real3D.WriteVROMTexturePort(0, 0);
  // Header y32 4 gives row 128. The last polygon word holds two elements, which fill the first row
  // of the first block.
  EXPECT_EQ(0x22, Texel(0, 128));
  EXPECT_EQ(0x11, Texel(1, 128));
  EXPECT_EQ(0, Texel(0, 129));

  // A VROM source past the loaded VROM reads nothing.
  real3D.WriteVROMTexturePort(0, 0x00FFFFF0);
  real3D.WriteVROMTexturePort(0, Header(0, 8, 0, 0, 0, true, 1));
  real3D.WriteVROMTexturePort(0, 0);
  EXPECT_EQ(0, Texel(0, 256));
}

TEST(TextureDumpTest, BitmapHeaderAndBottomUpRows)
{
  CTempDir dir;
  const uint16_t texels[6] = { 1, 2, 3, 4, 5, 6 }; // 3 x 2
  ASSERT_TRUE(WriteTextureBMP(dir.File("t.bmp"), texels, 3, 2, false,
                              [](uint16_t t) { return uint32_t(t) * 0x01010101u; }));
  const std::string file = ReadWholeFile(dir.File("t.bmp"));
  // The file is 122 header bytes (a 14-byte file header and a 108-byte info header) plus 3 x 2
  // pixels of 4 bytes each; rows of 12 bytes need no padding.
  ASSERT_EQ(122u + 24u, file.size());
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8); };
  EXPECT_EQ("BM", file.substr(0, 2));
  // The offsets follow the BMP layout: the positive height of 2 means rows are stored bottom-up,
  // compression 3 selects bit-field masks, and 2835 pixels per metre is 72 dots per inch.
  const uint32_t expected[][2] = { { 2, 146 }, { 6, 0 },           { 10, 122 },        { 14, 108 },
                                   { 18, 3 },   { 22, 2 },          { 30, 3 },          { 34, 24 },
                                   { 38, 2835 }, { 42, 2835 },      { 46, 0 },          { 50, 0 },
                                   { 54, 0x00FF0000 }, { 58, 0x0000FF00 }, { 62, 0x000000FF }, { 66, 0xFF000000 },
                                   { 70, 1 } };
  for (const auto& field : expected)
    EXPECT_EQ(field[1], u32(field[0])) << "offset " << field[0];
  EXPECT_EQ(1u, u16(26));
  EXPECT_EQ(32u, u16(28));
  for (size_t i = 74; i < 122; i++)
    EXPECT_EQ(0, file[i]);
  // First stored row is the picture's last: texels 4, 5, 6.
  EXPECT_EQ(0x04040404u, u32(122));
  // Offset 130 is the third pixel of that row, and 134 starts the next stored row, which is the
  // picture's first.
  EXPECT_EQ(0x06060606u, u32(130));
  EXPECT_EQ(0x01010101u, u32(134));

  ASSERT_TRUE(WriteTextureBMP(dir.File("top.bmp"), texels, 3, 2, true,
                              [](uint16_t t) { return uint32_t(t); }));
  // With the top-down flag set, the first stored pixel is texel 1, whose lowest byte is 1.
  EXPECT_EQ(1, ReadWholeFile(dir.File("top.bmp"))[122]);
}

TEST(TextureDumpTest, UnwritableFileIsReported)
{
  CTempDir dir;
  CLogCapture log;
  const uint16_t texel = 0;
  const std::string path = dir.File("missing/t.bmp");
  // The folder does not exist, so the open fails: the function returns false and logs the path.
  EXPECT_FALSE(WriteTextureBMP(path, &texel, 1, 1, false, [](uint16_t) { return 0u; }));
  EXPECT_TRUE(log->HasError("Unable to open '" + path + "' for writing."));
}

TEST_F(Real3DTest, DestructionWritesTheThirteenDumps)
{
  CTempDir dir;
  const std::string folder = dir.Path().string() + "/";
  {
    // The second settings field turns on dumping, into the folder given as the third field, when
    // the device is destroyed.
    CReal3D dumping(CReal3D::Settings{ false, true, folder });
    ASSERT_EQ(0, dumping.Init(vrom.data(), vrom.size(), &bus, &irq, 0x100));
    dumping.Reset();
    const auto words = Pack({ 0x0421, 0x801F, 0xF0F0, 0x12FF });
    dumping.StoreTexture(0, 0, 0, 2, 2, words.data(), 0, 4, true, false, false);
    ::testing::internal::CaptureStdout();
  }
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, output.find("Wrote textures as T1RGB5 (contour bit enabled) to 'textures_t1rgb5_contour.bmp'\n"));
  EXPECT_NE(std::string::npos, output.find("Wrote textures as L4 (channel 3) to 'textures_l4_3.bmp'\n"));

  const char* names[] = { "textures_t1rgb5_contour.bmp", "textures_t1rgb5_opaque.bmp", "textures_a4l4_lo.bmp",
                          "textures_l4a4_lo.bmp", "textures_a4l4_hi.bmp", "textures_l4a4_hi.bmp",
                          "textures_l8_lo.bmp", "textures_l8_hi.bmp", "textures_rgba4.bmp", "textures_l4_0.bmp",
                          "textures_l4_1.bmp", "textures_l4_2.bmp", "textures_l4_3.bmp" };
  // Row 0 of the sheet is the last stored row; texels (0,0) = 0x801F, (1,0) = 0x0421,
  // (0,1) = 0x12FF, (1,1) = 0xF0F0.
  const size_t row0 = 122 + size_t(4) * 2047 * 2048;
  const size_t row1 = 122 + size_t(4) * 2046 * 2048;
  struct Pixel
  {
    size_t at;
    uint32_t bgra;
  };
  const Pixel expected[13][2] = {
    { { row0, 0x000000FF }, { row0 + 4, 0xFF080808 } },     // contour: blue 31 -> 255, alpha 0
    { { row0, 0xFF0000FF }, { row0 + 4, 0xFF080808 } },
    { { row0, 0x11FFFFFF }, { row1, 0xFFFFFFFF } },         // A4L4 low: lum F, alpha 1 / F
    { { row0, 0xFF111111 }, { row1, 0xFFFFFFFF } },
    { { row0, 0x88000000 }, { row1, 0x11222222 } },         // 0x801F high byte 0x80
    { { row0, 0x00888888 }, { row1, 0x22111111 } },
    { { row0, 0xFF1F1F1F }, { row1, 0x00FFFFFF } },         // L8 low; 0xFF is transparent
    { { row0, 0xFF808080 }, { row1, 0xFF121212 } },
    { { row0, 0xFF880011 }, { row1, 0xFF1122FF } },         // RGBA4 of 0x801F and 0x12FF
    { { row0, 0x00FFFFFF }, { row0 + 4, 0xFF111111 } },
    { { row0, 0xFF111111 }, { row0 + 4, 0xFF222222 } },
    { { row0, 0xFF000000 }, { row0 + 4, 0xFF444444 } },
    { { row0, 0xFF888888 }, { row1 + 4, 0x00FFFFFF } },
  };
  for (int i = 0; i < 13; i++)
  {
    const std::string path = folder + names[i];
    ASSERT_EQ(122u + 4u * 2048 * 2048, std::filesystem::file_size(path)) << names[i];
    std::ifstream file(path, std::ios::binary);
    for (const Pixel& pixel : expected[i])
    {
      uint32_t value = 0;
      file.seekg(std::streamoff(pixel.at));
      file.read(reinterpret_cast<char*>(&value), 4);
      EXPECT_EQ(pixel.bgra, value) << names[i] << " at " << pixel.at;
    }
  }
}

TEST_F(Real3DTest, LastFIFOEntryReadsNoFurtherThanTheFIFO)
{
  // Entry 0 (nothing stored) spans 0x3FFFC words; entry 1 sits at the FIFO's end and
  // claims a 4096 x 4096 texture with two data words left.
  real3D.WriteTextureFIFO(0x1FFFDC);
  real3D.WriteTextureFIFO(0x80000000);
  while (real3D.FIFOCount() < 0x3FFFC)
    real3D.WriteTextureFIFO(0);
  real3D.WriteTextureFIFO(0x100000);
  real3D.WriteTextureFIFO(Header(0, 0, 7, 7, 0, true, 1));
  real3D.WriteTextureFIFO(0x00BB00AA);
  real3D.WriteTextureFIFO(0x00DD00CC);
  ASSERT_EQ(CReal3D::TextureFIFOWords, real3D.FIFOCount());
  real3D.Flush();
  // Only the two data words left are read, filling one 2 x 2 block at the corner and nothing at
  // row 2.
  EXPECT_EQ(0xBB, Texel(0, 0));
  EXPECT_EQ(0xAA, Texel(1, 0));
  EXPECT_EQ(0xDD, Texel(0, 1));
  EXPECT_EQ(0xCC, Texel(1, 1));
  EXPECT_EQ(0, Texel(0, 2));
  EXPECT_EQ(0u, real3D.FIFOCount());
}
