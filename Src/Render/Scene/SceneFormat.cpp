/*
 * Helpers for reading scene memory: bounds-checked pointers into the culling and model memory
 * banks, decoding of polygon headers and of a 16-bit node float, a key that packs header fields
 * into one number, a hash combiner, and the conversion of a scene vertex into the GPU vertex
 * layout.
 */
#include "Render/Scene/SceneFormat.h"

#include <cmath>
#include <cstring>

namespace Vulkan3D
{
  void ToGpuVertex(const SceneVertex& in, GpuQuadVertex& out)
  {
    // Positions get w = 1; the normal's fourth component carries textureNP, and the last uvShade
    // slot is zeroed.
    out.pos[0] = in.position[0];
    out.pos[1] = in.position[1];
    out.pos[2] = in.position[2];
    out.pos[3] = 1.0f;
    out.normal[0] = in.normal[0];
    out.normal[1] = in.normal[1];
    out.normal[2] = in.normal[2];
    out.normal[3] = in.textureNP;
    out.uvShade[0] = in.u;
    out.uvShade[1] = in.v;
    out.uvShade[2] = in.shade;
    out.uvShade[3] = 0.0f;
    out.face[0] = in.face[0];
    out.face[1] = in.face[1];
    out.face[2] = in.face[2];
    out.colour = in.colour;
  }

  const uint32_t* SceneMemory::Culling(uint32_t address, uint32_t count) const
  {
    // Only the low 24 bits of the address are used. Addresses from 0x800000 to 0x83FFFF select the
    // high bank by their low 18 bits, any other address with a bit set in its top four bits is
    // refused, and the rest index the low bank directly.
    const uint32_t a = address & 0xFFFFFF;
    if (a >= 0x800000 && a <= 0x83FFFF)
    {
      const uint32_t index = a & 0x3FFFF;
      // The sum is taken in 64 bits, so a huge count cannot wrap past the bank size; a range
      // running past the end returns null.
      if (!cullingHigh || static_cast<uint64_t>(index) + count > kCullingRamHighWords)
        return nullptr;
      return cullingHigh + index;
    }
    if (a & 0xF00000)
      return nullptr;
    if (!cullingLow || static_cast<uint64_t>(a) + count > kCullingRamLowWords)
      return nullptr;
    return cullingLow + a;
  }

  const uint32_t* SceneMemory::Model(uint32_t address, size_t& wordsLeft) const
  {
    const uint32_t a = address & 0xFFFFFF;
    wordsLeft = 0;
    if (a & 0xF00000)
    {
      if (!vrom)
        return nullptr;
      // wordsLeft is the number of words from the address to the end of the selected bank, and
      // stays 0 when that bank is absent.
      wordsLeft = kVromWords - a;
      return vrom + a;
    }
    if (!polygonRam)
      return nullptr;
    wordsLeft = kPolygonRamWords - a;
    return polygonRam + a;
  }

  float DecodeNodeFloat16(uint32_t bits)
  {
    // The 6-bit exponent is sign-extended by moving it to the top of a byte and shifting back
    // arithmetically. A field of 0x3F gives -1, a biased exponent of 126, and with a zero mantissa
    // the value 0.5. The sign bit of the result is never set.
    const int32_t exponent = static_cast<int32_t>(static_cast<int8_t>(static_cast<uint8_t>(((bits >> 10) & 0x3F) << 2))) >> 2;
    const uint32_t mantissa = bits & 0x3FF;
    const uint32_t word = (static_cast<uint32_t>(exponent + 127) << 23) | (mantissa << 13);
    return WordAsFloat(word);
  }

  float WordAsFloat(uint32_t word)
  {
    float f;
    std::memcpy(&f, &word, sizeof(f));
    return f;
  }

  bool IsDenormal(float value)
  {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // Exponent bits all zero with a nonzero mantissa; zero itself is not denormal.
    return ((bits >> 23) & 0xFF) == 0 && (bits & 0x7FFFFF) != 0;
  }

  StepConstants ConstantsForStep(int step)
  {
    StepConstants c;
    // Only these three step values fill in constants; any other step returns a default-constructed
    // StepConstants.
    if (step == 0x15 || step == 0x20 || step == 0x21)
    {
      c.step = step;
      c.nodeOffset = 0;
      c.vertexScale = 1.0f / 2048.0f;
      c.textureNPScale = 1.0f / 16384.0f;
    }
    return c;
  }

  uint64_t MeshKey(const uint32_t* h)
  {
    // The key is built by repeated shift and OR, so header fields from different words share one
    // 64-bit value.
    uint64_t k = (h[6] & 0x3FFFFull) | (static_cast<uint64_t>(h[1] & 1) << 18);
    k = (k << 17) | ((h[1] & 0x20) ? 0x400 : 0) | ((h[1] & 0x8) ? 0x200 : 0) | ((h[0] & 0x80) ? 0x100 : 0) | (h[2] & 0xFF);
    k = (k << 7) | ((h[6] & 0x80000000u) ? 0x20 : 0) | (h[1] & 0x10);
    k = (k << 3) | (h[5] & 0x1F);
    k = (k << 1) | (h[4] & 0xC0);
    k = (k << 4) | (h[0] & 0xFC000000u);
    k = (k << 1) | (static_cast<uint64_t>(h[4] & 0x1F) << 1);
    k = (k << 7) | (h[5] & 0x80);
    k = (k << 1) | (~h[6] & 0x800000u) | (h[3] & 0xFF);
    return k;
  }

  void DecodePolygonHeader(const uint32_t* h, Div3O::Mesh& m)
  {
    // The mesh is reset first, so an untextured mesh keeps default texture fields.
    m = Div3O::Mesh();
    m.textured = (h[6] & 0x400) != 0;
    m.polygonAlpha = (h[6] & 0x800000) == 0;
    m.textureAlpha = (h[6] & 0x7) != 0;
    m.alphaTest = (h[6] & 0x80000000u) != 0;
    m.layered = (h[6] & 0x8) != 0;
    m.highPriority = (h[6] & 0x10) != 0;
    m.stipple = (h[6] & 0x20000) != 0;
    m.tMap = (h[4] & 0x80) != 0;
    m.smoothShading = (h[1] & 0x8) != 0;
    m.fixedShading = (h[1] & 0x20) != 0 && !m.smoothShading;
    m.lighting = (h[6] & 0x10000) == 0;
    m.unsignedShade = (h[0] & 0x80) != 0;
    m.shininess = static_cast<float>((h[6] >> 5) & 3);
    m.specularValue = static_cast<float>((h[0] >> 26) & 0x3F) / 63.0f;
    m.fogIntensity = static_cast<float>((h[6] >> 11) & 0x1F) / 16.0f;
    m.inverted = ((h[6] >> 24) & 0x7F) == 2;
    if (!m.textured)
      return;
    int32_t format = static_cast<int32_t>((h[6] >> 7) & 7);
    // With alpha test on, formats 1 to 4 move to 8 to 11. Only a raw format of 7 turns alpha test
    // off.
    if (m.alphaTest && format >= 1 && format <= 4)
      format += 7;
    if (format == 7)
      m.alphaTest = false;
    m.texFormat = format;
    // Example: a low five bits of 3 in h[4] with bit 7 of h[5] set gives (6 + 1) * 32 = 224.
    m.texX = static_cast<int32_t>(((h[4] & 0x1F) * 2 + ((h[5] >> 7) & 1)) * 32);
    m.texY = static_cast<int32_t>((h[5] & 0x1F) * 32);
    const uint32_t hc = h[3] & 7, wc = (h[3] >> 3) & 7;
    // Size fields 0 to 5 give 32 to 1024 texels; 6 and 7 fall back to 32.
    m.texHeight = hc < 6 ? (32 << hc) : 32;
    m.texWidth = wc < 6 ? (32 << wc) : 32;
    m.texturePage = static_cast<int32_t>((h[4] >> 6) & 1);
    const bool at = (h[6] & 0x80000000u) != 0;
    // Bit 0 is set when alpha test is on or the header bit is clear; bit 1 comes from h[2].
    m.wrapModeX = ((at || !(h[3] & 0x80)) ? 1 : 0) | ((h[2] & 2) ? 2 : 0);
    m.wrapModeY = ((at || !(h[3] & 0x40)) ? 1 : 0) | ((h[2] & 1) ? 2 : 0);
    m.microTexture = (h[2] & 0x10) != 0;
    if (m.microTexture)
    {
      m.microTextureID = static_cast<int32_t>((h[2] >> 5) & 7);
      m.microMinLOD = static_cast<float>((h[2] >> 2) & 3);
    }
  }

  uint64_t HashCombine(uint64_t h, uint64_t v)
  {
    // The result depends on the order of the values combined, so the same values in another order
    // give another hash.
    return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
  }
}
