// Pictures from outside that declare far more than their bytes hold: each reader refuses
// them before allocating what they declare, and mutated files of every reader neither
// crash nor decode to more than their input can describe.

#include "Render/Image/ImageCodecs.h"

#include "Support/DdsFiles.h"
#include "Support/PngChunks.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace
{


  std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw)
  {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
  }

  std::vector<uint8_t> Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, const std::vector<uint8_t>& idat,
                           const std::vector<uint8_t>& palette = {})
  {
    std::vector<uint8_t> file {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    header.insert(header.end(), {depth, colourType, 0, 0, 0});
    PutPngChunk(file, "IHDR", header);
    if (!palette.empty())
      PutPngChunk(file, "PLTE", palette);
    PutPngChunk(file, "IDAT", idat);
    PutPngChunk(file, "IEND", {});
    return file;
  }

  std::string DecodeError(const std::vector<uint8_t>& file)
  {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    std::string error;
    return DecodePng(file.data(), file.size(), rgba, width, height, &error) ? "ok" : error;
  }

  void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
  {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // A lossless WebP header that declares width x height and holds nothing more.
  std::vector<uint8_t> WebPHeaderOnly(uint32_t width, uint32_t height)
  {
    std::vector<uint8_t> file {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0, 0, 0, 0, 0x2F};
    const uint32_t bits = (width - 1) | ((height - 1) << 14);
    for (int i = 0; i < 4; ++i)
      file.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    file.insert(file.end(), 8, 0);
    const uint32_t chunk = static_cast<uint32_t>(file.size() - 20);
    const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i)
    {
      file[16 + i] = static_cast<uint8_t>(chunk >> (8 * i));
      file[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    }
    return file;
  }
}

// The rows a PNG declares must be within what its compressed data can inflate to, and
// data that stops early is found before the picture's memory is taken.
TEST(HostilePictures, PngsThatCannotFillTheirRowsAreRefused)
{
  // 10000 x 10000 RGB from a few bytes of deflate: 300 MB of rows from 74 bytes.
  const std::vector<uint8_t> tiny = Png(10000, 10000, 8, 2, Deflate(std::vector<uint8_t>(64, 0)));
  EXPECT_LT(tiny.size(), 80u);
  EXPECT_EQ(DecodeError(tiny), "image data is corrupt or truncated");

  // Enough IDAT bytes to pass the ratio bound, but the stream ends after one row.
  std::vector<uint8_t> row(8000 * 4 + 1, 7);
  row[0] = 0;
  std::vector<uint8_t> idat = Deflate(row);
  idat.resize(idat.size() + 260000, 0x55);
  EXPECT_EQ(DecodeError(Png(8000, 8000, 8, 6, idat)), "image data is corrupt or truncated");

  // A stream that inflates exactly to its rows still decodes, however well it packs.
  std::vector<uint8_t> rows(size_t(1000) * (1000 * 4 + 1), 0);
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> flat = Png(1000, 1000, 8, 6, Deflate(rows));
  ASSERT_TRUE(DecodePng(flat.data(), flat.size(), rgba, width, height));
  EXPECT_EQ(rgba.size(), size_t(1000) * 1000 * 4);
  EXPECT_EQ(rgba.capacity(), rgba.size());
}

TEST(HostilePictures, WebPAndZstdDdsDeclaringMoreThanTheirBytesAreRefused)
{
  CTempDir dir;
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  std::string error;
  WriteAll(dir.File("huge.webp"), WebPHeaderOnly(16383, 16383));
  EXPECT_FALSE(LoadImageRgba8(dir.File("huge.webp"), rgba, width, height, error));
  EXPECT_EQ(error, "WebP image of 16383x16383 is too large for its 33 bytes");

  // A small flat picture, which packs to a few bytes, is still read.
  std::vector<uint8_t> flat(size_t(1024) * 1024 * 4, 200);
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(flat.data(), 1024, 1024, 1024 * 4, &encoded);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> file(encoded, encoded + size);
  WebPFree(encoded);
  ASSERT_TRUE(DecodeWebP(file.data(), file.size(), rgba, width, height, error)) << error;
  EXPECT_EQ(rgba, flat);

  // A zstd frame header that declares 8 GB of content: refused before the host core
  // is asked to make room for it.
  std::vector<uint8_t> zstd {0x28, 0xB5, 0x2F, 0xFD, 0xE0};
  for (int i = 0; i < 8; ++i)
    zstd.push_back(static_cast<uint8_t>((8ull << 30) >> (8 * i)));
  zstd.insert(zstd.end(), {0x03, 0x00, 0x00, 0x00});
  WriteAll(dir.File("huge.dds.zst"), zstd);
  DdsImage image;
  EXPECT_FALSE(LoadDdsFile(dir.File("huge.dds.zst"), true, image, error));
  EXPECT_EQ(error, "the zstd frame declares 8589934592 bytes, more than its 17 compressed bytes can hold for a DDS");
  // 200 MB from 17 bytes: within the DDS limit, but not within what the bytes can hold.
  zstd = {0x28, 0xB5, 0x2F, 0xFD, 0xA0};
  for (int i = 0; i < 4; ++i)
    zstd.push_back(static_cast<uint8_t>((200u << 20) >> (8 * i)));
  WriteAll(dir.File("big.dds.zst"), zstd);
  EXPECT_FALSE(LoadDdsFile(dir.File("big.dds.zst"), true, image, error));
  EXPECT_NE(error.find("the zstd frame declares 209715200 bytes"), std::string::npos) << error;
}

namespace
{
  // A zstd frame that leaves its content size out, with a 128 KiB window, around blocks
  // that the caller gives as (header value, body) pairs.
  std::vector<uint8_t> SizelessFrame(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& blocks)
  {
    std::vector<uint8_t> frame {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x38};
    for (size_t i = 0; i < blocks.size(); ++i)
    {
      const uint32_t header = blocks[i].first | (i + 1 == blocks.size() ? 1u : 0u);
      frame.insert(frame.end(), {uint8_t(header), uint8_t(header >> 8), uint8_t(header >> 16)});
      frame.insert(frame.end(), blocks[i].second.begin(), blocks[i].second.end());
    }
    return frame;
  }

  // Four bytes a block for 128 KiB of one repeated byte each: 4096 blocks make a file of
  // 16 KiB that decodes to 512 MiB.
  std::vector<uint8_t> SizelessRepeats(uint32_t count)
  {
    return SizelessFrame(std::vector<std::pair<uint32_t, std::vector<uint8_t>>>(count, {(131072u << 3) | (1u << 1), {0x5A}}));
  }

  // The highest resident memory, in KiB, of a child process that loads the file.
  long PeakKiBOfALoad(const std::string& path)
  {
    const pid_t child = fork();
    if (child == 0)
    {
      DdsImage image;
      std::string error;
      (void)LoadDdsFile(path, true, image, error);
      _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status))
      return -1;
    return usage.ru_maxrss;
  }
}

// A packed DDS that leaves its size out is held to the same budget as one that declares
// it: the decoding stops at the budget, nothing near the content is ever allocated, and
// the refusal names the file.
TEST(HostilePictures, ASizelessZstdDdsIsDecodedNoFurtherThanTheBudget)
{
  CTempDir dir;
  const std::vector<uint8_t> hostile = SizelessRepeats(4096);
  ASSERT_LT(hostile.size(), 16400u);
  WriteAll(dir.File("sizeless.dds.zst"), hostile);
  const std::vector<uint8_t> dds = MakeDxt1Dds(64, 64, 1, 2048);
  WriteAll(dir.File("honest.dds.zst"), SizelessFrame({{uint32_t(dds.size()) << 3, dds}}));

  const long baseline = PeakKiBOfALoad(dir.File("honest.dds.zst"));
  const long peak = PeakKiBOfALoad(dir.File("sizeless.dds.zst"));
  ASSERT_GT(baseline, 0);
  ASSERT_GT(peak, 0);
  // The budget of a 16 KiB file is 64 MiB; what it takes stays below that.
  EXPECT_LT(peak - baseline, 64 * 1024) << "peak " << peak << " KiB against " << baseline << " KiB for an honest file";

  DdsImage image;
  std::string error;
  EXPECT_FALSE(LoadDdsFile(dir.File("sizeless.dds.zst"), true, image, error));
  EXPECT_NE(error.find(dir.File("sizeless.dds.zst")), std::string::npos) << error;
  EXPECT_NE(error.find("decodes to more than 67108864 bytes"), std::string::npos) << error;

  // A size-less frame within the budget is read as before.
  ASSERT_TRUE(LoadDdsFile(dir.File("honest.dds.zst"), true, image, error)) << error;
  EXPECT_EQ(image.width, 64u);
  EXPECT_EQ(image.data, std::vector<uint8_t>(dds.begin() + 128, dds.end()));
}

namespace
{
  // Seeds of each reader, mutated by byte changes, insertions, cuts and rewritten
  // sizes. KESTREL_FUZZ_ROUNDS runs longer than the default.
  std::vector<std::vector<uint8_t>> PngSeeds()
  {
    std::vector<std::vector<uint8_t>> seeds;
    std::vector<uint8_t> rows;
    for (int y = 0; y < 6; ++y)
    {
      rows.push_back(static_cast<uint8_t>(y % 5));
      for (int x = 0; x < 7 * 4; ++x)
        rows.push_back(static_cast<uint8_t>(x * 9 + y * 31));
    }
    seeds.push_back(Png(7, 6, 8, 6, Deflate(rows)));
    seeds.push_back(Png(13, 5, 2, 3, Deflate(std::vector<uint8_t>(5 * 5, 0x1B)), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    seeds.push_back(Png(9, 4, 16, 2, Deflate(std::vector<uint8_t>(4 * 55, 0x42))));
    seeds.push_back(Png(33, 3, 1, 0, Deflate(std::vector<uint8_t>(3 * 6, 0xA5))));
    return seeds;
  }

  std::vector<uint8_t> DdsSeed()
  {
    return MakeDxt1Dds(16, 16, 5, 64 + 16 + 8);
  }

  std::vector<uint8_t> WebPSeed()
  {
    std::vector<uint8_t> pixels(16 * 12 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(pixels.data(), 16, 12, 16 * 4, &encoded);
    std::vector<uint8_t> file(encoded, encoded + size);
    WebPFree(encoded);
    return file;
  }

  std::vector<uint8_t> Mutate(std::vector<uint8_t> file, std::mt19937& random)
  {
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !file.empty(); ++e)
    {
      const size_t at = random() % file.size();
      switch (random() % 6)
      {
      case 0: file[at] = static_cast<uint8_t>(random()); break;
      case 1: file[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      case 2: file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random())); break;
      case 3: file.resize(at + 1); break;
      case 4:
      {
        // A size field (big- or little-endian) rewritten to something large.
        const uint32_t value = static_cast<uint32_t>(random()) >> (random() % 24);
        for (size_t i = 0; i < 4 && at + i < file.size(); ++i)
          file[at + i] = static_cast<uint8_t>(value >> (8 * (random() % 2 ? i : 3 - i)));
        break;
      }
      default: file.insert(file.end(), random() % 64, static_cast<uint8_t>(random())); break;
      }
    }
    return file;
  }

  int FuzzRounds()
  {
    const char* text = std::getenv("KESTREL_FUZZ_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 4000;
  }
}

TEST(HostilePictures, MutatedFilesOfEveryReaderNeitherCrashNorOverreach)
{
  std::mt19937 random(0x4B657374);
  const std::vector<std::vector<uint8_t>> pngs = PngSeeds();
  const std::vector<uint8_t> dds = DdsSeed();
  const std::vector<uint8_t> webp = WebPSeed();
  ASSERT_FALSE(webp.empty());
  const int rounds = FuzzRounds();
  int decoded = 0;
  for (int round = 0; round < rounds; ++round)
  {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    std::string error;
    const std::vector<uint8_t> png = Mutate(pngs[size_t(round) % pngs.size()], random);
    if (DecodePng(png.data(), png.size(), rgba, width, height, &error))
    {
      ++decoded;
      ASSERT_EQ(rgba.size(), size_t(width) * height * 4);
      // No picture larger than its rows' deflate bound, times 32 for 1-bit pixels.
      ASSERT_LE(rgba.size(), png.size() * 1032 * 32);
    }
    const std::vector<uint8_t> picture = Mutate(webp, random);
    if (DecodeWebP(picture.data(), picture.size(), rgba, width, height, error))
    {
      ++decoded;
      ASSERT_EQ(rgba.size(), size_t(width) * height * 4);
      ASSERT_LE(rgba.size(), std::max<size_t>(64u << 20, picture.size() * 1024));
    }
    const std::vector<uint8_t> texture = Mutate(dds, random);
    DdsImage image;
    if (ParseDds(texture.data(), texture.size(), image, error))
    {
      ++decoded;
      ASSERT_LE(image.data.size(), texture.size());
    }
  }
  // The mutations leave some files readable, so the success paths were fuzzed too.
  EXPECT_GT(decoded, 0);
}
