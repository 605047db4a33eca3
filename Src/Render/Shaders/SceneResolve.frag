#version 450
// Sorted transparency: the pixel's A-buffer entries, farthest first, blended over the opaque
// colour. The output is premultiplied (the pipeline blends with one, one minus source alpha).
// The per-sample build keeps, for each sample, only the fragments that covered it.

layout(constant_id = 0) const int kPerSample = 1;

layout(set = 0, binding = 0, std430) readonly buffer OitNodes { uvec2 nodes[]; } oitNodes;
layout(set = 0, binding = 1, r32ui) uniform readonly uimage2D oitCount;

layout(location = 0) out vec4 outColour;

void main()
{
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  uint count = imageLoad(oitCount, pixel).r;
  if (count == 0u)
    discard;
#ifdef KESTREL_PER_SAMPLE
  uint sampleBit = kPerSample != 0 ? (1u << uint(gl_SampleID)) : 0xFFFFFFFFu;
#else
  uint sampleBit = 0xFFFFFFFFu;
#endif
  ivec2 size = imageSize(oitCount);
  uint plane = uint(size.x * size.y);
  uint base = uint(pixel.y * size.x + pixel.x);
  vec4 colours[4];
  uint keys[4];
  for (uint i = 0u; i < 4u; i++)
  {
    colours[i] = vec4(0.0);
    keys[i] = 0u;
    if (i < min(count, 4u))
    {
      uvec2 node = oitNodes.nodes[i * plane + base];
      if ((node.y & sampleBit) != 0u)
      {
        colours[i] = unpackUnorm4x8(node.x);
        keys[i] = node.y;
      }
    }
  }
  // Farther first; the dust bit does not take part in the order.
  const ivec2 network[5] = ivec2[5](ivec2(0, 1), ivec2(2, 3), ivec2(0, 2), ivec2(1, 3), ivec2(1, 2));
  for (int n = 0; n < 5; n++)
  {
    int a = network[n].x, b = network[n].y;
    if ((keys[a] & ~0x200u) > (keys[b] & ~0x200u))
    {
      uint k = keys[a];
      keys[a] = keys[b];
      keys[b] = k;
      vec4 c = colours[a];
      colours[a] = colours[b];
      colours[b] = c;
    }
  }
  // Of overlapping dust sprites only the nearest is drawn.
  int nearestDust = -1;
  for (int i = 0; i < 4; i++)
    if (colours[i].a > 0.0 && (keys[i] & 0x200u) != 0u)
      nearestDust = i;
  vec4 result = vec4(0.0);
  for (int i = 0; i < 4; i++)
  {
    if ((keys[i] & 0x200u) != 0u && i != nearestDust)
      continue;
    float a = colours[i].a;
    result.rgb = colours[i].rgb * a + result.rgb * (1.0 - a);
    result.a = a + result.a * (1.0 - a);
  }
  outColour = result;
}
