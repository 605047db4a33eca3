#version 450
// Dual-filter blur, down: the centre four times and four half-texel diagonal taps.
layout(set = 0, binding = 0) uniform sampler uSampler;
layout(set = 0, binding = 1) uniform texture2D uSource;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColour;

layout(push_constant) uniform PushConstants
{
  vec2 texelSize;
  vec2 padding;
} pc;

vec4 S(vec2 offset)
{
  return texture(sampler2D(uSource, uSampler), vUv + offset);
}

void main()
{
  vec2 h = pc.texelSize * 0.5;
  outColour = (4.0 * S(vec2(0.0)) + S(vec2(-h.x, -h.y)) + S(vec2(h.x, -h.y)) + S(vec2(-h.x, h.y)) +
               S(vec2(h.x, h.y))) / 8.0;
}
