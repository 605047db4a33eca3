#include "Render/ReleaseQueue.h"

void CReleaseQueue::Push(uint32_t slot, std::function<void()> release)
{
  if (!release)
    return;
  if (slot >= m_slots.size())
    slot = 0;
  m_slots[slot].push_back(std::move(release));
}

void CReleaseQueue::Drain(uint32_t slot)
{
  if (slot >= m_slots.size())
    return;
  // A release may queue another (a texture whose image goes with it): those wait for
  // their own turn rather than running within this one.
  std::vector<std::function<void()>> due;
  due.swap(m_slots[slot]);
  for (std::function<void()>& release : due)
    release();
}

void CReleaseQueue::DrainAll()
{
  for (int round = 0; round < 4 && Pending() > 0; ++round)
    for (uint32_t slot = 0; slot < m_slots.size(); ++slot)
      Drain(slot);
}

size_t CReleaseQueue::Pending() const
{
  size_t count = 0;
  for (const auto& slot : m_slots)
    count += slot.size();
  return count;
}

size_t CReleaseQueue::Pending(uint32_t slot) const
{
  return slot < m_slots.size() ? m_slots[slot].size() : 0;
}
