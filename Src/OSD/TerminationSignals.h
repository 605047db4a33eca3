#pragma once
// SIGTERM and SIGINT as a request to quit. The handler only notes the signal; the settings
// window, the game's run loop and the program's loop each see the note and end as a normal
// quit does (settings, saves and NVRAM written), so one signal ends the program wherever it
// is. The first signal says so on the terminal in one line, at once; a second signal while
// the first is still being honoured ends the process at once, for a program held somewhere
// no loop looks.

// Installs the handler for both signals (and keeps SDL from installing its own).
void InstallTerminationSignals();
// The signal that asked the program to end, 0 while none has.
int TerminationSignal();
// "SIGTERM", "SIGINT", or "signal N" for another number.
const char* TerminationSignalName(int signal);
