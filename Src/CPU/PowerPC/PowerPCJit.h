#pragma once
// The hooks through which the core reaches the x86-64 translator. Until the translator
// exists they are inert: there is no code cache, so PowerPCRun always interprets.

#include "CPU/PowerPC/PowerPC.h"

void PowerPCJitInit();
void PowerPCJitResetCache();
void PowerPCJitSetFastMemory(const PowerPCFastMemory* memory);
void PowerPCJitReportStatistics();
void PowerPCJitRun();
bool PowerPCJitIsSetUp();
bool PowerPCJitHasCodeCache();
bool PowerPCJitIsOn();
void PowerPCJitSetDefaultMode(bool on);
void PowerPCJitSetCurrentMode(bool on);
