// DDS textures, plain and zstd-compressed (".dds.zst"), of HD texture packs.
#include "FuzzSupport.h"
#include "Render/Image/ImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  DdsImage image;
  std::string error;
  (void)ParseDds(data, size, image, error);
  const std::string path = Fuzz::WriteScratch("texture.dds.zst", data, size);
  DdsImage packed;
  (void)LoadDdsFile(path, true, packed, error);
  return 0;
}
