// The save list: a folder holding one container made of the input, listed into buffers
// too small and large enough.
#include "FuzzSupport.h"
#include "HostCoreExports.h"

#include <filesystem>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  const std::filesystem::path folder = Fuzz::ScratchFolder() / "saves";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "game_slot1.vkstate").string();
  if (FILE* f = std::fopen(path.c_str(), "wb"))
  {
    if (size)
      std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  char error[512];
  uint64_t required = 0;
  (void)HostCore_ListVkStates(folder.string().c_str(), nullptr, 0, &required, error, sizeof(error));
  std::vector<uint8_t> output(64 * 1024);
  (void)HostCore_ListVkStates(folder.string().c_str(), output.data(), output.size(), &required, error, sizeof(error));
  return 0;
}
