#version 450
layout(push_constant, std430) uniform PushConstants
{
  vec4 fogColour;
  vec4 fogAmbientAtt;
  vec4 spotEllipse;
  vec3 spotFogColor;
} pc;

layout(location = 0) in vec2 vScreen;
layout(location = 0) out vec4 outColour;

void main()
{
  vec3 base = pc.fogColour.rgb * pc.fogAmbientAtt.x;
  vec2 d = (gl_FragCoord.xy - pc.spotEllipse.xy) / pc.spotEllipse.zw;
  float e = max(0.0, 1.0 - dot(d, d));
  vec3 spot = mix(vec3(0.0), pc.spotFogColor * e * pc.fogColour.rgb, pc.fogAmbientAtt.y);
  outColour = vec4((base + spot) * pc.fogColour.a, pc.fogColour.a);
}
