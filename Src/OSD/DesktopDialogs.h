#pragma once
// Whether a modal message box would reach someone who can close it. A box that nobody can
// answer (no display, or a display without a window manager, as on a headless server or
// under Xvfb) would hold the program forever, so its text goes to the log and the terminal
// instead.

// False when TSLR_NO_DIALOG is 1, when there is no display to show a box on, and when the
// X display has no window manager running.
bool PlatformDialogCanBeAnswered();

// Whether the X display named by DISPLAY has a running window manager (the EWMH check
// window on the root window, naming itself); false when it cannot be opened.
bool PlatformX11HasWindowManager();
