#pragma once
// The latency ring between the thread that runs the sound board and the device thread.
// Positions are byte offsets below the capacity; the wrapped flag says the writer has passed
// the end of the buffer and the reader has not yet, so the logical write position is W + C.
// Not synchronised: every call is made under the audio stream's lock. The run counters are
// read without it.

#include <atomic>
#include <cstdint>
#include <memory>

struct AudioRingSpans
{
  const uint8_t* first = nullptr;
  uint32_t firstBytes = 0;
  const uint8_t* second = nullptr;
  uint32_t secondBytes = 0;
  uint32_t Total() const { return firstBytes + secondBytes; }
};

class CAudioRing
{
public:
  // capacity = max(latencyBytes, 3 x frameBytes). False when the memory is not there.
  bool Allocate(uint32_t latencyBytes, uint32_t frameBytes, uint32_t sampleFrameBytes);
  void Free();
  bool Allocated() const { return m_buffer != nullptr; }

  // Zeros the buffer and places the writer about half the latency ahead of the reader, a
  // cushion of silence; clears both run counters.
  void Prime();
  // The same cushion without touching the run counters: what the ring held is forgotten, so
  // that nothing mixed before a pause can be heard after it.
  void Discard();

  // Producer side: one mixed frame. Returns true when fewer than two nominal frames of room
  // were left before it, or when the frame did not fit and was dropped (an over-run).
  bool Write(const void* data, uint32_t bytes);
  // Device side: the spans to hand to the device for a request of that many bytes, already
  // consumed. A request the ring cannot cover replays its newest C - F bytes (an under-run).
  AudioRingSpans Read(uint32_t requested);

  bool IsFull() const;
  // Whether the producer should be woken: at most C - 2F bytes are held.
  bool WantsFeed() const { return Fill() <= m_capacity - 2 * m_frameBytes; }
  uint32_t Fill() const;
  // Both positions to 0 without touching the bytes: the next access takes the under-run path.
  void Reset();

  uint32_t Capacity() const { return m_capacity; }
  uint32_t FrameBytes() const { return m_frameBytes; }
  uint32_t WritePosition() const { return m_write; }
  uint32_t ReadPosition() const { return m_read; }
  bool Wrapped() const { return m_wrapped; }
  uint32_t Underruns() const { return m_underruns.load(std::memory_order_relaxed); }
  uint32_t Overruns() const { return m_overruns.load(std::memory_order_relaxed); }

private:
  uint64_t Logical() const { return m_write + (m_wrapped ? uint64_t(m_capacity) : 0); }
  // Puts the reader so that the ring holds C - F bytes once `ahead` more bytes are written.
  void Refill(uint32_t ahead);

  std::unique_ptr<uint8_t[]> m_buffer;
  uint32_t m_capacity = 0;
  uint32_t m_latencyBytes = 0;
  uint32_t m_frameBytes = 0;
  uint32_t m_sampleFrameBytes = 4;
  uint32_t m_write = 0;
  uint32_t m_read = 0;
  bool m_wrapped = false;
  std::atomic<uint32_t> m_underruns{ 0 };
  std::atomic<uint32_t> m_overruns{ 0 };
};
