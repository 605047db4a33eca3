// WebP images of HD texture packs, read as a file the way the packs are. A lossless WebP
// of a few bytes can describe a valid image of 16383 x 16383 pixels, whose decoding costs
// what its size costs; inputs of more than a million pixels are left out so that the time
// goes to the reader's paths, which do not depend on the size, rather than to pixels.
#include "FuzzSupport.h"
#include "Render/Image/ImageCodecs.h"

#include <webp/decode.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  int width = 0, height = 0;
  if (WebPGetInfo(data, size, &width, &height) && int64_t(width) * height > 1024 * 1024)
    return 0;
  const std::string path = Fuzz::WriteScratch("texture.webp", data, size);
  std::vector<uint8_t> rgba;
  uint32_t outWidth = 0, outHeight = 0;
  std::string error;
  (void)LoadImageRgba8(path, rgba, outWidth, outHeight, error);
  return 0;
}
