/*
 * Writes stereo 32-bit float samples to a WAV file as they arrive. Open writes a 58-byte header
 * that claims zero frames, Append interleaves and scales the two channels, and Close seeks back
 * and rewrites the header with the frame count reached. Any failed write sets a flag that stays
 * set, so Close reports it.
 */
#include "WavWriter.h"

#include <cstring>

namespace
{
  constexpr uint32_t kRate = 44100;
  constexpr uint16_t kChannels = 2;
  // 12 bytes of RIFF header, 26 of fmt chunk, 12 of fact chunk and 8 of data header.
  constexpr uint32_t kHeaderBytes = 58;  // RIFF, fmt (18), fact, data headers

  void Put16(uint8_t* out, uint16_t value)
  {
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
  }

  void Put32(uint8_t* out, uint32_t value)
  {
    Put16(out, uint16_t(value));
    Put16(out + 2, uint16_t(value >> 16));
  }

  void BuildHeader(uint8_t (&header)[kHeaderBytes], uint64_t frames)
  {
    // Four bytes per sample and two channels, so 1000 frames give 8000 data bytes and a RIFF size
    // of 50 + 8000.
    const uint32_t dataBytes = uint32_t(frames * kChannels * 4);
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, kHeaderBytes - 8 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 18);
    Put16(header + 20, 3);  // IEEE float
    Put16(header + 22, kChannels);
    Put32(header + 24, kRate);
    // Bytes per second are 44100 × 8 = 352800; the next field is the 8-byte block that holds one
    // frame.
    Put32(header + 28, kRate * kChannels * 4);
    Put16(header + 32, kChannels * 4);
    Put16(header + 34, 32);
    Put16(header + 36, 0);
    std::memcpy(header + 38, "fact", 4);
    Put32(header + 42, 4);
    Put32(header + 46, uint32_t(frames));
    std::memcpy(header + 50, "data", 4);
    Put32(header + 54, dataBytes);
  }
}

CFloatWavWriter::~CFloatWavWriter()
{
  if (m_file)
    fclose(m_file);
}

bool CFloatWavWriter::Open(const std::string& path)
{
  m_file = fopen(path.c_str(), "wb");
  if (!m_file)
    return false;
  uint8_t header[kHeaderBytes];
  BuildHeader(header, 0);
  m_failed = fwrite(header, 1, sizeof(header), m_file) != sizeof(header);
  return !m_failed;
}

bool CFloatWavWriter::Append(const float* left, const float* right, int count, float scale)
{
  if (!m_file)
    return false;
  // Frames are interleaved left, right in blocks of up to 1024, so the stack buffer holds exactly
  // one block.
  float interleaved[2 * 1024];
  for (int done = 0; done < count;)
  {
    const int chunk = count - done < 1024 ? count - done : 1024;
    for (int i = 0; i < chunk; i++)
    {
      interleaved[2 * i] = left[done + i] * scale;
      interleaved[2 * i + 1] = right[done + i] * scale;
    }
    if (fwrite(interleaved, sizeof(float) * 2, size_t(chunk), m_file) != size_t(chunk))
      m_failed = true;
    done += chunk;
  }
  // Counted even after a failed write; the sticky failure flag is what Close reports.
  m_frames += uint64_t(count);
  return !m_failed;
}

bool CFloatWavWriter::Close()
{
  if (!m_file)
    return false;
  uint8_t header[kHeaderBytes];
  BuildHeader(header, m_frames);
  if (fseek(m_file, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof(header), m_file) != sizeof(header))
    m_failed = true;
  if (fclose(m_file) != 0)
    m_failed = true;
  // Cleared whether or not closing succeeded, so the destructor does not close the file a second
  // time.
  m_file = nullptr;
  return !m_failed;
}
