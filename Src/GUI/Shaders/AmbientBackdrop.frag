#version 450
// The settings window's background: the selected game's cover filling the window
// (cropped, never stretched), desaturated, dimmed, tinted and vignetted.
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColour;

layout(set = 0, binding = 0) uniform sampler uSampler;
layout(set = 0, binding = 1) uniform texture2D uCover;

layout(push_constant) uniform Push
{
  vec2 uvScale;
  vec2 uvOffset;
  vec4 tint;
  vec4 params;   // saturation, vignette, brightness, unused
} pc;

void main()
{
  vec2 uv = clamp(vUv * pc.uvScale + pc.uvOffset, 0.0, 1.0);
  vec3 c = texture(sampler2D(uCover, uSampler), uv).rgb * pc.params.z;
  float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
  c = mix(vec3(luma), c, pc.params.x);
  c = mix(c, pc.tint.rgb, pc.tint.a);
  vec2 d = vUv - 0.5;
  c *= clamp(1.0 - pc.params.y * dot(d, d) * 1.6, 0.0, 1.0);
  outColour = vec4(clamp(c, 0.0, 1.0), 1.0);
}
