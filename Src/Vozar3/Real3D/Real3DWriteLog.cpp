// Writes to culling RAM high and polygon RAM made while the frame hand-over is pending
// are kept in logs inside culling RAM low and replayed at the next vertical blank. The
// logs live in memory the guest can overwrite, so every index taken from them is bounded
// by the memory it addresses.

#include "Vozar3/Real3D/Real3D.h"

#include "Core/Logger.h"

namespace
{
  constexpr uint64_t kLogWords = CReal3D::CullingRAMLowSize / 4;

  uint64_t RecordDataWords(uint32_t first, uint32_t last)
  {
    return last >= first ? uint64_t(last) - first + 1 : 0;
  }
}

void CReal3D::StoreDeferred(uint32_t* memory, uint32_t memoryWords, uint8_t* dirtyMap, WriteLog& log,
                            uint32_t logStart, uint32_t index, uint32_t value)
{
  if (m_pingPong == m_syncedPingPong)
  {
    if (index < memoryWords)
    {
      memory[index] = value;
      if (m_settings.gpuMultiThreaded)
        MarkDirty(dirtyMap, index * 4);
    }
    return;
  }

  uint32_t* logMemory = m_cullingRAMLow;
  uint64_t record = logStart;
  if (log.last != kNoRecord)
  {
    const uint64_t current = log.last;
    const uint32_t first = logMemory[current];
    const uint32_t last = logMemory[current + 1];
    if (last >= first && index == uint64_t(last) + 1)
    {
      const uint64_t slot = current + 2 + (uint64_t(index) - first);
      if (slot < kLogWords)
      {
        logMemory[current + 1] = index;
        logMemory[slot] = value;
        return;
      }
      LogDebug("Real3D: write log full, deferred write to word %X dropped\n", index);
      return;
    }
    record = current + 2 + RecordDataWords(first, last);
  }
  if (record + 2 >= kLogWords)
  {
    LogDebug("Real3D: write log full, deferred write to word %X dropped\n", index);
    return;
  }
  logMemory[record] = index;
  logMemory[record + 1] = index;
  logMemory[record + 2] = value;
  log.last = uint32_t(record);
}

void CReal3D::ReplayLog(uint32_t* memory, uint32_t memoryWords, uint8_t* dirtyMap, WriteLog& log, uint32_t logStart)
{
  if (log.last == kNoRecord)
    return;
  const uint32_t* logMemory = m_cullingRAMLow;
  const uint64_t cursor = log.last;
  uint64_t record = logStart;
  // Records only move forward, so a log damaged by the guest ends the walk early
  // instead of running on.
  while (record <= cursor && record + 1 < kLogWords)
  {
    const uint32_t first = logMemory[record];
    const uint64_t count = RecordDataWords(first, logMemory[record + 1]);
    for (uint64_t i = 0; i < count; i++)
    {
      const uint64_t source = record + 2 + i;
      const uint64_t target = uint64_t(first) + i;
      if (source >= kLogWords || target >= memoryWords)
        break;
      memory[target] = logMemory[source];
      if (m_settings.gpuMultiThreaded)
        MarkDirty(dirtyMap, uint32_t(target * 4));
    }
    if (record == cursor)
      break;
    record += 2 + count;
  }
  log.last = kNoRecord;
}
