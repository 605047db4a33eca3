// The translator's side of the core until the translator is built: no code cache, so the
// interpreter runs everything. The mode and idle-skip switches are kept so that the
// launch and the environment behave as they will with the translator.

#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCState.h"

#include <cstdlib>

namespace
{
  bool s_setUp = false;
  bool s_defaultMode = true;
  bool s_currentMode = false;
}

void PowerPCJitInit()
{
  if (const char* value = std::getenv("TSLR_IDLE_SKIP"))
  {
    if (value[0] == '0')
      g_ppcIdleSkip = false;
  }
  s_currentMode = s_defaultMode;
  s_setUp = true;
}

void PowerPCJitResetCache() {}
void PowerPCJitSetFastMemory(const PowerPCFastMemory*) {}
void PowerPCJitReportStatistics() {}
void PowerPCJitRun() { PowerPCInterpret(); }
bool PowerPCJitIsSetUp() { return s_setUp; }
bool PowerPCJitHasCodeCache() { return false; }
bool PowerPCJitIsOn() { return s_currentMode; }
void PowerPCJitSetDefaultMode(bool on) { s_defaultMode = on; }
void PowerPCJitSetCurrentMode(bool on) { s_currentMode = on; }
