#include "OSD/DetachedProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// A session of its own, so that a Ctrl+C or a closed terminal that ends Kestrel does not
// reach the helper (a browser that the handler starts may outlive Kestrel and hold other
// tabs), and so that its whole process group can be ended when Kestrel gives it up. The
// standard descriptors Kestrel does not read go to /dev/null: a browser holding Kestrel's
// output would keep a pipe such as `kestrel | tee run.txt` open long after Kestrel ended
// and write its own lines into it. No other descriptor (the log, the settings folder's
// lock, the display's connection). Every signal at its default action and none blocked:
// exec would pass on what Kestrel ignores (SIGPIPE, and whatever it was started with
// ignored, as a job in the background of a script has SIGINT and SIGQUIT) and the mask of
// the thread that starts the helper, and the helper is then deaf to what ends it.
int StartDetachedProcess(pid_t& pid, char* const argv[], int output, int errors)
{
  // Should a given descriptor be one of the standard three (Kestrel started with those
  // closed), putting the other in its place could replace it before it is copied: it is
  // given from a copy above them instead, closed once the helper has its own.
  int copies[2] = { -1, -1 };
  const auto closeCopies = [&copies] {
    for (const int copy : copies)
      if (copy >= 0)
        close(copy);
  };
  int* const given[2] = { &output, &errors };
  for (int i = 0; i < 2; ++i)
    if (*given[i] >= 0 && *given[i] <= STDERR_FILENO)
    {
      copies[i] = fcntl(*given[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (copies[i] < 0)
      {
        const int error = errno;
        closeCopies();
        return error;
      }
      *given[i] = copies[i];
    }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int error = posix_spawn_file_actions_init(&actions);
  if (error != 0)
  {
    closeCopies();
    return error;
  }
  error = posix_spawnattr_init(&attributes);
  if (error != 0)
  {
    posix_spawn_file_actions_destroy(&actions);
    closeCopies();
    return error;
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  if (output >= 0)
    error = posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  else
    error = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (error == 0 && errors >= 0)
    error = posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  else if (error == 0)
    error = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (error == 0)
    error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0)
    error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (error == 0)
    error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (error == 0)
    error = posix_spawnattr_setsigmask(&attributes, &none);
  if (error == 0)
    error = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (error == 0)
    error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  closeCopies();
  return error;
}

int EndDetachedProcess(pid_t pid, std::chrono::milliseconds grace)
{
  if (pid <= 0)
    return -1;
  // It leads its session and so its process group, whose id is its own.
  kill(-pid, SIGTERM);
  // An ended process is looked at without reaping it: while it is not reaped its id (and so
  // the group's) cannot go to another process, which the SIGKILL below would then reach.
  const auto end = std::chrono::steady_clock::now() + grace;
  for (;;)
  {
    siginfo_t info{};
    const int result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (result < 0 && errno == EINTR)
      continue;
    if (result < 0)
      return -1;
    if (info.si_pid == pid || std::chrono::steady_clock::now() >= end)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid, SIGKILL);
  int status = 0;
  pid_t reaped;
  do
    reaped = waitpid(pid, &status, 0);
  while (reaped < 0 && errno == EINTR);
  return reaped == pid ? status : -1;
}
