// The texture path of the scene fragment shaders: texels fetched raw from the two 16-bit
// texture pages and decoded here, with the Real3D's mip layout and wrap modes, filtered by
// the TexFilter setting (0 radial level of detail, 1 footprint, 2 anisotropic), blended with
// micro-textures up close, or replaced by an HD texture.
// Needs GL_EXT_samplerless_texture_functions and GL_EXT_nonuniform_qualifier, and the
// viewport block of SceneCommon.glsl.

struct R3DMaterial
{
  uint flags;
  int texX, texY, texWidth, texHeight, texFormat, texturePage, wrapModeX, wrapModeY, microTextureID;
  float microMinLOD, shininess, specularValue, fogIntensity;
  int hdTexIndex;
  float pad1;
};

layout(set = 0, binding = 2, std430) readonly buffer Materials { R3DMaterial m[]; } materials;
layout(set = 0, binding = 3) uniform usampler2D uPages[2];
// Replacement textures from the HD packs, one slot per replaced texture.
layout(set = 2, binding = 0) uniform sampler2D u_hdTextures[];

vec4 ExtractColour(int format, uint t)
{
  switch (format)
  {
  case 0: return vec4(float((t >> 10) & 31u) / 31.0, float((t >> 5) & 31u) / 31.0, float(t & 31u) / 31.0, 1.0 - float((t >> 15) & 1u));
  case 1: return vec4(vec3(float(t & 15u) / 15.0), float((t >> 4) & 15u) / 15.0);
  case 2: return vec4(vec3(float((t >> 4) & 15u) / 15.0), float(t & 15u) / 15.0);
  case 3: return vec4(vec3(float((t >> 8) & 15u) / 15.0), float((t >> 12) & 15u) / 15.0);
  case 4: return vec4(vec3(float((t >> 12) & 15u) / 15.0), float((t >> 8) & 15u) / 15.0);
  case 5: { uint b = t & 255u; return vec4(vec3(float(b) / 255.0), b == 255u ? 0.0 : 1.0); }
  case 6: { uint b = (t >> 8) & 255u; return vec4(vec3(float(b) / 255.0), b == 255u ? 0.0 : 1.0); }
  case 7: return vec4(float((t >> 12) & 15u) / 15.0, float((t >> 8) & 15u) / 15.0, float((t >> 4) & 15u) / 15.0, float(t & 15u) / 15.0);
  case 8: case 9: case 10: case 11:
  {
    uint n = (t >> (4u * uint(format - 8))) & 15u;
    return vec4(vec3(float(n) / 15.0), n == 15u ? 0.0 : 1.0);
  }
  }
  return vec4(0.0);
}

// Level L of a texture at (x, y) starts at (X[L] + x / 2^L, Y[L] + y / 2^L) of its page.
const int kMipX[12] = int[12](0, 1024, 1536, 1792, 1920, 1984, 2016, 2032, 2040, 2044, 2046, 2047);
const int kMipY[12] = int[12](0, 512, 768, 896, 960, 992, 1008, 1016, 1020, 1022, 1023, 1023);

uint FetchTexel(int page, int x, int y, int level)
{
  x &= (2047 >> level);
  y &= (1023 >> level);
  return texelFetch(uPages[page & 1], ivec2(x + kMipX[level], y + kMipY[level]), 0).r;
}

// The two texel centres (normalised) either side of u and the blend between them.
vec3 LinearTexLocations(int mode, float size, float u)
{
  if (mode >= 2)
    u = floor(mod(u, 2.0)) > 0.0 ? 1.0 - fract(u) : fract(u);
  else if (mode == 1)
    u = fract(u);
  float up = u * size - 0.5;
  float u0, u1;
  if (mode == 0)
  {
    u0 = fract((floor(up) + 0.5) / size);
    u1 = fract(u0 + 1.0 / size);
  }
  else
  {
    u0 = (floor(up) + 0.5) / size;
    u1 = u0 + 1.0 / size;
    if (u0 < 0.0) u0 = 0.0;
    if (u1 >= 1.0) u1 = 1.0 - 0.5 / size;
  }
  return vec3(u0, u1, fract(up));
}

vec4 TexBiLinear(int page, ivec2 wrap, vec2 size, vec2 position, vec2 uv, int level, int format, bool alphaTest)
{
  vec3 lu = LinearTexLocations(wrap.x, size.x, uv.x);
  vec3 lv = LinearTexLocations(wrap.y, size.y, uv.y);
  vec4 t[4];
  vec2 corners[4] = vec2[4](vec2(lu.x, lv.x), vec2(lu.y, lv.x), vec2(lu.x, lv.y), vec2(lu.y, lv.y));
  for (int i = 0; i < 4; i++)
  {
    ivec2 p = ivec2(corners[i] * size + position);
    t[i] = ExtractColour(format, FetchTexel(page, p.x, p.y, level));
  }
  if (alphaTest)
  {
    // (0,0)=t0 (1,0)=t1 (0,1)=t2 (1,1)=t3: a texel with more alpha lends its colour, so that
    // cut-out edges do not fade towards the colour of the transparent texels.
    if (t[0].a > t[1].a) t[1].rgb = t[0].rgb;
    if (t[0].a > t[2].a) t[2].rgb = t[0].rgb;
    if (t[1].a > t[0].a) t[0].rgb = t[1].rgb;
    if (t[1].a > t[3].a) t[3].rgb = t[1].rgb;
    if (t[2].a > t[0].a) t[0].rgb = t[2].rgb;
    if (t[2].a > t[3].a) t[3].rgb = t[2].rgb;
    if (t[3].a > t[2].a) t[2].rgb = t[3].rgb;
    if (t[3].a > t[1].a) t[1].rgb = t[3].rgb;
  }
  return mix(mix(t[0], t[1], lu.z), mix(t[2], t[3], lu.z), lv.z);
}

// The ellipse a pixel covers in texels: its axes' lengths and the major axis's direction.
struct Footprint
{
  float majorLen, minorLen;
  vec2 major;
};

Footprint ComputeFootprint(vec2 uvDx, vec2 uvDy, vec2 size)
{
  vec2 dx = uvDx * size, dy = uvDy * size;
  float a = dot(dx, dx), b = dot(dy, dy), c = dot(dx, dy);
  float trace = a + b;
  float det = max(a * b - c * c, 0.0);
  float root = sqrt(max(trace * trace - 4.0 * det, 0.0));
  Footprint f;
  f.majorLen = sqrt(max(0.5 * (trace + root), 1e-16));
  f.minorLen = sqrt(max(0.5 * (trace - root), 1e-16));
  float l2 = f.majorLen * f.majorLen;
  vec2 dir = vec2(l2 - b, c);
  if (length(dir) < 1e-6)
    dir = vec2(c, l2 - a);
  if (length(dir) < 1e-6)
    dir = vec2(1.0, 0.0);
  f.major = normalize(dir);
  return f;
}

// n bilinear taps along the footprint's major axis; colour weighted by alpha so that
// transparent taps do not darken the edges.
vec4 TexBiLinearFootprint(int page, ivec2 wrap, vec2 size, vec2 position, vec2 uv, int level, int format, bool alphaTest, int taps,
                          vec2 tapStep)
{
  if (taps <= 1)
    return TexBiLinear(page, wrap, size, position, uv, level, format, alphaTest);
  vec3 rgb = vec3(0.0), weighted = vec3(0.0);
  float alpha = 0.0;
  for (int i = 0; i < taps; i++)
  {
    vec4 t = TexBiLinear(page, wrap, size, position, uv + tapStep * (float(i) + 0.5 - float(taps) * 0.5), level, format, alphaTest);
    rgb += t.rgb;
    weighted += t.rgb * t.a;
    alpha += t.a;
  }
  vec3 colour = alpha > 1e-5 ? weighted / alpha : rgb / float(taps);
  return vec4(colour, alpha / float(taps));
}

vec4 SampleLevel(R3DMaterial mat, vec2 uv, int L, int taps, vec2 tapStep)
{
  vec2 size = vec2(max(mat.texWidth >> L, 1), max(mat.texHeight >> L, 1));
  vec2 position = vec2(mat.texX >> L, mat.texY >> L);
  return TexBiLinearFootprint(mat.texturePage & 1, ivec2(mat.wrapModeX, mat.wrapModeY), size, position, uv, L, mat.texFormat,
                              (mat.flags & 2u) != 0u, taps, tapStep);
}

// The detail texture laid over a magnified texture: a 128 x 128 tile of the other page.
vec4 MicroTexture(R3DMaterial mat, vec2 uv)
{
  const vec2 P[8] = vec2[8](vec2(0, 0), vec2(0, 128), vec2(128, 0), vec2(128, 128), vec2(0, 256), vec2(0, 384), vec2(128, 256),
                            vec2(128, 384));
  const float S[4] = float[4](2.0, 4.0, 16.0, 256.0);
  vec2 coords = uv * vec2(mat.texWidth, mat.texHeight) / 128.0 * S[clamp(int(mat.microMinLOD), 0, 3)];
  return TexBiLinear((mat.texturePage + 1) & 1, ivec2(0), vec2(128.0), P[mat.microTextureID & 7], coords, 0, mat.texFormat,
                     (mat.flags & 2u) != 0u);
}

vec4 GetTextureValue(R3DMaterial mat, vec2 uv, float lodBase, float vertexAlpha, bool discardAlpha)
{
  vec4 tex;
  // The derivatives are taken here, outside any branch that depends on the material.
  vec2 uvDx = dFdxFine(uv), uvDy = dFdyFine(uv);
  if (mat.hdTexIndex >= 0)
  {
    // A replacement has its own mips and sampler (wrap modes included), so the hardware filters it.
    tex = textureGrad(u_hdTextures[nonuniformEXT(mat.hdTexIndex)], uv, uvDx, uvDy);
  }
  else
  {
    // The Real3D's own level of detail: distance and slope of the polygon against its texture NP.
    float w = gl_FragCoord.w;
    float radialLod = -log2(max(w * w * lodBase, 1e-20));
    float lod = radialLod;
    int taps = 1;
    vec2 tapStep = vec2(0.0);
    if (ubo.texFilter.x > 0.5)
    {
      vec2 size0 = vec2(mat.texWidth, mat.texHeight);
      Footprint f = ComputeFootprint(uvDx, uvDy, size0);
      lod = log2(f.majorLen);
      if (ubo.texFilter.x > 1.5)
      {
        float maxTaps = max(ubo.texFilter.y, 1.0);
        float ratio = clamp(f.majorLen / f.minorLen, 1.0, 64.0);
        float used = min(ratio, maxTaps);
        taps = used < 1.35 ? 1 : (used < 2.5 ? 2 : int(ceil(used)));
        lod = log2(f.minorLen) + log2(ratio / used);
        tapStep = (f.major / size0) * (max(used - 1.0, 0.0) * f.minorLen / float(taps));
      }
      lod = min(lod, radialLod + 8.0);
    }
    float top = floor(log2(float(min(mat.texWidth, mat.texHeight)))) - 1.0;
    float level = clamp(lod, 0.0, max(top, 0.0));
    int L = int(level);
    tex = SampleLevel(mat, uv, L, taps, tapStep);
    float frac = level - float(L);
    if (frac > 1.0 / 256.0)
      tex = mix(tex, SampleLevel(mat, uv, L + 1, taps, tapStep), frac);
    else if (frac == 0.0 && (mat.flags & 0x400u) != 0u && lod < 0.0)
      tex = mix(tex, MicroTexture(mat, uv), min(-lod * exp2(-mat.microMinLOD) * 0.5, 0.5));
  }
  if ((mat.flags & 0x80u) != 0u)
    tex.rgb = 1.0 - tex.rgb;
  bool alphaTest = (mat.flags & 2u) != 0u;
  if (alphaTest && tex.a < 32.0 / 255.0)
    discard;
  if ((mat.flags & 4u) != 0u)
  {
    if (discardAlpha && tex.a < 1.0)
      discard;
    if (!discardAlpha && tex.a * vertexAlpha >= 1.0)
      discard;
  }
  else if (!alphaTest)
    tex.a = 1.0;
  return tex;
}
