/*
 * Reads the /proc/self/exe link into a buffer that doubles until the whole path fits.
 */
#include "OSD/ExecutablePath.h"

#include <unistd.h>
#include <vector>

std::optional<std::string> OSD::ExecutablePath()
{
  std::vector<char> buffer(1024);
  for (;;)
  {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0)
      return std::nullopt;
    // readlink does not say when it cut a path short, so a result that fills the buffer is retried
    // at twice the size: 1024, then 2048, and so on.
    if (static_cast<size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}
