// PNG images: HD texture packs, artwork and bezels.
#include "FuzzSupport.h"
#include "Render/Image/ImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  std::string error;
  (void)DecodePng(data, size, rgba, width, height, &error);
  return 0;
}
