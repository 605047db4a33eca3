#include "Session/SettingsSaveWait.h"

#include "OSD/TerminationSignals.h"

Util::Config::IniLockWait SettingsSaveWait()
{
  Util::Config::IniLockWait wait;
  wait.giveUp = [] { return TerminationSignal() != 0; };
  return wait;
}
