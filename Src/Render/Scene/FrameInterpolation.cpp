#include "Render/Scene/FrameInterpolation.h"

#include "Core/Config.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cmath>

namespace Vulkan3D
{
  namespace
  {
    constexpr float kDegrees = 57.29578f;

    bool RootsMatch(const Mat4& a, const Mat4& b)
    {
      for (int i = 0; i < 16; i++)
        if (std::fabs(a[i] - b[i]) > 0.001f)
          return false;
      return true;
    }
  }

  const ChaseStabilizerPreset& StabilizerPreset(int preset)
  {
    static const ChaseStabilizerPreset table[4] = {
      {0.0f, 0.0f, 1.0f, 0.0f}, {0.25f, 1.5f, 0.25f, 7.5f}, {0.5f, 3.0f, 0.1f, 13.0f}, {0.85f, 4.5f, 0.04f, 18.0f}};
    return table[std::clamp(preset, 0, 3)];
  }

  ChaseStabilizerStep StabilizeChaseCamera(ChaseStabilizerState& state, const Mat4* root, float cutAngleDegrees, float frameRate)
  {
    ChaseStabilizerStep result;
    if (!root)
      return result;
    if (!state.initialised)
    {
      state.previousRoot = *root;
      state.correction = 0.0f;
      state.initialised = true;
      return result;
    }
    const Mat4& p = state.previousRoot;
    const Mat4& c = *root;
    const float p2[3] = {p[2], p[6], p[10]};
    const float c0 = p2[0] * c[0] + p2[1] * c[4] + p2[2] * c[8];
    const float c2 = p2[0] * c[2] + p2[1] * c[6] + p2[2] * c[10];
    const float theta = std::atan2(c0, c2);
    if (std::fabs(theta) * kDegrees > cutAngleDegrees)
    {
      state.correction = 0.0f;
      result.cut = true;
    }
    else if (state.preset > 0)
    {
      const ChaseStabilizerPreset& row = StabilizerPreset(state.preset);
      float g = state.correction + theta;
      const float h = std::fabs(g) * kDegrees;
      float k = (1.0f / frameRate) / (1.0f / frameRate + row.timeConstant);
      if (row.thresholdDegrees > 0 && h < row.thresholdDegrees)
      {
        const float q = h / row.thresholdDegrees;
        k = ((1.0f - row.minimumFactor) * q * q + row.minimumFactor) * k;
      }
      result.previousCorrection = state.correction;
      result.yawChange = theta;
      result.applied = true;
      const float limit = row.clampDegrees * 0.017453292f;
      g = std::clamp((1.0f - k) * g, -limit, limit);
      state.correction = g;
      result.correction = g;
    }
    state.previousRoot = *root;
    return result;
  }

  void CFrameInterpolator::Reset()
  {
    m_viewports.clear();
    m_instances.clear();
    m_viewportHistory.clear();
    m_instanceHistory.clear();
    m_previousInstances.clear();
    m_currentCounts.clear();
    m_frameCounter = 0;
    m_stabilizer.initialised = false;
    m_stabilizer.correction = 0.0f;
    m_cutsSinceLog = m_framesSinceLog = m_framesWithCutSinceLog = m_totalCuts = 0;
    m_counters = InterpolationCounters();
  }

  void CFrameInterpolator::UpdateChaseDistance(const CSceneWalker& walker, const SceneViewport& chase)
  {
    uint32_t count = 0;
    float sum = 0;
    for (const SceneViewport& w : walker.currentViewports)
    {
      if (!w.fullScreen || !w.rootMatrixValid || w.priority != chase.priority || !RootsMatch(w.rootMatrix, chase.rootMatrix))
        continue;
      for (const SceneModel& m : w.models)
      {
        auto it = m_previousInstances.find(m.instanceHash);
        if (m.instanceHash == 0 || it == m_previousInstances.end() || it->second.ambiguous)
          continue;
        const SceneModel& prev = walker.previousViewports[it->second.viewport].models[it->second.model];
        const float px = m.modelView[12], py = m.modelView[13], pz = m.modelView[14];
        if (std::fabs(px) > 1.2f || std::fabs(py) > 1.8f || pz < -16.0f || pz > -3.5f)
          continue;
        const float dx = px - prev.modelView[12], dy = py - prev.modelView[13], dz = pz - prev.modelView[14];
        if (dx * dx + dy * dy + dz * dz < 0.04f)
        {
          count++;
          sum += -pz;
        }
      }
    }
    if (count > 2)
    {
      const float mean = std::clamp(sum / static_cast<float>(count), 4.0f, 16.0f);
      m_chaseDistance = 0.85f * m_chaseDistance + 0.15f * mean;
    }
  }

  void CFrameInterpolator::InterpolateFrame(const CSceneWalker& walker, const Util::Config::Node& config)
  {
    m_frameCounter++;
    m_cameraCutAngle = config["CameraCutAngleDegrees"].ReadAsOr<float>(15.0f);
    m_instanceCutAngle = config["InstanceCutAngleDegrees"].ReadAsOr<float>(30.0f);
    m_cutDistanceScale = config["CutDistanceScale"].ReadAsOr<float>(8.0f);
    m_scope = config["InterpolationScope"].ReadAsOr<int>(0);
    if (m_scope < 0 || m_scope > 2)
      m_scope = 0;
    const int preset = std::clamp(config["ChaseCameraStabilizer"].ReadAsOr<int>(3), 0, 3);
    if (preset != m_stabilizer.preset)
    {
      m_stabilizer.preset = preset;
      m_stabilizer.initialised = false;
      m_stabilizer.correction = 0.0f;
      LogInfo("Vulkan: chase camera stabilizer preset %d.", preset);
    }

    const auto& current = walker.currentViewports;
    const auto& previous = walker.previousViewports;
    m_counters = InterpolationCounters();
    m_viewports.assign(current.size(), ViewportInterpState());
    m_instances.resize(current.size());
    for (size_t j = 0; j < current.size(); j++)
      m_instances[j].assign(current[j].models.size(), InstanceInterpState());
    if (!walker.previousWalked)
    {
      for (ViewportInterpState& q : m_viewports)
        q.cut = true;
      return;
    }

    m_previousInstances.clear();
    for (uint32_t j = 0; j < previous.size(); j++)
      for (uint32_t n = 0; n < previous[j].models.size(); n++)
      {
        const uint64_t hash = previous[j].models[n].instanceHash;
        if (hash == 0)
          continue;
        auto [it, fresh] = m_previousInstances.try_emplace(hash, PreviousInstance{j, n, false});
        if (!fresh)
          it->second.ambiguous = true;
      }
    m_currentCounts.clear();
    if (m_instanceInterpolation)
      for (const SceneViewport& w : current)
        for (const SceneModel& m : w.models)
          if (m.instanceHash != 0)
            m_currentCounts[m.instanceHash]++;

    m_previousViewports.clear();
    m_previousViewports.reserve(previous.size());
    for (uint32_t j = 0; j < previous.size(); j++)
    {
      auto [it, fresh] = m_previousViewports.try_emplace(previous[j].nodeAddress, j);
      if (!fresh)
        it->second = kAmbiguous;
    }
    auto findPrevious = [&](uint32_t address) -> const SceneViewport* {
      const auto it = m_previousViewports.find(address);
      return it == m_previousViewports.end() || it->second == kAmbiguous ? nullptr : &previous[it->second];
    };

    const SceneViewport* chase = nullptr;
    for (const SceneViewport& w : current)
    {
      if (!w.fullScreen || !w.rootMatrixValid || w.models.empty())
        continue;
      const float t2 = w.rootMatrix[12] * w.rootMatrix[12] + w.rootMatrix[13] * w.rootMatrix[13] + w.rootMatrix[14] * w.rootMatrix[14];
      if (t2 >= 4.0f && (!chase || w.models.size() > chase->models.size()))
        chase = &w;
    }
    ChaseStabilizerStep step;
    if (chase)
    {
      step = StabilizeChaseCamera(m_stabilizer, &chase->rootMatrix, m_cameraCutAngle, kFrameRate);
      if (m_stabilizer.preset > 0)
        UpdateChaseDistance(walker, *chase);
    }

    InterpolationCounters& c = m_counters;
    for (size_t j = 0; j < current.size(); j++)
    {
      const SceneViewport& w = current[j];
      ViewportInterpState& q = m_viewports[j];
      q.currentCamera = MatrixToTRS(w.cameraMatrix);
      q.currentProjection = w.projection.current;
      const bool chaseMatch = chase && w.fullScreen && w.rootMatrixValid && w.priority == chase->priority &&
                              RootsMatch(w.rootMatrix, chase->rootMatrix);
      if (step.applied && chaseMatch && !w.models.empty())
      {
        q.previousCorrection = step.previousCorrection;
        q.correction = step.correction;
        q.yawChange = step.yawChange;
        q.stabilize = true;
      }
      const SceneViewport* H = findPrevious(w.nodeAddress);
      if (!H)
      {
        q.cut = (chase && w.fullScreen) ? step.cut : true;
        continue;
      }
      q.previousProjection = H->projection.current;
      q.previousCamera = MatrixToTRS(H->cameraMatrix);
      q.cameraValid = q.previousCamera.valid && q.currentCamera.valid;
      float move = 0, turn = 0, scale = 0;
      if (q.cameraValid)
      {
        move = TranslationDistance(q.previousCamera, q.currentCamera);
        turn = RotationAngleDegrees(q.previousCamera, q.currentCamera);
        scale = ScaleChange(q.previousCamera, q.currentCamera);
      }
      MotionHistory& r = m_viewportHistory[w.nodeAddress];
      const bool distanceCut = r.samples > 0 && q.cameraValid && move > std::max(m_cutDistanceScale * r.averageMove, 1.0f);
      const bool angleCut = q.cameraValid && turn > m_cameraCutAngle;
      if (chase && w.fullScreen)
        q.cut = step.cut || angleCut || distanceCut || scale > 0.25f;
      else if (q.cameraValid && H->matrixBase == w.matrixBase && H->priority == w.priority &&
               H->word0Bits8to9 == w.word0Bits8to9 && H->word0High == w.word0High && H->fullScreen == w.fullScreen &&
               std::fabs(H->x - w.x) < 0.01f && std::fabs(H->y - w.y) < 0.01f && std::fabs(H->width - w.width) < 0.01f &&
               std::fabs(H->height - w.height) < 0.01f)
        q.cut = angleCut || distanceCut || scale > 0.25f;
      else
        q.cut = true;
      if (r.samples == 0)
      {
        r.averageMove = move;
        r.averageTurn = turn;
      }
      else
      {
        r.averageMove = 0.8f * r.averageMove + 0.2f * move;
        r.averageTurn = 0.8f * r.averageTurn + 0.2f * turn;
      }
      if (r.samples < 1000000)
        r.samples++;
      r.lastFrame = m_frameCounter;

      if (m_scope == 2)
        q.isStatic = !w.fullScreen;
      else if (m_scope == 0)
        q.isStatic = !w.fullScreen && w.area <= 47615 && q.cameraValid && move < 0.01f && turn < 0.1f;
      if (q.isStatic)
        q.stabilize = false;

      if (q.isStatic || q.cut || !q.cameraValid || !m_instanceInterpolation)
        continue;
      for (size_t n = 0; n < w.models.size(); n++)
      {
        const SceneModel& O = w.models[n];
        if (O.instanceHash == 0)
          continue;
        if (auto count = m_currentCounts.find(O.instanceHash); count != m_currentCounts.end() && count->second > 1)
        {
          c.ambiguous++;
          continue;
        }
        auto p = m_previousInstances.find(O.instanceHash);
        if (p == m_previousInstances.end() || p->second.ambiguous)
          continue;
        const SceneModel& S = previous[p->second.viewport].models[p->second.model];
        if (S.address != O.address || S.texOffsetX != O.texOffsetX || S.texOffsetY != O.texOffsetY ||
            S.texturePage != O.texturePage || std::fabs(S.scale - O.scale) > 1e-6f || !S.meshes || !O.meshes ||
            S.meshes->size() != O.meshes->size())
        {
          c.rejected++;
          continue;
        }
        InstanceInterpState& inst = m_instances[j][n];
        inst.matched = true;
        inst.previousWorldMatrix = S.world;
        inst.currentWorldMatrix = O.world;
        inst.identical = S.world == O.world;
        if (inst.identical)
          continue;
        inst.previousWorld = MatrixToTRS(S.world);
        inst.currentWorld = MatrixToTRS(O.world);
        if (!inst.previousWorld.valid || !inst.currentWorld.valid)
        {
          c.decomposeFailures++;
          inst.matched = false;
          continue;
        }
        const float im = TranslationDistance(inst.previousWorld, inst.currentWorld);
        const float it = RotationAngleDegrees(inst.previousWorld, inst.currentWorld);
        const float is = ScaleChange(inst.previousWorld, inst.currentWorld);
        c.maxMove = std::max(c.maxMove, im);
        c.maxTurn = std::max(c.maxTurn, it);
        c.turnClasses[it < 1.0f ? 0 : it < 5.0f ? 1 : it < 15.0f ? 2 : it < 30.0f ? 3 : 4]++;
        if (it >= 90.0f)
          c.turnsOver90++;
        MotionHistory& ih = m_instanceHistory[O.instanceHash];
        if (ih.samples > 0 && im > std::max(m_cutDistanceScale * ih.averageMove, 1.0f))
        {
          c.far++;
          inst.snap = true;
          ih.lastFrame = m_frameCounter;
          continue;
        }
        if (ih.samples == 0)
        {
          ih.averageMove = im;
          ih.averageTurn = it;
        }
        else
        {
          ih.averageMove = 0.8f * ih.averageMove + 0.2f * im;
          ih.averageTurn = 0.8f * ih.averageTurn + 0.2f * it;
        }
        if (ih.samples < 1000000)
          ih.samples++;
        ih.lastFrame = m_frameCounter;
        inst.snap = it > m_instanceCutAngle || is > 0.25f;
        if (it > m_instanceCutAngle)
          c.angleSnaps++;
        if (is > 0.25f)
          c.scaleSnaps++;
      }
    }

    if (m_frameCounter > 600)
    {
      std::erase_if(m_viewportHistory, [&](const auto& kv) { return kv.second.lastFrame + 600 < m_frameCounter; });
      std::erase_if(m_instanceHistory, [&](const auto& kv) { return kv.second.lastFrame + 600 < m_frameCounter; });
    }
    c.viewports = static_cast<uint32_t>(current.size());
    for (size_t j = 0; j < current.size(); j++)
    {
      const ViewportInterpState& q = m_viewports[j];
      c.instances += static_cast<uint32_t>(current[j].models.size());
      if (q.isStatic)
        c.staticViewports++;
      else if (q.cut && current[j].fullScreen && current[j].models.size() > 15)
        c.cuts++;
      for (const InstanceInterpState& inst : m_instances[j])
      {
        c.matched += inst.matched ? 1 : 0;
        c.identical += inst.identical ? 1 : 0;
        c.snapped += inst.snap ? 1 : 0;
      }
    }
    m_cutsSinceLog += c.cuts;
    m_totalCuts += c.cuts;
    m_framesSinceLog++;
    if (c.cuts > 0)
      m_framesWithCutSinceLog++;
    if (m_frameCounter % 300 == 0)
    {
      LogInfo("Interp: viewports %u (%u HUD), instances %u (matched %u, static %u, snap %u [angle %u scale %u], far %u, "
              "rejected %u, ambiguous %u, decompose fail %u, max move %.3f, max turn %.1f, turn <1 %u <5 %u <15 %u <30 %u "
              ">=30 %u (>=90 %u)); %llu cut(s) in %llu frames (%llu frames with a cut).",
              c.viewports, c.staticViewports, c.instances, c.matched, c.identical, c.snapped, c.angleSnaps, c.scaleSnaps, c.far,
              c.rejected, c.ambiguous, c.decomposeFailures, static_cast<double>(c.maxMove), static_cast<double>(c.maxTurn),
              c.turnClasses[0], c.turnClasses[1], c.turnClasses[2], c.turnClasses[3], c.turnClasses[4], c.turnsOver90,
              static_cast<unsigned long long>(m_cutsSinceLog), static_cast<unsigned long long>(m_framesSinceLog),
              static_cast<unsigned long long>(m_framesWithCutSinceLog));
      m_cutsSinceLog = m_framesSinceLog = m_framesWithCutSinceLog = 0;
    }
  }

  std::optional<Mat4> CFrameInterpolator::InterpolatedModelView(const CSceneWalker& walker, size_t j, size_t n, double x) const
  {
    if (j >= walker.currentViewports.size() || n >= walker.currentViewports[j].models.size())
      return std::nullopt;
    Mat4 M = walker.currentViewports[j].models[n].modelView;
    if (j >= m_viewports.size() || j >= m_instances.size() || n >= m_instances[j].size())
      return M;
    const ViewportInterpState& q = m_viewports[j];
    if (x >= 0.999 && !q.stabilize)
      return M;
    if (q.isStatic || (M[0] > 0.999f && M[5] > 0.999f && M[10] > 0.999f && std::fabs(M[12]) < 0.01f &&
                       std::fabs(M[13]) < 0.01f && M[14] < -50.0f))
      return M;
    const float xf = static_cast<float>(x);
    if (x < 0.999 && q.cameraValid && !q.cut && q.previousCamera.valid && q.currentCamera.valid)
    {
      const Mat4 C = InterpolateTRS(q.previousCamera, q.currentCamera, xf);
      const InstanceInterpState& inst = m_instances[j][n];
      Mat4 W = walker.currentViewports[j].models[n].world;
      if (inst.matched && !inst.identical && !inst.snap && inst.previousWorld.valid && inst.currentWorld.valid)
        W = LerpMatrix(inst.previousWorldMatrix, inst.currentWorldMatrix, xf);
      M = MultiplyMatrix4(C, W);
    }
    if (q.stabilize && std::fabs(q.correction) > 1e-5f)
    {
      const float c = std::cos(q.correction), s = std::sin(q.correction), d = m_chaseDistance;
      const Mat4 S{c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, -s * d, 0, (c - 1) * d, 1};
      return MultiplyMatrix4(S, M);
    }
    return M;
  }

  std::optional<Mat4> CFrameInterpolator::InterpolatedProjection(const CSceneWalker& walker, size_t j, double x) const
  {
    if (j >= walker.currentViewports.size())
      return std::nullopt;
    if (j < m_viewports.size())
    {
      const ViewportInterpState& q = m_viewports[j];
      if (x < 0.999 && q.cameraValid && !q.cut && !q.isStatic)
        return LerpMatrix(q.previousProjection, q.currentProjection, static_cast<float>(x));
    }
    return walker.currentViewports[j].projection.current;
  }
}
