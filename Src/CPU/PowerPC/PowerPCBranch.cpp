// Branches, system calls and traps.

#include "CPU/PowerPC/PowerPCFields.h"
#include "CPU/PowerPC/PowerPCHandlers.h"

using namespace PPCField;

namespace
{
  // Link after the target was read, taken or not, so that bclrl goes to the old LR.
  void Link(uint32_t w)
  {
    if (w & 1)
      g_ppc.LR = g_ppc.PC + 4;
  }

  // A conditional branch: the target is read after the condition (which may count CTR
  // down), and the link is made whether the branch is taken or not.
  template <typename Target> void BranchIf(uint32_t w, Target target)
  {
    if (PowerPCBranchCondition(RD(w), RA(w)))
    {
      g_ppc.NPC = target();
      Link(w);
      PowerPCChangePC(g_ppc.NPC);
    }
    else
    {
      Link(w);
    }
  }

  bool TrapCondition(uint32_t to, uint32_t a, uint32_t b)
  {
    int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    return ((to & 0x10) && sa < sb) || ((to & 0x08) && sa > sb) || ((to & 0x04) && a == b) ||
           ((to & 0x02) && a < b) || ((to & 0x01) && a > b);
  }
}

void PowerPC_b(uint32_t w)
{
  uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>((w & 0x03FFFFFC) << 6) >> 6);
  g_ppc.NPC = offset + ((w & 2) ? 0 : g_ppc.PC);
  Link(w);
  PowerPCChangePC(g_ppc.NPC);
}

void PowerPC_bc(uint32_t w)
{
  BranchIf(w, [w] { return (SIMM(w) & ~3u) + ((w & 2) ? 0 : g_ppc.PC); });
}

void PowerPC_bclr(uint32_t w)
{
  BranchIf(w, [] { return g_ppc.LR & ~3u; });
}

void PowerPC_bcctr(uint32_t w)
{
  BranchIf(w, [] { return g_ppc.CTR & ~3u; });
}

void PowerPC_sc(uint32_t)
{
  PowerPCRaiseException(PowerPCException::SystemCall);
}

void PowerPC_tw(uint32_t w)
{
  if (TrapCondition(RD(w), g_ppc.GPR[RA(w)], g_ppc.GPR[RB(w)]))
    PowerPCRaiseException(PowerPCException::Program);
}

void PowerPC_twi(uint32_t w)
{
  if (TrapCondition(RD(w), g_ppc.GPR[RA(w)], SIMM(w)))
    PowerPCRaiseException(PowerPCException::Program);
}
