// The "Real3D" save block: the memories as stored, then the registers and the hand-over
// state. A block is read aside and checked before any of it reaches the device.

#include "Vozar3/Real3D/Real3D.h"

#include <cstring>
#include <new>

#include "Core/BlockFile.h"
#include "Core/Logger.h"
#include "Vozar3/IRender3D.h"

namespace
{
  constexpr uint32_t kTrailer = CReal3D::StateBlockSize - CReal3D::LiveMemorySize;
  constexpr uint64_t kLogWords = CReal3D::CullingRAMLowSize / 4;

  void Put32(uint8_t* p, uint32_t value)
  {
    for (int i = 0; i < 4; i++)
      p[i] = uint8_t(value >> (8 * i));
  }

  uint32_t Get32(const uint8_t* p)
  {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }

  // A saved cursor (a 32-bit word offset from its log's start, which may lie behind a
  // start moved after the record was made) is usable when the record header it names
  // lies inside culling RAM low.
  bool CursorFits(uint32_t logStart, uint32_t offset)
  {
    return offset == 0xFFFFFFFF || uint64_t(uint32_t(logStart + offset)) + 1 < kLogWords;
  }
}

void CReal3D::SaveState(CNamedBlockFile* file) const
{
  file->StartBlock(StateBlockName, "Src\\Vozar3\\Real3D");
  file->WriteBytes(m_block.get(), LiveMemorySize);

  uint8_t t[kTrailer] = {};
  Put32(t + 0, m_fifoCount);
  Put32(t + 4, m_vromPortLatch[0]);
  Put32(t + 8, m_vromPortLatch[1]);
  Put32(t + 12, m_dmaSource);
  Put32(t + 16, m_dmaDest);
  Put32(t + 20, m_dmaLength);
  Put32(t + 24, m_dmaData);
  Put32(t + 28, m_dmaReserved);
  t[32] = m_dmaStatus;
  t[33] = m_dmaControl;
  std::memcpy(t + 34, m_reserved, sizeof(m_reserved));
  t[50] = m_flushPending ? 1 : 0;
  Put32(t + 51, m_pingPong);
  for (int i = 0; i < 5; i++)
    Put32(t + 55 + 4 * i, m_jtagData[i]);
  Put32(t + 75, m_vromPortCount);
  for (int i = 0; i < 4; i++)
    Put32(t + 79 + 4 * i, m_logRegisters[i]);
  Put32(t + 95, m_polygonLog.last == kNoRecord ? 0xFFFFFFFF : m_polygonLog.last - m_logRegisters[0]);
  Put32(t + 99, m_cullingHighLog.last);
  file->WriteBytes(t, kTrailer);
}

void CReal3D::LoadState(CNamedBlockFile* file)
{
  const char* corrupt = "Unable to load Real3D GPU state. Save state file is corrupt.";
  if (!m_block)
  {
    LogError("%s", corrupt);
    return;
  }
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[StateBlockSize]);
  if (!block || file->SeekBlock(StateBlockName) != 0 || file->ReadBytes(block.get(), StateBlockSize) != StateBlockSize)
  {
    LogError("%s", corrupt);
    return;
  }

  const uint8_t* t = block.get() + LiveMemorySize;
  const uint32_t fifoCount = Get32(t + 0);
  const uint8_t flushPending = t[50];
  const uint32_t pingPong = Get32(t + 51);
  const uint32_t latchCount = Get32(t + 75);
  const uint32_t logStart = Get32(t + 79);
  const uint32_t polygonCursor = Get32(t + 95);
  const uint32_t cullingHighCursor = Get32(t + 99);
  // Counts and cursors index fixed arrays; a value no running device can hold means the
  // file is damaged.
  if (fifoCount > TextureFIFOWords || latchCount > 2 || flushPending > 1 || pingPong > 1
      || !CursorFits(logStart, polygonCursor) || !CursorFits(0, cullingHighCursor))
  {
    LogError("%s", corrupt);
    return;
  }

  std::memcpy(m_block.get(), block.get(), LiveMemorySize);
  CopyWholeSnapshots();
  if (m_renderer)
    m_renderer->UploadTextures(0, 0, 0, TextureSheetSize, TextureSheetSize);

  m_fifoCount = fifoCount;
  m_vromPortLatch[0] = Get32(t + 4);
  m_vromPortLatch[1] = Get32(t + 8);
  m_dmaSource = Get32(t + 12);
  m_dmaDest = Get32(t + 16);
  m_dmaLength = Get32(t + 20);
  m_dmaData = Get32(t + 24);
  m_dmaReserved = Get32(t + 28);
  m_dmaStatus = t[32];
  m_dmaControl = t[33];
  std::memcpy(m_reserved, t + 34, sizeof(m_reserved));
  m_flushPending = flushPending != 0;
  m_pingPong = pingPong;
  for (int i = 0; i < 5; i++)
    m_jtagData[i] = Get32(t + 55 + 4 * i);
  if (m_renderer)
  {
    m_renderer->SetNodeFlag(((m_jtagData[3] >> 18) & 1) == 0);
    m_renderer->SetBlockCulling(((m_jtagData[0] >> 2) & 1) != 0);
  }
  m_vromPortCount = latchCount;
  for (int i = 0; i < 4; i++)
    m_logRegisters[i] = Get32(t + 79 + 4 * i);
  m_polygonLog.last = polygonCursor == 0xFFFFFFFF ? kNoRecord : logStart + polygonCursor;
  m_cullingHighLog.last = cullingHighCursor == 0xFFFFFFFF ? kNoRecord : cullingHighCursor;
}
