#version 450
// The post pass: FXAA, arcade-monitor colours, glow from the mip chain, phosphor mask,
// scanlines and brightness compensation, from the composited picture to the window.

layout(set = 0, binding = 0) uniform sampler uSampler;
layout(set = 0, binding = 1) uniform texture2D uImage;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColour;

layout(push_constant) uniform PushConstants
{
  vec2 resolution;
  float fxaaEnabled;
  float scanlineIntensity;
  float maskIntensity;
  float scanlineCount;
  int crtMode;
  int maskType;
  float maskScale;
  float glowStrength;
  float gain;
  int glowLevels;
  int glowThreshold;
  int crtColors;
} pc;

const float PI = 3.14159265358979;

vec3 Fetch(vec2 uv)
{
  return textureLod(sampler2D(uImage, uSampler), uv, 0.0).rgb;
}

float Luma(vec3 c)
{
  return dot(c, vec3(0.299, 0.587, 0.114));
}

vec3 ApplyFxaa(vec2 uv)
{
  vec2 texel = 1.0 / pc.resolution;
  vec3 centre = Fetch(uv);
  float lumaM = Luma(centre);
  float lumaNW = Luma(Fetch(uv + vec2(-1.0, -1.0) * texel));
  float lumaNE = Luma(Fetch(uv + vec2(1.0, -1.0) * texel));
  float lumaSW = Luma(Fetch(uv + vec2(-1.0, 1.0) * texel));
  float lumaSE = Luma(Fetch(uv + vec2(1.0, 1.0) * texel));
  float lumaMin = min(lumaM, min(min(lumaNW, lumaNE), min(lumaSW, lumaSE)));
  float lumaMax = max(lumaM, max(max(lumaNW, lumaNE), max(lumaSW, lumaSE)));
  if (lumaMax - lumaMin < max(1.0 / 24.0, lumaMax * 0.125))
    return centre;
  vec2 dir;
  dir.x = -((lumaNW + lumaNE) - (lumaSW + lumaSE));
  dir.y = (lumaNW + lumaSW) - (lumaNE + lumaSE);
  float dirReduce = max((lumaNW + lumaNE + lumaSW + lumaSE) * 0.03125, 0.0078125);
  float rcpDirMin = 1.0 / (min(abs(dir.x), abs(dir.y)) + dirReduce);
  dir = clamp(dir * rcpDirMin, vec2(-8.0), vec2(8.0)) * texel;
  vec3 rgbA = 0.5 * (Fetch(uv - dir / 6.0) + Fetch(uv + dir / 6.0));
  vec3 rgbB = rgbA * 0.5 + 0.25 * (Fetch(uv - dir * 0.5) + Fetch(uv + dir * 0.5));
  float lumaB = Luma(rgbB);
  if (lumaB < lumaMin || lumaB > lumaMax)
    return rgbA;
  return rgbB;
}

float SrgbDecode(float c)
{
  return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

float SrgbEncode(float c)
{
  return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055;
}

// Rows are output channels; GLSL matrices are built column by column, hence the transpose.
mat3 CrtColourMatrix(int mode)
{
  if (mode == 1)
    return transpose(mat3(1.3272128, -0.38021088, -0.10036077, -0.02418486, 0.95445061, 0.080735855,
                          -0.023958581, -0.0409736, 1.4076564));
  if (mode == 2)
    return transpose(mat3(0.9241392, -0.069070138, -0.0084279077, 0.023196243, 0.97292221, 0.014883202,
                          -0.0054875733, 0.0098220957, 1.3383896));
  if (mode == 3)
    return transpose(mat3(0.78224909, 0.050616857, 0.01377525, 0.014796895, 0.97417456, 0.022030195,
                          -0.0013501205, -0.0044076727, 1.348482));
  if (mode == 4)
    return transpose(mat3(0.93954206, 0.050181355, 0.010276579, 0.017772224, 0.96579283, 0.016434914,
                          -0.0016215999, -0.0043697497, 1.0059913));
  return transpose(mat3(1.0440432, -0.044043209, 1e-16, 0.0, 1.0, 0.0, 0.0, 0.011793379, 0.98820662));
}

vec3 ApplyCrtColour(vec3 colour)
{
  if (pc.crtColors <= 0)
    return colour;
  vec3 c = clamp(colour, 0.0, 1.0);
  vec3 linear;
  if (pc.crtColors == 1)
    linear = pow(c, vec3(2.5));
  else if (pc.crtColors == 2)
    linear = pow(c, vec3(2.25));
  else
    linear = vec3(SrgbDecode(c.r), SrgbDecode(c.g), SrgbDecode(c.b));
  vec3 m = CrtColourMatrix(pc.crtColors) * linear;
  return vec3(SrgbEncode(m.r), SrgbEncode(m.g), SrgbEncode(m.b));
}

vec3 ComputeGlow(vec2 uv)
{
  vec3 sum = vec3(0.0);
  float weights = 0.0;
  int levels = min(8, pc.glowLevels);
  for (int level = 1; level <= levels; level++)
  {
    vec3 c = textureLod(sampler2D(uImage, uSampler), uv, float(level)).rgb;
    float w = max(Luma(c) - float(pc.glowThreshold) / 100.0, 0.0);
    sum += c * w / float(level);
    weights += 1.0 / float(level);
  }
  return weights > 0.0 ? sum / weights : vec3(0.0);
}

vec2 PhosphorHole(int k, float parity)
{
  if (pc.maskType == 0)
    return vec2(float(k - 1) * 0.3333, 0.0);
  if (pc.maskType == 1)
  {
    float stagger = parity < 0.5 ? -0.25 : 0.25;
    return vec2(float(k - 1) * 0.3333, k == 1 ? stagger : -stagger / 2.0);
  }
  if (k == 0)
    return vec2(-0.25, -0.25);
  if (k == 1)
    return vec2(0.25, -0.25);
  return vec2(0.0, 0.25);
}

vec3 ApplyMask(vec2 pixel, vec3 colour)
{
  float scale = max(pc.maskScale, 1.0);
  vec2 cell = pixel / scale;
  vec2 index = floor(cell);
  vec2 sub = cell - index - 0.5;
  vec2 cellAspect = pc.maskType == 2 ? vec2(1.0, 2.0) : vec2(1.0, 1.0);
  float luma = clamp(Luma(Fetch((index + 0.5) * scale / pc.resolution)), 0.0, 1.0);
  float radius = 0.24 + 0.28 * luma;
  float softness = 0.16;
  float parity = mod(index.y, 2.0);
  vec3 result = colour;
  for (int k = 0; k < 3; k++)
  {
    vec2 hole = PhosphorHole(k, parity);
    float coverage = clamp((radius - length((sub - hole) * cellAspect)) / max(softness, 0.001) + 0.5, 0.0, 1.0);
    result[k] *= mix(1.0, 0.35 + 0.65 * coverage, pc.maskIntensity);
  }
  return result;
}

vec3 ApplyCrt(vec2 pixel, vec3 colour)
{
  if (pc.crtMode <= 0)
    return colour;
  if (pc.crtMode >= 2 && pc.maskIntensity > 0.0)
    colour = ApplyMask(pixel, colour);
  if (pc.scanlineIntensity > 0.0)
  {
    float theta = vUv.y * pc.scanlineCount * PI;
    float dTheta = pc.scanlineCount * PI / pc.resolution.y;
    float beam = 1.0;
    if (dTheta != 0.0)
      beam = 0.5 + (sin(2.0 * (theta + dTheta / 2.0)) - sin(2.0 * (theta - dTheta / 2.0))) / (4.0 * dTheta);
    colour *= 1.0 - pc.scanlineIntensity * (1.0 - beam);
  }
  return colour;
}

void main()
{
  vec2 pixel = vUv * pc.resolution;
  vec3 colour = pc.fxaaEnabled > 0.0 ? ApplyFxaa(vUv) : Fetch(vUv);
  colour = ApplyCrtColour(colour);
  vec3 glow = vec3(0.0);
  if (pc.glowStrength > 0.0 && pc.glowLevels > 0)
    glow = ComputeGlow(vUv);
  colour = ApplyCrt(pixel, colour);
  colour += glow * pc.glowStrength;
  colour *= pc.gain;
  if (pc.gain > 1.0)
  {
    vec3 over = max(colour - 0.72, 0.0);
    vec3 under = min(colour, 0.72);
    colour = under + over / (over + 0.28) * 0.28;
  }
  outColour = vec4(colour, 1.0);
}
