/*
 * Keeps one tally per kind of log line. Note writes a line only on its first occurrence in a
 * period and counts every occurrence. EndFrame counts frames and calls EndPeriod every
 * kFramesPerPeriod frames. EndPeriod logs how many repeats each line had and clears all tallies.
 * kNames must stay in the same order as the Line enum, because it is indexed by it.
 */
#include "Vozar3/UnmappedAccessLog.h"
#include "Core/Logger.h"

namespace
{
  // What the repeat count calls each line.
  const char* const kNames[CUnmappedAccessLog::kLines] = {
    "read8",
    "read16",
    "read32",
    "write8",
    "write16",
    "system-area write16",
    "write32",
    "unknown R8",
    "unknown R16",
    "unknown R16 (C0)",
    "unknown R32",
    "unknown W32",
    "net board R8 out of range",
    "net board R32 out of range",
    "net board W8 out of range",
    "net board W32 out of range",
  };

  // The lines that were the board's console messages are information; the others, which
  // the board writes for every access, are debug lines.
  bool IsInfo(CUnmappedAccessLog::Line line)
  {
    // This depends on the enum's order: every line from UnknownRead8 onward is information.
    return line >= CUnmappedAccessLog::UnknownRead8;
  }
}

void CUnmappedAccessLog::Write(Line line, uint32_t pc, uint32_t address, uint32_t data)
{
  // The unknown-access lines print only the address's top byte.
  const uint32_t top = address >> 24;
  switch (line)
  {
  case Read8: LogDebug("PC=%08X\tread8 : %08X\n", pc, address); break;
  case Read16: LogDebug("PC=%08X\tread16: %08X\n", pc, address); break;
  case Read32: LogDebug("PC=%08X\tread32: %08X\n", pc, address); break;
  case Write8: LogDebug("PC=%08X\twrite8 : %08X=%02X\n", pc, address, data & 0xFF); break;
  case Write16: LogDebug("PC=%08X\twrite16: %08X=%04X\n", pc, address, data & 0xFFFF); break;
  case SystemWrite16: LogDebug("PC=%08X\twrite16 : %08X=%04X\n", pc, address, data & 0xFFFF); break;
  case Write32: LogDebug("PC=%08X\twrite32: %08X=%08X\n", pc, address, data); break;
  case UnknownRead8: LogInfo("CVOZAR3 : unknown R8 : %x", top); break;
  case UnknownRead16: LogInfo("CVOZAR3 : unknown R16 : %x (%x)", address, top); break;
  case UnknownRead16C0: LogInfo("CVOZAR3 : unknown R16 : %x (C0)", address); break;
  case UnknownRead32: LogInfo("CVOZAR3 : unknown R32 : %x", top); break;
  case UnknownWrite32: LogInfo("CVOZAR3 : unknown W32 : %x (%x) data=%d", address, top, int32_t(data)); break;
  case NetRangeRead8: LogInfo("R8 ATTENTION OUT OF RANGE"); break;
  case NetRangeRead32: LogInfo("R32 ATTENTION OUT OF RANGE"); break;
  case NetRangeWrite8: LogInfo("W8 ATTENTION OUT OF RANGE"); break;
  case NetRangeWrite32: LogInfo("W32 ATTENTION OUT OF RANGE"); break;
  default: break;
  }
}

void CUnmappedAccessLog::Note(Line line, uint32_t pc, uint32_t address, uint32_t data)
{
  // Out-of-range values, including kLines itself, are dropped before indexing.
  if (line >= kLines)
    return;
  Tally& tally = m_tallies[line];
  // The post-increment makes the count 1 for the first access, and only that access writes its
  // line.
  if (tally.count++ == 0)
    Write(line, pc, address, data);
  tally.lastPC = pc;
  tally.lastAddress = address;
}

void CUnmappedAccessLog::EndFrame()
{
  if (++m_frames >= kFramesPerPeriod)
    EndPeriod();
}

void CUnmappedAccessLog::EndPeriod()
{
  m_frames = 0;
  for (unsigned i = 0; i < kLines; i++)
  {
    Tally& tally = m_tallies[i];
    if (tally.count > 1)
    {
      // One is subtracted because the first access was already written when it happened.
      const unsigned long long repeats = tally.count - 1;
      if (IsInfo(Line(i)))
        LogInfo("CVOZAR3 : %llu more %s accesses, the last at %08X (PC=%08X)", repeats, kNames[i], tally.lastAddress,
                tally.lastPC);
      else
        LogDebug("%llu more unmapped %s accesses, the last at %08X (PC=%08X)\n", repeats, kNames[i], tally.lastAddress,
                 tally.lastPC);
    }
    // Every tally is cleared, including those with a count of 1, so each kind of line is written
    // once again in the next period.
    tally = Tally();
  }
}
