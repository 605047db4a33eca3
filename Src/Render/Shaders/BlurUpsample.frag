#version 450
// Dual-filter blur, up: eight neighbours one source texel away; alpha 0.5 mixes the result
// evenly with the half-size copy underneath.
layout(set = 0, binding = 0) uniform sampler uSampler;
layout(set = 0, binding = 1) uniform texture2D uSource;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColour;

layout(push_constant) uniform PushConstants
{
  vec2 texelSize;
  vec2 padding;
} pc;

vec3 S(vec2 offset)
{
  return texture(sampler2D(uSource, uSampler), vUv + offset).rgb;
}

void main()
{
  vec2 t = pc.texelSize;
  vec3 sum = S(vec2(t.x, 0.0)) + S(vec2(-t.x, 0.0)) + S(vec2(0.0, t.y)) + S(vec2(0.0, -t.y));
  sum += 2.0 * (S(vec2(t.x, t.y)) + S(vec2(-t.x, t.y)) + S(vec2(t.x, -t.y)) + S(vec2(-t.x, -t.y)));
  outColour = vec4(sum / 12.0, 0.5);
}
