#pragma once
// Writes small Real3D scenes into memories shaped like the board's: viewport nodes,
// matrices, level-of-detail tables, culling nodes and models of flat quads. Used by the
// scene tests, the kscene tests and the scene benchmark.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace SceneImage
{
  inline uint32_t F(float f)
  {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
  }

  struct ViewportDesc
  {
    float x = 0, y = 0, width = 496, height = 384;
    uint32_t priority = 0;
    uint32_t next = 0x1000000;
    uint32_t root = 0; // node address, 0 = none
    uint32_t matrixBase = 0;
    uint32_t lodBase = 0;
    uint32_t losX16 = 0, losY16 = 0; // line-of-sight point in sixteenths
    uint32_t fogColour = 0;          // 0xRRGGBB
    float fogDensity = 0;
    uint32_t word32 = 0, word36 = 0, word37 = 0;
    uint32_t word3 = 0; // the level-of-detail scale, a float's bits
    bool off = false;
  };

  struct NodeDesc
  {
    uint32_t flags = 0x01;
    uint32_t matrix = 0;
    uint32_t lodEntry = 0;
    bool translate = false;
    float tx = 0, ty = 0, tz = 0;
    uint32_t child = 0;          // full reference (kind bits included)
    uint32_t sibling = 0x1000000; // bit 24: end
    uint32_t sizes = 0x7C007C00;  // reference size | radius, both huge
    bool lodNodes = false;
  };

  struct QuadDesc
  {
    float v[4][3];
    uint32_t rgb = 0xFFFFFF;
    bool headerColour = true;
    uint32_t colourIndex = 0;
    float face[3] = {-1, 0, 0};
    uint32_t translucency = 31; // level when not opaque
    bool opaque = true;
    bool stipple = false;
    bool highPriority = false;
    bool last = false;
    bool textured = false;
    uint32_t texX = 0, texY = 0, widthCode = 0, heightCode = 0, format = 0, page = 0;
    bool lighting = false;
    uint32_t textureNP = 0;  // 24 bits, scaled by the step's texture-NP scale
    uint32_t textureAlpha = 0; // 0..7
    bool micro = false;
    uint32_t microId = 0, microMinLod = 0;
  };

  class CImage
  {
  public:
    std::vector<uint32_t> low = std::vector<uint32_t>(0x100000);
    std::vector<uint32_t> high = std::vector<uint32_t>(0x40000);
    std::vector<uint32_t> poly = std::vector<uint32_t>(0x100000);
    std::vector<uint32_t> vrom = std::vector<uint32_t>(0x1000000);
    int step = 0x21;

    uint32_t* At(uint32_t address)
    {
      address &= 0xFFFFFF;
      return address >= 0x800000 ? &high[address & 0x3FFFF] : &low[address];
    }
    uint32_t* Model(uint32_t address)
    {
      address &= 0xFFFFFF;
      return (address & 0xF00000) ? &vrom[address] : &poly[address];
    }

    void Viewport(uint32_t address, const ViewportDesc& d)
    {
      uint32_t* w = At(address);
      std::memset(w, 0, 38 * 4);
      w[0] = (d.priority << 3) | (d.off ? 0x20 : 0);
      w[1] = d.next;
      w[2] = d.root;
      w[3] = d.word3;
      w[8] = F(0.5f);
      w[9] = F(0.5f);
      w[10] = F(0.5f);
      w[11] = F(0.5f);
      w[20] = static_cast<uint32_t>(d.width * 4) | (static_cast<uint32_t>(d.height * 4) << 16);
      w[22] = d.matrixBase;
      w[23] = d.lodBase;
      w[26] = static_cast<uint32_t>(d.x * 16) | (static_cast<uint32_t>(d.y * 16) << 16);
      w[28] = d.losX16 | (d.losY16 << 16);
      w[32] = d.word32;
      w[33] = F(1.0f);
      w[34] = d.fogColour;
      w[35] = F(d.fogDensity);
      w[36] = d.word36;
      w[37] = d.word37;
    }

    // Matrix n: translation and the 3x3 rows.
    void Matrix(uint32_t base, uint32_t n, const float rows[3][3], float tx = 0, float ty = 0, float tz = 0)
    {
      uint32_t* w = At(base + 12 * n);
      w[0] = F(tx);
      w[1] = F(ty);
      w[2] = F(tz);
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
          w[3 + 3 * r + c] = F(rows[r][c]);
    }
    void IdentityMatrix(uint32_t base, uint32_t n, float tx = 0, float ty = 0, float tz = 0)
    {
      const float id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      Matrix(base, n, id, tx, ty, tz);
    }
    // Level-of-detail entry that always shows level 0 fully.
    void LodEntry(uint32_t base, uint32_t entry)
    {
      uint32_t* w = At(base + 8 * entry);
      for (int i = 0; i < 4; i++)
      {
        w[2 * i] = F(0.0f);
        w[2 * i + 1] = F(1e30f);
      }
    }

    void Node(uint32_t address, const NodeDesc& d)
    {
      const uint32_t o = step == 0x10 ? 2 : 0;
      uint32_t* w = At(address);
      std::memset(w, 0, (10 - o) * 4);
      w[0] = d.flags | (d.translate ? 0x10 : 0);
      w[3 - o] = d.matrix | (d.lodEntry << 12) | (d.lodNodes ? 0x20000000 : 0);
      w[4 - o] = F(d.tx);
      w[5 - o] = F(d.ty);
      w[6 - o] = F(d.tz);
      w[7 - o] = d.child;
      w[8 - o] = d.sibling;
      w[9 - o] = d.sizes;
    }

    // Appends one quad at a model word address; returns the next free word address.
    uint32_t Quad(uint32_t address, const QuadDesc& q)
    {
      const float scale = step == 0x10 ? 128.0f : 2048.0f;
      uint32_t* w = Model(address);
      auto fixed = [](float f) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(f * 4194304.0f))) << 8; };
      w[0] = 0x40;
      w[1] = (q.headerColour ? 2 : 0) | (q.last ? 4 : 0) | fixed(q.face[0]);
      w[2] = fixed(q.face[1]) | (q.micro ? 0x10 | ((q.microId & 7) << 5) | ((q.microMinLod & 3) << 2) : 0);
      w[3] = fixed(q.face[2]) | (q.heightCode & 7) | ((q.widthCode & 7) << 3) | 0xC0;
      w[4] = q.headerColour ? ((q.rgb & 0xFFFFFF) << 8) : (q.colourIndex << 8);
      w[5] = (q.textureNP & 0xFFFFFF) << 8;
      w[6] = (q.textureAlpha & 7) | (q.opaque ? 0x800000 : (q.translucency & 0x1F) << 18) | (q.lighting ? 0 : 0x10000) | (q.stipple ? 0x20000 : 0) |
             (q.highPriority ? 0x10 : 0);
      if (q.textured)
      {
        w[4] |= ((q.texX / 64) & 0x1F) | ((q.page & 1) << 6);
        w[5] |= ((q.texY / 32) & 0x1F) | (((q.texX / 32) & 1) << 7);
        w[6] |= 0x400 | ((q.format & 7) << 7);
      }
      for (int i = 0; i < 4; i++)
      {
        uint32_t* v = w + 7 + 4 * i;
        for (int c = 0; c < 3; c++)
          v[c] = static_cast<uint32_t>(static_cast<int32_t>(std::lround(q.v[i][c] * scale))) << 8;
        // Texture corners in eighths of a texel: the whole rectangle.
        const uint32_t tw = (32u << (q.widthCode & 7)) * 8, th = (32u << (q.heightCode & 7)) * 8;
        const uint32_t u = (i == 1 || i == 2) ? tw : 0, vv = (i >= 2) ? th : 0;
        v[3] = (u << 16) | vv;
      }
      return address + 7 + 16;
    }

    // A quad facing the camera at distance x, covering y0..y1 (right) and z0..z1 (down).
    static QuadDesc FacingQuad(float x, float y0, float y1, float z0, float z1, uint32_t rgb)
    {
      QuadDesc q;
      const float v[4][3] = {{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}};
      std::memcpy(q.v, v, sizeof(v));
      q.rgb = rgb;
      return q;
    }
  };
}
