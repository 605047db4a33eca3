#pragma once
// How the Real3D scene memories are read: scene addresses, the 16-bit node float, polygon
// headers and their mesh keys, and the records a model is decoded into. Every read is
// checked against the end of the memory it lies in, so that a stray pointer in the
// emulated data ends a reference instead of reading past the board's arrays.

#include <cstddef>
#include <cstdint>

namespace Div3O
{
  // One draw batch: consecutive polygons of one state.
  struct Mesh
  {
    int32_t texFormat = 0;
    int32_t texX = 0, texY = 0, texWidth = 0, texHeight = 0;
    int32_t texturePage = 0;
    bool inverted = false;
    int32_t wrapModeX = 0, wrapModeY = 0;
    bool microTexture = false;
    int32_t microTextureID = 0;
    float microMinLOD = 0.0f;
    bool textured = false, polygonAlpha = false, textureAlpha = false, alphaTest = false;
    bool layered = false, highPriority = false, stipple = false, tMap = false;
    bool fixedShading = false, smoothShading = false, lighting = false, unsignedShade = false;
    float shininess = 0.0f, specularValue = 0.0f, fogIntensity = 0.0f;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
  };
}

namespace Vulkan3D
{
  // Fifteen values per vertex; every polygon is stored as four of them.
  struct SceneVertex
  {
    float position[4] = {0, 0, 0, 1};
    float normal[3] = {0, 0, 0};
    float u = 0, v = 0;
    float shade = 0;
    float face[3] = {0, 0, 0};
    uint32_t colour = 0; // bytes red, green, blue, alpha in memory order
    float textureNP = 0;
  };

  // The 64-byte record the scene shaders fetch by vertex index.
  struct GpuQuadVertex
  {
    float pos[4];
    float normal[4];
    float uvShade[4];
    float face[3];
    uint32_t colour;
  };
  static_assert(sizeof(GpuQuadVertex) == 64);
  void ToGpuVertex(const SceneVertex& in, GpuQuadVertex& out);

  // Memory sizes in 32-bit words.
  constexpr uint32_t kCullingRamLowWords = 0x100000;
  constexpr uint32_t kCullingRamHighWords = 0x40000;
  constexpr uint32_t kPolygonRamWords = 0x100000;
  constexpr uint32_t kVromWords = 0x1000000;

  struct SceneMemory
  {
    const uint32_t* cullingLow = nullptr;
    const uint32_t* cullingHigh = nullptr;
    const uint32_t* polygonRam = nullptr;
    const uint32_t* vrom = nullptr;

    // count words at a scene (culling RAM) address, or null when the address is invalid
    // or the words run past the end of their bank.
    const uint32_t* Culling(uint32_t address, uint32_t count) const;
    // A model's words from its start address: the pointer and how many words remain
    // before the end of the memory that holds it (0 and null when nothing is there).
    const uint32_t* Model(uint32_t address, size_t& wordsLeft) const;
    // Polygon-RAM word n, 0 past the end.
    uint32_t PolygonWord(uint32_t index) const
    {
      return (polygonRam && index < kPolygonRamWords) ? polygonRam[index] : 0;
    }
  };

  float DecodeNodeFloat16(uint32_t bits);
  float WordAsFloat(uint32_t word);
  bool IsDenormal(float value);

  // Constants that follow the board's step.
  struct StepConstants
  {
    int32_t step = 0x10;
    int32_t nodeOffset = 2;
    float vertexScale = 1.0f / 128.0f;
    float textureNPScale = 1.0f / 4096.0f;
  };
  StepConstants ConstantsForStep(int step);

  uint64_t MeshKey(const uint32_t* header);
  // Fills the mesh's state from a polygon header (no vertex range).
  void DecodePolygonHeader(const uint32_t* header, Div3O::Mesh& mesh);
  inline uint32_t PolygonNewVertices(const uint32_t* header)
  {
    const uint32_t n = (header[0] & 0x40) ? 4 : 3;
    const uint32_t shared = static_cast<uint32_t>(__builtin_popcount(header[0] & 0xF));
    return shared >= n ? 0 : n - shared;
  }

  uint64_t HashCombine(uint64_t h, uint64_t v);
}
