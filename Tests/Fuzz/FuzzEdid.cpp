// EDID blocks of the monitors: the refresh-rate ranges read from them.
#include "FuzzSupport.h"
#include "Session/Displays.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  const std::vector<uint8_t> edid(data, data + size);
  MonitorVrrRange range;
  (void)ParseEdidRange(edid, range);
  return 0;
}

// The display code beside the reader names this session helper; the reader never calls it.
std::string TrimLower(std::string)
{
  std::abort();
}
