/*
 * Maps one anonymous region and places code into it by bumping an offset. When a
 * read-write-execute mapping is allowed and granted it stays so; otherwise Place opens the region
 * for writing around each copy and makes it executable again afterwards.
 */
#include "CPU/PowerPC/PowerPCJitCodeCache.h"

#include <cstring>
#include <sys/mman.h>

CJitCodeCache::~CJitCodeCache()
{
  if (m_base)
    munmap(m_base, m_size);
}

bool CJitCodeCache::Create(size_t size, bool allowRwx)
{
  void* region = MAP_FAILED;
  if (allowRwx)
    region = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // A refused or disallowed executable-writable mapping falls back to a read-write one that
  // switches protections.
  m_rwx = region != MAP_FAILED;
  if (!m_rwx)
    region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED)
    return false;
  m_base = static_cast<uint8_t*>(region);
  m_size = size;
  m_used = m_floor = 0;
  // Between placements the switching cache is executable and not writable.
  if (!m_rwx && !Protect(PROT_READ | PROT_EXEC))
  {
    munmap(m_base, m_size);
    m_base = nullptr;
    return false;
  }
  return true;
}

bool CJitCodeCache::Protect(int protection)
{
  return mprotect(m_base, m_size, protection) == 0;
}

uint8_t* CJitCodeCache::Place(const uint8_t* code, size_t size)
{
  if (!m_base || !Fits(size))
    return nullptr;
  if (!m_rwx && !Protect(PROT_READ | PROT_WRITE))
    return nullptr;
  uint8_t* dest = m_base + m_used;
  std::memcpy(dest, code, size);
  // Offsets stay 16-byte aligned: a 37-byte copy advances m_used by 48.
  m_used += (size + 15) & ~size_t(15);
  if (!m_rwx && !Protect(PROT_READ | PROT_EXEC))
    return nullptr;
  // Makes the newly copied bytes visible to instruction fetch before the caller runs them.
  __builtin___clear_cache(reinterpret_cast<char*>(dest), reinterpret_cast<char*>(dest + size));
  return dest;
}
