// Games.xml: the game, region, file and patch definitions and the parent merge.
#include "FuzzSupport.h"
#include "Games/GameLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  const std::string path = Fuzz::WriteScratch("Games.xml", data, size);
  GameLoader loader(path);
  size_t regions = 0;
  for (const auto& [name, list] : loader.GetMergedRegions())
    regions += list.size();
  return regions > 0 ? 0 : 0;
}
