/*
 * Walks one folder's entries and removes each file named exactly as a writer names a temporary
 * file for a target the caller accepts. The file must come from another process and have a lock
 * that can be taken. A folder that cannot be opened is passed over with no report.
 */
#include "Temporaries/LeftoverSweep.h"

#include "Temporaries/LockedFiles.h"
#include "Temporaries/TemporaryNames.h"

#include <filesystem>
#include <optional>
#include <unistd.h>

namespace Temporaries
{
  void RemoveLeftoverTemporaries(const std::string& folder, const TargetRule& isOurs, const RemovalReport& removed)
  {
    namespace fs = std::filesystem;
    if (folder.empty())
      return;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
      return;
    const long self = long(::getpid());
    for (; it != fs::directory_iterator(); it.increment(error))
    {
      const std::string name = it->path().filename().string();
      const std::optional<TemporaryName> parts = ParseTemporaryFileName(name);
      // The rule sees only the target part: for "app.ini.tmp-812-3" it is asked about "app.ini".
      if (!parts || parts->pid == self || !isOurs(std::string_view(name).substr(0, parts->targetLength)))
        continue;
      const std::string path = it->path().string();
      if (RemoveUnlockedFile(path) && removed)
        removed(path);
    }
  }
}
