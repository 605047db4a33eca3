#pragma once
// Decomposed transforms for blending cameras and instances between two emulated frames.

#include "Render/Scene/SceneWalker.h"

namespace Vulkan3D
{
  struct TransformTRS
  {
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1}; // quaternion x, y, z, w
    float scale[3] = {1, 1, 1};
    bool valid = false;
  };

  TransformTRS MatrixToTRS(const Mat4& m);
  Mat4 TRSToMatrix(const TransformTRS& trs);
  Mat4 InterpolateTRS(const TransformTRS& a, const TransformTRS& b, float t);
  Mat4 LerpMatrix(const Mat4& a, const Mat4& b, float t);
  float RotationAngleDegrees(const TransformTRS& a, const TransformTRS& b);
  float ScaleChange(const TransformTRS& a, const TransformTRS& b);
  float TranslationDistance(const TransformTRS& a, const TransformTRS& b);
}
