#pragma once
// A piece of work run by a process in a pid namespace of its own, as a second copy of the
// program in a container or a sandbox runs: it shares the files but sees none of this
// process's ids, and this process none of its.

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

enum class EOtherNamespaceRun
{
  Succeeded,
  Failed,
  Unavailable,  // the machine gives the test no pid namespace
};

namespace PidNamespaceDetail
{
  constexpr int kUnavailable = 77;

  inline bool WriteProcFile(const char* path, const std::string& text)
  {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
      return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return written;
  }

  inline int WaitFor(pid_t child)
  {
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR)
    {
    }
    return ended == child && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
}

// work runs in the first process of a new pid namespace (its id there is 1), beside this
// process; WaitForOtherPidNamespace tells how it went (true from work is success). Without
// root a user namespace is made too, where the machine allows one, with this user mapped
// to itself so that the work may make files.
inline pid_t StartInOtherPidNamespace(const std::function<bool()>& work)
{
  const uid_t user = geteuid();
  const gid_t group = getegid();
  const pid_t child = fork();
  if (child != 0)
    return child;
  if (unshare(CLONE_NEWPID | (user == 0 ? 0 : CLONE_NEWUSER)) != 0)
    _exit(PidNamespaceDetail::kUnavailable);
  if (user != 0 && !(PidNamespaceDetail::WriteProcFile("/proc/self/setgroups", "deny") &&
                     PidNamespaceDetail::WriteProcFile("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1") &&
                     PidNamespaceDetail::WriteProcFile("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1")))
    _exit(PidNamespaceDetail::kUnavailable);
  const pid_t first = fork();
  if (first < 0)
    _exit(PidNamespaceDetail::kUnavailable);
  if (first == 0)
    _exit(getpid() == 1 && work() ? 0 : 1);
  _exit(PidNamespaceDetail::WaitFor(first));
}

inline EOtherNamespaceRun WaitForOtherPidNamespace(pid_t child)
{
  if (child < 0)
    return EOtherNamespaceRun::Failed;
  const int code = PidNamespaceDetail::WaitFor(child);
  return code == 0 ? EOtherNamespaceRun::Succeeded
         : code == PidNamespaceDetail::kUnavailable ? EOtherNamespaceRun::Unavailable
                                                    : EOtherNamespaceRun::Failed;
}

inline EOtherNamespaceRun RunInOtherPidNamespace(const std::function<bool()>& work)
{
  return WaitForOtherPidNamespace(StartInOtherPidNamespace(work));
}
