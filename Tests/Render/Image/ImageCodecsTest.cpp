// The image codecs against ImageMagick, libwebp and zstd, and their error texts.

#include "Render/Image/ImageCodecs.h"

#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/PngChunks.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <zlib.h>

#include <volk.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>

namespace
{
  // A missing file gives an empty vector, since the failed stream makes both iterators equal at
  // once.
  std::vector<uint8_t> ReadAll(const std::string& path)
  {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  // Replaces any earlier file of that name; write failures are not reported, so tests rely on the
  // later read to notice them.
  void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
  {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Reads the big-endian form that PNG uses for chunk lengths, e.g. {0, 0, 0, 13} gives 13.
  uint32_t BigEndian(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }



  // Builds the 13-byte IHDR body: width, height, depth, colour type, compression method 0, filter
  // method 0 and interlace; the compression byte sits at index 10.
  std::vector<uint8_t> Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace = 0)
  {
    std::vector<uint8_t> data;
    PutBigEndian32(data, width);
    PutBigEndian32(data, height);
    data.insert(data.end(), {depth, colourType, 0, 0, interlace});
    return data;
  }

  // Level 6 matches the exact-bytes test of the writer; compressBound sizes the buffer and
  // compress2 writes the used length back to size, so the vector is cut to it.
  std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw)
  {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(size);
    return out;
  }

  // A PNG built chunk by chunk, for the cases no encoder writes.
  std::vector<uint8_t> BuildPng(const std::vector<uint8_t>& ihdr, const std::vector<uint8_t>& raw,
                                const std::vector<std::pair<const char*, std::vector<uint8_t>>>& extra = {})
  {
    // Starts with the 8-byte PNG signature; the extra chunks go between IHDR and the single IDAT,
    // where PLTE and tRNS must sit.
    std::vector<uint8_t> file {137, 80, 78, 71, 13, 10, 26, 10};
    PutPngChunk(file, "IHDR", ihdr);
    for (const auto& [type, data] : extra)
      PutPngChunk(file, type, data);
    PutPngChunk(file, "IDAT", Deflate(raw));
    PutPngChunk(file, "IEND", {});
    return file;
  }

  // Returns the decoder's error text, or "ok" on success, so a test compares one string; pixels
  // are copied out only on success and only when rgba is given.
  std::string Decode(const std::vector<uint8_t>& file, std::vector<uint8_t>* rgba = nullptr)
  {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    std::string error;
    if (!DecodePng(file.data(), file.size(), pixels, width, height, &error))
      return error;
    if (rgba)
      *rgba = pixels;
    return "ok";
  }

  class ImageMagickTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // Tests of this fixture are skipped rather than failed where convert is missing.
      if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
      // A source with every kind of content: gradients, edges and transparency.
      const std::string command = "convert -size 13x7 gradient:'#ff8000'-'#0040c0' \\( -size 13x7 gradient:white-'#00000080' \\) "
                                  "-compose CopyOpacity -composite -depth 16 '" + m_dir.File("source.png") + "'";
      // m_dir belongs to the fixture, which gtest builds anew for each test, so each test makes
      // its own 13 x 7 source.png.
      ASSERT_EQ(RunCommand(command).exitCode, 0);
    }

    CTempDir m_dir;
  };

  // One ImageMagick conversion and the colour type and bit depth its output must declare in IHDR.
  struct PngCase
  {
    const char* name;
    const char* options;   // ImageMagick options that pick the colour type, depth and filter
    int colourType;
    int depth;
  };

  // Each PngCase runs after the ImageMagickTest setup, so source.png exists before the conversion.
  class PngAgainstImageMagick : public ImageMagickTest, public ::testing::WithParamInterface<PngCase>
  {
  };
}

TEST_P(PngAgainstImageMagick, DecodesLikeImageMagick)
{
  const PngCase& c = GetParam();
  const std::string png = m_dir.File("case.png");
  const std::string raw = m_dir.File("case.rgba");
  // Converts the source to the case's colour type, bit depth and filter.
  ASSERT_EQ(RunCommand(std::string("convert '") + m_dir.File("source.png") + "' " + c.options + " '" + png + "'").exitCode, 0);
  // ImageMagick's own 16-bit reading, of which the high bytes are the 8-bit values.
  ASSERT_EQ(RunCommand("convert '" + png + "' -depth 16 -endian MSB rgba:'" + raw + "'").exitCode, 0);

  const std::vector<uint8_t> file = ReadAll(png);
  // The first 33 bytes are signature (8) and the IHDR chunk (4 length, 4 type, 13 data, 4 CRC);
  // byte 24 is the bit depth and byte 25 the colour type.
  ASSERT_GT(file.size(), 33u);
  ASSERT_EQ(file[25], c.colourType) << "ImageMagick wrote another colour type";
  ASSERT_EQ(file[24], c.depth) << "ImageMagick wrote another depth";
  std::vector<uint8_t> pixels;
  ASSERT_EQ(Decode(file, &pixels), "ok");
  const std::vector<uint8_t> reference = ReadAll(raw);
  // Four channels of two bytes each per pixel in the reference, against four bytes per pixel from
  // the decoder.
  ASSERT_EQ(reference.size(), 13u * 7u * 8u);
  ASSERT_EQ(pixels.size(), 13u * 7u * 4u);
  // Byte i of the decoded RGBA pairs with byte 2i of the big-endian reference, its high byte.
  for (size_t i = 0; i < pixels.size(); ++i)
    ASSERT_EQ(pixels[i], reference[i * 2]) << "byte " << i;
}

// The lambda names each instance after PngCase::name.
INSTANTIATE_TEST_SUITE_P(
  ColourTypesDepthsFiltersAndTransparency, PngAgainstImageMagick,
  ::testing::Values(
    PngCase {"grey1", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=1", 0, 1},
    PngCase {"grey2", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=2", 0, 2},
    PngCase {"grey4", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=4", 0, 4},
    PngCase {"grey8", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=8", 0, 8},
    PngCase {"grey16", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=16", 0, 16},
    PngCase {"rgb8", "-alpha off -define png:color-type=2 -define png:bit-depth=8", 2, 8},
    PngCase {"rgb16", "-alpha off -define png:color-type=2 -define png:bit-depth=16", 2, 16},
    PngCase {"palette2", "-alpha off -colors 4 -define png:color-type=3 -define png:bit-depth=2", 3, 2},
    PngCase {"palette4", "-alpha off -colors 16 -define png:color-type=3 -define png:bit-depth=4", 3, 4},
    PngCase {"palette8", "-alpha off -colors 200 -define png:color-type=3 -define png:bit-depth=8", 3, 8},
    PngCase {"paletteAlpha", "-colors 12 -define png:color-type=3 -define png:bit-depth=8", 3, 8},
    PngCase {"greyAlpha8", "-colorspace Gray -define png:color-type=4 -define png:bit-depth=8", 4, 8},
    PngCase {"greyAlpha16", "-colorspace Gray -define png:color-type=4 -define png:bit-depth=16", 4, 16},
    PngCase {"rgba8", "-define png:color-type=6 -define png:bit-depth=8", 6, 8},
    PngCase {"rgba16", "-define png:color-type=6 -define png:bit-depth=16", 6, 16},
    PngCase {"filterNone", "-define png:color-type=6 -define png:bit-depth=8 -define png:compression-filter=0", 6, 8},
    PngCase {"filterSub", "-define png:color-type=6 -define png:bit-depth=8 -define png:compression-filter=1", 6, 8},
    PngCase {"filterUp", "-define png:color-type=6 -define png:bit-depth=8 -define png:compression-filter=2", 6, 8},
    PngCase {"filterAverage", "-define png:color-type=2 -define png:bit-depth=16 -define png:compression-filter=3", 2, 16},
    PngCase {"filterPaeth", "-define png:color-type=6 -define png:bit-depth=8 -define png:compression-filter=4", 6, 8},
    PngCase {"filterAdaptive", "-define png:color-type=0 -colorspace Gray -alpha off -define png:bit-depth=4 -define png:compression-filter=5", 0, 4},
    PngCase {"rgbKey", "-alpha off -depth 8 -fill red -draw 'point 3,3' -transparent red -define png:color-type=2 -define png:bit-depth=8", 2, 8},
    PngCase {"greyKey", "-alpha off -colorspace Gray -depth 8 -fill black -draw 'point 1,1' -transparent black -define png:color-type=0 -define png:bit-depth=8", 0, 8}),
  [](const ::testing::TestParamInfo<PngCase>& param) { return param.param.name; });

// The two option strings equal those of the rgbKey and greyKey cases.
TEST_F(ImageMagickTest, TransparencyCasesCarryATrnsChunk)
{
  // The key cases above only test something when ImageMagick wrote a tRNS chunk.
  for (const char* options : {"-alpha off -depth 8 -fill red -draw 'point 3,3' -transparent red -define png:color-type=2 -define png:bit-depth=8",
                              "-alpha off -colorspace Gray -depth 8 -fill black -draw 'point 1,1' -transparent black -define png:color-type=0 -define png:bit-depth=8"})
  {
    const std::string png = m_dir.File("key.png");
    ASSERT_EQ(RunCommand(std::string("convert '") + m_dir.File("source.png") + "' " + options + " '" + png + "'").exitCode, 0);
    const std::vector<uint8_t> file = ReadAll(png);
    // "tRNS" + 4 is the end of the four type letters, without the terminating zero; a match
    // anywhere in the file counts.
    EXPECT_NE(std::search(file.begin(), file.end(), "tRNS", "tRNS" + 4), file.end()) << options;
  }
}

TEST_F(ImageMagickTest, OurPngsReadBackExactlyAndHoldOnlyTheThreeChunks)
{
  for (int channels : {3, 4})
  {
    // 17 x 9 pixels holding i * 37 + 11 mod 256 (11, 48, 85, ...), so neighbouring bytes differ
    // and any row or channel mix-up shows.
    std::vector<uint8_t> pixels(17 * 9 * static_cast<size_t>(channels));
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string png = m_dir.File("ours.png");
    // The writers return true on failure, so success is ASSERT_FALSE.
    const bool failed = channels == 3 ? WritePngRgb8(png, pixels.data(), 17, 9) : WritePngRgba8(png, pixels.data(), 17, 9);
    ASSERT_FALSE(failed);
    // ImageMagick's raw dump on standard output must match the input byte for byte.
    const CommandResult read = RunCommand("convert '" + png + "' -depth 8 " + (channels == 3 ? "rgb" : "rgba") + ":-");
    ASSERT_EQ(read.exitCode, 0);
    EXPECT_EQ(std::vector<uint8_t>(read.output.begin(), read.output.end()), pixels);

    // Signature, IHDR, one IDAT holding zlib level 6 of unfiltered rows, IEND.
    const std::vector<uint8_t> file = ReadAll(png);
    // Each row is filter byte 0 and then its 17 * channels samples: 52 bytes for RGB, 69 for RGBA.
    std::vector<uint8_t> raw;
    for (int y = 0; y < 9; ++y)
    {
      raw.push_back(0);
      raw.insert(raw.end(), pixels.begin() + y * 17 * channels, pixels.begin() + (y + 1) * 17 * channels);
    }
    std::vector<uint8_t> expected {137, 80, 78, 71, 13, 10, 26, 10};
    PutPngChunk(expected, "IHDR", Ihdr(17, 9, 8, channels == 3 ? 2 : 6));
    PutPngChunk(expected, "IDAT", Deflate(raw));
    PutPngChunk(expected, "IEND", {});
    // The whole file is compared, so an extra chunk, another filter or another zlib level fails.
    EXPECT_EQ(file, expected);
  }
}

TEST(PngWriter, OnePixelFileHasTheStatedSizeAndEnd)
{
  CTempDir dir;
  const uint8_t pixel[3] = {1, 2, 3};
  ASSERT_FALSE(WritePngRgb8(dir.File("one.png"), pixel, 1, 1));
  const std::vector<uint8_t> file = ReadAll(dir.File("one.png"));
  // Byte 33 begins the IDAT length, right after the signature (8) and the IHDR chunk (25).
  const uint32_t idatLength = BigEndian(file.data() + 33);
  // Signature, IHDR chunk, IDAT with 12 bytes of length, type and CRC around its data, then the
  // empty 12-byte IEND.
  EXPECT_EQ(file.size(), 8u + 25u + (12u + idatLength) + 12u);
  const std::vector<uint8_t> tail(file.end() - 4, file.end());
  // IEND is empty, so its CRC, the last four bytes, is the same in every PNG.
  EXPECT_EQ(tail, (std::vector<uint8_t> {0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngWriter, RefusesEmptyOrUnwritable)
{
  CTempDir dir;
  const uint8_t pixel[4] = {};
  // Null pixels, zero width and negative height each fail, and the last check shows no file was
  // left behind.
  EXPECT_TRUE(WritePngRgb8(dir.File("a.png"), nullptr, 1, 1));
  EXPECT_TRUE(WritePngRgb8(dir.File("a.png"), pixel, 0, 1));
  EXPECT_TRUE(WritePngRgba8(dir.File("a.png"), pixel, 1, -1));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.png")));
  // A directory that does not exist makes the write fail.
  EXPECT_TRUE(WritePngRgba8(dir.File("missing/a.png"), pixel, 1, 1));
}

TEST(PngDecoder, SmallCasesOfThePart)
{
  std::vector<uint8_t> rgba;
  // A 2-bit grey pixel of value 1.
  ASSERT_EQ(Decode(BuildPng(Ihdr(1, 1, 2, 0), {0, 0x40}), &rgba), "ok");
  EXPECT_EQ(rgba, (std::vector<uint8_t> {85, 85, 85, 255}));
  // A palette with a 2-entry tRNS: alpha 255 from index 2 on.
  const std::vector<uint8_t> palette {10, 20, 30, 40, 50, 60, 70, 80, 90};
  // Three palette entries, of which tRNS covers only indices 0 and 1.
  ASSERT_EQ(Decode(BuildPng(Ihdr(3, 1, 8, 3), {0, 0, 1, 2}, {{"PLTE", palette}, {"tRNS", {5, 6}}}), &rgba), "ok");
  EXPECT_EQ(rgba, (std::vector<uint8_t> {10, 20, 30, 5, 40, 50, 60, 6, 70, 80, 90, 255}));
  // 1-bit palette indices, most significant bit first.
  ASSERT_EQ(Decode(BuildPng(Ihdr(3, 1, 1, 3), {0, 0x40}, {{"PLTE", {1, 2, 3, 4, 5, 6}}}), &rgba), "ok");
  EXPECT_EQ(rgba, (std::vector<uint8_t> {1, 2, 3, 255, 4, 5, 6, 255, 1, 2, 3, 255}));
  // A grey key of 0 makes black transparent.
  ASSERT_EQ(Decode(BuildPng(Ihdr(2, 1, 8, 0), {0, 0, 9}, {{"tRNS", {0, 0}}}), &rgba), "ok");
  EXPECT_EQ(rgba, (std::vector<uint8_t> {0, 0, 0, 0, 9, 9, 9, 255}));
  // 16-bit RGBA keeps the high bytes.
  ASSERT_EQ(Decode(BuildPng(Ihdr(1, 1, 16, 6), {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}), &rgba), "ok");
  EXPECT_EQ(rgba, (std::vector<uint8_t> {0x12, 0x56, 0x9A, 0xDE}));
}

namespace
{
  // A malformed file and the exact text DecodePng must report for it.
  struct BadPng
  {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
  };

  std::vector<uint8_t> WithChunkLength(std::vector<uint8_t> file, uint32_t length)
  {
    // The first chunk after IHDR (IDAT here) gets another length field.
    file[33] = static_cast<uint8_t>(length >> 24);
    file[34] = static_cast<uint8_t>(length >> 16);
    file[35] = static_cast<uint8_t>(length >> 8);
    file[36] = static_cast<uint8_t>(length);
    return file;
  }

  std::vector<BadPng> BadPngs()
  {
    // A 2 x 2 RGB8 image: two rows of one filter byte plus 6 sample bytes, 14 raw bytes, all zero.
    const std::vector<uint8_t> good = BuildPng(Ihdr(2, 2, 8, 2), std::vector<uint8_t>(2 * 7, 0));
    std::vector<BadPng> cases;
    cases.push_back({"empty", {}, "not a PNG file"});
    // Only the last signature byte differs.
    cases.push_back({"signature", {137, 80, 78, 71, 13, 10, 26, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a PNG file"});
    // 12 bytes: the signature and IHDR's length field, with no room for its type.
    cases.push_back({"signatureOnly", std::vector<uint8_t>(good.begin(), good.begin() + 12), "no IHDR chunk"});
    // 48 bytes end inside the IDAT chunk, whose header starts at byte 33.
    cases.push_back({"chunkPastEnd", std::vector<uint8_t>(good.begin(), good.begin() + 48), "truncated chunk"});
    // 0xFFFFFFF8 plus the 12 bytes of length, type and CRC passes 2^32, so a 32-bit end offset
    // would wrap to a small value; the case still expects truncation.
    cases.push_back({"lengthWrapsAround", WithChunkLength(good, 0xFFFFFFF8u), "truncated chunk"});
    {
      std::vector<uint8_t> file {137, 80, 78, 71, 13, 10, 26, 10};
      // A 12-byte IHDR body where 13 are needed.
      PutPngChunk(file, "IHDR", std::vector<uint8_t>(12, 1));
      PutPngChunk(file, "IEND", {});
      cases.push_back({"shortIhdr", file, "bad IHDR length"});
    }
    {
      std::vector<uint8_t> header = Ihdr(2, 2, 8, 2);
      // Compression method 1 where only 0 is accepted.
      header[10] = 1;
      cases.push_back({"compression", BuildPng(header, std::vector<uint8_t>(14, 0)), "unsupported compression or filter method"});
    }
    // The last Ihdr argument is the interlace byte.
    cases.push_back({"interlaced", BuildPng(Ihdr(2, 2, 8, 2, 1), std::vector<uint8_t>(14, 0)),
                     "interlaced PNG is not supported; re-save the image without interlacing"});
    {
      std::vector<uint8_t> file {137, 80, 78, 71, 13, 10, 26, 10};
      // The only chunks are tEXt and IEND.
      PutPngChunk(file, "tEXt", std::vector<uint8_t>(20, 'a'));
      PutPngChunk(file, "IEND", {});
      cases.push_back({"noIhdr", file, "no IHDR chunk"});
    }
    // Zero width, and below a height one past 32768, both count as implausible.
    cases.push_back({"zeroWidth", BuildPng(Ihdr(0, 2, 8, 2), {0}), "implausible image dimensions"});
    cases.push_back({"tooTall", BuildPng(Ihdr(1, 32769, 8, 2), {0}), "implausible image dimensions"});
    {
      std::vector<uint8_t> file {137, 80, 78, 71, 13, 10, 26, 10};
      PutPngChunk(file, "IHDR", Ihdr(2, 2, 8, 2));
      PutPngChunk(file, "IEND", {});
      cases.push_back({"noData", file, "no image data"});
    }
    cases.push_back({"colourType5", BuildPng(Ihdr(2, 2, 8, 5), {0}), "unsupported colour type"});
    cases.push_back({"rgbDepth4", BuildPng(Ihdr(2, 2, 4, 2), {0}), "unsupported bit depth"});
    cases.push_back({"paletteDepth16", BuildPng(Ihdr(2, 2, 16, 3), {0}), "unsupported bit depth"});
    cases.push_back({"noPalette", BuildPng(Ihdr(2, 2, 8, 3), {0}), "palette image without a PLTE chunk"});
    // 32768 x 32768 x 4 is 2^32 bytes of RGBA.
    cases.push_back({"rgbaHuge", BuildPng(Ihdr(32768, 32768, 8, 6), {0}), "image is too large to decode"});
    // 1-bit grey of 32768 x 32768 has a small raw size but 2^32 bytes of RGBA.
    cases.push_back({"rgbaOutputWraps32Bits", BuildPng(Ihdr(32768, 32768, 1, 0), {0}), "image is too large to decode"});
    // A 149-byte file the fuzzer found: 25861 x 1024 RGBA from a few bytes of data.
    cases.push_back({"dataTooShortForSize", BuildPng(Ihdr(25861, 1024, 8, 6), std::vector<uint8_t>(14, 0)),
                     "image data is corrupt or truncated"});
    // Two rows need 14 raw bytes, so both 13 and 15 count as corrupt.
    cases.push_back({"shortData", BuildPng(Ihdr(2, 2, 8, 2), std::vector<uint8_t>(13, 0)), "image data is corrupt or truncated"});
    cases.push_back({"longData", BuildPng(Ihdr(2, 2, 8, 2), std::vector<uint8_t>(15, 0)), "image data is corrupt or truncated"});
    {
      std::vector<uint8_t> file = good;
      // IDAT's type starts at 37, its data 4 bytes later at 41; the third data byte is the first
      // past the two-byte zlib header, so flipping it breaks the deflate stream.
      const size_t idat = 37 + 4;
      file[idat + 2] ^= 0xFF;
      cases.push_back({"corruptStream", file, "image data is corrupt or truncated"});
    }
    // Filter types run from 0 to 4, so 5 is unknown.
    cases.push_back({"filter5", BuildPng(Ihdr(1, 1, 8, 2), {5, 1, 2, 3}), "unknown scanline filter type"});
    // PLTE has one entry, so index 1 of the second pixel is out of range.
    cases.push_back({"paletteIndex", BuildPng(Ihdr(2, 1, 8, 3), {0, 0, 1}, {{"PLTE", {1, 2, 3}}}), "palette index out of range"});
    return cases;
  }

  class PngDecoderErrors : public ::testing::TestWithParam<BadPng>
  {
  };
}

TEST_P(PngDecoderErrors, ReportsThePartsText)
{
  // Outputs start with values a failed decode must leave untouched.
  std::vector<uint8_t> rgba {1, 2, 3};
  uint32_t width = 77, height = 88;
  std::string error;
  EXPECT_FALSE(DecodePng(GetParam().file.data(), GetParam().file.size(), rgba, width, height, &error));
  EXPECT_EQ(error, GetParam().error);
  // Nothing of a failed image comes back.
  EXPECT_EQ(rgba, (std::vector<uint8_t> {1, 2, 3}));
  EXPECT_EQ(width, 77u);
  // The same input also fails when no error text is requested.
  EXPECT_FALSE(DecodePng(GetParam().file.data(), GetParam().file.size(), rgba, width, height, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Malformed, PngDecoderErrors, ::testing::ValuesIn(BadPngs()),
                         [](const ::testing::TestParamInfo<BadPng>& param) { return param.param.name; });

namespace
{
  // The defaults describe a 256 x 128 DXT1 texture with one level: 64 x 32 blocks of 8 bytes,
  // 16384 bytes; pixelFlags 4 passes the FourCC check, which 0x40 in notFourCC fails.
  struct DdsSpec
  {
    uint32_t width = 256, height = 128, mips = 0, depth = 0, caps2 = 0;
    const char* fourCC = "DXT1";
    uint32_t pixelFlags = 4;
    int dxgi = -1;  // >= 0: a DX10 header with this format
    uint32_t dimension = 3, miscFlag = 0, arraySize = 1;
    size_t dataBytes = 16384;
    uint32_t headerSize = 124, pixelFormatSize = 32;
  };

  // Little-endian, like every DDS field; the file must already be long enough.
  void PutU32(std::vector<uint8_t>& file, size_t offset, uint32_t value)
  {
    for (int i = 0; i < 4; ++i)
      file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }

  std::vector<uint8_t> MakeDds(const DdsSpec& s)
  {
    // The DX10 header adds 20 bytes after the 128-byte header, so texel data starts at 148.
    const size_t start = s.dxgi >= 0 ? 148 : 128;
    std::vector<uint8_t> file(start + s.dataBytes, 0);
    std::memcpy(file.data(), "DDS ", 4);
    // Offsets: header size 4, height 12, width 16, depth 24, mip count 28, pixel format size 76,
    // flags 80, FourCC 84, caps2 112; the DX10 fields run from 128 to 140.
    PutU32(file, 4, s.headerSize);
    PutU32(file, 12, s.height);
    PutU32(file, 16, s.width);
    PutU32(file, 24, s.depth);
    PutU32(file, 28, s.mips);
    PutU32(file, 76, s.pixelFormatSize);
    PutU32(file, 80, s.pixelFlags);
    std::memcpy(file.data() + 84, s.dxgi >= 0 ? "DX10" : s.fourCC, 4);
    PutU32(file, 112, s.caps2);
    if (s.dxgi >= 0)
    {
      PutU32(file, 128, static_cast<uint32_t>(s.dxgi));
      PutU32(file, 132, s.dimension);
      PutU32(file, 136, s.miscFlag);
      PutU32(file, 140, s.arraySize);
    }
    // Texel bytes follow i * 7, so data read from a wrong offset or range differs from the file.
    for (size_t i = start; i < file.size(); ++i)
      file[i] = static_cast<uint8_t>(i * 7);
    return file;
  }

  // A null error means the parse must succeed with the given format, level count, block size and
  // number of kept bytes.
  struct DdsCase
  {
    const char* name;
    DdsSpec spec;
    const char* error;  // null: parses
    int format = 0;
    uint32_t levels = 0, blockBytes = 0;
    size_t bytes = 0;
  };

  // Applies one change to the defaults, so each case lists only what differs.
  DdsSpec Spec(std::function<void(DdsSpec&)> change)
  {
    DdsSpec s;
    change(s);
    return s;
  }

  std::vector<DdsCase> DdsCases()
  {
    // dxt1FullChain: a mip count of 10 on 256 x 128 yields the 9 levels down to 1 x 1, and every
    // level takes at least one 8-byte block, so 4 x 2, 2 x 1 and 1 x 1 take 8 each. cutChain: 1000
    // bytes fall short of the third level's 1024, so 2 levels are kept. dx10Bc7Chain: 8 x 8 with
    // 16-byte blocks gives 64 + 16 + 16 + 16 = 112.
    return {
      {"dxt1OneLevel", Spec([](DdsSpec&) {}), nullptr, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 1, 8, 16384},
      {"dxt1FullChain", Spec([](DdsSpec& s) { s.mips = 10; s.dataBytes = 1 << 20; }), nullptr, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 9, 8,
       16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 8 + 8},
      {"cutChain", Spec([](DdsSpec& s) { s.mips = 9; s.dataBytes = 16384 + 4096 + 1000; }), nullptr, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 2, 8,
       16384 + 4096},
      {"dxt3", Spec([](DdsSpec& s) { s.fourCC = "DXT3"; s.dataBytes = 32768; }), nullptr, VK_FORMAT_BC2_UNORM_BLOCK, 1, 16, 32768},
      {"dxt5", Spec([](DdsSpec& s) { s.fourCC = "DXT5"; s.dataBytes = 32768; }), nullptr, VK_FORMAT_BC3_UNORM_BLOCK, 1, 16, 32768},
      {"ati2", Spec([](DdsSpec& s) { s.fourCC = "ATI2"; s.dataBytes = 32768; }), nullptr, VK_FORMAT_BC5_UNORM_BLOCK, 1, 16, 32768},
      {"bc5u", Spec([](DdsSpec& s) { s.fourCC = "BC5U"; s.dataBytes = 32768; }), nullptr, VK_FORMAT_BC5_UNORM_BLOCK, 1, 16, 32768},
      {"dx10Bc1Srgb", Spec([](DdsSpec& s) { s.dxgi = 72; }), nullptr, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 1, 8, 16384},
      {"dx10Bc2", Spec([](DdsSpec& s) { s.dxgi = 74; s.dataBytes = 32768; }), nullptr, VK_FORMAT_BC2_UNORM_BLOCK, 1, 16, 32768},
      {"dx10Bc3Srgb", Spec([](DdsSpec& s) { s.dxgi = 78; s.dataBytes = 32768; }), nullptr, VK_FORMAT_BC3_UNORM_BLOCK, 1, 16, 32768},
      {"dx10Bc5", Spec([](DdsSpec& s) { s.dxgi = 83; s.dataBytes = 32768; }), nullptr, VK_FORMAT_BC5_UNORM_BLOCK, 1, 16, 32768},
      {"dx10Bc7Chain", Spec([](DdsSpec& s) { s.dxgi = 98; s.width = 8; s.height = 8; s.mips = 4; s.dataBytes = 64 + 16 + 16 + 16; }), nullptr,
       VK_FORMAT_BC7_UNORM_BLOCK, 4, 16, 112},
      {"small", Spec([](DdsSpec& s) { s.dataBytes = 0; s.headerSize = 0; }), "dwSize is not 124"},
      {"pixelFormatSize", Spec([](DdsSpec& s) { s.pixelFormatSize = 31; }), "the pixel format header is not 32 bytes"},
      {"zeroWidth", Spec([](DdsSpec& s) { s.width = 0; }), "the image has a zero dimension"},
      {"tooWide", Spec([](DdsSpec& s) { s.width = 16385; }), "the image is larger than 16384 pixels on a side"},
      {"volume", Spec([](DdsSpec& s) { s.depth = 2; }), "volume textures are not supported"},
      {"cubemap", Spec([](DdsSpec& s) { s.caps2 = 1 << 9; }), "cubemaps are not supported"},
      {"dx10NoData", Spec([](DdsSpec& s) { s.dxgi = 71; s.dataBytes = 0; }), "the file holds no texel data"},
      {"dx10Dimension", Spec([](DdsSpec& s) { s.dxgi = 71; s.dimension = 2; }), "only 2D textures are supported"},
      {"dx10Array", Spec([](DdsSpec& s) { s.dxgi = 71; s.arraySize = 2; }), "texture arrays and cubemaps are not supported"},
      {"dx10Cube", Spec([](DdsSpec& s) { s.dxgi = 71; s.miscFlag = 4; }), "texture arrays and cubemaps are not supported"},
      {"dx10Format28", Spec([](DdsSpec& s) { s.dxgi = 28; }), "DXGI format 28 is not one of the supported BC formats (BC1/BC2/BC3/BC5/BC7)"},
      {"notFourCC", Spec([](DdsSpec& s) { s.pixelFlags = 0x40; }), "the pixel format is not a FourCC format"},
      {"otherFourCC", Spec([](DdsSpec& s) { s.fourCC = "DXT2"; }), "FourCC is not one of DXT1, DXT3, DXT5, ATI2 or BC5U"},
      {"noData", Spec([](DdsSpec& s) { s.dataBytes = 0; }), "the file holds no texel data"},
      {"levelZeroCut", Spec([](DdsSpec& s) { s.dataBytes = 16383; }), "level 0 is not completely present"},
    };
  }

  class DdsParse : public ::testing::TestWithParam<DdsCase>
  {
  };
}

TEST_P(DdsParse, FormatsLevelsAndErrors)
{
  const DdsCase& c = GetParam();
  const std::vector<uint8_t> file = MakeDds(c.spec);
  DdsImage image;
  std::string error;
  const bool ok = ParseDds(file.data(), file.size(), image, error);
  if (c.error)
  {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
    return;
  }
  // A successful parse must also keep exactly the listed bytes, taken in order from the start of
  // the texel data.
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(image.format, c.format);
  EXPECT_EQ(image.width, c.spec.width);
  EXPECT_EQ(image.height, c.spec.height);
  EXPECT_EQ(image.mipLevels, c.levels);
  EXPECT_EQ(image.blockBytes, c.blockBytes);
  ASSERT_EQ(image.data.size(), c.bytes);
  const size_t start = c.spec.dxgi >= 0 ? 148 : 128;
  // start skips the 128-byte header, plus the 20-byte DX10 header when there is one.
  EXPECT_TRUE(std::equal(image.data.begin(), image.data.end(), file.begin() + static_cast<std::ptrdiff_t>(start)));
}

INSTANTIATE_TEST_SUITE_P(Headers, DdsParse, ::testing::ValuesIn(DdsCases()),
                         [](const ::testing::TestParamInfo<DdsCase>& param) { return param.param.name; });

TEST(DdsParse, ShortOrForeignFiles)
{
  DdsImage image;
  std::string error;
  // 127 bytes, one short of the 128-byte header.
  std::vector<uint8_t> file(127, 0);
  EXPECT_FALSE(ParseDds(file.data(), file.size(), image, error));
  EXPECT_EQ(error, "the file is too small to hold a DDS header");
  // 200 zero bytes are long enough but lack the signature.
  file.assign(200, 0);
  EXPECT_FALSE(ParseDds(file.data(), file.size(), image, error));
  EXPECT_EQ(error, "the file does not start with the DDS signature");
  DdsSpec spec;
  spec.dxgi = 71;
  std::vector<uint8_t> dx10 = MakeDds(spec);
  // 140 bytes cut the 148 bytes of both headers.
  dx10.resize(140);
  EXPECT_FALSE(ParseDds(dx10.data(), dx10.size(), image, error));
  EXPECT_EQ(error, "the DX10 extended header is truncated");
}

TEST(DdsFiles, PlainAndZstdCompressed)
{
  CTempDir dir;
  DdsSpec spec;
  spec.mips = 3;
  // Three BC1 levels of 16384, 4096 and 1024 bytes.
  spec.dataBytes = 16384 + 4096 + 1024;
  const std::vector<uint8_t> file = MakeDds(spec);
  WriteAll(dir.File("t.dds"), file);
  DdsImage image;
  std::string error;
  ASSERT_TRUE(LoadDdsFile(dir.File("t.dds"), false, image, error)) << error;
  EXPECT_EQ(image.mipLevels, 3u);
  EXPECT_FALSE(LoadDdsFile(dir.File("none.dds"), false, image, error));
  EXPECT_EQ(error, "the file could not be read");

  if (!HaveTool("zstd"))
    GTEST_SKIP() << "zstd is not installed";
  // The zstd tool compresses the plain file at level 19 into a .zst beside it.
  ASSERT_EQ(RunCommand("zstd -q -19 '" + dir.File("t.dds") + "' -o '" + dir.File("t.dds.zst") + "'").exitCode, 0);
  DdsImage unpacked;
  // The second argument makes the loader unpack zstd before parsing, and the result must equal the
  // plain file's.
  ASSERT_TRUE(LoadDdsFile(dir.File("t.dds.zst"), true, unpacked, error)) << error;
  EXPECT_EQ(unpacked.data, image.data);
  EXPECT_EQ(unpacked.mipLevels, 3u);
  // Plain bytes are not a zstd frame: the host core's message comes back.
  EXPECT_FALSE(LoadDdsFile(dir.File("t.dds"), true, unpacked, error));
  EXPECT_FALSE(error.empty());
}

TEST(ImageFiles, WebPThroughLibwebp)
{
  CTempDir dir;
  std::vector<uint8_t> pixels(5 * 3 * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i * 13);
  uint8_t* encoded = nullptr;
  // Lossless encoding with a row stride of 5 * 4 bytes, so the decoded pixels must equal the input
  // exactly; the encoder's buffer is released with WebPFree.
  const size_t size = WebPEncodeLosslessRGBA(pixels.data(), 5, 3, 5 * 4, &encoded);
  ASSERT_GT(size, 0u);
  WriteAll(dir.File("a.WebP"), std::vector<uint8_t>(encoded, encoded + size));
  WebPFree(encoded);
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  std::string error;
  // The mixed-case ".WebP" extension still selects the WebP decoder.
  ASSERT_TRUE(LoadImageRgba8(dir.File("a.WebP"), rgba, width, height, error)) << error;
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(height, 3u);
  EXPECT_EQ(rgba, pixels);

  // 64 bytes of 'x' have no WebP header.
  WriteAll(dir.File("bad.webp"), std::vector<uint8_t>(64, 'x'));
  EXPECT_FALSE(LoadImageRgba8(dir.File("bad.webp"), rgba, width, height, error));
  EXPECT_EQ(error, "WebP header is invalid");
}

TEST(ImageFiles, PngByExtensionAndOtherExtensions)
{
  CTempDir dir;
  const uint8_t pixel[4] = {1, 2, 3, 4};
  // An upper-case ".PNG" still selects the PNG decoder.
  ASSERT_FALSE(WritePngRgba8(dir.File("x.PNG"), pixel, 1, 1));
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  std::string error;
  ASSERT_TRUE(LoadImageRgba8(dir.File("x.PNG"), rgba, width, height, error)) << error;
  EXPECT_EQ(rgba, (std::vector<uint8_t> {1, 2, 3, 4}));

  // A name that is only ".png" has no extension, so even a valid PNG is refused.
  ASSERT_FALSE(WritePngRgba8(dir.File(".png"), pixel, 1, 1));
  EXPECT_FALSE(LoadImageRgba8(dir.File(".png"), rgba, width, height, error));
  EXPECT_EQ(error, "unsupported image format");
  // Only the first four signature bytes.
  WriteAll(dir.File("broken.png"), {137, 80, 78, 71});
  EXPECT_FALSE(LoadImageRgba8(dir.File("broken.png"), rgba, width, height, error));
  EXPECT_EQ(error, "not a PNG file");
  EXPECT_FALSE(LoadImageRgba8(dir.File("missing.png"), rgba, width, height, error));
  EXPECT_EQ(error, "the file could not be read");
}

TEST(ImageFiles, ReadFileToVectorLimits)
{
  CTempDir dir;
  std::vector<uint8_t> bytes;
  WriteAll(dir.File("empty"), {});
  // Both an empty file and a missing one are refused.
  EXPECT_FALSE(ReadFileToVector(dir.File("empty"), bytes));
  EXPECT_FALSE(ReadFileToVector(dir.File("missing"), bytes));
  // A sparse file just past 256 MiB.
  {
    std::ofstream big(dir.File("big"), std::ios::binary);
    // 268435456 is 256 MiB; the byte written there makes the file one byte longer.
    big.seekp(268435456);
    big.put('x');
  }
  EXPECT_FALSE(ReadFileToVector(dir.File("big"), bytes));
  WriteAll(dir.File("small"), {1, 2, 3});
  ASSERT_TRUE(ReadFileToVector(dir.File("small"), bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t> {1, 2, 3}));
}

TEST(ImageFiles, PathExtensionLower)
{
  // Only the last extension counts, lowercased; a leading dot, "." and "..", and a dot in a
  // directory name give none.
  const std::pair<const char*, const char*> cases[] = {
    {"a/b/x.PNG", ".png"}, {"x.tar.Zst", ".zst"}, {".png", ""}, {"..", ""}, {".", ""}, {"dir.d/name", ""}, {"noext", ""}, {"a.WebP", ".webp"},
  };
  for (const auto& [path, extension] : cases)
    EXPECT_EQ(PathExtensionLower(path), extension) << path;
}
