#pragma once
// How the program's saves of the settings file wait for another copy that holds the file:
// the bounded wait of the lock, given up at once when a termination signal has asked the
// program to quit, so that no quit waits on another copy.

#include "Core/IniFileLock.h"

Util::Config::IniLockWait SettingsSaveWait();
