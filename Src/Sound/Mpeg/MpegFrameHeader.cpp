/*
 * Decodes a four-byte MPEG audio header into its version, layer, sample rate, channel count,
 * samples per frame and total frame length, using bitrate and MPEG-1 rate tables indexed by the
 * header's bit fields.
 */
#include "Sound/Mpeg/MpegFrameHeader.h"

namespace
{
  // kbit/s by bitrate index; index 0 (free format) and 15 are not decodable here.
  constexpr int kBitrates[2][3][16] = {
    { // MPEG-2 and MPEG-2.5: Layer I, II, III
      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } },
    { // MPEG-1
      { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
      { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 } }
  };
  constexpr int kMpeg1Rates[3] = { 44100, 48000, 32000 };
}

bool ParseMpegFrameHeader(const uint8_t* bytes, SMpegFrameHeader& header)
{
  // The sync is eleven set bits: all of byte 0 and the top three bits of byte 1.
  if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0)
    return false;
  const int version = (bytes[1] >> 3) & 3;
  const int layerBits = (bytes[1] >> 1) & 3;
  const int bitrateIndex = bytes[2] >> 4;
  const int rateIndex = (bytes[2] >> 2) & 3;
  // Version 1, layer bits 0 and rate index 3 are reserved values.
  if (version == 1 || layerBits == 0 || rateIndex == 3)
    return false;
  // Layer bits 3, 2 and 1 give layers 1, 2 and 3.
  const int layer = 4 - layerBits;
  const bool mpeg1 = version == 3;
  const int kbps = kBitrates[mpeg1 ? 1 : 0][layer - 1][bitrateIndex];
  if (kbps == 0)
    return false;
  // MPEG-2 halves the MPEG-1 rates, MPEG-2.5 quarters them.
  const int rate = kMpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const int padding = (bytes[2] >> 1) & 1;
  const int bitrate = kbps * 1000;

  header.version = version;
  header.layer = layer;
  header.sampleRate = rate;
  header.channels = (bytes[3] >> 6) == 3 ? 1 : 2;
  if (layer == 1)
  {
    header.frameBytes = (12 * bitrate / rate + padding) * 4;
    header.samples = 384;
  }
  else if (layer == 2 || mpeg1)
  {
    // Example: MPEG-1 Layer III at 128 kbps and 44100 Hz, unpadded, gives 144 * 128000 / 44100 =
    // 417 bytes after truncation.
    header.frameBytes = 144 * bitrate / rate + padding;
    header.samples = 1152;
  }
  else
  {
    // Layer III under MPEG-2 or 2.5 carries half as many samples, so the factor is halved.
    header.frameBytes = 72 * bitrate / rate + padding;
    header.samples = 576;
  }
  // A frame no longer than its own header is refused.
  return header.frameBytes > 4;
}
