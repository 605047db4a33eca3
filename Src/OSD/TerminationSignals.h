#pragma once
// SIGTERM, SIGINT and SIGHUP as a request to quit. The handler only notes the signal; the
// settings window, the game's run loop and the program's loop each see the note and end as
// a normal quit does (settings, saves and NVRAM written), so one signal ends the program
// wherever it is. SIGHUP is a closed terminal or a dropped ssh link: the player is gone,
// but the game's NVRAM and the settings are still theirs. The first signal says so on the
// terminal in one line, at once; a second SIGINT or SIGTERM while the first is still being
// honoured ends the process at once, for a program held somewhere no loop looks, and says
// in one line, on the terminal and in the log, that the saves were not made. A hang-up asks
// nothing twice: it comes without anybody asking (a shell passing its own on, a log-out or
// a shutdown, which sends SIGTERM with it), so neither a hang-up after the first signal
// nor the first SIGINT or SIGTERM after a hang-up ends the process; the latter only says
// on the terminal that the quit is under way and what would end it now.
//
// SIGPIPE is ignored: a terminal or a pipe that is gone (`kestrel game.zip | tee run.txt`
// with tee ended) turns a write to it into an error the writer already checks, instead of
// ending the program inside its quit's writes.

// Installs the handler for the three signals, ignores SIGPIPE, and keeps SDL from
// installing handlers of its own.
void InstallTerminationSignals();
// The signal that asked the program to end, 0 while none has.
int TerminationSignal();
// "SIGTERM", "SIGINT", "SIGHUP", or "signal N" for another number.
const char* TerminationSignalName(int signal);

// The log file that the second signal's line goes to besides the terminal. The handler may
// only write(2) to a descriptor it already has, so the file is opened here (appending,
// close-on-exec) onto one descriptor the process keeps to its end; a later file takes the
// same descriptor number. Returns a token for ForgetTerminationLogFile; 0 when the file
// cannot be opened (the line then goes to the terminal only).
int SetTerminationLogFile(const char* path);
// Stops writing the line to the file set under `token`, unless a later file replaced it.
void ForgetTerminationLogFile(int token);
