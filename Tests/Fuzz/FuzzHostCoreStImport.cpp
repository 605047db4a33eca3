// The import of a legacy ".st" save into a container.
#include "FuzzSupport.h"
#include "HostCoreExports.h"

#include <filesystem>

// Converts the input, written as a legacy ".st" save, into a container file with zeroed metadata
// apart from its size field, then deletes that file, ignoring any removal error, before the next
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  const std::string path = Fuzz::WriteScratch("legacy.st", data, size);
  const std::string out = (Fuzz::ScratchFolder() / "imported.vkstate").string();
  char error[512];
  KestrelHostCore::HostSaveMeta meta{};
  meta.StructSize = sizeof(meta);
  (void)HostCore_ConvertStToVkState(path.c_str(), out.c_str(), &meta, error, sizeof(error));
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  return 0;
}
