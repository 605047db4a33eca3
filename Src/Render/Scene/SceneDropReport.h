#pragma once
// What a frame left out of the scene because it ran past the per-frame bounds (corrupt or
// hostile scene memory), gathered and written to the log at most once a second: the first
// time at once, later with everything left out since the line before.

#include <chrono>
#include <cstdint>

namespace Vulkan3D
{
  struct SceneDrops
  {
    uint64_t viewports = 0; // viewport nodes of the chain past the viewport bound
    uint64_t models = 0;    // model references past the model bound
    uint64_t draws = 0;     // draws past the material table
    uint64_t cutWalks = 0;  // frames whose walk stopped at the node bound

    bool Any() const { return viewports || models || draws || cutWalks; }
    SceneDrops& operator+=(const SceneDrops& o)
    {
      viewports += o.viewports;
      models += o.models;
      draws += o.draws;
      cutWalks += o.cutWalks;
      return *this;
    }
  };

  class CSceneDropReport
  {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kInterval = std::chrono::seconds(1);

    // Adds one frame's drops; true when a line was written.
    bool Add(const SceneDrops& drops, Clock::time_point now);
    const SceneDrops& Pending() const { return m_pending; }
    void Reset() { *this = CSceneDropReport(); }

  private:
    SceneDrops m_pending;
    bool m_logged = false;
    Clock::time_point m_last{};
  };
}
