#version 450
layout(location = 0) out vec2 vScreen;

void main()
{
  vec2 corners[4] = vec2[4](vec2(-1, -1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
  vScreen = corners[gl_VertexIndex & 3];
  gl_Position = vec4(vScreen, 0.0, 1.0);
}
