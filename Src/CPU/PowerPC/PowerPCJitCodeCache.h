#pragma once
// The translator's code memory: one region mapped once, filled from the front, emptied
// only as a whole. Where the system refuses memory that is writable and executable at
// once, the region is switched between the two for every placement ("W^X").

#include <cstddef>
#include <cstdint>

// Marks a function that calls code placed in the cache through a function pointer. That
// code has no function type, so a compiler's check of an indirect call's target type
// must not look at it: clang's -fsanitize=function (part of -fsanitize=undefined) reads a
// signature from the 8 bytes before the target, which lie outside the mapping for the
// first code placed and may match by chance elsewhere.
#if defined(__clang__)
#define KESTREL_CALLS_GENERATED_CODE __attribute__((no_sanitize("function")))
#else
#define KESTREL_CALLS_GENERATED_CODE
#endif

class CJitCodeCache
{
public:
  CJitCodeCache() = default;
  CJitCodeCache(const CJitCodeCache&) = delete;
  CJitCodeCache& operator=(const CJitCodeCache&) = delete;
  ~CJitCodeCache();

  // allowRwx false is the seam through which the switching mode is tested.
  bool Create(size_t size, bool allowRwx = true);
  // Copies size bytes of code into the cache, 16-byte aligned; null when it does not fit
  // or a protection switch fails.
  uint8_t* Place(const uint8_t* code, size_t size);
  bool Fits(size_t size) const { return m_used + size + 16 <= m_size; }
  // Code placed so far (the run-loop stubs) survives every later Clear.
  void KeepFront() { m_floor = m_used; }
  void Clear() { m_used = m_floor; }

  bool Exists() const { return m_base != nullptr; }
  bool IsRwx() const { return m_rwx; }
  size_t Used() const { return m_used; }
  size_t Size() const { return m_size; }

private:
  bool Protect(int protection);

  uint8_t* m_base = nullptr;
  size_t m_size = 0;
  size_t m_used = 0;
  size_t m_floor = 0;
  bool m_rwx = false;
};
