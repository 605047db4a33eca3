#pragma once
// What may be blended between two emulated frames: viewports and model instances matched
// with the previous frame, camera cuts and instance snaps, motion histories, and the
// chase-camera stabilizer that steadies a camera following a vehicle.

#include "Render/Scene/SceneWalker.h"
#include "Render/Scene/TransformMath.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace Util::Config
{
  class Node;
}

namespace Vulkan3D
{
  struct ChaseStabilizerPreset
  {
    float timeConstant, thresholdDegrees, minimumFactor, clampDegrees;
  };
  const ChaseStabilizerPreset& StabilizerPreset(int preset);

  struct ChaseStabilizerState
  {
    int32_t preset = 0;
    bool initialised = false;
    Mat4 previousRoot{};
    float correction = 0.0f;
  };

  struct ChaseStabilizerStep
  {
    float previousCorrection = 0, correction = 0, yawChange = 0;
    bool applied = false, cut = false;
  };

  ChaseStabilizerStep StabilizeChaseCamera(ChaseStabilizerState& state, const Mat4* rootMatrix, float cutAngleDegrees,
                                           float frameRate);

  struct ViewportInterpState
  {
    TransformTRS previousCamera, currentCamera;
    Mat4 previousProjection{}, currentProjection{};
    float previousCorrection = 0, correction = 0, yawChange = 0;
    bool cameraValid = false, cut = false, isStatic = false, stabilize = false;
  };

  struct InstanceInterpState
  {
    TransformTRS previousWorld, currentWorld;
    Mat4 previousWorldMatrix{}, currentWorldMatrix{};
    bool matched = false, identical = false, snap = false;
  };

  // What the last prepared frame matched, snapped and cut, for the statistics display and
  // the periodic log line.
  struct InterpolationCounters
  {
    uint32_t viewports = 0, staticViewports = 0, instances = 0, matched = 0, identical = 0, snapped = 0;
    uint32_t angleSnaps = 0, scaleSnaps = 0, far = 0, rejected = 0, ambiguous = 0, decomposeFailures = 0;
    float maxMove = 0, maxTurn = 0;
    // Turns below 1, 5, 15 and 30 degrees and the rest, with those of 90 or more also apart.
    uint32_t turnClasses[5] = {0, 0, 0, 0, 0};
    uint32_t turnsOver90 = 0;
    // Full-screen viewports of more than 15 models that are cut and not static.
    uint32_t cuts = 0;
  };

  class CFrameInterpolator
  {
  public:
    static constexpr float kFrameRate = 57.52416f;

    void SetInstanceInterpolation(bool on) { m_instanceInterpolation = on; }
    void InterpolateFrame(const CSceneWalker& walker, const Util::Config::Node& config);
    std::optional<Mat4> InterpolatedModelView(const CSceneWalker& walker, size_t viewport, size_t model, double x) const;
    std::optional<Mat4> InterpolatedProjection(const CSceneWalker& walker, size_t viewport, double x) const;
    void Reset();

    const std::vector<ViewportInterpState>& Viewports() const { return m_viewports; }
    const std::vector<std::vector<InstanceInterpState>>& Instances() const { return m_instances; }
    const ChaseStabilizerState& Stabilizer() const { return m_stabilizer; }
    float ChaseDistance() const { return m_chaseDistance; }
    uint64_t FrameCounter() const { return m_frameCounter; }
    const InterpolationCounters& Counters() const { return m_counters; }
    uint32_t CutsInLastFrame() const { return m_counters.cuts; }
    uint64_t CutTotal() const { return m_totalCuts; }

  private:
    struct MotionHistory
    {
      float averageMove = 0, averageTurn = 0;
      uint32_t samples = 0;
      uint64_t lastFrame = 0;
    };
    void UpdateChaseDistance(const CSceneWalker& walker, const SceneViewport& chase);

    uint64_t m_frameCounter = 0;
    float m_cameraCutAngle = 15, m_instanceCutAngle = 30, m_cutDistanceScale = 8;
    int32_t m_scope = 0;
    bool m_instanceInterpolation = false;
    ChaseStabilizerState m_stabilizer;
    float m_chaseDistance = 7.25f;
    std::vector<ViewportInterpState> m_viewports;
    std::vector<std::vector<InstanceInterpState>> m_instances;
    // By node address: a chain of many viewports must not make each frame's look-ups
    // cost the square of its length.
    std::unordered_map<uint32_t, MotionHistory> m_viewportHistory;
    std::unordered_map<uint64_t, MotionHistory> m_instanceHistory;
    // Previous instances by hash: viewport and model index, or ambiguous.
    struct PreviousInstance
    {
      uint32_t viewport = 0, model = 0;
      bool ambiguous = false;
    };
    std::unordered_map<uint64_t, PreviousInstance> m_previousInstances;
    std::unordered_map<uint64_t, uint32_t> m_currentCounts;
    // Previous viewports by node address: the index, or kAmbiguous for an address met twice.
    static constexpr uint32_t kAmbiguous = ~0u;
    std::unordered_map<uint32_t, uint32_t> m_previousViewports;
    InterpolationCounters m_counters;
    uint64_t m_cutsSinceLog = 0, m_framesSinceLog = 0, m_framesWithCutSinceLog = 0, m_totalCuts = 0;
  };
}
