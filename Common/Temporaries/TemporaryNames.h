#pragma once
// The names whole-file writers give their temporary files: "<target>.tmp-<pid>-<n>",
// beside the target, with the writer's process id and a counter of its own. A name is
// taken as one only when it is exactly as a writer makes it, so that a file of the user's
// that merely looks like one never is.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Temporaries
{
  // The highest process id a Linux kernel hands out (PID_MAX_LIMIT); a larger number in a
  // name was never a writer's.
  inline constexpr long kHighestProcessId = 4194304;

  struct TemporaryName
  {
    size_t targetLength = 0;  // the bytes of the name before ".tmp-"
    long pid = 0;
    uint32_t counter = 0;
  };

  // A process id or a counter in a name as writers write them (std::to_string): decimal
  // digits without a leading zero, a process id from 1 to kHighestProcessId, a counter up
  // to 2^32 - 1. Anything else is no writer's.
  std::optional<long> ParseWrittenProcessId(std::string_view text);
  std::optional<uint32_t> ParseWrittenCounter(std::string_view text);

  // The name a writer in process pid gives its counter-th temporary file for target.
  std::string TemporaryFileName(std::string_view target, long pid, uint32_t counter);

  // The parts of name when it is exactly such a name, with a target of at least one byte.
  std::optional<TemporaryName> ParseTemporaryFileName(std::string_view name);
}
