#include "Core/IniFileLock.h"

#include "Core/Logger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

CIniFileLock::CIniFileLock(const std::string& path)
{
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string folder = (parent.empty() ? std::filesystem::path(".") : parent).string();
  m_folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_folder < 0)
  {
    LogDebug("Settings: '%s' could not be opened to lock it: %s\n", folder.c_str(), std::strerror(errno));
    return;
  }
  int result;
  do
    result = flock(m_folder, LOCK_EX);
  while (result != 0 && errno == EINTR);
  if (result != 0)
  {
    LogDebug("Settings: '%s' could not be locked: %s\n", folder.c_str(), std::strerror(errno));
    close(m_folder);
    m_folder = -1;
  }
}

CIniFileLock::~CIniFileLock()
{
  // Closing the only descriptor of the lock releases it.
  if (m_folder >= 0)
    close(m_folder);
}
