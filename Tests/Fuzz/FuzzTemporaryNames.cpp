// The names of the leftover sweeps: a writer's temporary file name as the shared rules read
// it, the names the program writes in its folders (only their temporary files are swept
// there), and the staging names of the save flow. A name is taken exactly when the program
// would have made it: what is read back formats to the same bytes, and what is formatted
// is read back as its parts. The input is a name; its first bytes also give a process id,
// a counter, a tag and the fields of a screenshot's time for the round trips.
#include "FuzzSupport.h"
#include "Session/SaveSlots.h"
#include "Temporaries/TemporaryNames.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

using namespace Temporaries;

namespace
{
  void Check(bool condition)
  {
    if (!condition)
      std::abort();
  }

  std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

  void CheckTemporaryName(const std::string& name)
  {
    const std::optional<TemporaryName> parsed = ParseTemporaryFileName(name);
    if (!parsed)
      return;
    Check(parsed->pid >= 1 && parsed->pid <= kHighestProcessId && parsed->targetLength > 0);
    Check(TemporaryFileName(name.substr(0, parsed->targetLength), parsed->pid, parsed->counter) == name);
  }

  // A staging name read back is the name made from its tag.
  void CheckStagingName(const std::string& name)
  {
    const std::optional<std::string> owner = StagingFileOwner(name);
    if (!owner)
      return;
    Check(owner->size() == 16 && owner->find_first_not_of("0123456789abcdef") == std::string::npos);
    const std::string thumbnail = ".vkthumb-" + *owner + "-";
    if (name.starts_with(thumbnail) && name.ends_with(".png"))
    {
      const std::string counter = name.substr(thumbnail.size(), name.size() - thumbnail.size() - 4);
      const std::optional<uint32_t> n = ParseWrittenCounter(counter);
      Check(n.has_value() && std::to_string(*n) == counter);
      return;
    }
    Check(name == ".vktmp-" + *owner + ".st" || name == ".vkstage-" + *owner + ".lock");
  }

  // A name of the program's in a folder stays one when the sweep reads its temporary
  // files' names: the whole name is their target, and no folder's rule takes a name with a
  // separator.
  void CheckOwnName(const std::string& name, uint32_t pidBits, uint32_t counter)
  {
    const bool saves = IsSavesFileName(name), nvram = IsNvramFileName(name), screenshot = IsScreenshotFileName(name);
    if (!saves && !nvram && !screenshot)
      return;
    Check(!name.empty() && (screenshot ? name.find('/') == std::string::npos : true));
    const long pid = long(pidBits % uint32_t(kHighestProcessId)) + 1;
    const std::optional<TemporaryName> parsed = ParseTemporaryFileName(TemporaryFileName(name, pid, counter));
    Check(parsed && parsed->targetLength == name.size() && parsed->pid == pid && parsed->counter == counter);
    if (screenshot)
      Check(name.starts_with("Screenshot_") && name.ends_with(".png"));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // The paths the flows make name folders of their own, made at the first use.
  static const bool folders = (SetSessionFoldersRoot(Fuzz::ScratchFolder().string()), true);
  (void)folders;
  const std::string name(reinterpret_cast<const char*>(data), size);
  CheckTemporaryName(name);
  CheckStagingName(name);
  uint32_t pidBits = 0, counter = 0;
  if (size >= 8)
  {
    std::memcpy(&pidBits, data, 4);
    std::memcpy(&counter, data + 4, 4);
  }
  CheckOwnName(name, pidBits, counter);

  // Formatted, then read back: a target of at least one byte, any process id the kernel
  // may hand out, any counter.
  if (size >= 9)
  {
    const long pid = long(pidBits % uint32_t(kHighestProcessId)) + 1;
    const std::string target = name.substr(8);
    const std::string formatted = TemporaryFileName(target, pid, counter);
    const std::optional<TemporaryName> parsed = ParseTemporaryFileName(formatted);
    Check(parsed && parsed->pid == pid && parsed->counter == counter && parsed->targetLength == target.size());
    CheckTemporaryName(formatted);
  }

  // What the program writes is taken by the rule of its folder: a thumbnail of any
  // request, a screenshot of any time of day in years of four digits, a slot of any game.
  if (size >= 8)
  {
    const std::string thumbnail = FileName(ThumbnailPath(counter));
    Check(IsSavesFileName(thumbnail) && StagingFileOwner(thumbnail).has_value());
    CheckStagingName(thumbnail);
    std::tm t {};
    t.tm_year = int(pidBits % 8100);  // 1900 to 9999
    t.tm_mon = int(data[4] % 12);
    t.tm_mday = 1 + int(data[5] % 31);
    t.tm_hour = int(data[6] % 24);
    t.tm_min = int(data[7] % 60);
    t.tm_sec = int(counter % 61);
    Check(IsScreenshotFileName(FileName(ScreenshotPath(t))));
    const std::string game = name.substr(8);
    if (!game.empty() && game.find('/') == std::string::npos && game.find('\0') == std::string::npos)
    {
      Check(IsNvramFileName(game + ".nv"));
      Check(IsSavesFileName(game + ".zst" + std::to_string(counter % 100)));
      Check(IsSavesFileName(game + ".st" + std::to_string(counter % 100)));
    }
  }
  return 0;
}
