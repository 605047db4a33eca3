#pragma once
// Objects the device may still read, released once the frames that could use them have
// completed. Each entry belongs to the frame slot of the latest frame that may use it and
// runs after that slot's fence has been waited for again, so nothing in the draw or
// rebuild paths needs to wait for the whole device to free an image, a buffer, a view, a
// descriptor set or an interface texture.

#include <cstdint>
#include <functional>
#include <vector>

class CReleaseQueue
{
public:
  explicit CReleaseQueue(uint32_t slots = 2) : m_slots(slots) {}

  // Queues a release for the frame slot given: the slot of the frame being recorded, or
  // of the last submitted one when no frame is recorded.
  void Push(uint32_t slot, std::function<void()> release);
  // Runs the releases of a slot whose fence has just been waited for, in queued order.
  void Drain(uint32_t slot);
  // Runs every release, for a device known to be idle.
  void DrainAll();
  size_t Pending() const;
  size_t Pending(uint32_t slot) const;

private:
  std::vector<std::vector<std::function<void()>>> m_slots;
};
