/*
 * Takes the folder lock with the wait's limit and give-up check, logging any problem.
 */
#include "Core/IniFileLock.h"

#include "Core/Logger.h"

CIniFileLock::CIniFileLock(const std::string& path, const Util::Config::IniLockWait& wait)
  : m_lock(path, wait.limit, wait.giveUp)
{
  if (!m_lock.Problem().empty())
    LogDebug("Settings: %s\n", m_lock.Problem().c_str());
}
