// Lockstep verification against the interpreter: each block runs translated, then again on
// the interpreter from the same state and memory, and the two results are compared.

#include "CPU/PowerPC/PowerPCJitVerify.h"
#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCJitCodeMap.h"
#include "CPU/PowerPC/PowerPCJitReport.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "CPU/Bus.h"
#include "Core/Logger.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t g_jitTestFaults = 0;

namespace
{
  // Pages stored into by one verified block: 64 instructions of which none writes more
  // than two pages, and handlers (stmw, string stores) that write at most two each.
  constexpr int kVerifyPages = 160;

  struct VerifyPage
  {
    uint32_t address;
    // The page before the block, and as the translated run left it (host byte order).
    uint8_t before[4096];
    uint8_t translated[4096];
    // The guest bytes each run stored (bit (offset AND 7) of byte offset >> 3).
    uint8_t written[2][512];
  };

  VerifyPage s_pages[kVerifyPages];
  int s_pageCount = 0;
  bool s_pageOverflow = false;
  bool s_verifying = false;
  int s_run = 0; // 0: the translated run, 1: the reference run
  bool s_exitOnFailure = true;
  // The running block's instructions, and whether a store reached them.
  uint32_t s_blockFirst = 0, s_blockEnd = 0;
  bool s_storeIntoBlock = false;
  uint32_t s_storeIntoBlockAddress = 0;
  uint32_t s_referenceDevice = 0;
  uint32_t s_resyncMessages = 0;

  // Forwards every access of a verified block's handlers and notes those that reach
  // devices, so that a block whose handlers touched a device is not replayed.
  class CNotingBus : public IBus
  {
  public:
    IBus* inner = nullptr;
    uint8_t Read8(uint32_t a) override { PowerPCJitNoteLoadAccess(a, 1); return inner->Read8(a); }
    uint16_t Read16(uint32_t a) override { PowerPCJitNoteLoadAccess(a, 2); return inner->Read16(a); }
    uint32_t Read32(uint32_t a) override { PowerPCJitNoteLoadAccess(a, 4); return inner->Read32(a); }
    uint64_t Read64(uint32_t a) override { PowerPCJitNoteLoadAccess(a, 8); return inner->Read64(a); }
    void Write8(uint32_t a, uint8_t v) override { PowerPCJitNoteStoreAccess(a, 1); inner->Write8(a, v); }
    void Write16(uint32_t a, uint16_t v) override { PowerPCJitNoteStoreAccess(a, 2); inner->Write16(a, v); }
    void Write32(uint32_t a, uint32_t v) override { PowerPCJitNoteStoreAccess(a, 4); inner->Write32(a, v); }
    void Write64(uint32_t a, uint64_t v) override { PowerPCJitNoteStoreAccess(a, 8); inner->Write64(a, v); }
    uint8_t IORead8(uint32_t p) override { MarkDevice(); return inner->IORead8(p); }
    void IOWrite8(uint32_t p, uint8_t v) override { MarkDevice(); inner->IOWrite8(p, v); }
    static void MarkDevice()
    {
      if (s_run == 0)
        g_jit.mmioFlag = 1;
      else
        s_referenceDevice = 1;
    }
  };
  CNotingBus s_notingBus;

  VerifyPage* PageOf(uint32_t page)
  {
    for (int i = 0; i < s_pageCount; i++)
    {
      if (s_pages[i].address == page)
        return &s_pages[i];
    }
    if (s_pageCount == kVerifyPages)
    {
      s_pageOverflow = true;
      return nullptr;
    }
    // The first store of either run into a page: RAM still holds it as it was before the
    // block (the reference run starts from that memory, and a page that the translated run
    // stored into is already held).
    VerifyPage& held = s_pages[s_pageCount++];
    held.address = page;
    std::memcpy(held.before, g_jit.fastMemory.ramRead + page, 4096);
    // A page of the translated run gets its result when that run ends; one that only the
    // reference run stores into kept its old bytes in the translated run.
    if (s_run == 1)
      std::memcpy(held.translated, held.before, 4096);
    std::memset(held.written, 0, sizeof(held.written));
    return &held;
  }

  // Notes a store of the running verified block before it is made.
  void RecordStore(uint32_t address, uint32_t size)
  {
    if (!g_jit.fastMemory.ramRead)
      return;
    if (address < s_blockEnd && address + size > s_blockFirst)
    {
      s_storeIntoBlock = true;
      s_storeIntoBlockAddress = address;
    }
    VerifyPage* page = nullptr;
    for (uint32_t a = address; a < address + size && a < kJitRamSize; a++)
    {
      if (!page || page->address != (a & 0xFFFFF000))
        page = PageOf(a & 0xFFFFF000);
      if (!page)
        return;
      uint32_t offset = a & 0xFFF;
      page->written[s_run][offset >> 3] |= static_cast<uint8_t>(1u << (offset & 7));
    }
  }

  // The wait-loop tracker and the pass-effects flag are part of what a block leaves: a
  // skip decided wrongly, or tracking that went astray and would decide one later.
  struct Tracking
  {
    PowerPCIdleTracker tracker;
    uint8_t effects;
  };

  void CopyState(PowerPCState& to, Tracking& tracking)
  {
    std::memcpy(&to, &g_ppc, sizeof(PowerPCState));
    tracking.tracker = g_ppcTracker;
    tracking.effects = g_ppcPassEffects;
  }
  void RestoreState(const PowerPCState& from, const Tracking& tracking)
  {
    std::memcpy(&g_ppc, &from, sizeof(PowerPCState));
    g_ppcTracker = tracking.tracker;
    g_ppcPassEffects = tracking.effects;
  }

  // Compares the two runs of a block; with report, logs every difference (after the
  // mismatch header). Returns whether anything differs.
  class CComparison
  {
  public:
    CComparison(PowerPCJitBlock& block, const uint32_t* words, int n, const PowerPCState& before, const PowerPCState& translated,
                const PowerPCState& reference, const Tracking& translatedTracking, const Tracking& referenceTracking, int steps,
                bool report)
      : m_block(block), m_words(words), m_n(n), m_before(before), m_jit(translated), m_ref(reference), m_jitTracking(translatedTracking),
        m_refTracking(referenceTracking), m_steps(steps), m_report(report)
    {
    }

    bool Run()
    {
      Registers();
      WaitLoopTracking();
      Memory();
      if (s_referenceDevice && Differ())
        LogError("  device  the reference run reached a device that the translated run did not");
      return m_differs;
    }

  private:
    // Notes one difference; true when it is to be logged.
    bool Differ()
    {
      if (m_report && !m_differs)
        PowerPCJitReportMismatch(m_block, m_words, m_n);
      m_differs = true;
      return m_report;
    }

    void Word(const char* name, uint32_t expected, uint32_t produced)
    {
      if (expected != produced && Differ())
        LogError("  %-6s  expected %08X, JIT produced %08X", name, expected, produced);
    }

    void Registers()
    {
      bool gprHeader = false;
      for (int r = 0; r < 32; r++)
      {
        if (m_jit.GPR[r] == m_ref.GPR[r] || !Differ())
          continue;
        if (!gprHeader)
        {
          gprHeader = true;
          LogError("  %d interpretation(s), icount %d -> %d (JIT) / %d (reference), npc %08X / %08X.", m_steps, m_before.remainingCycles,
                   m_jit.remainingCycles, m_ref.remainingCycles, m_jit.NPC, m_ref.NPC);
          if (s_pageOverflow)
            LogError("  more than %d RAM pages were written; the reference run may have started from different memory.", kVerifyPages);
        }
        LogError("  r%-2d    expected %08X, JIT produced %08X (was %08X before the block)", r, m_ref.GPR[r], m_jit.GPR[r], m_before.GPR[r]);
      }
      if (std::memcmp(m_jit.CR, m_ref.CR, 8) != 0 && Differ())
      {
        const uint8_t* e = m_ref.CR;
        const uint8_t* j = m_jit.CR;
        LogError("  cr      expected %02X%02X%02X%02X%02X%02X%02X%02X, JIT produced %02X%02X%02X%02X%02X%02X%02X%02X", e[0], e[1], e[2], e[3],
                 e[4], e[5], e[6], e[7], j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7]);
      }
      if (std::memcmp(m_jit.FPR, m_ref.FPR, sizeof(m_ref.FPR)) != 0 && Differ())
      {
        for (int r = 0; r < 32; r++)
        {
          if (m_jit.FPR[r] != m_ref.FPR[r])
            LogError("  f%-2d    expected %016llX, JIT produced %016llX", r, static_cast<unsigned long long>(m_ref.FPR[r]),
                     static_cast<unsigned long long>(m_jit.FPR[r]));
        }
      }
      if (std::memcmp(m_jit.SR, m_ref.SR, sizeof(m_ref.SR)) != 0 && Differ())
        LogError("  sr      differs");
      struct Named
      {
        const char* name;
        uint32_t PowerPCState::*field;
      };
      static const Named kNamed[] = {
        { "lr", &PowerPCState::LR },         { "ctr", &PowerPCState::CTR },     { "xer", &PowerPCState::XER },
        { "msr", &PowerPCState::MSR },       { "fpscr", &PowerPCState::FPSCR }, { "pc", &PowerPCState::PC },
        { "npc", &PowerPCState::NPC },       { "srr0", &PowerPCState::SRR0 },   { "srr1", &PowerPCState::SRR1 },
        { "dec", &PowerPCState::DEC },       { "hid0", &PowerPCState::HID0 },   { "hid1", &PowerPCState::HID1 },
        { "dsisr", &PowerPCState::DSISR },   { "dar", &PowerPCState::DAR },     { "ear", &PowerPCState::EAR },
        { "sdr1", &PowerPCState::SDR1 },     { "iabr", &PowerPCState::IABR },   { "pend", &PowerPCState::pendingInterrupts },
        { "resv", &PowerPCState::reservation }, { "resadr", &PowerPCState::reservationAddress },
      };
      for (const Named& named : kNamed)
        Word(named.name, m_ref.*named.field, m_jit.*named.field);
      static const char* const kSprg[] = { "sprg0", "sprg1", "sprg2", "sprg3" };
      for (int i = 0; i < 4; i++)
        Word(kSprg[i], m_ref.SPRG[i], m_jit.SPRG[i]);
      Word("decmrk", static_cast<uint32_t>(m_ref.decStartMark), static_cast<uint32_t>(m_jit.decStartMark));
      Word("trigger", static_cast<uint32_t>(m_ref.decThreshold), static_cast<uint32_t>(m_jit.decThreshold));
      Word("tbmrk", static_cast<uint32_t>(m_ref.tbStartMark), static_cast<uint32_t>(m_jit.tbStartMark));
      if (m_ref.TB != m_jit.TB && Differ())
        LogError("  tb      expected %016llX, JIT produced %016llX", static_cast<unsigned long long>(m_ref.TB),
                 static_cast<unsigned long long>(m_jit.TB));
      if ((std::memcmp(m_ref.IBAT, m_jit.IBAT, sizeof(m_ref.IBAT)) != 0 || std::memcmp(m_ref.DBAT, m_jit.DBAT, sizeof(m_ref.DBAT)) != 0) &&
          Differ())
        LogError("  bat     differs");
      if (m_ref.halted != m_jit.halted && Differ())
        LogError("  halted  expected %d, JIT produced %d", m_ref.halted ? 1 : 0, m_jit.halted ? 1 : 0);
      if (m_jit.remainingCycles != m_ref.remainingCycles && Differ())
        LogError("  %-6s  expected %08X, JIT produced %08X", "icount", static_cast<uint32_t>(m_ref.remainingCycles),
                 static_cast<uint32_t>(m_jit.remainingCycles));
    }

    void WaitLoopTracking()
    {
      const PowerPCIdleTracker& j = m_jitTracking.tracker;
      const PowerPCIdleTracker& r = m_refTracking.tracker;
      Word("wlpass", static_cast<uint32_t>(r.passCount), static_cast<uint32_t>(j.passCount));
      Word("wlback", static_cast<uint32_t>(r.backOff), static_cast<uint32_t>(j.backOff));
      Word("wltarg", r.lastTarget, j.lastTarget);
      Word("effect", m_refTracking.effects, m_jitTracking.effects);
      // The snapshot counts once it is taken (a pass count of 2).
      if (r.passCount == 2 && j.passCount == 2 && std::memcmp(&r, &j, offsetof(PowerPCIdleTracker, passCount)) != 0 && Differ())
        LogError("  wlsnap  the wait-loop snapshot differs");
    }

    // Every page that either run stored into, whole, so that a store that went astray
    // within it shows too: RAM now holds the reference run's.
    void Memory()
    {
      int shown = 0;
      for (int i = 0; i < s_pageCount; i++)
      {
        const VerifyPage& page = s_pages[i];
        const uint8_t* reference = g_jit.fastMemory.ramRead + page.address;
        if (std::memcmp(reference, page.translated, 4096) == 0)
          continue;
        for (uint32_t offset = 0; offset < 4096; offset++)
        {
          uint8_t expected = reference[offset ^ 3], produced = page.translated[offset ^ 3];
          if (expected == produced || !Differ())
            continue;
          if (shown++ < 16)
          {
            bool stored = page.written[0][offset >> 3] & (1u << (offset & 7));
            LogError("  mem     %08X expected %02X, JIT produced %02X%s", page.address + offset, expected, produced,
                     stored ? "" : " (a byte the JIT was not to store)");
          }
        }
      }
      if (shown > 16)
        LogError("  ... %d differing byte(s) in all", shown);
    }

    PowerPCJitBlock& m_block;
    const uint32_t* m_words;
    int m_n;
    const PowerPCState& m_before;
    const PowerPCState& m_jit;
    const PowerPCState& m_ref;
    const Tracking& m_jitTracking;
    const Tracking& m_refTracking;
    int m_steps;
    bool m_report;
    bool m_differs = false;
  };
}

void PowerPCJitNoteLoadAccess(uint32_t address, uint32_t size)
{
  for (uint32_t i = 0; i < size; i++)
  {
    uint32_t a = address + i;
    if (a > 0x7FFFFF && a < 0xFF000000)
    {
      CNotingBus::MarkDevice();
      return;
    }
  }
}

void PowerPCJitNoteStoreAccess(uint32_t address, uint32_t size)
{
  PowerPCNoteEffect();
  // A store that leaves RAM with any of its bytes reaches the board (a device, or ROM
  // that ignores it): never twice.
  if (address >= kJitRamSize || size > kJitRamSize - address)
    CNotingBus::MarkDevice();
}

void PowerPCJitRecordVerifiedStore(uint32_t address, uint32_t size)
{
  if (s_verifying)
    RecordStore(address, size);
}

void PowerPCJitSetVerification(bool on, bool exitOnFailure)
{
  g_jit.verify = on;
  s_exitOnFailure = exitOnFailure;
  if (g_jit.setUp)
  {
    PowerPCJitResetCache();
    PowerPCJitClearCodeMaps();
  }
}

void PowerPCJitVerifyBlock(PowerPCJitBlock& block, const uint32_t words[], int n)
{
  static PowerPCState before, translated, reference;
  static Tracking trackingBefore, translatedTracking, referenceTracking;
  CopyState(before, trackingBefore);
  s_pageCount = 0;
  s_pageOverflow = false;
  g_jit.mmioFlag = 0;
  s_referenceDevice = 0;
  s_storeIntoBlock = false;
  s_blockFirst = block.address;
  s_blockEnd = block.address + 4u * block.count;

  IBus* bus = g_ppcBus;
  s_notingBus.inner = bus;
  if (bus)
    g_ppcBus = &s_notingBus;
  s_run = 0;
  s_verifying = true;
  PowerPCJitRunOneBlock(block);
  s_verifying = false;
  CopyState(translated, translatedTracking);

  if (g_jit.mmioFlag)
  {
    // A device cannot be asked twice: the run stands as it is, unchecked.
    g_ppcBus = bus;
    s_pageCount = 0;
    PowerPCJitSetFetchForNPC();
    return;
  }
  // The reference run starts from the memory before the block.
  for (int i = 0; i < s_pageCount; i++)
  {
    VerifyPage& page = s_pages[i];
    std::memcpy(page.translated, g_jit.fastMemory.ramRead + page.address, 4096);
    std::memcpy(g_jit.fastMemory.ramWrite + page.address, page.before, 4096);
  }

  // The reference runs the instructions that the translated run charged, at most the
  // block's own (a block that left early, at an exception, may have been followed by one
  // that fitted what was left, and a wait-loop skip charges the cycles it skipped). Its
  // steps consult the wait-loop tracker as the interpreter's do, and decide a skip at
  // the block's closing branch by themselves.
  int charged = before.remainingCycles - translated.remainingCycles;
  int steps = charged > block.count ? block.count : charged;
  RestoreState(before, trackingBefore);
  PowerPCChangePC(g_ppc.NPC);
  s_run = 1;
  s_verifying = true;
  int k = 0;
  while (k < steps && g_ppc.remainingCycles > 0 && !g_ppc.halted)
  {
    PowerPCStep();
    k++;
  }
  s_verifying = false;
  g_ppcBus = bus;
  CopyState(reference, referenceTracking);

  bool differs = CComparison(block, words, n, before, translated, reference, translatedTracking, referenceTracking, k, false).Run();
  if (differs && s_storeIntoBlock)
  {
    // The translated block ran the instructions it was made from, as the processor may
    // until it leaves the block; the interpreter ran the new ones. Known, not a fault.
    differs = false;
    if (s_resyncMessages++ < 16)
      LogInfo("PPC JIT: the block at %08X stored into its own instructions (%08X); verification goes on from the translated run.",
              block.address, s_storeIntoBlockAddress);
  }
  else if (differs)
  {
    CComparison(block, words, n, before, translated, reference, translatedTracking, referenceTracking, k, true).Run();
  }

  // The translated run's result stands, memory included.
  for (int i = 0; i < s_pageCount; i++)
    std::memcpy(g_jit.fastMemory.ramWrite + s_pages[i].address, s_pages[i].translated, 4096);
  s_pageCount = 0;
  RestoreState(translated, translatedTracking);
  PowerPCJitSetFetchForNPC();
  g_jitStats.checked++;
  if (differs)
  {
    g_jitStats.failed++;
    LogError("PPC JIT: lockstep verification failed (%llu blocks checked, %llu failed). Halting.",
             static_cast<unsigned long long>(g_jitStats.checked), static_cast<unsigned long long>(g_jitStats.failed));
    if (s_exitOnFailure)
    {
      std::fflush(nullptr);
      std::_Exit(3);
    }
  }
}
