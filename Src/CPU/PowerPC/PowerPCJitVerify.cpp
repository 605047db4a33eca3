// Stores that overwrite translated code, lockstep verification against the interpreter,
// the statistics report and the block dump.

#include "CPU/PowerPC/PowerPCDisasm.h"
#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "CPU/Bus.h"
#include "Core/Logger.h"

#include <cstdlib>
#include <cstring>

uint8_t g_jitGranules[0x40000];
uint8_t g_jitStorePages[0x100000];

namespace
{
  constexpr int kSnapshotPages = 8;

  uint8_t s_byteMap[0x100000];
  uint8_t s_snapshots[kSnapshotPages][4096];
  uint32_t s_snapshotAddress[kSnapshotPages];
  int s_snapshotCount = 0;
  bool s_snapshotOverflow = false;
  bool s_verifying = false;

  // Forwards every access of a verified block and notes those that reach devices, so
  // that a block whose handlers touched a device is not replayed.
  class CNotingBus : public IBus
  {
  public:
    IBus* inner = nullptr;
    static void Note(uint32_t a)
    {
      if (a > 0x7FFFFF && a < 0xFF000000)
        g_jit.mmioFlag = 1;
    }
    uint8_t Read8(uint32_t a) override { Note(a); return inner->Read8(a); }
    uint16_t Read16(uint32_t a) override { Note(a); return inner->Read16(a); }
    uint32_t Read32(uint32_t a) override { Note(a); return inner->Read32(a); }
    uint64_t Read64(uint32_t a) override { Note(a); return inner->Read64(a); }
    void Write8(uint32_t a, uint8_t v) override { Note(a); Snap(a, 1); inner->Write8(a, v); }
    void Write16(uint32_t a, uint16_t v) override { Note(a); Snap(a, 2); inner->Write16(a, v); }
    void Write32(uint32_t a, uint32_t v) override { Note(a); Snap(a, 4); inner->Write32(a, v); }
    void Write64(uint32_t a, uint64_t v) override { Note(a); Snap(a, 8); inner->Write64(a, v); }
    uint8_t IORead8(uint32_t p) override { g_jit.mmioFlag = 1; return inner->IORead8(p); }
    void IOWrite8(uint32_t p, uint8_t v) override { g_jit.mmioFlag = 1; inner->IOWrite8(p, v); }

  private:
    static void Snap(uint32_t a, uint32_t size)
    {
      if (a < kJitRamSize)
        PowerPCJitSnapshotPages(a, size);
    }
  };
  CNotingBus s_notingBus;

  struct PageRange
  {
    uint32_t first, last;
  };

  void DropPage(uint32_t page, uint32_t address, uint32_t size)
  {
    g_jit.pageWrites[page]++;
    g_jit.epoch++;
    std::memset(&g_jitGranules[page * 128], 0, 128);
    std::memset(&s_byteMap[page * 512], 0, 512);
    g_jitStats.storeFlushes++;
    g_jitStats.smcFlushes++;
    g_jitStats.pageStores[page]++;
    uint32_t n = g_jitStats.smcMessages++;
    if (n < 16)
      LogInfo("PPC JIT: store %08X (%u byte(s), page %u) overwrote translated code; dropping that page's blocks.", address, size, page);
    else if (g_jitStats.storeFlushes % 100000 == 0)
      LogInfo("PPC JIT: SMC sample %llu: store %08X (page %u) overwrote translated code.",
              static_cast<unsigned long long>(g_jitStats.storeFlushes), address, page);
  }

  bool HitsCode(uint32_t first, uint32_t last)
  {
    bool granule = false;
    for (uint32_t g = first >> 5; g <= (last >> 5); g++)
      granule = granule || g_jitGranules[g];
    if (!granule)
      return false;
    for (uint32_t a = first; a <= last; a++)
    {
      if (s_byteMap[a >> 3] & (1u << (a & 7)))
        return true;
    }
    return false;
  }

  void CopyState(PowerPCState& to) { std::memcpy(&to, &g_ppc, sizeof(PowerPCState)); }
  void RestoreState(const PowerPCState& from) { std::memcpy(&g_ppc, &from, sizeof(PowerPCState)); }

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

void PowerPCJitMarkCode(uint32_t pc, int count)
{
  uint32_t last = pc + 4u * uint32_t(count) - 1;
  for (uint32_t g = pc >> 5; g <= (last >> 5) && g < 0x40000; g++)
    g_jitGranules[g] = 1;
  // A page whose code is dropped keeps its 0 until the maps are cleared: its stores only
  // take the longer test.
  for (uint32_t page = pc >> 12; page <= (last >> 12) && page < kJitPages; page++)
    g_jitStorePages[page] = 0;
  for (uint32_t a = pc; a <= last && a < kJitRamSize; a++)
    s_byteMap[a >> 3] |= static_cast<uint8_t>(1u << (a & 7));
}

void PowerPCJitClearCodeMaps()
{
  std::memset(g_jitGranules, 0, sizeof(g_jitGranules));
  std::memset(s_byteMap, 0, sizeof(s_byteMap));
  std::memset(g_jitStorePages, 1, kJitPages);
}

void PowerPCJitOnStore(uint32_t address, uint32_t size)
{
  if (size < 1 || address >= kJitRamSize)
    return;
  uint32_t last = address + size - 1;
  if (last < address || last >= kJitRamSize)
    last = kJitRamSize - 1;
  // A store that straddles two pages drops the code of both.
  for (uint32_t page = address >> 12; page <= (last >> 12); page++)
  {
    uint32_t first = page == (address >> 12) ? address : page << 12;
    uint32_t end = page == (last >> 12) ? last : (page << 12) + 0xFFF;
    if (HitsCode(first, end))
      DropPage(page, address, size);
  }
}

void PowerPCJitSnapshotPages(uint32_t address, uint32_t size)
{
  if (!s_verifying || !size)
    return;
  uint32_t last = address + size - 1;
  for (uint32_t page = address & 0xFFFFF000;; page += 0x1000)
  {
    if (page < kJitRamSize)
    {
      bool held = false;
      for (int i = 0; i < s_snapshotCount && !held; i++)
        held = s_snapshotAddress[i] == page;
      if (!held)
      {
        if (s_snapshotCount == kSnapshotPages)
        {
          s_snapshotOverflow = true;
        }
        else
        {
          s_snapshotAddress[s_snapshotCount] = page;
          std::memcpy(s_snapshots[s_snapshotCount], g_jit.fastMemory.ramRead + page, 4096);
          s_snapshotCount++;
        }
      }
    }
    if (page == (last & 0xFFFFF000))
      break;
  }
}

void PowerPCJitVerifyBlock(PowerPCJitBlock& block, const uint32_t words[], int n)
{
  static PowerPCState before, translated, reference;
  CopyState(before);
  s_snapshotCount = 0;
  s_snapshotOverflow = false;
  g_jit.mmioFlag = 0;

  IBus* bus = g_ppcBus;
  s_notingBus.inner = bus;
  if (bus)
    g_ppcBus = &s_notingBus;
  s_verifying = true;
  PowerPCJitCallBlock(block);
  s_verifying = false;
  g_ppcBus = bus;
  CopyState(translated);

  if (g_jit.mmioFlag)
  {
    s_snapshotCount = 0;
    PowerPCJitSetFetchForNPC();
    return;
  }
  for (int i = 0; i < s_snapshotCount; i++)
    std::memcpy(g_jit.fastMemory.ramWrite + s_snapshotAddress[i], s_snapshots[i], 4096);
  s_snapshotCount = 0;

  RestoreState(before);
  PowerPCChangePC(g_ppc.NPC);
  int k = 0;
  while (k < block.count && g_ppc.remainingCycles > 0 && !g_ppc.halted)
  {
    PowerPCStep();
    k++;
  }
  CopyState(reference);

  bool differs = false;
  auto header = [&] {
    if (!differs)
      PowerPCJitReportMismatch(block, words, n);
    differs = true;
  };
  bool gprHeader = false;
  for (int r = 0; r < 32; r++)
  {
    if (translated.GPR[r] == reference.GPR[r])
      continue;
    header();
    if (!gprHeader)
    {
      gprHeader = true;
      LogError("  %d interpretation(s), icount %d -> %d (JIT) / %d (reference), npc %08X / %08X.", k, before.remainingCycles,
               translated.remainingCycles, reference.remainingCycles, translated.NPC, reference.NPC);
      if (s_snapshotOverflow)
        LogError("  more than %d RAM pages were written; the reference run may have started from different memory.", kSnapshotPages);
    }
    LogError("  r%-2d    expected %08X, JIT produced %08X (was %08X before the block)", r, reference.GPR[r], translated.GPR[r], before.GPR[r]);
  }
  if (std::memcmp(translated.CR, reference.CR, 8) != 0)
  {
    header();
    const uint8_t* e = reference.CR;
    const uint8_t* j = translated.CR;
    LogError("  cr      expected %02X%02X%02X%02X%02X%02X%02X%02X, JIT produced %02X%02X%02X%02X%02X%02X%02X%02X", e[0], e[1], e[2], e[3],
             e[4], e[5], e[6], e[7], j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7]);
  }
  if (std::memcmp(translated.FPR, reference.FPR, sizeof(reference.FPR)) != 0)
  {
    header();
    for (int r = 0; r < 32; r++)
    {
      if (translated.FPR[r] != reference.FPR[r])
        LogError("  f%-2d    expected %016llX, JIT produced %016llX", r, static_cast<unsigned long long>(reference.FPR[r]),
                 static_cast<unsigned long long>(translated.FPR[r]));
    }
  }
  if (std::memcmp(translated.SR, reference.SR, sizeof(reference.SR)) != 0)
  {
    header();
    LogError("  sr      differs");
  }
  struct Named
  {
    const char* name;
    uint32_t PowerPCState::*field;
  };
  static const Named kNamed[] = { { "lr", &PowerPCState::LR }, { "ctr", &PowerPCState::CTR }, { "xer", &PowerPCState::XER },
                                  { "msr", &PowerPCState::MSR }, { "fpscr", &PowerPCState::FPSCR }, { "pc", &PowerPCState::PC },
                                  { "npc", &PowerPCState::NPC } };
  for (const Named& named : kNamed)
  {
    if (translated.*named.field != reference.*named.field)
    {
      header();
      LogError("  %-6s  expected %08X, JIT produced %08X", named.name, reference.*named.field, translated.*named.field);
    }
  }
  if (translated.remainingCycles != reference.remainingCycles)
  {
    header();
    LogError("  %-6s  expected %08X, JIT produced %08X", "icount", static_cast<uint32_t>(reference.remainingCycles),
             static_cast<uint32_t>(translated.remainingCycles));
  }

  RestoreState(translated);
  PowerPCJitSetFetchForNPC();
  g_jitStats.checked++;
  if (differs)
  {
    g_jitStats.failed++;
    LogError("PPC JIT: lockstep verification failed (%llu blocks checked, %llu failed). Halting.",
             static_cast<unsigned long long>(g_jitStats.checked), static_cast<unsigned long long>(g_jitStats.failed));
    std::fflush(nullptr);
    std::_Exit(3);
  }
}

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
      std::memcpy(&word, code + 4 * j, 4);
      length += std::snprintf(line + length, sizeof(line) - static_cast<size_t>(length), "%08X ", word);
    }
    LogError("    %s", line);
  }
}

void PowerPCJitDumpBlocks()
{
  const char* dump = std::getenv("TSLR_PPC_JIT_DUMP");
  if (!dump || dump[0] != '1')
    return;
  LogError("PPC JIT: live blocks (TSLR_PPC_JIT_DUMP=1):");
  int shown = 0;
  for (int table = 0; table < 2 && shown < 64; table++)
  {
    int slots = 0;
    const PowerPCJitBlock* blocks = PowerPCJitBlockTable(table == 1, slots);
    for (int s = 0; s < slots && shown < 64; s++)
    {
      const PowerPCJitBlock& block = blocks[s];
      if (!block.code)
        continue;
      shown++;
      LogError("  block %08X: %d instruction(s), %d native, %d helper, flags %u, %llu execution(s)", block.address, block.count,
               block.native, block.helper, block.flags, static_cast<unsigned long long>(block.executions));
      for (int k = 0; k < block.count; k++)
      {
        uint32_t address = block.address + 4u * uint32_t(k), last = 0;
        const uint32_t* host = PowerPCJitFetchCode(address, last);
        if (!host || address >= last)
          break;
        char mnemonic[64], operands[128];
        PowerPCDisassemble(*host, address, mnemonic, operands, sizeof(operands), true);
        LogError("    %08X: %08X  %s %s", address, *host, mnemonic, operands);
      }
    }
  }
  const uint32_t* r = g_ppc.GPR;
  LogError("  r0-3   %08X %08X %08X %08X", r[0], r[1], r[2], r[3]);
  LogError("  r4-7   %08X %08X %08X %08X", r[4], r[5], r[6], r[7]);
  LogError("  lr %08X ctr %08X xer %08X msr %08X srr0 %08X srr1 %08X pc %08X npc %08X icount %d trigger %d", g_ppc.LR, g_ppc.CTR,
           g_ppc.XER, g_ppc.MSR, g_ppc.SRR0, g_ppc.SRR1, g_ppc.PC, g_ppc.NPC, g_ppc.remainingCycles, g_ppc.decThreshold);
}

void PowerPCJitReportStatistics()
{
  if (!g_jit.initialised || g_jitStats.translated == 0)
    return;
  using ull = unsigned long long;
  LogInfo("PPC: x64 hybrid JIT: %llu block(s) translated, %llu executed, %llu helper call(s), %llu self-modifying flush(es) [%llu store, %llu icbi], %u KB of the %u MB code cache used.",
          ull(g_jitStats.translated), ull(PowerPCJitExecutedBlocks()), ull(g_jitStats.helperCalls), ull(g_jitStats.smcFlushes),
          ull(g_jitStats.storeFlushes), ull(g_jitStats.icbiFlushes), unsigned(PowerPCJitCacheUsed() >> 10), unsigned(PowerPCJitCacheSize() >> 20));
  LogInfo("PPC: block links: %llu made, %llu dropped.", 0ull, 0ull);
  if (g_jitStats.idleSkips > 0)
    LogInfo("PPC: wait-loop skip advanced the clock %llu time(s).", ull(g_jitStats.idleSkips));
  uint64_t native = 0, helper = 0;
  for (int table = 0; table < 2; table++)
  {
    int slots = 0;
    const PowerPCJitBlock* blocks = PowerPCJitBlockTable(table == 1, slots);
    for (int s = 0; s < slots; s++)
    {
      if (blocks[s].code)
      {
        native += blocks[s].native;
        helper += blocks[s].helper;
      }
    }
  }
  if (native + helper > 0)
    LogInfo("PPC: translated code is %llu/%llu instruction(s) native (%.2f%%).", ull(native), ull(native + helper),
            static_cast<double>(native) * 100.0 / static_cast<double>(native + helper));
  if (g_jit.verify)
    LogInfo("PPC: lockstep verification checked %llu block(s), %llu failed.", ull(g_jitStats.checked), ull(g_jitStats.failed));
  if (g_jitStats.untranslatable > 0)
    LogError("PPC: the x64 hybrid JIT could not translate %llu block(s); the last was at %08X.", ull(g_jitStats.untranslatable),
             g_jitStats.lastUntranslatable);
  for (int i = 0; i < 8; i++)
  {
    int best = 0;
    for (int p = 1; p < kJitPages; p++)
    {
      if (g_jitStats.pageStores[p] > g_jitStats.pageStores[best])
        best = p;
    }
    if (!g_jitStats.pageStores[best])
      break;
    LogInfo("PPC JIT: SMC page %u (address %08X): %u store(s).", unsigned(best), unsigned(best) << 12, g_jitStats.pageStores[best]);
    g_jitStats.pageStores[best] = 0;
  }
  PowerPCJitDumpBlocks();
}
