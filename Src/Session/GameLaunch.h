#pragma once
// One game from start to end: the one-shot requests of the command line, the settings of the
// game, its definition and ROM set, the game window, the emulator, inputs and outputs, the
// run loop, and the release of everything in a fixed order.

#include <memory>

class CLogger;
struct CommandLineSettings;

// 0 after a one-shot request or a normal end, 1 on failure, else the run loop's code.
int RunGameSession(CommandLineSettings& commandLine, std::shared_ptr<CLogger> logger);

// The end of the program's use of the platform layer.
void ShutdownPlatform();
