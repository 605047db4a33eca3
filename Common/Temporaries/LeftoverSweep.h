#pragma once
// The sweep of whole-file writers' temporary files whose writers have ended.

#include <functional>
#include <string>
#include <string_view>

namespace Temporaries
{
  // Whether a target's temporary files are the sweeper's to take: the names its writers
  // write in that folder. Anything else there may be a user's file that merely looks like
  // a temporary file ("notes.tmp-123-4").
  using TargetRule = std::function<bool(std::string_view target)>;
  using RemovalReport = std::function<void(const std::string& path)>;

  // Removes from folder (not its subfolders) every regular file named exactly as a writer
  // names the temporary file of a target the rule takes, when nobody holds its lock; each
  // removal is reported with the file's path. This process's own files are left: they
  // belong to its writers at work, and asked of the lock alone they would be taken where
  // locks are whole-process (NFS). An empty folder name is no folder (never the current
  // one, which may be the user's).
  void RemoveLeftoverTemporaries(const std::string& folder, const TargetRule& isOurs, const RemovalReport& removed = {});
}
