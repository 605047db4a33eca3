#pragma once
// A data folder on a read-only medium, for root too: a child process binds the folder onto
// itself read-only in a mount namespace of its own (inside a user namespace of its own when
// not root) and runs the body there, so writes into the folder fail with EROFS as they do
// on a read-only mount. The parent's view of the folder stays writable.

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ReadOnlyFolderDetail
{
  inline bool WriteProcFile(const char* path, const std::string& text)
  {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
      return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
  }

  // False when this machine allows no namespace of that kind (a container without the
  // capability, user namespaces switched off).
  inline bool MakeReadOnly(const std::string& folder)
  {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid != 0)
    {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
      WriteProcFile("/proc/self/setgroups", "deny");
      if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return false;
    }
    else if (unshare(CLONE_NEWNS) != 0)
      return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return false;
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return false;
    // A remount inside a user namespace must keep the flags the mount was given.
    struct statvfs info {};
    unsigned long kept = 0;
    if (statvfs(folder.c_str(), &info) == 0)
    {
      if (info.f_flag & ST_NOSUID)
        kept |= MS_NOSUID;
      if (info.f_flag & ST_NODEV)
        kept |= MS_NODEV;
      if (info.f_flag & ST_NOEXEC)
        kept |= MS_NOEXEC;
    }
    return mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kept, nullptr) == 0;
  }
}

// The body's text, or nothing when the folder cannot be made read-only here (the test
// skips then). The body runs in a child process: what it finds out must be in its text,
// and a child that ends otherwise adds a line saying so.
inline std::optional<std::string> InReadOnlyFolder(const std::filesystem::path& folder,
                                                   const std::function<std::string()>& body)
{
  int channel[2];
  if (pipe(channel) != 0)
    return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0)
  {
    close(channel[0]);
    if (!ReadOnlyFolderDetail::MakeReadOnly(folder.string()))
      _exit(77);
    const std::string text = body();
    for (size_t done = 0; done < text.size();)
    {
      const ssize_t n = write(channel[1], text.data() + done, text.size() - done);
      if (n <= 0)
        _exit(1);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof(buffer))) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
    return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += "\n(the child process ended abnormally, status " + std::to_string(status) + ")";
  return text;
}
