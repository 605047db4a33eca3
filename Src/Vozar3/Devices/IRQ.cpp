/*
 * Keeps a pending mask and an enable mask, and sets the CPU line through the handler whenever
 * Assert, Deassert or RefreshLine settle its level. Only the low byte of either mask is visible
 * through the register accessors.
 */
#include "Vozar3/Devices/IRQ.h"
#include "Core/Logger.h"
#include "Vozar3/SaveBlock.h"

namespace
{
  constexpr uint32_t kAlwaysEnabled = 0xFFFFFF00;
  constexpr size_t kBlockSize = 8;
}

CIRQController::CIRQController()
{
  LogDebug("Built IRQ controller\n");
}

CIRQController::~CIRQController()
{
  LogDebug("Destroyed IRQ controller\n");
}

void CIRQController::Assert(uint32_t bits)
{
  m_pending |= bits;
  // Assert only ever raises the line. A request at bit 8 or above, such as 0x100, raises it even
  // when the enable mask is 0.
  if ((m_pending & m_enable) != 0 || m_pending >= 0x100)
    SetLine(1);
}

void CIRQController::Deassert(uint32_t bits)
{
  m_pending &= ~bits;
  if ((m_pending & (m_enable | kAlwaysEnabled)) == 0)
    SetLine(0);
}

void CIRQController::RefreshLine()
{
  // WriteEnable leaves the line as it is, so this is the call that applies a new mask in either
  // direction.
  SetLine(((m_enable | kAlwaysEnabled) & m_pending) != 0 ? 1 : 0);
}

void CIRQController::Reset()
{
  m_enable = 0;
  m_pending = 0;
}

void CIRQController::SaveState(CNamedBlockFile* file) const
{
  CSaveBlockWriter block;
  block.U32(m_enable);
  block.U32(m_pending);
  block.WriteBlock(file, "IRQ", "Src\\Vozar3\\IRQ");
}

void CIRQController::LoadState(CNamedBlockFile* file)
{
  CSaveBlockReader block;
  if (!block.Load(file, "IRQ", kBlockSize))
  {
    LogError("Unable to load IRQ controller state. Save state file is corrupt.");
    return;
  }
  m_enable = block.U32();
  m_pending = block.U32();
}
