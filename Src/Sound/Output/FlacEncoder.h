#pragma once
// The recorder's FLAC frames: one pass per channel with the order-1 fixed predictor and a
// single Rice partition, chosen against CONSTANT and VERBATIM by its bit count. Independent
// channels, fixed block size, no wasted bits.

#include <cstddef>
#include <cstdint>
#include <vector>

// Bits most significant first into a growable byte array.
class BitWriter
{
public:
  // n <= 0 writes nothing; n above 63 takes v whole, else its low n bits.
  void WriteBits(uint64_t v, int n);
  // Zero bits up to the next byte boundary.
  void AlignToByte();
  void Clear();
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  void Reserve(size_t bytes) { m_bytes.reserve(bytes); }
  // Pending bits are not part of Bytes() until a byte completes.
  int PendingBits() const { return m_pending; }

private:
  std::vector<uint8_t> m_bytes;
  uint64_t m_accumulator = 0;
  int m_pending = 0;
};

uint8_t FlacCrc8(const uint8_t* data, size_t size);
uint16_t FlacCrc16(const uint8_t* data, size_t size);

enum class FlacSubframeKind
{
  Constant,
  Verbatim,
  Fixed1
};

struct FlacSubframeChoice
{
  FlacSubframeKind kind = FlacSubframeKind::Verbatim;
  unsigned riceParameter = 0; // Fixed1 only
};

// Residuals of the order-1 predictor folded to unsigned go to residuals (n - 1 of them).
FlacSubframeChoice ChooseFlacSubframe(const int32_t* samples, unsigned n, unsigned bitsPerSample,
                                      uint64_t* residuals);

// Per-channel quantised samples of one block; scratch belongs to the caller so that the
// writer thread reuses its memory from frame to frame.
struct FlacFrameScratch
{
  std::vector<int32_t> samples;
  std::vector<uint64_t> residuals;
  BitWriter writer;
};

// Encodes n interleaved sample frames of -1..1 floats as one frame; the bytes are left in
// scratch.writer.
void EncodeFlacFrameBytes(const float* interleaved, unsigned n, unsigned channels, unsigned bitsPerSample,
                          uint32_t frameNumber, FlacFrameScratch& scratch);
