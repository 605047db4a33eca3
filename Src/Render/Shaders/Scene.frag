#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_EXT_nonuniform_qualifier : require
#include "SceneCommon.glsl"
#include "SceneTexture.glsl"

layout(constant_id = 1) const int kSoftEffects = 0;

layout(location = 0) flat in uint vQuadBase;
layout(location = 1) centroid in vec3 vView;
layout(location = 2) centroid in vec3 vNormal;
layout(location = 3) centroid in vec3 vUvShade;
layout(location = 4) flat in vec3 vFaceNormal;
layout(location = 5) flat in float vTextureNP;
layout(location = 6) flat in uint vColourBits;

#ifdef KESTREL_SORTED
// Translucent fragments go to the A-buffer instead of colour targets. The depth test runs
// before the shader so that fragments hidden by opaque geometry store nothing.
layout(early_fragment_tests) in;
layout(set = 1, binding = 0, std430) writeonly buffer OitNodes { uvec2 nodes[]; } oitNodes;
layout(set = 1, binding = 1, r32ui) uniform coherent uimage2D oitCount;
#else
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outTrans1;
layout(location = 2) out vec4 outTrans2;
#endif

float C(vec3 a, vec3 b, vec3 I) { return dot(a, cross(b, I)); }

// The point of the bilinear patch P0..P3 seen along the view ray through I.
vec2 QuadParams(vec3 P0, vec3 P1, vec3 P2, vec3 P3, vec3 I)
{
  vec3 e = P1 - P0, f = P3 - P0, g = P0 - P1 + P2 - P3;
  float k2 = C(e, g, I), k1 = C(P0, g, I) + C(e, f, I), k0 = C(P0, f, I);
  float sA, sB;
  if (abs(k2) > 1e-6 * (abs(k1) + abs(k0) + 1e-20))
  {
    float disc = max(k1 * k1 - 4.0 * k0 * k2, 0.0);
    float q = k1 < 0.0 ? -0.5 * (k1 - sqrt(disc)) : -0.5 * (k1 + sqrt(disc));
    sA = k2 != 0.0 ? q / k2 : 0.0;
    sB = q != 0.0 ? k0 / q : sA;
  }
  else
  {
    sA = abs(k1) <= 1e-20 ? 0.0 : -k0 / k1;
    sB = sA;
  }
  vec2 best = vec2(0.0);
  float bestScore = 1e30;
  for (int i = 0; i < 2; i++)
  {
    float s = i == 0 ? sA : sB;
    float den = C(f, e, I) + s * C(g, e, I);
    float t = abs(den) <= 1e-20 ? 0.0 : -C(P0, e, I) / den;
    vec3 P = P0 + s * e + t * f + s * t * g;
    float depthError = abs(dot(P, I) / max(dot(I, I), 1e-20) - 1.0);
    float outside = max(max(-s, s - 1.0), max(-t, t - 1.0));
    float score = (outside > 0.0 ? 1.0 + min(outside, 1.0) : 0.0) + 0.5 * min(depthError, 1.0);
    if (i == 0 || score < bestScore)
    {
      bestScore = score;
      best = vec2(s, t);
    }
  }
  return clamp(best, 0.0, 1.0);
}

vec4 ShadeFragment()
{
  vec3 viewPos = vView, normal = vNormal, uvShade = vUvShade, faceN = vFaceNormal;
  uint colourBits = vColourBits;
  float textureNP = vTextureNP;
  if (ubo.renderOptions.x > 0.5)
  {
    GpuQuadVertex q0 = FetchVertex(vQuadBase), q1 = FetchVertex(vQuadBase + 1u);
    GpuQuadVertex q2 = FetchVertex(vQuadBase + 2u), q3 = FetchVertex(vQuadBase + 3u);
    vec3 P0 = (pc.modelView * vec4(q0.pos.xyz, 1.0)).xyz, P1 = (pc.modelView * vec4(q1.pos.xyz, 1.0)).xyz;
    vec3 P2 = (pc.modelView * vec4(q2.pos.xyz, 1.0)).xyz, P3 = (pc.modelView * vec4(q3.pos.xyz, 1.0)).xyz;
    vec2 st = QuadParams(P0, P1, P2, P3, vView);
    vec4 wgt = vec4((1.0 - st.x) * (1.0 - st.y), st.x * (1.0 - st.y), st.x * st.y, (1.0 - st.x) * st.y);
    viewPos = P0 * wgt.x + P1 * wgt.y + P2 * wgt.z + P3 * wgt.w;
    normal = q0.normal.xyz * wgt.x + q1.normal.xyz * wgt.y + q2.normal.xyz * wgt.z + q3.normal.xyz * wgt.w;
    uvShade = q0.uvShade.xyz * wgt.x + q1.uvShade.xyz * wgt.y + q2.uvShade.xyz * wgt.z + q3.uvShade.xyz * wgt.w;
    colourBits = floatBitsToUint(q0.face.w);
    textureNP = q0.normal.w;
    faceN = q0.face.xyz;
  }
  vec4 vertexColour = unpackUnorm4x8(colourBits);
  vertexColour.a *= pc.fogParams.w;
  float scale = pc.extra.y != 0.0 ? pc.extra.y : 1.0;
  mat3 mv3 = mat3(pc.modelView);
  normal = (mv3 * normal) / scale;
  vec3 face = mv3 * faceN;
  if (dot(viewPos, face) > 0.0)
    discard;
  float lodBase = dot(viewPos, face) * (-pc.extra.x) * textureNP;
  R3DMaterial mat = materials.m[floatBitsToUint(pc.extra.w)];
  vec4 tex = vec4(1.0);
  if ((mat.flags & 1u) != 0u)
    tex = GetTextureValue(mat, uvShade.xy, lodBase, vertexColour.a, pc.extra.z < 0.5);
  vec4 base = vertexColour;
  if ((mat.flags & 0x40u) != 0u)
    base.rgb *= 16.0;
  vec4 colour = tex * base;
  bool lighting = (mat.flags & 8u) != 0u;
  bool fixedShading = (mat.flags & 0x10u) != 0u;
  if (int(round(ubo.lightParams.w)) == 21 && !lighting)
    colour.rgb *= fixedShading ? (1.0 + uvShade.z + ubo.lightParams.x) : 1.5;
  if (colour.a < 1.0 / 32.0)
    discard;
  vec2 e = (gl_FragCoord.xy - ubo.spotEllipse.xy) / max(ubo.spotEllipse.zw, vec2(1.0));
  float ellipse = max(1.0 - dot(e, e), 0.0);
  float enable = -viewPos.z >= ubo.spotRange.x ? 1.0 : 0.0;
  float range = 0.0;
  if (ubo.spotRange.y != 0.0)
  {
    float r = abs(ubo.spotRange.y);
    float d = min(ubo.spotRange.x + r + viewPos.z, 0.0);
    float k = d / (1.0 + r) - 1.0;
    range = enable / (k * k);
  }
  float lobe = range * ellipse;
  float lobeFog = enable * ellipse;
  if (lighting)
  {
    float sun = fixedShading ? uvShade.z : dot(ubo.lightDir.xyz, normalize(normal));
    sun = clamp(sun, -1.0, 1.0);
    if (ubo.lightParams.y > 0.5 || colour.a < 0.999)
      sun = clamp(sun, 0.0, 1.0);
    vec3 light = vec3(sun * ubo.lightDir.w + ubo.lightParams.x) + ubo.spotColor.rgb * lobe;
    if (ubo.lightParams.z > 0.5)
      light = min(light, vec3(1.0));
    colour.rgb *= light;
    if ((mat.flags & 0x20u) != 0u)
    {
      float spec;
      if ((mat.flags & 0x100u) != 0u)
      {
        int level = clamp(int(round(mat.shininess)), 0, 3);
        float E[4] = float[4](8.0, 16.0, 32.0, 64.0);
        float M[4] = float[4](1.6, 1.6, 2.4, 3.2);
        spec = pow(max(sun, 0.0), E[level]) * M[level];
      }
      else
        spec = max(reflect(-ubo.lightDir.xyz, normalize(normal)).z, 0.0);
      spec *= mat.specularValue * ubo.lightDir.w;
      if (vertexColour.a < 1.0)
        colour.a = max(colour.a, spec);
      colour.rgb += spec;
    }
  }
  colour.rgb = min(colour.rgb, vec3(1.0));
  float f = mat.fogIntensity * clamp(pc.fogParams.x + (-viewPos.z) * ubo.fogColour.w, 0.0, 1.0);
  vec3 fogRgb = ubo.fogColour.rgb * pc.fogParams.z + ubo.spotFogColor.rgb * pc.fogParams.y * ubo.fogColour.rgb * lobeFog;
  colour.rgb = mix(colour.rgb, fogRgb, f);
  if (kSoftEffects != 0 && pc.extra.z >= 0.5 && (mat.flags & 0x800u) != 0u && (mat.flags & 8u) == 0u && (mat.flags & 4u) == 0u &&
      (mat.flags & 1u) != 0u)
  {
    colour.a *= 0.7;
    if (dot(normal, normal) > 1e-12)
      colour.a *= smoothstep(0.08, 0.55, abs(dot(normalize(normal), normalize(-viewPos))));
    if (colour.a < 1.0 / 32.0)
      discard;
  }
  if (pc.extra.z < 0.5)
    colour.a = 1.0;
  return colour;
}

#ifdef KESTREL_SORTED
bool IsDustEffect(uint flags)
{
  return (flags & 0x800u) != 0u && (flags & 8u) == 0u && (flags & 4u) == 0u && (flags & 1u) != 0u;
}

void main()
{
  vec4 colour = ShadeFragment();
  if (colour.a <= 0.0)
    return;
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  uint slot = imageAtomicAdd(oitCount, pixel, 1u);
  if (slot >= 4u)
    return;
  ivec2 size = imageSize(oitCount);
  uint key = (floatBitsToUint(gl_FragCoord.z) & 0xFFFFF000u) | (pc.extra.z < 1.5 ? 0x400u : 0u) |
             (uint(gl_SampleMaskIn[0]) & 0xFFu) | (IsDustEffect(materials.m[floatBitsToUint(pc.extra.w)].flags) ? 0x200u : 0u);
  oitNodes.nodes[slot * uint(size.x * size.y) + uint(pixel.y * size.x + pixel.x)] = uvec2(packUnorm4x8(clamp(colour, 0.0, 1.0)), key);
}
#else
void main()
{
  if (ubo.renderOptions.y > 0.5 && pc.extra.z > 0.5)
  {
    int parity = (int(gl_FragCoord.x) + int(gl_FragCoord.y)) & 1;
    int wanted = pc.extra.z < 1.5 ? 0 : 1;
    if (parity != wanted)
      discard;
  }
  vec4 colour = ShadeFragment();
  outColour = vec4(0.0);
  outTrans1 = vec4(0.0);
  outTrans2 = vec4(0.0);
  if (pc.extra.z < 0.5)
    outColour = colour;
  else if (pc.extra.z < 1.5)
    outTrans1 = colour;
  else
    outTrans2 = colour;
}
#endif
