// HostCore_DecompressZstd: the size query, one-shot decompression, and frames that
// lie about their size. Frames are made with the zstd library directly, so the
// library is checked against an independent writer.

#include "HostCoreLibrary.h"
#include "ZipCraft.h"

#include <zstd.h>

using namespace HostCoreTest;

namespace
{
  std::vector<uint8_t> CompressWithSize(const std::vector<uint8_t>& data, int level = 3)
  {
    std::vector<uint8_t> frame(ZSTD_compressBound(data.size()));
    const size_t size = ZSTD_compress(frame.data(), frame.size(), data.data(), data.size(), level);
    frame.resize(ZSTD_isError(size) ? 0 : size);
    return frame;
  }

  // Streaming without a pledged size leaves the content size out of the header.
  std::vector<uint8_t> CompressWithoutSize(const std::vector<uint8_t>& data)
  {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    std::vector<uint8_t> frame(ZSTD_compressBound(data.size()) + 64);
    ZSTD_inBuffer in {data.data(), data.size(), 0};
    ZSTD_outBuffer out {frame.data(), frame.size(), 0};
    while (ZSTD_compressStream2(context, &out, &in, ZSTD_e_end) != 0)
    {
    }
    ZSTD_freeCCtx(context);
    frame.resize(out.pos);
    return frame;
  }

  class HostCoreZstd : public HostCoreTestBase
  {
  protected:
    int32_t Query(const std::vector<uint8_t>& frame, uint64_t& written)
    {
      std::memset(m_error, 0, sizeof(m_error));
      return L().DecompressZstd(frame.data(), frame.size(), nullptr, 0, &written, m_error, sizeof(m_error));
    }
    int32_t Decompress(const std::vector<uint8_t>& frame, std::vector<uint8_t>& out, uint64_t& written)
    {
      std::memset(m_error, 0, sizeof(m_error));
      return L().DecompressZstd(frame.data(), frame.size(), out.data(), out.size(), &written, m_error, sizeof(m_error));
    }
  };

  TEST_F(HostCoreZstd, SizeQueryThenDecompress)
  {
    const std::vector<uint8_t> data = PatternBytes(300000);
    const std::vector<uint8_t> frame = CompressWithSize(data);
    uint64_t written = 0;
    ASSERT_EQ(Query(frame, written), 4) << Error();
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(Error(), "") << "status 4 writes no message";
    std::vector<uint8_t> out(written);
    uint64_t count = 0;
    ASSERT_EQ(Decompress(frame, out, count), 0) << Error();
    EXPECT_EQ(count, data.size());
    EXPECT_EQ(out, data);
  }

  TEST_F(HostCoreZstd, FrameWithoutContentSizeGivesAnUpperBound)
  {
    const std::vector<uint8_t> data = PatternBytes(5000, 3);
    const std::vector<uint8_t> frame = CompressWithoutSize(data);
    ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
    uint64_t written = 0;
    ASSERT_EQ(Query(frame, written), 4) << Error();
    EXPECT_GE(written, data.size());
    std::vector<uint8_t> out(written);
    uint64_t count = 0;
    ASSERT_EQ(Decompress(frame, out, count), 0) << Error();
    ASSERT_EQ(count, data.size());
    out.resize(count);
    EXPECT_EQ(out, data);
  }

  TEST_F(HostCoreZstd, ConcatenatedFramesAddUp)
  {
    const std::vector<uint8_t> a = PatternBytes(7000, 4);
    const std::vector<uint8_t> b = PatternBytes(9000, 5);
    std::vector<uint8_t> frames = CompressWithSize(a);
    const std::vector<uint8_t> second = CompressWithSize(b);
    frames.insert(frames.end(), second.begin(), second.end());
    uint64_t written = 0;
    ASSERT_EQ(Query(frames, written), 4) << Error();
    EXPECT_EQ(written, a.size() + b.size());
    std::vector<uint8_t> out(written);
    uint64_t count = 0;
    ASSERT_EQ(Decompress(frames, out, count), 0) << Error();
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(out, both);
  }

  TEST_F(HostCoreZstd, Failures)
  {
    const std::vector<uint8_t> data = PatternBytes(4000, 6);
    const std::vector<uint8_t> frame = CompressWithSize(data);
    uint64_t written = 99;

    // Not a frame at all.
    const std::vector<uint8_t> text = TextBytes("this is not a zstd frame");
    EXPECT_EQ(Query(text, written), 3);
    EXPECT_EQ(Error(), "The zstd frame has no usable size: Decompressed content size cannot be determined (e.g. invalid magic number, srcSize "
                       "too small)");
    EXPECT_EQ(written, 99u);

    // A destination one byte too small.
    std::vector<uint8_t> small(data.size() - 1);
    EXPECT_EQ(Decompress(frame, small, written), 3);
    EXPECT_EQ(Error(), "Zstandard decompression failed: Destination buffer is too small");

    // A frame whose content is empty cannot be sized.
    const std::vector<uint8_t> empty = CompressWithSize({});
    EXPECT_EQ(Query(empty, written), 3);
    EXPECT_EQ(Error(), "The zstd frame reports an unusable decompressed size (0).");

    // A corrupt body.
    std::vector<uint8_t> corrupt = frame;
    for (size_t i = corrupt.size() / 2; i < corrupt.size(); ++i)
      corrupt[i] ^= 0xA5;
    std::vector<uint8_t> out(data.size());
    EXPECT_EQ(Decompress(corrupt, out, written), 3);
    EXPECT_EQ(Error().rfind("Zstandard decompression failed: ", 0), 0u) << Error();
    EXPECT_EQ(written, 99u);
  }

  // A header may claim any size; the size query must not pass on a claim that the
  // frame's data does not back, since the caller allocates what it reports.
  TEST_F(HostCoreZstd, SizeClaimsAreCheckedAgainstTheData)
  {
    struct Case
    {
      const char* Name;
      std::vector<uint8_t> Frame;
    };
    const std::vector<uint8_t> payload(10, 0x42);
    const std::vector<Case> cases = {
      {"claims 100 MiB", LyingFrame(100u << 20, payload)},
      {"claims 2 GiB - 1", LyingFrame(0x7FFFFFFFu, payload)},
      {"claims 5 bytes", LyingFrame(5, payload)},
    };
    for (const Case& c : cases)
    {
      uint64_t written = 1234;
      EXPECT_EQ(Query(c.Frame, written), 3) << c.Name;
      EXPECT_FALSE(Error().empty()) << c.Name;
      EXPECT_EQ(written, 1234u) << c.Name;
    }
    // The honest version of the same frame passes.
    uint64_t written = 0;
    EXPECT_EQ(Query(LyingFrame(10, payload), written), 4) << Error();
    EXPECT_EQ(written, 10u);
  }
}

namespace
{
  // A frame without a content size whose blocks each repeat one byte 128 KiB times: four
  // bytes of file per block, so 4096 blocks describe 512 MiB in 16 KiB.
  std::vector<uint8_t> SizelessRepeats(uint32_t count)
  {
    std::vector<uint8_t> frame {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x38};
    for (uint32_t i = 0; i < count; ++i)
    {
      const uint32_t header = (131072u << 3) | (1u << 1) | (i + 1 == count ? 1u : 0u);
      frame.insert(frame.end(), {uint8_t(header), uint8_t(header >> 8), uint8_t(header >> 16), 0x5A});
    }
    return frame;
  }

  // A capacity without a destination is the most the caller will take: the size query
  // decodes no further to measure, and a frame without its size is given its true size
  // rather than the bound of its blocks.
  TEST_F(HostCoreZstd, ASizeQueryWithACapacityDecodesNoFurtherThanIt)
  {
    const std::vector<uint8_t> hostile = SizelessRepeats(4096);
    uint64_t written = 77;
    std::memset(m_error, 0, sizeof(m_error));
    EXPECT_EQ(L().DecompressZstd(hostile.data(), hostile.size(), nullptr, 1u << 20, &written, m_error, sizeof(m_error)), 3);
    EXPECT_EQ(Error(), "The zstd frame decodes to more than 1048576 bytes.");
    EXPECT_EQ(written, 77u);

    // Three blocks of 128 KiB: the blocks' bound and the content agree here; a short last
    // block makes the content smaller than the bound.
    std::vector<uint8_t> small = SizelessRepeats(3);
    const uint32_t shortBlock = (1000u << 3) | (1u << 1) | 1u;
    small[small.size() - 4] = uint8_t(small[small.size() - 4] & ~1u);
    small.insert(small.end(), {uint8_t(shortBlock), uint8_t(shortBlock >> 8), uint8_t(shortBlock >> 16), 0x33});
    std::memset(m_error, 0, sizeof(m_error));
    ASSERT_EQ(L().DecompressZstd(small.data(), small.size(), nullptr, 1u << 20, &written, m_error, sizeof(m_error)), 4) << Error();
    EXPECT_EQ(written, 3u * 131072u + 1000u);

    // A frame that declares more than the capacity is refused without being decoded.
    const std::vector<uint8_t> declared = CompressWithSize(std::vector<uint8_t>(2u << 20, 9));
    std::memset(m_error, 0, sizeof(m_error));
    EXPECT_EQ(L().DecompressZstd(declared.data(), declared.size(), nullptr, 1u << 20, &written, m_error, sizeof(m_error)), 3);
    EXPECT_EQ(Error(), "The zstd frame decodes to more than 1048576 bytes.");
  }
}
