// The "PowerPC" save-state block: 784 little-endian bytes in a fixed field order.

#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "Core/BlockFile.h"
#include "Core/Logger.h"

#include <cstddef>

namespace
{
  constexpr uint32_t kBlockSize = 784;

  // Walks the block's fields in order, either writing the state into a buffer or
  // reading it back, so that both directions share one field list.
  class CBlockCursor
  {
  public:
    CBlockCursor(uint8_t* buffer, bool writing) : m_buffer(buffer), m_writing(writing) {}

    template <typename T>
    void Field(T& value)
    {
      uint64_t v = 0;
      if (m_writing)
      {
        v = static_cast<uint64_t>(value);
        for (size_t i = 0; i < sizeof(T); i++)
          m_buffer[m_offset + i] = static_cast<uint8_t>(v >> (8 * i));
      }
      else
      {
        for (size_t i = 0; i < sizeof(T); i++)
          v |= static_cast<uint64_t>(m_buffer[m_offset + i]) << (8 * i);
        value = static_cast<T>(v);
      }
      m_offset += sizeof(T);
    }

    template <typename T, size_t N>
    void Fields(T (&values)[N])
    {
      for (T& value : values)
        Field(value);
    }

    uint32_t Offset() const { return m_offset; }

  private:
    uint8_t* m_buffer;
    bool m_writing;
    uint32_t m_offset = 0;
  };

  // The fields up to NPC; the loader maps NPC before it takes the rest.
  void HeadFields(CBlockCursor& c, PowerPCState& s)
  {
    c.Field(s.remainingCycles);
    c.Field(s.sliceCycles);
    c.Field(s.totalCycles);
    c.Fields(s.GPR);
    c.Field(s.PC);
    c.Field(s.NPC);
  }

  void TailFields(CBlockCursor& c, PowerPCState& s)
  {
    c.Field(s.LR);
    c.Field(s.CTR);
    c.Field(s.XER);
    c.Field(s.MSR);
    c.Fields(s.CR);
    c.Field(s.PVR);
    c.Field(s.SRR0);
    c.Field(s.SRR1);
    c.Fields(s.reservedA);
    c.Field(s.HID0);
    c.Field(s.HID1);
    c.Field(s.SPR1011);
    c.Field(s.SDR1);
    c.Fields(s.SPRG);
    c.Field(s.DSISR);
    c.Field(s.DAR);
    c.Field(s.EAR);
    c.Field(s.DMISS);
    c.Field(s.DCMP);
    c.Field(s.HASH1);
    c.Field(s.HASH2);
    c.Field(s.IMISS);
    c.Field(s.ICMP);
    c.Field(s.RPA);
    c.Fields(s.IBAT);
    c.Fields(s.DBAT);
    c.Fields(s.reservedB);
    c.Fields(s.reservedC);
    c.Field(s.IABR);
    c.Fields(s.reservedD);
    c.Field(s.reservation);
    c.Field(s.reservationAddress);
    c.Field(s.reservedE);
    c.Field(s.TB);
    c.Field(s.DEC);
    c.Field(s.cycleRemainder);
    c.Field(s.FPSCR);
    c.Fields(s.FPR);
    c.Fields(s.SR);
  }
}

void PowerPCSaveState(CNamedBlockFile* file)
{
  uint8_t buffer[kBlockSize] = {};
  CBlockCursor cursor(buffer, true);
  HeadFields(cursor, g_ppc);
  TailFields(cursor, g_ppc);
  file->StartBlock("PowerPC", "Src\\CPU\\PowerPC\\ppc");
  file->WriteBytes(buffer, cursor.Offset());
}

void PowerPCLoadState(CNamedBlockFile* file)
{
  // The board has loaded RAM by now whether or not this block can be read: translated
  // code of the memory that was there goes in any case.
  PowerPCJitFlush();
  if (file->SeekBlock("PowerPC") != 0)
  {
    LogError("Unable to load PowerPC state. Save state file is corrupt.");
    return;
  }
  // The whole block is read before any of it is applied, so that a truncated block leaves
  // the processor as it was instead of half loaded.
  uint8_t buffer[kBlockSize] = {};
  if (file->ReadBytes(buffer, kBlockSize) != kBlockSize)
  {
    LogError("Unable to load PowerPC state. Save state file is corrupt.");
    return;
  }
  CBlockCursor cursor(buffer, false);
  HeadFields(cursor, g_ppc);
  PowerPCChangePC(g_ppc.NPC);
  TailFields(cursor, g_ppc);
  PowerPCJitFlush();
}
