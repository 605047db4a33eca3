// The names of the leftover sweeps: the program's and the library's reading of a writer's
// temporary file name, and the staging names of the save flow. A name is taken exactly
// when the writer would have made it: what is read back formats to the same bytes, and
// what is formatted reads back as its parts. The input is a name; its first bytes also
// give a process id, a counter and the length of a target for the round trip.
#include "Core/LeftoverTemporaries.h"
#include "Session/SaveSlots.h"
#include "Temporaries.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
  void Check(bool condition)
  {
    if (!condition)
      std::abort();
  }

  void CheckTemporaryName(const std::string& name)
  {
    const std::optional<TemporaryName> parsed = ParseTemporaryFileName(name);
    const std::optional<KestrelHostCore::TemporaryName> library = KestrelHostCore::ParseTemporaryFileName(name);
    Check(parsed.has_value() == library.has_value());
    if (!parsed)
      return;
    Check(parsed->pid >= 1 && parsed->pid <= kHighestProcessId && parsed->targetLength > 0);
    Check(parsed->pid == library->Pid && parsed->counter == library->Counter && parsed->targetLength == library->TargetLength);
    const std::string target = name.substr(0, parsed->targetLength);
    Check(TemporaryFileName(target, parsed->pid, parsed->counter) == name);
    Check(KestrelHostCore::TemporaryFileName(target, parsed->pid, parsed->counter) == name);
  }

  void CheckStagingName(const std::string& name)
  {
    const std::optional<long> owner = StagingFileOwner(name);
    if (!owner)
      return;
    Check(*owner >= 1 && *owner <= kHighestProcessId);
    const std::string pid = std::to_string(*owner);
    const std::string thumbnail = ".vkthumb-" + pid + "-";
    if (name.starts_with(thumbnail) && name.ends_with(".png"))
    {
      const std::string counter = name.substr(thumbnail.size(), name.size() - thumbnail.size() - 4);
      const std::optional<uint32_t> n = ParseWrittenCounter(counter);
      Check(n.has_value() && std::to_string(*n) == counter);
      return;
    }
    Check(name == ".vkstmp-" + pid + ".st" || name == ".vktmp-" + pid + ".st" || name == ".vkstage-" + pid + ".lock");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string name(reinterpret_cast<const char*>(data), size);
  CheckTemporaryName(name);
  CheckStagingName(name);

  // Formatted, then read back: a target of at least one byte, any process id the kernel
  // may hand out, any counter.
  if (size >= 9)
  {
    uint32_t pidBits, counter;
    std::memcpy(&pidBits, data, 4);
    std::memcpy(&counter, data + 4, 4);
    const long pid = long(pidBits % uint32_t(kHighestProcessId)) + 1;
    const std::string target = name.substr(8);
    const std::string formatted = TemporaryFileName(target, pid, counter);
    Check(KestrelHostCore::TemporaryFileName(target, pid, counter) == formatted);
    const std::optional<TemporaryName> parsed = ParseTemporaryFileName(formatted);
    Check(parsed && parsed->pid == pid && parsed->counter == counter && parsed->targetLength == target.size());
    CheckTemporaryName(formatted);
  }
  return 0;
}
