#version 450
// The light-gun border: four solid bars around the window, six vertices each.
layout(push_constant) uniform PushConstants
{
  vec2 extent;
  float thickness;
  float brightness;
} pc;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                 vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

void main()
{
  int edge = gl_VertexIndex / 6;
  vec2 corner = kCorners[gl_VertexIndex % 6];
  float t = pc.thickness;
  float w = pc.extent.x;
  float h = pc.extent.y;
  vec2 lo;
  vec2 hi;
  if (edge == 0)
  {
    lo = vec2(0.0, 0.0);
    hi = vec2(w, t);
  }
  else if (edge == 1)
  {
    lo = vec2(0.0, h - t);
    hi = vec2(w, h);
  }
  else if (edge == 2)
  {
    lo = vec2(0.0, t);
    hi = vec2(t, h - t);
  }
  else
  {
    lo = vec2(w - t, t);
    hi = vec2(w, h - t);
  }
  vec2 pixel = mix(lo, hi, corner);
  gl_Position = vec4(pixel / pc.extent * 2.0 - 1.0, 0.0, 1.0);
}
