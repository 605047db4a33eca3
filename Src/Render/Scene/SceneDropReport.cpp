/*
 * Adds each frame's scene drops to a running total and writes that total as one log line, at once
 * the first time and afterwards no more than once per interval, then starts the total again.
 */
#include "Render/Scene/SceneDropReport.h"

#include "Render/Scene/SceneDrawLists.h"
#include "Render/Scene/SceneWalker.h"

#include "Core/Logger.h"

namespace Vulkan3D
{
  bool CSceneDropReport::Add(const SceneDrops& drops, Clock::time_point now)
  {
    m_pending += drops;
    // Nothing is logged while no drops are pending, or while a line has already been written less
    // than kInterval ago; the drops then stay pending for the next line.
    if (!m_pending.Any() || (m_logged && now - m_last < kInterval))
      return false;
    LogError("Vulkan: scene past the per-frame bounds, not drawn: %llu viewport(s) past the first %u, %llu model(s) past the first %u, "
             "%llu draw(s) past the first %u, %llu walk(s) stopped at %u nodes.",
             static_cast<unsigned long long>(m_pending.viewports), CSceneWalker::kViewportLimit,
             static_cast<unsigned long long>(m_pending.models), CSceneWalker::kModelLimit,
             static_cast<unsigned long long>(m_pending.draws), CSceneDrawLists::kMaxMaterials,
             static_cast<unsigned long long>(m_pending.cutWalks), CSceneWalker::kNodeLimit);
    m_pending = SceneDrops();
    m_logged = true;
    m_last = now;
    return true;
  }
}
