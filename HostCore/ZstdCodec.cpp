/*
 * Wraps zstd for the library. Compress streams one frame, with its content size recorded, to a
 * sink. The Source-based functions pull compressed bytes through CStreamDecoder, either to fill a
 * buffer of exactly the expected size or to count decoded bytes under a limit with a window capped
 * to match. The span-based functions read sizes from frame headers and decompress in one call.
 * Failures reach the caller through Fail or FailInvalid, and unique_ptr deleters free the zstd
 * contexts when their scope is left.
 */
#include "ZstdCodec.h"

#include "HostError.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_decompressBound and ZSTD_findDecompressedSize
#include <zstd.h>

namespace KestrelHostCore::ZstdCodec
{
  namespace
  {
    // Let unique_ptr free zstd contexts when the owning scope is left.
    struct CCtxDeleter
    {
      void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
    };
    struct DCtxDeleter
    {
      void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
    };

    // ZSTD_getErrorName turns the library's error code into the text appended to the message.
    [[noreturn]] void FailCompress(size_t code) { FailInvalid(std::string("Zstandard compression failed: ") + ZSTD_getErrorName(code)); }
    [[noreturn]] void FailDecompress(size_t code) { FailInvalid(std::string("Zstandard decompression failed: ") + ZSTD_getErrorName(code)); }

    // Pulls compressed input on demand and hands out decoded bytes; input that ends
    // inside a frame is an error, input that ends between frames is the end.
    class CStreamDecoder
    {
    public:
      // The input buffer takes zstd's recommended input size; windowLogMax 0 keeps the library's
      // default window limit.
      explicit CStreamDecoder(const Source& source, int windowLogMax = 0)
        : m_source(source), m_context(ZSTD_createDCtx()), m_buffer(ZSTD_DStreamInSize())
      {
        if (!m_context)
          Fail("Zstandard decompression failed: out of memory.");
        if (windowLogMax != 0)
        {
          const size_t result = ZSTD_DCtx_setParameter(m_context.get(), ZSTD_d_windowLogMax, windowLogMax);
          if (ZSTD_isError(result))
            FailDecompress(result);
        }
      }

      // Decodes into destination until it is full or the input is exhausted.
      size_t Fill(uint8_t* destination, size_t count)
      {
        ZSTD_outBuffer out {destination, count, 0};
        while (out.pos < out.size)
        {
          // Refills only once the previous input is fully consumed; a source that returns 0 marks
          // the end and is not asked again.
          if (m_in.pos == m_in.size && !m_ended)
          {
            m_in.src = m_buffer.data();
            m_in.size = m_source(m_buffer.data(), m_buffer.size());
            m_in.pos = 0;
            m_ended = m_in.size == 0;
          }
          // Input that ends between frames is a clean end, and the bytes decoded so far are
          // returned.
          if (m_ended && !m_midFrame)
            break;
          const size_t producedBefore = out.pos;
          const size_t consumedBefore = m_in.pos;
          const size_t result = ZSTD_decompressStream(m_context.get(), &out, &m_in);
          if (ZSTD_isError(result))
            FailDecompress(result);
          // zstd returns 0 only once a frame is fully decoded and flushed, so any other value
          // means the decoder is inside a frame.
          m_midFrame = result != 0;
          // With no input left, a call that neither consumed nor produced anything means nothing
          // more can come: a truncation if inside a frame, otherwise the end.
          if (m_ended && out.pos == producedBefore && m_in.pos == consumedBefore)
          {
            if (m_midFrame)
              Fail("Premature end of stream");
            break;
          }
        }
        // State persists between calls, so a later Fill resumes where this one stopped; once the
        // source has ended between frames, further calls return 0.
        return out.pos;
      }

    private:
      // Held by reference, so the Source must outlive the decoder.
      const Source& m_source;
      std::unique_ptr<ZSTD_DCtx, DCtxDeleter> m_context;
      std::vector<uint8_t> m_buffer;
      ZSTD_inBuffer m_in {nullptr, 0, 0};
      bool m_ended = false;
      bool m_midFrame = false;
    };
  }

  void Compress(std::span<const uint8_t> source, const Sink& sink)
  {
    std::unique_ptr<ZSTD_CCtx, CCtxDeleter> context(ZSTD_createCCtx());
    if (!context)
      Fail("Zstandard compression failed: out of memory.");
    size_t result = ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kLevel);
    if (ZSTD_isError(result))
      FailCompress(result);
    // Pledging the size makes the frame header record the content size that RecordedContentSize
    // later reads; zstd reports an error if the input then differs from the pledge.
    result = ZSTD_CCtx_setPledgedSrcSize(context.get(), source.size());
    if (ZSTD_isError(result))
      FailCompress(result);

    std::vector<uint8_t> chunk(ZSTD_CStreamOutSize());
    ZSTD_inBuffer in {source.data(), source.size(), 0};
    // Feed in slices so that output reaches the sink as it is produced.
    const size_t slice = ZSTD_CStreamInSize();
    for (;;)
    {
      // part exposes input only up to end, so each call sees at most one slice past what was
      // already consumed; an empty source gives end 0 and goes straight to the final call.
      const size_t end = std::min(source.size(), in.pos + slice);
      ZSTD_inBuffer part {source.data(), end, in.pos};
      const bool last = end == source.size();
      ZSTD_outBuffer out {chunk.data(), chunk.size(), 0};
      // With ZSTD_e_end the result is the number of bytes still to flush, so the loop repeats on
      // the final slice until it reaches 0.
      result = ZSTD_compressStream2(context.get(), &out, &part, last ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(result))
        FailCompress(result);
      // Advances by what the compressor actually took, which can be less than the slice when the
      // output chunk fills.
      in.pos = part.pos;
      if (out.pos > 0)
        sink(chunk.data(), out.pos);
      if (last && result == 0)
        break;
    }
  }

  size_t Decompress(const Source& source, std::span<uint8_t> destination)
  {
    CStreamDecoder decoder(source);
    const size_t expected = destination.size();
    const size_t got = decoder.Fill(destination.data(), expected);
    // For example, expected 100 with a stream that decodes to only 80 bytes fails here with both
    // counts.
    if (got < expected)
      FailInvalid("The zstd frame holds " + std::to_string(got) + " bytes but its metadata says " + std::to_string(expected) + ".");
    // A one-byte probe after a full fill catches content beyond expected, including a further
    // frame in the stream.
    uint8_t scratch = 0;
    if (decoder.Fill(&scratch, 1) != 0)
      FailInvalid("The zstd frame holds more than the " + std::to_string(expected) + " bytes its metadata says.");
    return expected;
  }

  uint64_t MeasureContent(const Source& source, uint64_t limit)
  {
    // A window never needs to be larger than the content it serves; the default limit
    // stays the ceiling.
    int windowLog = ZSTD_WINDOWLOG_MIN;
    // Picks the smallest power of two covering limit, between ZSTD_WINDOWLOG_MIN and the default
    // ceiling: limit 100,000 gives 17, since 2^16 = 65,536 is below it and 2^17 = 131,072 is not.
    while (windowLog < ZSTD_WINDOWLOG_LIMIT_DEFAULT && (uint64_t(1) << windowLog) < limit)
      ++windowLog;
    CStreamDecoder decoder(source, windowLog);
    std::vector<uint8_t> scratch(ZSTD_DStreamOutSize());
    uint64_t total = 0;
    for (;;)
    {
      // A fill shorter than the scratch buffer means the input ended; content that is an exact
      // multiple of the buffer needs one more fill, which returns 0.
      const size_t got = decoder.Fill(scratch.data(), scratch.size());
      total += got;
      // total can pass limit by up to one buffer before this check, but any overshoot is reported
      // only as limit + 1.
      if (total > limit)
        return limit + 1;
      if (got < scratch.size())
        return total;
    }
  }

  uint64_t GetDecompressedSize(std::span<const uint8_t> source)
  {
    const unsigned long long bound = ZSTD_decompressBound(source.data(), source.size());
    // Both sentinels are checked before the value is returned as a size, and each maps to its own
    // message.
    if (bound == ZSTD_CONTENTSIZE_UNKNOWN)
      FailInvalid("The zstd frame has no usable size: Decompressed content size is not specified");
    if (bound == ZSTD_CONTENTSIZE_ERROR)
      FailInvalid("The zstd frame has no usable size: Decompressed content size cannot be determined (e.g. invalid magic number, srcSize too "
                  "small)");
    return bound;
  }

  bool RecordedContentSize(std::span<const uint8_t> source, uint64_t& size)
  {
    // zstd sums the recorded sizes over every frame and yields the unknown sentinel if any frame
    // omits its size; on false, size is left untouched.
    const unsigned long long recorded = ZSTD_findDecompressedSize(source.data(), source.size());
    if (recorded == ZSTD_CONTENTSIZE_UNKNOWN || recorded == ZSTD_CONTENTSIZE_ERROR)
      return false;
    size = recorded;
    return true;
  }

  size_t Decompress(std::span<const uint8_t> source, std::span<uint8_t> destination)
  {
    std::unique_ptr<ZSTD_DCtx, DCtxDeleter> context(ZSTD_createDCtx());
    if (!context)
      Fail("Zstandard decompression failed: out of memory.");
    // Decodes every frame in source in one call and returns the bytes written, which may be fewer
    // than destination holds; output that does not fit is a zstd error.
    const size_t result = ZSTD_decompressDCtx(context.get(), destination.data(), destination.size(), source.data(), source.size());
    if (ZSTD_isError(result))
      FailDecompress(result);
    return result;
  }

  Source SpanSource(std::span<const uint8_t> bytes, size_t& position)
  {
    // position is captured by reference, so the caller's variable tracks progress and must outlive
    // the returned Source; position must not exceed bytes.size().
    return [bytes, &position](uint8_t* buffer, size_t count) -> size_t
    {
      // For example, with 10 bytes, position 8 and count 4, it takes 2 and moves position to 10;
      // the next call takes 0, which ends the input.
      const size_t take = std::min(count, bytes.size() - position);
      if (take > 0)
        std::memcpy(buffer, bytes.data() + position, take);
      position += take;
      return take;
    };
  }
}
