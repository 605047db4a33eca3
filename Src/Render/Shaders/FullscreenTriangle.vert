#version 450
// One triangle that covers the whole target: vertices 0, 1, 2 at (-1,-1), (3,-1), (-1,3).

void main()
{
  vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
