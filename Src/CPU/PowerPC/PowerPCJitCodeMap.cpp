// The code maps: the granules, bytes and pages of RAM that hold translated code, and the
// drop of a page's blocks when a store overwrites its code.

#include "CPU/PowerPC/PowerPCJitCodeMap.h"
#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCJitVerify.h"
#include "Core/Logger.h"

#include <cstring>

uint8_t g_jitGranules[0x40000];
uint8_t g_jitStorePages[0x100000];

namespace
{
  uint8_t s_byteMap[0x100000];
  // The pages marked as holding code since the maps were last cleared, so that a clear
  // touches only those (an icbi clears them all, and games run many), and whether the
  // maps were filled for verification (which fills the granule map differently: a switch
  // clears every page). At start the maps are all zero, as without verification.
  uint8_t s_markedPage[kJitPages];
  uint16_t s_markedPages[kJitPages];
  int s_markedCount = 0;
  bool s_markedVerify = false;

  // Under verification every RAM store is to reach PowerPCJitOnStore, which records it:
  // every granule counts as holding code (the byte map still tells the truth) and no page
  // takes the in-line store without the test. The generated code is the same either way.
  uint8_t GranuleFill() { return g_jit.verify ? 1 : 0; }

  void DropPage(uint32_t page, uint32_t address, uint32_t size)
  {
    PowerPCJitUnlinkPage(page);
    g_jit.pageWrites[page]++;
    g_jit.epoch++;
    std::memset(&g_jitGranules[page * 128], GranuleFill(), 128);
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
}

void PowerPCJitMarkCode(uint32_t pc, int count)
{
  uint32_t last = pc + 4u * uint32_t(count) - 1;
  for (uint32_t g = pc >> 5; g <= (last >> 5) && g < 0x40000; g++)
    g_jitGranules[g] = 1;
  // A page whose code is dropped keeps its 0 until the maps are cleared: its stores only
  // take the longer test.
  for (uint32_t page = pc >> 12; page <= (last >> 12) && page < kJitPages; page++)
  {
    g_jitStorePages[page] = 0;
    if (!s_markedPage[page])
    {
      s_markedPage[page] = 1;
      s_markedPages[s_markedCount++] = static_cast<uint16_t>(page);
    }
  }
  for (uint32_t a = pc; a <= last && a < kJitRamSize; a++)
    s_byteMap[a >> 3] |= static_cast<uint8_t>(1u << (a & 7));
}

void PowerPCJitClearCodeMaps()
{
  if (s_markedVerify != g_jit.verify)
  {
    std::memset(g_jitGranules, GranuleFill(), sizeof(g_jitGranules));
    std::memset(s_byteMap, 0, sizeof(s_byteMap));
  }
  else
  {
    for (int i = 0; i < s_markedCount; i++)
    {
      uint32_t page = s_markedPages[i];
      std::memset(&g_jitGranules[page * 128], GranuleFill(), 128);
      std::memset(&s_byteMap[page * 512], 0, 512);
    }
  }
  std::memset(s_markedPage, 0, sizeof(s_markedPage));
  s_markedCount = 0;
  s_markedVerify = g_jit.verify;
  std::memset(g_jitStorePages, g_jit.verify ? 0 : 1, kJitPages);
}

void PowerPCJitOnStore(uint32_t address, uint32_t size)
{
  if (size < 1 || address >= kJitRamSize)
    return;
  if (g_jit.verify)
    PowerPCJitRecordVerifiedStore(address, size);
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
