#version 450
// One layer of the game picture: a tile layer, the 3D scene or the bezel, scaled into its
// viewport with the chosen filter. The array is indexed with constants only, so no
// dynamic-indexing feature is needed.

layout(set = 0, binding = 0) uniform sampler uLinear;
layout(set = 0, binding = 1) uniform texture2D uLayers[6];
layout(set = 0, binding = 2) uniform sampler uNearest;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColour;

layout(push_constant) uniform PushConstants
{
  uint layer;
  float brightness;
  int upscaleMode;
  uint sceneComposited;
  uint checkerboard;
  uint checkerRaw;
} pc;

vec4 SampleWith(uint index, bool nearest, vec2 uv)
{
  if (nearest)
  {
    switch (index)
    {
    case 0u: return texture(sampler2D(uLayers[0], uNearest), uv);
    case 1u: return texture(sampler2D(uLayers[1], uNearest), uv);
    case 2u: return texture(sampler2D(uLayers[2], uNearest), uv);
    case 3u: return texture(sampler2D(uLayers[3], uNearest), uv);
    case 4u: return texture(sampler2D(uLayers[4], uNearest), uv);
    default: return texture(sampler2D(uLayers[5], uNearest), uv);
    }
  }
  switch (index)
  {
  case 0u: return texture(sampler2D(uLayers[0], uLinear), uv);
  case 1u: return texture(sampler2D(uLayers[1], uLinear), uv);
  case 2u: return texture(sampler2D(uLayers[2], uLinear), uv);
  case 3u: return texture(sampler2D(uLayers[3], uLinear), uv);
  case 4u: return texture(sampler2D(uLayers[4], uLinear), uv);
  default: return texture(sampler2D(uLayers[5], uLinear), uv);
  }
}

vec2 LayerSize(uint index)
{
  switch (index)
  {
  case 0u: return vec2(textureSize(sampler2D(uLayers[0], uLinear), 0));
  case 1u: return vec2(textureSize(sampler2D(uLayers[1], uLinear), 0));
  case 2u: return vec2(textureSize(sampler2D(uLayers[2], uLinear), 0));
  case 3u: return vec2(textureSize(sampler2D(uLayers[3], uLinear), 0));
  case 4u: return vec2(textureSize(sampler2D(uLayers[4], uLinear), 0));
  default: return vec2(textureSize(sampler2D(uLayers[5], uLinear), 0));
  }
}

vec4 Cubic(float v)
{
  vec4 n = vec4(1.0, 2.0, 3.0, 4.0) - v;
  vec4 s = n * n * n;
  float w0 = s.x;
  float w1 = s.y - 4.0 * s.x;
  float w2 = s.z - 4.0 * s.y + 6.0 * s.x;
  float w3 = 6.0 - w0 - w1 - w2;
  return vec4(w0, w1, w2, w3) * (1.0 / 6.0);
}

// A cubic B-spline from four bilinear taps.
vec4 Bicubic(uint index, vec2 uv)
{
  vec2 size = LayerSize(index);
  vec2 p = uv * size - 0.5;
  vec2 i = floor(p);
  vec2 f = p - i;
  vec4 xc = Cubic(f.x);
  vec4 yc = Cubic(f.y);
  vec4 c = vec4(i.x - 0.5, i.x + 1.5, i.y - 0.5, i.y + 1.5);
  vec4 s = vec4(xc.x + xc.y, xc.z + xc.w, yc.x + yc.y, yc.z + yc.w);
  vec4 o = (c + vec4(xc.y, xc.w, yc.y, yc.w) / s) / vec4(size.x, size.x, size.y, size.y);
  vec4 t0 = SampleWith(index, false, o.xz);
  vec4 t1 = SampleWith(index, false, o.yz);
  vec4 t2 = SampleWith(index, false, o.xw);
  vec4 t3 = SampleWith(index, false, o.yw);
  float sx = s.x / (s.x + s.y);
  float sy = s.z / (s.z + s.w);
  return mix(mix(t3, t2, sx), mix(t1, t0, sx), sy);
}

vec4 Biquintic(uint index, vec2 uv)
{
  vec2 size = LayerSize(index);
  vec2 p = uv * size + 0.5;
  vec2 i = floor(p);
  vec2 f = p - i;
  f = f * f * f * (f * (f * 6.0 - 15.0) + 10.0) - 0.5;
  vec3 rgb = SampleWith(index, false, (i + f) / size).rgb;
  return vec4(rgb, SampleWith(index, false, uv).a);
}

vec4 Over(vec4 top, vec4 colour)
{
  return vec4(top.rgb * top.a + colour.rgb * (1.0 - top.a), top.a + colour.a * (1.0 - top.a));
}

vec4 ResolveTranslucency(vec4 colour)
{
  if (pc.checkerboard != 0u && pc.checkerRaw == 0u)
  {
    vec2 size = LayerSize(4u);
    vec2 o = floor(vUv * size * 0.5) * 2.0;
    vec4 c00 = SampleWith(4u, false, (o + vec2(0.5, 0.5)) / size);
    vec4 c11 = SampleWith(4u, false, (o + vec2(1.5, 1.5)) / size);
    vec4 c10 = SampleWith(5u, false, (o + vec2(1.5, 0.5)) / size);
    vec4 c01 = SampleWith(5u, false, (o + vec2(0.5, 1.5)) / size);
    float s1 = c00.a + c11.a;
    float s2 = c10.a + c01.a;
    if (s1 >= 1.0 && s2 >= 1.0)
    {
      vec3 rgb1 = (c00.rgb * c00.a + c11.rgb * c11.a) / s1;
      vec3 rgb2 = (c10.rgb * c10.a + c01.rgb * c01.a) / s2;
      float a1 = s1 / 4.0;
      float a2 = s2 / 4.0;
      return vec4(mix(rgb1, rgb2, (a2 + 1.0 - a1) / 2.0), 1.0);
    }
    if (s1 + s2 > 0.0)
    {
      vec3 rgb = (c00.rgb * c00.a + c11.rgb * c11.a + c10.rgb * c10.a + c01.rgb * c01.a) / (s1 + s2);
      return Over(vec4(rgb, (s1 + s2) / 4.0), colour);
    }
    return colour;
  }
  bool nearest = pc.checkerRaw != 0u;
  vec4 t1 = SampleWith(4u, nearest, vUv);
  vec4 t2 = SampleWith(5u, nearest, vUv);
  if (t1.a * t2.a > 0.0)
    return vec4(mix(t1.rgb, t2.rgb, (t2.a + 1.0 - t1.a) / 2.0), 1.0);
  vec4 t = t1.a > 0.0 ? t1 : t2;
  return Over(t, colour);
}

void main()
{
  vec4 colour;
  if (pc.upscaleMode == 0)
    colour = SampleWith(pc.layer, true, vUv);
  else if (pc.upscaleMode == 3)
    colour = Bicubic(pc.layer, vUv);
  else if (pc.upscaleMode == 1)
    colour = Biquintic(pc.layer, vUv);
  else
    colour = SampleWith(pc.layer, false, vUv);
  if (pc.layer == 1u && pc.sceneComposited == 0u)
    colour = ResolveTranslucency(colour);
  outColour = vec4(colour.rgb * pc.brightness, colour.a);
}
