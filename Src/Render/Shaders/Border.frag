#version 450
layout(push_constant) uniform PushConstants
{
  vec2 extent;
  float thickness;
  float brightness;
} pc;

layout(location = 0) out vec4 outColour;

void main()
{
  outColour = vec4(pc.brightness, pc.brightness, pc.brightness, 1.0);
}
