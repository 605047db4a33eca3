// Shared by the scene shaders: the viewport block, the per-draw constants, the vertex records.
struct GpuQuadVertex
{
  vec4 pos;
  vec4 normal;
  vec4 uvShade;
  vec4 face;
};

layout(set = 0, binding = 1, std140) uniform ViewportUBO
{
  vec4 spotEllipse;
  vec4 spotRange;
  vec4 spotColor;
  vec4 spotFogColor;
  vec4 texFilter;
  vec4 renderOptions;
  mat4 projection;
  vec4 lightDir;
  vec4 lightParams;
  vec4 fogColour;
} ubo;

layout(set = 0, binding = 4, std430) readonly buffer RomVertices { GpuQuadVertex v[]; } romVerts;
layout(set = 0, binding = 5, std430) readonly buffer RamVertices { GpuQuadVertex v[]; } ramVerts;

layout(push_constant, std430) uniform PushConstants
{
  mat4 modelView;
  vec4 fogParams;
  vec4 extra;
} pc;

layout(constant_id = 0) const int kVertexSource = 0;

GpuQuadVertex FetchVertex(uint index)
{
  if (kVertexSource != 0)
    return ramVerts.v[index];
  return romVerts.v[index];
}
