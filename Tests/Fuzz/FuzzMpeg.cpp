// The MPEG music path: a stream played from memory standing in for the MPEG ROM, with
// a loop and a seek taken from the input's first bytes, decoded for a while.
#include "FuzzSupport.h"
#include "Sound/Mpeg/MusicStream.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  if (size < 4)
    return 0;
  const bool loop = data[0] & 1;
  const int32_t seek = int32_t(data[1]) << 8 | data[2];
  const int chunks = 1 + (data[3] & 15);
  std::vector<uint8_t> rom(data + 4, data + size);
  std::vector<float> left(1024), right(1024);
  MusicStreamPlay(rom.data(), 0, int32_t(rom.size()), loop);
  for (int i = 0; i < chunks; i++)
  {
    MusicStreamDecode(left.data(), right.data(), int(left.size()));
    if (i == 1)
      (void)MusicStreamSeek(seek);
  }
  (void)MusicStreamGetPosition();
  MusicStreamStop();
  return 0;
}
