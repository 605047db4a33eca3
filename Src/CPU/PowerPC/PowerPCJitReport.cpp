// The translator's reports: the statistics at the end of a run, the block that failed
// verification, and the dump of the live blocks.

#include "CPU/PowerPC/PowerPCJitReport.h"
#include "CPU/PowerPC/PowerPCDisasm.h"
#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "Core/Logger.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
  // Disassembles and logs n guest words, one line each, with the address advancing 4 bytes per
  // word, so words[2] is shown at address + 8.
  void LogInstructions(uint32_t address, const uint32_t words[], int n)
  {
    for (int i = 0; i < n; i++)
    {
      char mnemonic[64], operands[128];
      PowerPCDisassemble(words[i], address + 4u * uint32_t(i), mnemonic, operands, sizeof(operands), true);
      LogError("  %08X: %08X  %s %s", address + 4u * uint32_t(i), words[i], mnemonic, operands);
    }
  }
}

// Logs the block's guest instructions, then its generated host code as 32-bit hex words, four to a
// line. Only codeSize / 4 whole words are shown, so with a codeSize of 18 the last 2 bytes are
// left out.
void PowerPCJitReportMismatch(PowerPCJitBlock& block, const uint32_t words[], int n)
{
  LogError("PPC JIT: state mismatch in the block at %08X (%d instruction(s)):", block.address, n);
  LogInstructions(block.address, words, n);
  const uint8_t* code = reinterpret_cast<const uint8_t*>(block.code);
  int count = block.codeSize / 4;
  LogError("  generated code, %d word(s) at %p:", count, static_cast<const void*>(code));
  for (int i = 0; i < count; i += 4)
  {
    char line[64];
    int length = 0;
    for (int j = i; j < i + 4 && j < count; j++)
    {
      uint32_t word;
      // The code bytes are copied into a word rather than read through a cast pointer, so the read
      // works whatever the alignment of the code.
      std::memcpy(&word, code + 4 * j, 4);
      // Each entry is 9 characters ("%08X "), so four entries take 36 characters plus the
      // terminator, which fits in the 64-byte line.
      length += std::snprintf(line + length, sizeof(line) - static_cast<size_t>(length), "%08X ", word);
    }
    LogError("    %s", line);
  }
}

// Does nothing unless the environment variable's first character is '1'. It then lists up to 64
// blocks that have code, across both block tables, and after them a few guest registers.
void PowerPCJitDumpBlocks()
{
  const char* dump = std::getenv("TSLR_PPC_JIT_DUMP");
  if (!dump || dump[0] != '1')
    return;
  LogError("PPC JIT: live blocks (TSLR_PPC_JIT_DUMP=1):");
  int shown = 0;
  // The shown < 64 limit is counted across both tables, so when the first table fills it the
  // second is never visited.
  for (int table = 0; table < 2 && shown < 64; table++)
  {
    int slots = 0;
    const PowerPCJitBlock* blocks = PowerPCJitBlockTable(table == 1, slots);
    for (int s = 0; s < slots && shown < 64; s++)
    {
      const PowerPCJitBlock& block = blocks[s];
      // A slot without code holds no block; it is neither listed nor counted.
      if (!block.code)
        continue;
      shown++;
      LogError("  block %08X: %d instruction(s), %d native, %d helper, flags %u, %llu execution(s)", block.address, block.count,
               block.native, block.helper, block.flags, static_cast<unsigned long long>(block.executions));
      for (int k = 0; k < block.count; k++)
      {
        uint32_t address = block.address + 4u * uint32_t(k), last = 0;
        const uint32_t* host = PowerPCJitFetchCode(address, last);
        // The listing stops early when no host word can be fetched, or when the address has
        // reached the bound that the fetch returned in last.
        if (!host || address >= last)
          break;
        char mnemonic[64], operands[128];
        PowerPCDisassemble(*host, address, mnemonic, operands, sizeof(operands), true);
        LogError("    %08X: %08X  %s %s", address, *host, mnemonic, operands);
      }
    }
  }
  // Only r0 to r7 are logged, next to the special registers.
  const uint32_t* r = g_ppc.GPR;
  LogError("  r0-3   %08X %08X %08X %08X", r[0], r[1], r[2], r[3]);
  LogError("  r4-7   %08X %08X %08X %08X", r[4], r[5], r[6], r[7]);
  LogError("  lr %08X ctr %08X xer %08X msr %08X srr0 %08X srr1 %08X pc %08X npc %08X icount %d trigger %d", g_ppc.LR, g_ppc.CTR,
           g_ppc.XER, g_ppc.MSR, g_ppc.SRR0, g_ppc.SRR1, g_ppc.PC, g_ppc.NPC, g_ppc.remainingCycles, g_ppc.decThreshold);
}

// Returns without logging if the translator never initialised or translated nothing. Otherwise it
// logs the run totals, the native share of the filled blocks, the verification and untranslatable
// counts, and the busiest SMC pages, then calls the dump.
void PowerPCJitReportStatistics()
{
  if (!g_jit.initialised || g_jitStats.translated == 0)
    return;
  using ull = unsigned long long;
  // The byte counts are shifted down to whole KB and MB, with the fraction dropped: 1,572,864
  // bytes used is reported as 1536 KB.
  LogInfo("PPC: x64 hybrid JIT: %llu block(s) translated, %llu executed, %llu helper call(s), %llu self-modifying flush(es) [%llu store, %llu icbi], %u KB of the %u MB code cache used.",
          ull(g_jitStats.translated), ull(PowerPCJitExecutedBlocks()), ull(g_jitStats.helperCalls), ull(g_jitStats.smcFlushes),
          ull(g_jitStats.storeFlushes), ull(g_jitStats.icbiFlushes), unsigned(PowerPCJitCacheUsed() >> 10), unsigned(PowerPCJitCacheSize() >> 20));
  LogInfo("PPC: block links: %llu made, %llu dropped.", ull(g_jitStats.linksMade), ull(g_jitStats.linksUnpatched));
  if (g_jitStats.idleSkips > 0)
    LogInfo("PPC: wait-loop skip advanced the clock %llu time(s).", ull(g_jitStats.idleSkips));
  uint64_t native = 0, helper = 0;
  size_t filled = 0;
  const PowerPCJitBlock* const* slots = PowerPCJitFilledSlots(filled);
  for (size_t s = 0; s < filled; s++)
  {
    native += slots[s]->native;
    helper += slots[s]->helper;
  }
  // The test avoids dividing by zero. With 300 native and 100 helper instructions, the line reads
  // 300/400 (75.00%).
  if (native + helper > 0)
    LogInfo("PPC: translated code is %llu/%llu instruction(s) native (%.2f%%).", ull(native), ull(native + helper),
            static_cast<double>(native) * 100.0 / static_cast<double>(native + helper));
  if (g_jit.verify)
    LogInfo("PPC: lockstep verification checked %llu block(s), %llu failed.", ull(g_jitStats.checked), ull(g_jitStats.failed));
  if (g_jitStats.untranslatable > 0)
    LogError("PPC: the x64 hybrid JIT could not translate %llu block(s); the last was at %08X.", ull(g_jitStats.untranslatable),
             g_jitStats.lastUntranslatable);
  // Picks the page with the most stores, up to eight times. Each page it logs has its count zeroed
  // so the next pass finds the runner-up, which means the counts are gone afterwards. Because the
  // comparison is strict, a tie goes to the lower page index.
  for (int i = 0; i < 8; i++)
  {
    int best = 0;
    for (int p = 1; p < kJitPages; p++)
    {
      if (g_jitStats.pageStores[p] > g_jitStats.pageStores[best])
        best = p;
    }
    // When the largest remaining count is zero, no page has stores left, so the loop ends early.
    if (!g_jitStats.pageStores[best])
      break;
    // A page index shifted left by 12 gives its 4 KB base, so page 3 is shown at 00003000.
    LogInfo("PPC JIT: SMC page %u (address %08X): %u store(s).", unsigned(best), unsigned(best) << 12, g_jitStats.pageStores[best]);
    g_jitStats.pageStores[best] = 0;
  }
  PowerPCJitDumpBlocks();
}
