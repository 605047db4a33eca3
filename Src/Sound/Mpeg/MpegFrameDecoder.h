#pragma once
// One MPEG audio frame at a time, the way the stream player consumes its data: the
// caller hands over everything from its position to the window end, and gets back the
// bytes that one frame took (junk skipped before it included), its samples and its
// channel count. The frame header is found here; libmpg123 only ever sees that frame.

#include <cstdint>

struct SMpegFrameInfo
{
  int frameBytes = 0;   // bytes consumed, junk before the frame included; 0 when nothing could be taken
  int channels = 0;     // 1 or 2; 0 when no frame was decoded
  int sampleRate = 0;   // the frame's own rate, for information only
  int layer = 0;        // 1, 2 or 3
};

struct mpg123_handle_struct;

class CMpegFrameDecoder
{
public:
  // Layer II and MPEG-1 Layer III frames hold the most: 1152 samples per channel.
  static constexpr int kMaxSamplesPerFrame = 1152;
  static constexpr int kMaxFrameFloats = kMaxSamplesPerFrame * 2;

  CMpegFrameDecoder();
  ~CMpegFrameDecoder();
  CMpegFrameDecoder(const CMpegFrameDecoder&) = delete;
  CMpegFrameDecoder& operator=(const CMpegFrameDecoder&) = delete;

  // Forgets the stream: the next frame is searched for afresh and decoded without
  // anything carried over from earlier frames.
  void Restart();

  // Decodes the first frame in data[0..available). pcm receives interleaved floats in
  // -1..1 (up to kMaxFrameFloats); the result is the sample count per channel, 0 for a
  // stretch of junk, an incomplete frame or one the decoder rejected.
  int DecodeFrame(const uint8_t* data, int64_t available, float* pcm, SMpegFrameInfo& info);

  bool IsUsable() const { return m_handle != nullptr; }

private:
  bool Open();
  int Decode(const uint8_t* frame, int bytes, float* pcm, int expectedSamples, SMpegFrameInfo& info);

  mpg123_handle_struct* m_handle = nullptr;
  bool m_open = false;
  // The header of the last frame decoded, to recognise the next frame of the same
  // stream without looking further ahead; 0 when there is none.
  uint32_t m_lastHeader = 0;
  int m_channels = 0;
};
