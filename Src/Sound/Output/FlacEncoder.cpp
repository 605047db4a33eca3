/*
 * Builds FLAC frames bit by bit. BitWriter packs fields most significant bit first, Quantise turns
 * floats into integers, and ChooseFlacSubframe estimates bit counts to pick a constant, verbatim
 * or order-1 Rice subframe for each channel. EncodeFlacFrameBytes clears the caller's scratch,
 * writes a header closed by CRC-8, then one subframe per channel, pads to a byte and appends a
 * CRC-16 over the whole frame.
 */
#include "Sound/Output/FlacEncoder.h"

#include <algorithm>
#include <cmath>

void BitWriter::WriteBits(uint64_t v, int n)
{
  if (n <= 0)
    return;
  // For example, n = 70 writes 6 zero bits followed by the high and low 32 bits of v; n = 64
  // writes just the two halves.
  if (n > 63)
  {
    // v whole in an n-bit field: leading zeros, then its 64 bits in two halves so that the
    // accumulator never overflows.
    for (int zeros = n - 64; zeros > 0; zeros -= 32)
      WriteBits(0, std::min(zeros, 32));
    WriteBits(v >> 32, 32);
    WriteBits(v & 0xFFFFFFFFu, 32);
    return;
  }
  // The mask makes a negative sample cast to unsigned come out as n-bit two's complement: -1 with
  // n = 16 gives 0xFFFF.
  v &= (uint64_t(1) << n) - 1;
  while (n > 0)
  {
    // At most 56 bits are taken at a time so that pending bits (under 8) plus these fit.
    const int take = std::min(n, 56);
    const uint64_t part = (v >> (n - take)) & ((uint64_t(1) << take) - 1);
    m_accumulator = (m_accumulator << take) | part;
    m_pending += take;
    n -= take;
    while (m_pending >= 8)
    {
      m_pending -= 8;
      m_bytes.push_back(static_cast<uint8_t>(m_accumulator >> m_pending));
    }
    // The accumulator stays below 2^pending, so the next shift by up to 56 bits loses nothing.
    m_accumulator &= (uint64_t(1) << m_pending) - 1;
  }
}

void BitWriter::AlignToByte()
{
  if (m_pending)
    WriteBits(0, 8 - m_pending);
}

void BitWriter::Clear()
{
  m_bytes.clear();
  m_accumulator = 0;
  m_pending = 0;
}

uint8_t FlacCrc8(const uint8_t* data, size_t size)
{
  uint8_t crc = 0;
  for (size_t i = 0; i < size; i++)
  {
    crc ^= data[i];
    for (int bit = 0; bit < 8; bit++)
      crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

namespace
{
  struct Crc16Table
  {
    uint16_t entries[256];
    // Built once at static initialisation. Entry i is the CRC-16 (polynomial 0x8005) of byte i
    // alone, which lets FlacCrc16 handle a byte per lookup.
    Crc16Table()
    {
      for (unsigned i = 0; i < 256; i++)
      {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; bit++)
          crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
        entries[i] = crc;
      }
    }
  };
  const Crc16Table s_crc16;

  // The frame number in FLAC's UTF-8-like coding of up to 36 bits.
  void WriteCodedNumber(BitWriter& writer, uint64_t value)
  {
    if (value < 0x80)
    {
      writer.WriteBits(value, 8);
      return;
    }
    int continuation = 1;
    // Picks the fewest continuation bytes whose payload holds the value: 11 bits for one, 16 for
    // two, up to 36 for six.
    while (continuation < 6 && value >= (uint64_t(1) << (6 + 5 * continuation)))
      continuation++;
    const int leadBits = 6 - continuation; // payload bits in the first byte
    // One more leading one than there are continuation bytes, then a zero: 0xC0 for one, 0xE0 for
    // two. Worked: 300 gives 0xC0 | 4 = 0xC4, then 0x80 | 44 = 0xAC.
    const uint64_t leadMarker = (0xFF00u >> (continuation + 1)) & 0xFF;
    writer.WriteBits(leadMarker | ((value >> (6 * continuation)) & ((uint64_t(1) << leadBits) - 1)), 8);
    for (int i = continuation - 1; i >= 0; i--)
      writer.WriteBits(0x80 | ((value >> (6 * i)) & 0x3F), 8);
  }

  int32_t Quantise(float x, int32_t limit)
  {
    const float clamped = std::clamp(x, -1.0f, 1.0f);
    // Halves round away from zero, and the clamp keeps the range symmetric, so -1.0 at 16 bits
    // gives -32767, never -32768.
    const long rounded = std::lround(static_cast<double>(clamped) * limit);
    return static_cast<int32_t>(std::clamp<long>(rounded, -limit, limit));
  }
}

uint16_t FlacCrc16(const uint8_t* data, size_t size)
{
  uint16_t crc = 0;
  for (size_t i = 0; i < size; i++)
    crc = static_cast<uint16_t>((crc << 8) ^ s_crc16.entries[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

FlacSubframeChoice ChooseFlacSubframe(const int32_t* samples, unsigned n, unsigned bitsPerSample, uint64_t* residuals)
{
  FlacSubframeChoice choice;
  bool constant = true;
  // A single sample counts as constant, which also keeps the mean below from dividing by zero.
  for (unsigned j = 1; j < n && constant; j++)
    constant = samples[j] == samples[0];
  if (constant)
  {
    choice.kind = FlacSubframeKind::Constant;
    return choice;
  }
  uint64_t sum = 0;
  for (unsigned j = 1; j < n; j++)
  {
    const int64_t r = int64_t(samples[j]) - samples[j - 1];
    // Folding: 3 becomes 6 and -3 becomes 5, so small magnitudes of either sign get small codes.
    const uint64_t folded = r >= 0 ? uint64_t(r) * 2 : uint64_t(-r) * 2 - 1;
    residuals[j - 1] = folded;
    sum += folded;
  }
  const uint64_t mean = sum / (n - 1);
  unsigned k = 0;
  // Smallest k with 2^k at least the mean, capped at 14 so it fits the 4-bit field; a mean of 100
  // gives k = 7.
  while ((uint64_t(1) << k) < mean && k < 14)
    k++;
  const uint64_t limit = uint64_t(bitsPerSample) * n;
  // Starts with the warm-up sample plus 10 bits of coding method, partition order and parameter.
  // Each residual then adds its quotient, a stop bit and k bits. Reaching the verbatim size n x
  // bits ends the search early.
  uint64_t total = bitsPerSample + 10;
  for (unsigned j = 0; j + 1 < n; j++)
  {
    total += (residuals[j] >> k) + k + 1;
    if (total >= limit)
    {
      choice.kind = FlacSubframeKind::Verbatim;
      return choice;
    }
  }
  choice.kind = FlacSubframeKind::Fixed1;
  choice.riceParameter = k;
  return choice;
}

void EncodeFlacFrameBytes(const float* interleaved, unsigned n, unsigned channels, unsigned bitsPerSample,
                          uint32_t frameNumber, FlacFrameScratch& scratch)
{
  BitWriter& writer = scratch.writer;
  writer.Clear();
  // The header up to the CRC-8 is 32 bits, whole coded bytes and 16 bits, so it ends byte-aligned
  // and Bytes() holds all of it.
  writer.WriteBits(0xFFF8, 16);
  writer.WriteBits(7, 4); // block size - 1 follows in 16 bits
  writer.WriteBits(9, 4); // 44.1 kHz
  writer.WriteBits(channels - 1, 4);
  // Sample-size code 6 means 24 bits and 4 means 16; the bit after it is reserved and zero.
  writer.WriteBits(bitsPerSample == 24 ? 6 : 4, 3);
  writer.WriteBits(0, 1);
  WriteCodedNumber(writer, frameNumber);
  writer.WriteBits(n - 1, 16);
  writer.WriteBits(FlacCrc8(writer.Bytes().data(), writer.Bytes().size()), 8);

  const int32_t limit = bitsPerSample == 24 ? 8388607 : 32767;
  scratch.samples.resize(n);
  scratch.residuals.resize(n);
  int32_t* samples = scratch.samples.data();
  for (unsigned channel = 0; channel < channels; channel++)
  {
    for (unsigned j = 0; j < n; j++)
      samples[j] = Quantise(interleaved[size_t(j) * channels + channel], limit);
    const FlacSubframeChoice choice = ChooseFlacSubframe(samples, n, bitsPerSample, scratch.residuals.data());
    switch (choice.kind)
    {
    case FlacSubframeKind::Constant:
      // Subframe header byte: a zero pad bit, the 6-bit type (0 constant, 1 verbatim, 9 fixed
      // order 1 in 0x12), then no wasted bits.
      writer.WriteBits(0x00, 8);
      writer.WriteBits(static_cast<uint32_t>(samples[0]), int(bitsPerSample));
      break;
    case FlacSubframeKind::Verbatim:
      writer.WriteBits(0x02, 8);
      for (unsigned j = 0; j < n; j++)
        writer.WriteBits(static_cast<uint32_t>(samples[j]), int(bitsPerSample));
      break;
    case FlacSubframeKind::Fixed1:
    {
      const unsigned k = choice.riceParameter;
      writer.WriteBits(0x12, 8);
      writer.WriteBits(static_cast<uint32_t>(samples[0]), int(bitsPerSample));
      writer.WriteBits(0, 2); // 4-bit Rice parameters
      writer.WriteBits(0, 4); // one partition
      writer.WriteBits(k, 4);
      for (unsigned j = 0; j + 1 < n; j++)
      {
        // Rice code: u >> k zeros, a one, then the low k bits of u. Zeros go out 32 per call until
        // at most 31 remain, and the final call adds the one. With k = 0 the last call writes
        // nothing.
        const uint64_t u = scratch.residuals[j];
        uint64_t zeros = u >> k;
        while (zeros > 31)
        {
          writer.WriteBits(0, 32);
          zeros -= 32;
        }
        writer.WriteBits(1, int(zeros) + 1);
        writer.WriteBits(u, int(k));
      }
      break;
    }
    }
  }
  // Padding to a byte lets the CRC-16 cover whole bytes, and the frame ends on a byte boundary.
  writer.AlignToByte();
  const uint16_t crc = FlacCrc16(writer.Bytes().data(), writer.Bytes().size());
  writer.WriteBits(crc, 16);
}
