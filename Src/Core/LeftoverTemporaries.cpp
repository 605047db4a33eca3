/*
 * Binds the shared leftover sweep to this program's log, so that each temporary file it removes is
 * named there.
 */
#include "Core/LeftoverTemporaries.h"

#include "Core/Logger.h"

void RemoveLeftoverTemporaries(const std::string& folder, const Temporaries::TargetRule& isOurs)
{
  Temporaries::RemoveLeftoverTemporaries(folder, isOurs, &LogLeftoverRemoved);
}

void LogLeftoverRemoved(const std::string& path)
{
  LogInfo("Removed '%s', left behind by a run that ended during a write.", path.c_str());
}
