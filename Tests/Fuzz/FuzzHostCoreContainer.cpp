// The host core's save containers: sniffed, then loaded with their metadata, into a
// buffer first too small and then large enough.
#include "FuzzSupport.h"
#include "HostCoreExports.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  const std::string path = Fuzz::WriteScratch("slot.vkstate", data, size);
  char error[512];
  int32_t isVkState = 0;
  (void)HostCore_SniffState(path.c_str(), &isVkState, error, sizeof(error));
  KestrelHostCore::HostSaveMeta meta{};
  meta.StructSize = sizeof(meta);
  uint64_t written = 0;
  std::vector<uint8_t> small(64);
  (void)HostCore_LoadVkState(path.c_str(), small.data(), small.size(), &written, &meta, error, sizeof(error));
  std::vector<uint8_t> large(1 << 20);
  (void)HostCore_LoadVkState(path.c_str(), large.data(), large.size(), &written, &meta, error, sizeof(error));
  return 0;
}
