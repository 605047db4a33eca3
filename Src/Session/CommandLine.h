#pragma once
// The command line: a ROM set to launch, settings given for one run, and a few requests
// that are answered without running a game.

#include "Core/Config.h"

#include <string>
#include <vector>

struct CommandLineSettings
{
  CommandLineSettings();

  // Settings given on the command line; they win over the settings file.
  Util::Config::Node config;
  // Every argument that does not begin with '-', in order; only the first is launched.
  std::vector<std::string> roms;

  bool error = false;
  bool showHelp = false;
  bool openGui = false;
  bool printGames = false;
  bool printGLInfo = false;
  bool configInputs = false;
  bool printInputs = false;

  // The requests answered once by a launch; a settings-window visit must not repeat them.
  void ClearOneShotRequests();
  // The command line only asks for text (help, the game list, the inputs of no game, the
  // OpenGL line): no window and no Vulkan device are needed to answer it.
  bool OnlyPrints() const;
};

// Every argument after argv[0] is examined and every error logged, even after the first.
CommandLineSettings& ParseProgramArguments(CommandLineSettings& settings, int argc, const char* const argv[]);

void PrintUsage();
