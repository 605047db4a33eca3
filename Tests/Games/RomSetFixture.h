/*
 * The fixture builds nine made-up ROM images and writes Games.xml text for a parent set and its
 * clone, naming each file by its CRC. The parent uses byte swapping, a byte layout, an optional
 * region whose file has no image, and two patches, one of them aimed at a region named "nope". The
 * clone only replaces the parent's first crom file. The XML helpers look up images by name, so the
 * constructor must fill m_images before any of them is called. Zip packs chosen images into
 * archives in the test folder.
 */
#pragma once
// A parent set and its clone made of made-up ROM images, with Games.xml naming them
// by CRC, and helpers to pack any of the images into archives of the test folder.

#include "GamesFixture.h"
#include "Support/ZipFixture.h"

#include <map>

class RomSetFixture : public GamesFixture
{
protected:
  RomSetFixture()
  {
    // Each image gets its own seed from 1 to 9, so the images differ in content and the CRCs in
    // the XML stay distinct.
    uint8_t seed = 1;
    for (const char* name : { "p_crom0.bin", "p_crom1.bin", "p_snd.bin", "p_bank.bin", "c_crom0.bin" })
      m_images[name] = MakeImage(0x100, seed++);
    for (const char* name : { "p_vrom0.bin", "p_vrom1.bin", "p_vrom2.bin", "p_vrom3.bin" })
      m_images[name] = MakeImage(0x40, seed++);
  }

  // at() throws for a name that has no image, which is why the parent's p_music.bin entry writes
  // its CRC as a literal.
  std::string Crc(const std::string& name) { return Hex32(Crc32Of(m_images.at(name))); }

  std::string FileXml(const std::string& name, const std::string& offset)
  {
    return "<file name=\"" + name + "\" offset=\"" + offset + "\" crc32=\"" + Crc(name) + "\"/>";
  }

  std::string ParentXml()
  {
    return "<game name=\"parent1\"><hardware stepping=\"2.1\"/><identity><title>Parent One</title></identity><roms>"
           "<region name=\"crom\" stride=\"4\" chunk_size=\"4\">" +
           FileXml("p_crom0.bin", "0") + FileXml("p_crom1.bin", "0x100") +
           "</region>"
           "<region name=\"vrom\" stride=\"8\" chunk_size=\"2\">" +
           FileXml("p_vrom0.bin", "0") + FileXml("p_vrom1.bin", "2") + FileXml("p_vrom2.bin", "4") +
           FileXml("p_vrom3.bin", "6") +
           "</region>"
           "<region name=\"sound_program\" stride=\"2\" chunk_size=\"2\" byte_swap=\"true\">" +
           FileXml("p_snd.bin", "0") +
           "</region>"
           "<region name=\"banked_crom\" stride=\"4\" chunk_size=\"4\" byte_layout=\"3210\">" +
           FileXml("p_bank.bin", "0") +
           "</region>"
           "<region name=\"mpeg_music\" stride=\"2\" chunk_size=\"2\" required=\"false\">"
           "<file name=\"p_music.bin\" offset=\"0\" crc32=\"0x12345678\"/></region>"
           "<patches><patch region=\"crom\" bits=\"32\" offset=\"0\" value=\"0xDEADBEEF\"/>"
           "<patch region=\"nope\" bits=\"8\" offset=\"0\" value=\"1\"/></patches>"
           "</roms></game>";
  }

  std::string ChildXml()
  {
    return "<game name=\"child1\" parent=\"parent1\"><hardware stepping=\"2.1\"/><identity><title>Child One</title></identity><roms>"
           "<region name=\"crom\" stride=\"4\" chunk_size=\"4\">" +
           FileXml("c_crom0.bin", "0") + "</region></roms></game>";
  }

  // The two game definitions are joined with no newline between them, unlike the tests that need
  // each game on its own line.
  GameLoader& LoadParentAndChild(const std::string& more = "") { return LoadGames(ParentXml() + ChildXml() + more); }

  std::vector<ZipMember> Members(const std::vector<std::string>& names)
  {
    std::vector<ZipMember> members;
    for (const std::string& name : names)
      members.push_back({ name, m_images.at(name) });
    return members;
  }

  // The list leaves out p_music.bin, which has no image, and the clone's own c_crom0.bin.
  std::vector<std::string> ParentFiles()
  {
    return { "p_crom0.bin", "p_crom1.bin", "p_vrom0.bin", "p_vrom1.bin", "p_vrom2.bin", "p_vrom3.bin", "p_snd.bin",
      "p_bank.bin" };
  }

  std::string Zip(const std::string& fileName, const std::vector<ZipMember>& members)
  {
    const std::string path = m_dir.File(fileName);
    // A failed write is recorded as a non-fatal failure, and the path is returned anyway.
    EXPECT_TRUE(WriteZip(path, members)) << path;
    return path;
  }

  std::string Zip(const std::string& fileName, const std::vector<std::string>& names)
  {
    return Zip(fileName, Members(names));
  }

  static std::vector<uint8_t> Image(const ROM& rom)
  {
    // Returns an empty vector when the ROM has no buffer, as ROMSet::Get gives for a region that
    // is not present.
    return rom.data ? std::vector<uint8_t>(rom.data.get(), rom.data.get() + rom.size) : std::vector<uint8_t>();
  }

  std::map<std::string, std::vector<uint8_t>> m_images;
};
