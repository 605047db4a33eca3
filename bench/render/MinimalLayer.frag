#version 450
// The benchmark's baseline: one bilinear sample of one layer, nothing else.
layout(set = 0, binding = 0) uniform sampler2D uLayer;
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColour;

void main()
{
  outColour = texture(uLayer, vUv);
}
