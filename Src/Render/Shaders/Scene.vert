#version 450
#extension GL_GOOGLE_include_directive : require
#include "SceneCommon.glsl"

layout(location = 0) flat out uint vQuadBase;
layout(location = 1) centroid out vec3 vView;
layout(location = 2) centroid out vec3 vNormal;
layout(location = 3) centroid out vec3 vUvShade;
layout(location = 4) flat out vec3 vFaceNormal;
layout(location = 5) flat out float vTextureNP;
layout(location = 6) flat out uint vColourBits;

void main()
{
  uint index = uint(gl_VertexIndex);
  vQuadBase = index & ~3u;
  GpuQuadVertex v = FetchVertex(index);
  vec4 view = pc.modelView * vec4(v.pos.xyz, 1.0);
  vView = view.xyz;
  vNormal = v.normal.xyz;
  vUvShade = v.uvShade.xyz;
  vFaceNormal = v.face.xyz;
  vTextureNP = v.normal.w;
  vColourBits = floatBitsToUint(v.face.w);
  gl_Position = ubo.projection * view;
}
