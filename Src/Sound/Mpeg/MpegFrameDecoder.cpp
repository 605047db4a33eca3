#include "Sound/Mpeg/MpegFrameDecoder.h"
#include "Sound/Mpeg/MpegFrameHeader.h"

#include <mpg123.h>

#include <algorithm>

namespace
{
  // How far one call looks for a frame. Junk is skipped in steps of this size, so a long
  // stretch of it costs a bounded amount of work per call and still ends.
  constexpr int64_t kMaxSearch = 64 * 1024;
}

// mpg123_handle is a typedef of this struct; the header names the struct so that it
// need not include mpg123.h.
CMpegFrameDecoder::CMpegFrameDecoder()
{
  int error = MPG123_OK;
  m_handle = mpg123_new(nullptr, &error);
  if (!m_handle)
    return;
  // Every frame fed decodes at once (no read-ahead), an info frame is decoded like any
  // other frame, no samples are trimmed (gapless off), nothing is printed, and the
  // output keeps the stream's own rate and channels as 32-bit floats.
  long flags = MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME | MPG123_QUIET;
  mpg123_param(m_handle, MPG123_FLAGS, flags, 0.0);
  mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0.0);
  mpg123_format_none(m_handle);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; i++)
    mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  Open();
}

CMpegFrameDecoder::~CMpegFrameDecoder()
{
  if (m_handle)
  {
    if (m_open)
      mpg123_close(m_handle);
    mpg123_delete(m_handle);
  }
}

bool CMpegFrameDecoder::Open()
{
  if (!m_handle)
    return false;
  if (m_open)
    mpg123_close(m_handle);
  m_open = mpg123_open_feed(m_handle) == MPG123_OK;
  m_lastHeader = 0;
  m_channels = 0;
  return m_open;
}

void CMpegFrameDecoder::Restart()
{
  Open();
}

int CMpegFrameDecoder::DecodeFrame(const uint8_t* data, int64_t available, float* pcm, SMpegFrameInfo& info)
{
  info = SMpegFrameInfo();
  if (available <= 0)
    return 0;
  if (available < 4)
  {
    info.frameBytes = int(available);
    return 0;
  }

  SMpegFrameHeader header;
  // The next frame of the stream being decoded is taken without looking past it.
  if (m_lastHeader != 0 && SameMpegStream(m_lastHeader, MpegHeaderWord(data)) && ParseMpegFrameHeader(data, header) &&
      header.frameBytes <= available)
  {
    m_lastHeader = MpegHeaderWord(data);
    info.frameBytes = header.frameBytes;
    return Decode(data, header.frameBytes, pcm, header.samples, info);
  }

  // Elsewhere a header counts only when the frame behind it is complete and is followed
  // by another header of the same stream, or ends exactly where the data ends; random
  // bytes rarely pass both tests.
  const int64_t searchEnd = std::min(available - 4, kMaxSearch);
  for (int64_t i = 0; i <= searchEnd; i++)
  {
    if (data[i] != 0xFF || !ParseMpegFrameHeader(data + i, header))
      continue;
    const int64_t end = i + header.frameBytes;
    if (end > available)
      continue;
    SMpegFrameHeader next;
    const bool followed = end + 4 <= available && SameMpegStream(MpegHeaderWord(data + i), MpegHeaderWord(data + end)) &&
                          ParseMpegFrameHeader(data + end, next);
    if (!followed && end != available)
      continue;
    // A new start: nothing of an earlier stream may leak into this one.
    Open();
    m_lastHeader = MpegHeaderWord(data + i);
    info.frameBytes = int(end);
    return Decode(data + i, header.frameBytes, pcm, header.samples, info);
  }
  info.frameBytes = int(std::min(available, kMaxSearch));
  return 0;
}

int CMpegFrameDecoder::Decode(const uint8_t* frame, int bytes, float* pcm, int expectedSamples, SMpegFrameInfo& info)
{
  SMpegFrameHeader header;
  ParseMpegFrameHeader(frame, header);
  info.sampleRate = header.sampleRate;
  info.layer = header.layer;
  if (!m_open && !Open())
    return 0;
  m_lastHeader = MpegHeaderWord(frame);

  const size_t capacity = size_t(CMpegFrameDecoder::kMaxFrameFloats) * sizeof(float);
  size_t total = 0;
  const unsigned char* input = frame;
  size_t inputBytes = size_t(bytes);
  for (int round = 0; round < 4; round++)
  {
    size_t done = 0;
    const int result = mpg123_decode(m_handle, input, inputBytes, reinterpret_cast<unsigned char*>(pcm) + total,
                                     capacity - total, &done);
    input = nullptr;
    inputBytes = 0;
    total += done;
    if (result == MPG123_NEW_FORMAT)
    {
      long rate = 0;
      int channels = 0, encoding = 0;
      if (mpg123_getformat(m_handle, &rate, &channels, &encoding) == MPG123_OK)
        m_channels = channels;
      continue;
    }
    if (result != MPG123_OK || total >= capacity)
      break;
  }
  const int channels = m_channels > 0 ? m_channels : header.channels;
  info.channels = channels;
  int samples = int(total / (sizeof(float) * size_t(channels)));
  return std::min(samples, expectedSamples);
}
