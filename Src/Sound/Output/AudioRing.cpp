/*
 * A byte ring between a producer that writes mixed frames and a device reader that gets spans
 * pointing into the buffer. Write and Read each detect an under-run and call Refill, which moves
 * the reader so that C - F bytes are held. Write drops any frame that does not fit. Write, Read,
 * IsFull and Discard return early on an unallocated ring.
 */
#include "Sound/Output/AudioRing.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CAudioRing::Allocate(uint32_t latencyBytes, uint32_t frameBytes, uint32_t sampleFrameBytes)
{
  Free();
  // At least three frames, so that the WantsFeed threshold C - 2F is never below one frame.
  const uint32_t capacity = std::max(latencyBytes, 3 * frameBytes);
  m_buffer.reset(new (std::nothrow) uint8_t[capacity]);
  if (!m_buffer)
    return false;
  m_capacity = capacity;
  m_latencyBytes = latencyBytes;
  m_frameBytes = frameBytes;
  m_sampleFrameBytes = sampleFrameBytes;
  Prime();
  return true;
}

void CAudioRing::Free()
{
  m_buffer.reset();
  m_capacity = m_latencyBytes = m_frameBytes = 0;
  m_write = m_read = 0;
  m_wrapped = false;
}

void CAudioRing::Prime()
{
  Discard();
  m_underruns = 0;
  m_overruns = 0;
}

void CAudioRing::Discard()
{
  if (!m_buffer)
    return;
  std::memset(m_buffer.get(), 0, m_capacity);
  m_read = 0;
  const uint32_t f = m_frameBytes;
  // Worked: L = 8192 and F = 1024 give half = 1024 + 3584 = 4608, which rounds up to 5120, under
  // the cap L - F = 7168, so 5120 bytes of silence are queued. When L is at most F the cap is 0
  // and the ring starts empty.
  const uint32_t half = f + (m_latencyBytes > f ? (m_latencyBytes - f) / 2 : 0);
  const uint32_t rounded = (half + f - 1) / f * f;
  m_write = std::min(rounded, m_latencyBytes > f ? m_latencyBytes - f : 0);
  m_wrapped = false;
}

void CAudioRing::Refill(uint32_t ahead)
{
  // The reader lands C - F bytes behind where the writer will be after `ahead` more bytes. A
  // position still below C puts the reader ahead of the writer in the buffer, so the writer counts
  // as wrapped.
  const uint64_t position = uint64_t(m_write) + m_frameBytes + ahead;
  if (position < m_capacity)
  {
    m_read = static_cast<uint32_t>(position);
    m_wrapped = true;
  }
  else
  {
    m_read = static_cast<uint32_t>(position % m_capacity);
    m_wrapped = false;
  }
}

uint32_t CAudioRing::Fill() const
{
  const uint64_t logical = Logical();
  return logical > m_read ? static_cast<uint32_t>(logical - m_read) : 0;
}

bool CAudioRing::IsFull() const
{
  if (!m_buffer)
    return false;
  return Logical() + 2 * uint64_t(m_frameBytes) > uint64_t(m_read) + m_capacity;
}

bool CAudioRing::Write(const void* data, uint32_t bytes)
{
  if (!m_buffer)
    return true;
  // Under one frame is held. After this frame the ring will hold C - F bytes, the older ones
  // replayed.
  if (uint64_t(m_read) + m_frameBytes > Logical())
  {
    m_underruns.fetch_add(1, std::memory_order_relaxed);
    Refill(bytes);
  }
  const bool full = IsFull();
  if (Logical() + bytes > uint64_t(m_read) + m_capacity)
  {
    m_overruns.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  const auto* source = static_cast<const uint8_t*>(data);
  // The second copy handles the part past the end; it copies zero bytes when the frame does not
  // wrap.
  const uint32_t first = std::min(bytes, m_capacity - m_write);
  std::memcpy(m_buffer.get() + m_write, source, first);
  std::memcpy(m_buffer.get(), source + first, bytes - first);
  m_write += bytes;
  if (m_write >= m_capacity)
  {
    m_write -= m_capacity;
    m_wrapped = true;
  }
  return full;
}

AudioRingSpans CAudioRing::Read(uint32_t requested)
{
  AudioRingSpans spans;
  if (!m_buffer || requested == 0)
    return spans;
  // A device buffer larger than the ring less one frame would otherwise read past the
  // writer; whole sample frames only, so that channels keep their places.
  uint32_t n = std::min(requested, m_capacity - m_frameBytes);
  // For example, a request of 4099 with 4-byte sample frames becomes 4096.
  n -= n % m_sampleFrameBytes;
  if (n == 0)
    return spans;
  // Refill(0) leaves C - F bytes held and n is at most C - F, so the request is then always
  // covered.
  if (uint64_t(m_read) + n > Logical())
  {
    m_underruns.fetch_add(1, std::memory_order_relaxed);
    Refill(0);
  }
  spans.first = m_buffer.get() + m_read;
  spans.firstBytes = std::min(n, m_capacity - m_read);
  if (spans.firstBytes < n)
  {
    spans.second = m_buffer.get();
    spans.secondBytes = n - spans.firstBytes;
  }
  m_read += n;
  if (m_read >= m_capacity)
  {
    m_read -= m_capacity;
    m_wrapped = false;
  }
  return spans;
}

void CAudioRing::Reset()
{
  m_write = m_read = 0;
  m_wrapped = false;
}
