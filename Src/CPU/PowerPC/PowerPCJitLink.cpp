// Direct links between translated blocks. An exit whose next address is a constant ends in
// a jump that first leads to a request: the block returns to the dispatch stub with its
// site number, and the stub (through PowerPCJitMakeRequestedLink) looks the successor up,
// translating it when needed, and patches the jump to lead into the successor's code.
// A link leads into the successor's link entry, which tests the cycle budget before the
// successor runs (a call marks the budget, so anything a call may change - an interrupt,
// a halt, a flush, the decrementer threshold, a dropped block - sends the code back to
// the stub first).
//
// A link must never outlive its target: whatever drops blocks (a store into a code page,
// an icbi flush, a newer block taking the slot, an emptied cache) unpatches the links into
// them here. Links out of a dropped block need nothing: its code is unreachable once the
// links into it are gone, and the cache reuses no code memory before it is emptied.

#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCState.h"

#include <cstring>
#include <vector>

namespace
{
  struct LinkSite
  {
    uint8_t* field;          // the jump's displacement in the placed code
    int32_t unlinked;        // its displacement to the request path
    uint32_t target;         // the successor's guest address
    PowerPCJitBlock* linked; // the slot it leads into (null: not linked)
    int32_t next;            // the next linked site of the same bucket (-1: none)
  };

  // Linked sites by the page of their target: the 2048 pages of RAM, then the 2048 pages
  // of CROM.
  constexpr int kBuckets = 2 * kJitPages;

  std::vector<LinkSite> s_sites;
  int32_t s_buckets[kBuckets];
  bool s_bucketsReady = false;
  // Raised whenever the sites are forgotten, so that a request made before does not name a
  // site of a later block.
  uint32_t s_siteEpoch = 0;

  int BucketOf(uint32_t address)
  {
    if (address < kJitRamSize)
      return static_cast<int>(address >> 12);
    return kJitPages + static_cast<int>((address >> 12) & (kJitPages - 1));
  }

  void ReadyBuckets()
  {
    if (s_bucketsReady)
      return;
    for (int32_t& head : s_buckets)
      head = -1;
    s_bucketsReady = true;
  }

  void Write32(uint8_t* at, int32_t value)
  {
    std::memcpy(at, &value, sizeof(value));
  }

  // Unpatches the linked sites of a bucket that lead into slot (null: every one).
  void UnlinkBucket(int bucket, const PowerPCJitBlock* slot)
  {
    if (!s_bucketsReady)
      return;
    int32_t kept = -1;
    for (int32_t i = s_buckets[bucket]; i >= 0;)
    {
      LinkSite& site = s_sites[static_cast<size_t>(i)];
      int32_t next = site.next;
      if (!slot || site.linked == slot)
      {
        Write32(site.field, site.unlinked);
        site.linked = nullptr;
        site.next = -1;
        g_jitStats.linksUnpatched++;
      }
      else
      {
        site.next = kept;
        kept = i;
      }
      i = next;
    }
    s_buckets[bucket] = kept;
  }
}

void PowerPCJitAddLinkExits(const PowerPCJitLinkExit exits[], int count, uint8_t* code)
{
  ReadyBuckets();
  for (int i = 0; i < count; i++)
  {
    const PowerPCJitLinkExit& exit = exits[i];
    // The site number + 1, so that 0 stays "no request".
    Write32(code + exit.requestImm, static_cast<int32_t>(s_sites.size() + 1));
    int32_t unlinked = 0;
    std::memcpy(&unlinked, code + exit.jumpField, sizeof(unlinked));
    s_sites.push_back(LinkSite { code + exit.jumpField, unlinked, exit.target, nullptr, -1 });
  }
}

extern "C" void PowerPCJitMakeRequestedLink()
{
  // Verification runs one block at a time and compares what it did: the link is made
  // once its check is over, when the run loop gets control again.
  if (g_jit.stopAt != INT64_MIN)
    return;
  uint32_t request = g_jit.linkRequest;
  g_jit.linkRequest = 0;
  if (!request || request > s_sites.size() || s_sites[request - 1].linked)
    return;
  uint32_t epoch = s_siteEpoch;
  PowerPCJitBlock* block = PowerPCJitLookupBlock(s_sites[request - 1].target);
  // The lookup may have emptied the cache and with it every site.
  if (!block || epoch != s_siteEpoch || request > s_sites.size())
    return;
  LinkSite& site = s_sites[request - 1];
  if (site.linked || block->address != site.target)
    return;
  // Into the successor's link entry, which tests the budget.
  const uint8_t* entry = reinterpret_cast<const uint8_t*>(block->code) - kJitLinkEntry;
  int64_t displacement = reinterpret_cast<intptr_t>(entry) - reinterpret_cast<intptr_t>(site.field + 4);
  if (displacement < INT32_MIN || displacement > INT32_MAX)
    return;
  Write32(site.field, static_cast<int32_t>(displacement));
  site.linked = block;
  int bucket = BucketOf(site.target);
  site.next = s_buckets[bucket];
  s_buckets[bucket] = static_cast<int32_t>(request - 1);
  g_jitStats.linksMade++;
}

void PowerPCJitUnlinkSlot(const PowerPCJitBlock& slot)
{
  if (slot.code)
    UnlinkBucket(BucketOf(slot.address), &slot);
}

void PowerPCJitUnlinkPage(uint32_t page)
{
  if (page < kJitPages)
    UnlinkBucket(static_cast<int>(page), nullptr);
}

void PowerPCJitUnlinkRam()
{
  for (int page = 0; page < kJitPages; page++)
    UnlinkBucket(page, nullptr);
}

void PowerPCJitForgetLinks()
{
  for (const LinkSite& site : s_sites)
  {
    if (site.linked)
      g_jitStats.linksUnpatched++;
  }
  s_sites.clear();
  s_bucketsReady = false;
  ReadyBuckets();
  s_siteEpoch++;
  g_jit.linkRequest = 0;
}
