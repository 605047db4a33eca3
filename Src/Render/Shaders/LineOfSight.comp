#version 450
// The nearest depth among the samples of one pixel (depth grows towards the viewer), for
// the board's line-of-sight registers under MSAA.

layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, std430) uniform PushConstants
{
  ivec2 pos;
  uint index;
  uint samples;
} pc;

layout(set = 0, binding = 0) uniform sampler2DMS uDepth;
layout(set = 0, binding = 1, std430) writeonly buffer LosResult { float values[]; } result;

void main()
{
  float depth = 0.0;
  for (uint i = 0u; i < pc.samples; i++)
    depth = max(depth, texelFetch(uDepth, pc.pos, int(i)).r);
  result.values[pc.index] = depth;
}
