#pragma once
// A piece of work run by a process in a pid namespace of its own, as a second copy of the
// program in a container or a sandbox runs: it shares the files but sees none of this
// process's ids, and this process none of its.

#include <cerrno>
#include <functional>
#include <sched.h>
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

// work runs in the first process of a new pid namespace (its id there is 1); true from it
// is success. Without root a user namespace is made too, where the machine allows one.
inline EOtherNamespaceRun RunInOtherPidNamespace(const std::function<bool()>& work)
{
  constexpr int kUnavailable = 77;
  const pid_t child = fork();
  if (child < 0)
    return EOtherNamespaceRun::Failed;
  if (child == 0)
  {
    const int flags = CLONE_NEWPID | (geteuid() == 0 ? 0 : CLONE_NEWUSER);
    if (unshare(flags) != 0)
      _exit(kUnavailable);
    const pid_t first = fork();
    if (first < 0)
      _exit(kUnavailable);
    if (first == 0)
      _exit(getpid() == 1 && work() ? 0 : 1);
    _exit(PidNamespaceDetail::WaitFor(first));
  }
  const int code = PidNamespaceDetail::WaitFor(child);
  return code == 0 ? EOtherNamespaceRun::Succeeded : code == kUnavailable ? EOtherNamespaceRun::Unavailable : EOtherNamespaceRun::Failed;
}
