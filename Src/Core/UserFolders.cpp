#include "Core/UserFolders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace
{
  std::string HomeFolder()
  {
    if (const char* home = std::getenv("HOME"); home && *home)
      return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
      return entry->pw_dir;
    return std::string();
  }

  std::string WithoutTrailingSlashes(std::string path)
  {
    while (path.size() > 1 && path.back() == '/')
      path.pop_back();
    return path;
  }
}

std::string ParseXdgDownloadDir(const std::string& userDirsText, const std::string& home)
{
  std::istringstream lines(userDirsText);
  std::string line;
  std::string found;
  while (std::getline(lines, line))
  {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 17, "XDG_DOWNLOAD_DIR=") != 0)
      continue;
    // The value is quoted; a backslash takes the next character as it is.
    size_t at = start + 17;
    if (at >= line.size() || line[at] != '"')
      continue;
    std::string value;
    bool closed = false;
    for (++at; at < line.size(); ++at)
    {
      if (line[at] == '\\' && at + 1 < line.size())
        value += line[++at];
      else if (line[at] == '"')
      {
        closed = true;
        break;
      }
      else
        value += line[at];
    }
    if (!closed)
      continue;
    if (value == "$HOME")
      value = home;
    else if (value.rfind("$HOME/", 0) == 0)
      value = home + value.substr(5);
    else if (value.empty() || value[0] != '/')
      continue;
    // The last line wins, as when the file is read by a shell.
    found = value;
  }
  if (found.empty() || WithoutTrailingSlashes(found) == WithoutTrailingSlashes(home))
    return std::string();
  return WithoutTrailingSlashes(found);
}

namespace
{
  // A base folder of the XDG layout: the variable when it holds an absolute path (the
  // rule says relative values are to be ignored), else the fallback below the home folder.
  std::string XdgBaseFolder(const char* variable, const char* fallbackBelowHome)
  {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
      return WithoutTrailingSlashes(value);
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : WithoutTrailingSlashes(home) + fallbackBelowHome;
  }
}

std::string UserConfigHome()
{
  return XdgBaseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string UserDataHome()
{
  return XdgBaseFolder("XDG_DATA_HOME", "/.local/share");
}

std::string UserDownloadFolder()
{
  const std::string home = HomeFolder();
  const std::string config = UserConfigHome();
  if (!config.empty())
  {
    std::ifstream file(config + "/user-dirs.dirs");
    if (file)
    {
      std::ostringstream text;
      text << file.rdbuf();
      const std::string folder = ParseXdgDownloadDir(text.str(), home);
      if (!folder.empty())
        return folder;
    }
  }
  return home.empty() ? std::string("Downloads") : WithoutTrailingSlashes(home) + "/Downloads";
}
