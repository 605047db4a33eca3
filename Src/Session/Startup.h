#pragma once
// What the program does before any window exists: finding the settings file (and taking
// over the older emulator's), reporting the host-core library, copying files of older
// folder layouts into Data/, the process priority, and a few helpers that the launch and
// the settings window share.

#include "Core/Config.h"

#include <string>

inline constexpr const char* kProductVersion = "0.9.9.8";
inline constexpr const char* kSaveStateFormatVersion = "0.3a-WIP";

// The settings file's path, set by ResolveSettingsAtStartup.
const std::string& GetSettingsPath();
void SetSettingsPath(const std::string& path);

// The settings path, the older emulator's settings file and the host-core report. False
// when the program cannot go on (reported already); may throw a standard exception.
bool ResolveSettingsAtStartup();

// The Vulkan 1.3 check, run once the command line is known to need a window; without
// checkVulkan (a command line that only asks for text) it is left out. False when the
// program cannot go on (reported already).
bool FinishStartupChecks(bool checkVulkan);

// Copies the files of older folder layouts into Data/, never replacing a file there.
void MoveLegacyFiles();

// Removes the temporary and staging files that earlier runs, killed half-way through a
// write, left in the program's own folders: saves, NVRAM, screenshots, the settings
// folder and the cache. Never in a folder the player chose.
void RemoveLeftoversOfEndedRuns();

// The settings file is written with its defaults only when no file exists at all; one that
// exists but cannot be read is reported and kept.
void EnsureDefaultSettingsFile(const std::string& path);

// A setting's value as the logs show it: a bool as 1 or 0, a float as a stream prints it.
std::string SettingValueText(const Util::Config::Node& node);
void LogRuntimeConfiguration(const Util::Config::Node& settings);

// The identification, argument, path, memory and processor lines at the head of the log.
void LogStartupLines(int argc, const char* const argv[]);

// Total and available physical memory in bytes from /proc/meminfo; false when unreadable.
bool ReadHostMemory(unsigned long long& totalBytes, unsigned long long& availableBytes);
bool ReadHostMemory(const std::string& meminfoText, unsigned long long& totalBytes, unsigned long long& availableBytes);

bool UsesInternalResolution();

// The file a setting names, or DataPath(Config) + defaultName when the setting is empty or
// names nothing that exists (the latter is logged).
std::string ResolveSettingsFile(const std::string& value, const std::string& defaultName);

// Standard streams already belong to the terminal that started the program here.
void ShowConsoleWindow(bool show);
void SetConsoleVisible(bool show);

// Asks for nice -5, or the lowest nice value RLIMIT_NICE allows.
void RaiseProcessPriority();
// The word of the priority line for a nice value.
const char* DescribeNiceValue(int nice);
