// WebP images of HD texture packs, read as a file the way the packs are.
#include "FuzzSupport.h"
#include "Render/ImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  const std::string path = Fuzz::WriteScratch("texture.webp", data, size);
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  std::string error;
  (void)LoadImageRgba8(path, rgba, width, height, error);
  return 0;
}
