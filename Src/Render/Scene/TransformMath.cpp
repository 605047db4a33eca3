/*
 * Splits a column-major 4 x 4 matrix into translation, unit-quaternion rotation and per-axis
 * scale, rebuilds matrices from those parts, and blends or compares two such transforms.
 * MatrixToTRS marks its result valid only for finite matrices whose three axes are long enough and
 * orthogonal. InterpolateTRS blends parts only when both sides are valid, otherwise it falls back
 * to b's matrix or identity. LerpMatrix is the plain element-wise alternative. The three measures
 * (angle, relative scale change, distance) compare two decompositions.
 */
#include "Render/Scene/TransformMath.h"

#include <algorithm>
#include <cmath>

namespace Vulkan3D
{
  // The lengths of columns 0..2 become the scale and the normalized columns the rotation. A
  // non-finite element, an axis shorter than 1e-6, or a pair of axes whose normalized dot product
  // exceeds 0.001 returns the default result with valid false, so shear and degenerate matrices
  // never yield a decomposition.
  TransformTRS MatrixToTRS(const Mat4& m)
  {
    TransformTRS r;
    for (float v : m)
      if (!std::isfinite(v))
        return r;
    double col[3][3];
    double len[3];
    for (int c = 0; c < 3; c++)
    {
      const double x = m[4 * c], y = m[4 * c + 1], z = m[4 * c + 2];
      len[c] = std::sqrt(x * x + y * y + z * z);
      if (len[c] < 1e-6)
        return r;
      col[c][0] = x / len[c];
      col[c][1] = y / len[c];
      col[c][2] = z / len[c];
    }
    auto dot = [&](int a, int b) { return col[a][0] * col[b][0] + col[a][1] * col[b][1] + col[a][2] * col[b][2]; };
    if (std::fabs(dot(0, 1)) > 0.001 || std::fabs(dot(0, 2)) > 0.001 || std::fabs(dot(1, 2)) > 0.001)
      return r;
    const double det = col[0][0] * (col[1][1] * col[2][2] - col[2][1] * col[1][2]) -
                       col[1][0] * (col[0][1] * col[2][2] - col[2][1] * col[0][2]) +
                       col[2][0] * (col[0][1] * col[1][2] - col[1][1] * col[0][2]);
    // A negative determinant is a mirrored basis, which no quaternion can express; negating the
    // third axis and its scale keeps the product the same. Example: diag(2, 3, -4) gives lengths
    // 2, 3, 4 and det -1, so col[2] becomes (0, 0, 1) and the scale (2, 3, -4) with identity
    // rotation.
    if (det < 0)
    {
      for (double& v : col[2])
        v = -v;
      len[2] = -len[2];
    }
    // Element (row, column) of the rotation.
    auto R = [&](int row, int c) { return col[c][row]; };
    // Each branch divides by s built from the largest of the trace and the three diagonal
    // elements, which keeps s away from zero. Example: identity gives trace 3, s = sqrt(4) * 2 =
    // 4, w = 1 and x = y = z = 0.
    const double trace = R(0, 0) + R(1, 1) + R(2, 2);
    double q[4];
    if (trace > 0)
    {
      const double s = std::sqrt(trace + 1.0) * 2;
      q[3] = 0.25 * s;
      q[0] = (R(2, 1) - R(1, 2)) / s;
      q[1] = (R(0, 2) - R(2, 0)) / s;
      q[2] = (R(1, 0) - R(0, 1)) / s;
    }
    else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2))
    {
      const double s = std::sqrt(1.0 + R(0, 0) - R(1, 1) - R(2, 2)) * 2;
      q[3] = (R(2, 1) - R(1, 2)) / s;
      q[0] = 0.25 * s;
      q[1] = (R(0, 1) + R(1, 0)) / s;
      q[2] = (R(0, 2) + R(2, 0)) / s;
    }
    else if (R(1, 1) > R(2, 2))
    {
      const double s = std::sqrt(1.0 + R(1, 1) - R(0, 0) - R(2, 2)) * 2;
      q[3] = (R(0, 2) - R(2, 0)) / s;
      q[0] = (R(0, 1) + R(1, 0)) / s;
      q[1] = 0.25 * s;
      q[2] = (R(1, 2) + R(2, 1)) / s;
    }
    else
    {
      const double s = std::sqrt(1.0 + R(2, 2) - R(0, 0) - R(1, 1)) * 2;
      q[3] = (R(1, 0) - R(0, 1)) / s;
      q[0] = (R(0, 2) + R(2, 0)) / s;
      q[1] = (R(1, 2) + R(2, 1)) / s;
      q[2] = 0.25 * s;
    }
    // Normalizing removes rounding from the branch formulas; a vanishing length falls back to the
    // identity rotation.
    const double ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (ql < 1e-12)
    {
      q[0] = q[1] = q[2] = 0;
      q[3] = 1;
    }
    else
      for (double& v : q)
        v /= ql;
    for (int i = 0; i < 4; i++)
      r.rotation[i] = static_cast<float>(q[i]);
    for (int i = 0; i < 3; i++)
    {
      r.translation[i] = m[12 + i];
      r.scale[i] = static_cast<float>(len[i]);
    }
    r.valid = true;
    return r;
  }

  // Expects a unit quaternion; rot[c] is column c of its rotation matrix, scaled by scale[c], with
  // the translation in elements 12..14. For a valid decomposition this rebuilds the matrix
  // MatrixToTRS started from.
  Mat4 TRSToMatrix(const TransformTRS& t)
  {
    const double x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
    const double rot[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                              {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                              {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    Mat4 m{};
    for (int c = 0; c < 3; c++)
      for (int r = 0; r < 3; r++)
        m[4 * c + r] = static_cast<float>(rot[c][r] * t.scale[c]);
    m[12] = t.translation[0];
    m[13] = t.translation[1];
    m[14] = t.translation[2];
    m[15] = 1.0f;
    return m;
  }

  // Translation and scale blend linearly, rotation by spherical interpolation, with t clamped to
  // 0..1. Only when both sides are valid; a valid b alone gives b's matrix, and a valid a alone
  // still gives identity.
  Mat4 InterpolateTRS(const TransformTRS& a, const TransformTRS& b, float t)
  {
    t = std::clamp(t, 0.0f, 1.0f);
    if (a.valid && b.valid)
    {
      TransformTRS r;
      for (int i = 0; i < 3; i++)
      {
        r.translation[i] = a.translation[i] + (b.translation[i] - a.translation[i]) * t;
        r.scale[i] = a.scale[i] + (b.scale[i] - a.scale[i]) * t;
      }
      double qb[4] = {b.rotation[0], b.rotation[1], b.rotation[2], b.rotation[3]};
      double d = a.rotation[0] * qb[0] + a.rotation[1] * qb[1] + a.rotation[2] * qb[2] + a.rotation[3] * qb[3];
      // q and -q are the same rotation; flipping b when the dot product is negative makes the
      // blend take the shorter arc.
      if (d < 0)
      {
        for (double& v : qb)
          v = -v;
        d = -d;
      }
      d = std::clamp(d, -1.0, 1.0);
      double wa, wb;
      // Near-parallel rotations make sin(theta) close to zero, so linear weights are used instead
      // and the normalization below restores unit length.
      if (d > 0.9995)
      {
        wa = 1.0 - t;
        wb = t;
      }
      else
      {
        const double theta = std::acos(d);
        wa = std::sin((1.0 - t) * theta) / std::sin(theta);
        wb = std::sin(t * theta) / std::sin(theta);
      }
      double q[4];
      double len = 0;
      for (int i = 0; i < 4; i++)
      {
        q[i] = wa * a.rotation[i] + wb * qb[i];
        len += q[i] * q[i];
      }
      len = std::sqrt(len);
      // Guards the division below; a zero-length blend becomes the identity rotation.
      if (len < 1e-12)
      {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
        len = 1;
      }
      for (int i = 0; i < 4; i++)
        r.rotation[i] = static_cast<float>(q[i] / len);
      r.valid = true;
      return TRSToMatrix(r);
    }
    if (b.valid)
      return TRSToMatrix(b);
    return IdentityMatrix();
  }

  // Element-wise blend with t clamped; the rotation part is not re-orthogonalized.
  Mat4 LerpMatrix(const Mat4& a, const Mat4& b, float t)
  {
    t = std::clamp(t, 0.0f, 1.0f);
    Mat4 r;
    for (int i = 0; i < 16; i++)
      r[i] = (1.0f - t) * a[i] + t * b[i];
    return r;
  }

  // 2 * acos(|dot|) is the angle between the rotations; the absolute value treats q and -q alike
  // and min keeps rounding above 1 out of acos. An invalid side reports 180. Example: identity
  // against 90 degrees about z gives dot 0.7071, acos 45, result 90.
  float RotationAngleDegrees(const TransformTRS& a, const TransformTRS& b)
  {
    if (!a.valid || !b.valid)
      return 180.0f;
    double d = 0;
    for (int i = 0; i < 4; i++)
      d += static_cast<double>(a.rotation[i]) * b.rotation[i];
    return static_cast<float>(2.0 * std::acos(std::min(std::fabs(d), 1.0)) * 180.0 / 3.141592653589793);
  }

  // Largest per-axis change relative to a's scale, with the divisor at least 1, so small scales
  // report the absolute change. Example: 0.5 to 0.8 gives 0.3; 4 to 5 gives 0.25.
  float ScaleChange(const TransformTRS& a, const TransformTRS& b)
  {
    float worst = 0;
    for (int i = 0; i < 3; i++)
      worst = std::max(worst, std::fabs(b.scale[i] - a.scale[i]) / std::max(std::fabs(a.scale[i]), 1.0f));
    return worst;
  }

  // Euclidean distance between the translations, summed in double.
  float TranslationDistance(const TransformTRS& a, const TransformTRS& b)
  {
    double s = 0;
    for (int i = 0; i < 3; i++)
    {
      const double d = static_cast<double>(b.translation[i]) - a.translation[i];
      s += d * d;
    }
    return static_cast<float>(std::sqrt(s));
  }
}
