#pragma once
// The program from start to end: the start-up checks, the command line, logging, and one
// game launch (command-line mode) or the settings window and its launches.

int RunProgram(int argc, const char* const argv[]);
