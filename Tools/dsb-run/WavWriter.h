#pragma once
// A stereo 44.1 kHz WAV file of 32-bit float samples (format 3), written as it goes;
// the chunk sizes are filled in when it is closed.

#include <cstdint>
#include <cstdio>
#include <string>

class CFloatWavWriter
{
public:
  ~CFloatWavWriter();
  bool Open(const std::string& path);
  bool Append(const float* left, const float* right, int count, float scale);
  // False when anything failed to reach the file.
  bool Close();

private:
  FILE* m_file = nullptr;
  uint64_t m_frames = 0;
  bool m_failed = false;
};
