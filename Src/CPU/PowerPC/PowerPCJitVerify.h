#pragma once
// Lockstep verification of translated blocks against the interpreter (PowerPCJitVerify.cpp).

#include "CPU/PowerPC/PowerPCJit.h"

#include <cstdint>

void PowerPCJitVerifyBlock(PowerPCJitBlock& block, const uint32_t words[], int n);
// A RAM store that PowerPCJitOnStore sees while verification is on: recorded when a
// verified block makes it.
void PowerPCJitRecordVerifiedStore(uint32_t address, uint32_t size);
// Bus accesses of translated code and of the handlers it calls: one with any byte outside
// RAM (a load: any byte among the devices) cannot be replayed by verification.
void PowerPCJitNoteLoadAccess(uint32_t address, uint32_t size);
void PowerPCJitNoteStoreAccess(uint32_t address, uint32_t size);
// Switches lockstep verification at run time (tests; the environment sets it at set-up).
// Drops every block. exitOnFailure false: a failed block is counted and reported, and the
// run goes on.
void PowerPCJitSetVerification(bool on, bool exitOnFailure = true);
// Faults that tests build into translations on purpose, to see verification catch them.
constexpr uint32_t kJitFaultByteStoreLane = 1; // stb and its forms write the wrong byte of the word
constexpr uint32_t kJitFaultWaitLoopSkip = 2;  // a translated wait-loop branch skips whenever it consults the tracker
extern uint32_t g_jitTestFaults __attribute__((visibility("hidden")));
