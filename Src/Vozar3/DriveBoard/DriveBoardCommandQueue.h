#pragma once
// The command bytes waiting for the drive board's program: a fixed ring of 16 that drops
// its oldest byte when full, so that a burst from the main board never allocates.

#include <cstddef>
#include <cstdint>

class DriveBoardCommandQueue
{
public:
  static constexpr size_t kCapacity = 16;

  bool Empty() const { return m_count == 0; }
  size_t Size() const { return m_count; }
  void Clear() { m_head = m_count = 0; }

  void Push(uint8_t value)
  {
    if (m_count == kCapacity)
      Pop();
    m_bytes[(m_head + m_count) % kCapacity] = value;
    m_count++;
  }

  // The oldest byte; the queue must not be empty.
  uint8_t Pop()
  {
    uint8_t value = m_bytes[m_head];
    m_head = (m_head + 1) % kCapacity;
    m_count--;
    return value;
  }

private:
  uint8_t m_bytes[kCapacity] = {};
  size_t m_head = 0;
  size_t m_count = 0;
};
