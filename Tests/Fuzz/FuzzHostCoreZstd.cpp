// The host core's zstd decompression, into buffers of several sizes.
#include "FuzzSupport.h"
#include "HostCoreExports.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  char error[512];
  uint64_t written = 0;
  for (size_t capacity : { size_t(0), size_t(17), size_t(4096), size_t(1) << 20 })
  {
    std::vector<uint8_t> out(capacity);
    (void)HostCore_DecompressZstd(data, size, out.data(), out.size(), &written, error, sizeof(error));
  }
  return 0;
}
