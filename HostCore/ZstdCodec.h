#pragma once
// The library's thin layer over zstd: save states are compressed into one frame
// that records its content size and decompressed again, straight into the caller's
// buffer wherever the size is known.

#include <cstdint>
#include <functional>
#include <span>

namespace KestrelHostCore
{
  // No state the program writes comes near this; a frame or a container that claims
  // more is refused before anyone allocates for it.
  constexpr uint64_t kMaxDecodedSize = 512ull * 1024 * 1024;

  namespace ZstdCodec
  {
    constexpr int kLevel = 3;

    // Receives compressed bytes as they are produced.
    using Sink = std::function<void(const uint8_t* data, size_t count)>;
    // Fills the buffer with up to count compressed bytes; 0 at the end of the input.
    using Source = std::function<size_t(uint8_t* buffer, size_t count)>;

    void Compress(std::span<const uint8_t> source, const Sink& sink);

    // Fills destination exactly from a stream holding a frame of exactly that size.
    size_t Decompress(const Source& source, std::span<uint8_t> destination);

    // The decompressed-size bound of the whole buffer: the recorded content size for
    // frames that record it.
    uint64_t GetDecompressedSize(std::span<const uint8_t> source);

    // One-shot decompression into a buffer that may be larger than needed.
    size_t Decompress(std::span<const uint8_t> source, std::span<uint8_t> destination);

    // The true number of bytes the stream decodes to, found by decoding without keeping
    // the output; stops early and returns limit + 1 once the content exceeds limit. The
    // decoder's window is held to what limit bytes of content can need, so a frame that
    // asks for a larger one is refused rather than given the memory.
    uint64_t MeasureContent(const Source& source, uint64_t limit);

    // The exact content size when every frame of the buffer records it, else no value.
    bool RecordedContentSize(std::span<const uint8_t> source, uint64_t& size);

    Source SpanSource(std::span<const uint8_t> bytes, size_t& position);
  }
}
