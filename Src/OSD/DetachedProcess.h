#pragma once
// Helper programs that Kestrel starts (the desktop's handler for an address, the file
// dialog) run apart from it: nothing of Kestrel's terminal, files or signal handling goes
// with them, so that what reaches Kestrel does not reach them and what they hold is theirs.

#include <chrono>
#include <sys/types.h>

// Starts argv[0] (looked up on PATH when it holds no slash) in a session of its own, with
// the signal mask empty and every signal at its default action, standard input on
// /dev/null, standard output on `output` and standard error on `errors` (each on /dev/null
// when it is -1), and no other descriptor of Kestrel's. 0 with the process id in `pid`, or
// the error number.
int StartDetachedProcess(pid_t& pid, char* const argv[], int output = -1, int errors = -1);

// Ends a process started so, with whatever it started in its process group: SIGTERM to the
// group, SIGKILL to what is left once the process has ended or the grace has passed, then
// the process is reaped. Returns its wait status, or -1 when it was not there to reap.
int EndDetachedProcess(pid_t pid, std::chrono::milliseconds grace);
