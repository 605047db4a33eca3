/*
 * Builds and parses temporary file names of the form "<target>.tmp-<pid>-<n>". A name is accepted
 * only when its numbers are written exactly as std::to_string writes them, so a name that merely
 * looks similar is turned away.
 */
#include "Temporaries/TemporaryNames.h"

namespace Temporaries
{
  namespace
  {
    constexpr std::string_view kMarker = ".tmp-";

    // A decimal number as std::to_string writes it: digits, no leading zero, at most limit.
    std::optional<uint64_t> WrittenNumber(std::string_view text, uint64_t limit)
    {
      // Ten digits keep the loop from overflowing, since 9999999999 fits easily in 64 bits, and
      // both limits (4194304 and 4294967295) have at most ten digits. "07" is refused because
      // to_string writes no leading zero; a lone "0" passes here.
      if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1))
        return std::nullopt;
      uint64_t value = 0;
      for (char c : text)
      {
        if (c < '0' || c > '9')
          return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
      }
      if (value > limit)
        return std::nullopt;
      return value;
    }
  }

  std::optional<long> ParseWrittenProcessId(std::string_view text)
  {
    const std::optional<uint64_t> pid = WrittenNumber(text, uint64_t(kHighestProcessId));
    // Zero is no process id, so "0" passes WrittenNumber but not this check.
    if (!pid || *pid == 0)
      return std::nullopt;
    return long(*pid);
  }

  std::optional<uint32_t> ParseWrittenCounter(std::string_view text)
  {
    const std::optional<uint64_t> counter = WrittenNumber(text, UINT32_MAX);
    if (!counter)
      return std::nullopt;
    return uint32_t(*counter);
  }

  std::string TemporaryFileName(std::string_view target, long pid, uint32_t counter)
  {
    std::string name(target);
    name += kMarker;
    name += std::to_string(pid);
    name += '-';
    name += std::to_string(counter);
    return name;
  }

  std::optional<TemporaryName> ParseTemporaryFileName(std::string_view name)
  {
    // The last ".tmp-" is the writer's, since the numbers after it hold none: "a.tmp-1-2.tmp-3-4"
    // has the target "a.tmp-1-2". A marker at 0 would leave an empty target.
    const size_t marker = name.rfind(kMarker);
    if (marker == std::string_view::npos || marker == 0)
      return std::nullopt;
    const std::string_view rest = name.substr(marker + kMarker.size());
    // The first dash splits the two numbers; a further dash stays in the counter text and fails
    // its digit check.
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos)
      return std::nullopt;
    const std::optional<long> pid = ParseWrittenProcessId(rest.substr(0, dash));
    const std::optional<uint32_t> counter = ParseWrittenCounter(rest.substr(dash + 1));
    if (!pid || !counter)
      return std::nullopt;
    return TemporaryName{ marker, *pid, *counter };
  }
}
