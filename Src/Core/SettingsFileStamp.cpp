/*
 * Copies a file's stat fields into a stamp. A failed stat returns the default stamp, which is
 * marked not present.
 */
#include "Core/SettingsFileStamp.h"

#include <sys/stat.h>

namespace
{
  long long Nanoseconds(const struct timespec& time)
  {
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
  }
}

SettingsFileStamp StampOfSettingsFile(const std::string& path)
{
  SettingsFileStamp stamp;
  struct stat info{};
  if (stat(path.c_str(), &info) != 0)
    return stamp;
  stamp.present = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modifiedNs = Nanoseconds(info.st_mtim);
  stamp.changedNs = Nanoseconds(info.st_ctim);
  return stamp;
}
