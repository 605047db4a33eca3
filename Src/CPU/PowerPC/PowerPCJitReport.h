#pragma once
// The translator's reports (PowerPCJitReport.cpp): statistics, the block that failed
// verification, and the dump of the live blocks.

#include "CPU/PowerPC/PowerPCJit.h"

#include <cstdint>

void PowerPCJitReportStatistics();
void PowerPCJitReportMismatch(PowerPCJitBlock& block, const uint32_t words[], int n);
void PowerPCJitDumpBlocks();
