#version 450
// One light-gun crosshair: four wedges pointing at the aim point, in window pixels.
layout(push_constant) uniform PushConstants
{
  vec2 centre;
  vec2 extent;
  vec4 colour;
  float scale;
} pc;

layout(location = 0) out vec4 vColour;

const vec2 kArms[12] = vec2[12](vec2(0.0, -2.0), vec2(-2.4, -11.6), vec2(2.4, -11.6),
                                vec2(0.0, 2.0), vec2(-2.4, 11.6), vec2(2.4, 11.6),
                                vec2(-2.0, 0.0), vec2(-11.6, -2.4), vec2(-11.6, 2.4),
                                vec2(2.0, 0.0), vec2(11.6, -2.4), vec2(11.6, 2.4));

void main()
{
  vec2 pixel = pc.centre + kArms[gl_VertexIndex] * pc.scale;
  gl_Position = vec4(pixel / pc.extent * 2.0 - 1.0, 0.0, 1.0);
  vColour = pc.colour;
}
