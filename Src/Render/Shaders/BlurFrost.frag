#version 450
// The frosted-glass image: one more blur tap set, colour grading and a little noise.
layout(set = 0, binding = 0) uniform sampler uSampler;
layout(set = 0, binding = 1) uniform texture2D uSource;

layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColour;

layout(push_constant) uniform PushConstants
{
  vec2 texelSize;
  float saturation;
  float grain;
  float knee;
  float lightMode;
  vec2 padding;
} pc;

vec3 S(vec2 offset)
{
  return texture(sampler2D(uSource, uSampler), vUv + offset).rgb;
}

float Luma(vec3 c)
{
  return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

void main()
{
  vec2 t = pc.texelSize;
  vec3 colour = S(vec2(t.x, 0.0)) + S(vec2(-t.x, 0.0)) + S(vec2(0.0, t.y)) + S(vec2(0.0, -t.y));
  colour += 2.0 * (S(vec2(t.x, t.y)) + S(vec2(-t.x, t.y)) + S(vec2(t.x, -t.y)) + S(vec2(-t.x, -t.y)));
  colour /= 12.0;
  colour = mix(vec3(Luma(colour)), colour, pc.saturation);
  if (pc.lightMode > 0.5)
  {
    colour = mix(colour, vec3(0.96, 0.94, 0.91), 0.55);
    colour = mix(vec3(Luma(colour)), colour, 1.3);
  }
  else if (pc.knee < 1.0)
  {
    float peak = max(colour.r, max(colour.g, colour.b));
    if (peak > pc.knee && peak > 0.00001)
      colour *= (pc.knee + (peak - pc.knee) / (1.0 + 2.2 * (peak - pc.knee))) / peak;
  }
  colour = clamp(colour, 0.0, 1.0);
  // Interleaved gradient noise of the integer pixel position.
  vec2 p = floor(gl_FragCoord.xy);
  float n = fract(52.982918 * fract(dot(p, vec2(0.06711056, 0.0058371499))));
  colour = clamp(colour + (n - 0.5) * 2.0 * pc.grain, 0.0, 1.0);
  outColour = vec4(colour, 1.0);
}
