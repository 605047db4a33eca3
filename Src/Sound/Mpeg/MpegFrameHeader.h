#pragma once
// The four-byte MPEG audio frame header: what it says about the frame behind it.

#include <cstdint>

struct SMpegFrameHeader
{
  int version = 0;       // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1 (the header's two version bits)
  int layer = 0;         // 1, 2 or 3
  int sampleRate = 0;
  int frameBytes = 0;    // the whole frame, header and padding included
  int samples = 0;       // per channel
  int channels = 0;
};

// False for anything that is not a complete, decodable header: no sync, a reserved
// version, layer or rate, free-format or invalid bitrate.
bool ParseMpegFrameHeader(const uint8_t* bytes, SMpegFrameHeader& header);

// Two headers of one stream agree in version, layer and sample rate.
inline bool SameMpegStream(uint32_t a, uint32_t b)
{
  return ((a ^ b) & 0x001E0C00u) == 0 && (a >> 21) == 0x7FF && (b >> 21) == 0x7FF;
}

inline uint32_t MpegHeaderWord(const uint8_t* bytes)
{
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}
