#pragma once
// The code maps (PowerPCJitCodeMap.cpp): which parts of RAM hold translated code, so that
// a store that overwrites it (PowerPCJitOnStore, PowerPC.h) drops that page's blocks.

#include <cstdint>

// One byte per 32-byte granule of RAM: 1 where translated code may lie (under
// verification, every granule), whose stores take the test out of line.
extern uint8_t g_jitGranules[0x40000] __attribute__((visibility("hidden")));
// One byte per 4 KB page of the address space: 1 for a RAM page that holds no translated
// code, where a byte, halfword or word store goes straight to the host; 0 for every other
// page, whose stores take the full test out of line.
extern uint8_t g_jitStorePages[0x100000] __attribute__((visibility("hidden")));

void PowerPCJitMarkCode(uint32_t pc, int count);
void PowerPCJitClearCodeMaps();
