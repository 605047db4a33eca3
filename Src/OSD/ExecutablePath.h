#pragma once
#include <optional>
#include <string>

namespace OSD
{
  // Full path of the running executable, from /proc/self/exe; no value on failure.
  std::optional<std::string> ExecutablePath();
}
