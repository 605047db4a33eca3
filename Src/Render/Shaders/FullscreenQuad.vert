#version 450
// Four vertices as a triangle strip covering the viewport; vUv (0, 0) is its top-left corner.
layout(location = 0) out vec2 vUv;

void main()
{
  vec2 uv = vec2(float(gl_VertexIndex >> 1), float(gl_VertexIndex & 1));
  vUv = uv;
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
