/*
 * Keeps one copy of the installed hooks; each install replaces it whole.
 */
#include "Session/SettingsWindowHooks.h"

namespace
{
  SettingsWindowHooks g_hooks;
}

void InstallSettingsWindow(const SettingsWindowHooks& hooks)
{
  g_hooks = hooks;
}

const SettingsWindowHooks& InstalledSettingsWindow()
{
  return g_hooks;
}
