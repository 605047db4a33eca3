#pragma once
// The fixed tables of the 315-5881 security device: the cipher's S-boxes, key-bit
// networks and bit permutations, and the line decompressor's state table. They are
// values of the chip and are kept here, in one place; the decrypter takes them by
// pointer, so that a different set (a test cipher) can stand in for them.

#include <array>
#include <cstdint>
#include <vector>

struct SCryptoKeyBitPair
{
  int32_t keyBit;     // bit 0-31 of the 32-bit game key (or subkey / result bit)
  int32_t targetBit;  // round-key bit: bit (t mod 24) of round-key word t / 24, t < 96
};

struct SCryptoTables
{
  static constexpr unsigned kSBoxes = 32;
  static constexpr unsigned kSBoxRecord = 96;
  static constexpr unsigned kRoundKeyBits = 96;
  static constexpr unsigned kColumnClasses = 9;
  static constexpr unsigned kStates = 32;

  // False for a set without values: the decrypter then passes words through unchanged.
  bool present = false;

  // Records of 96 bytes; the first 64 are the outputs for the 6-bit inputs, 2 bits used.
  std::array<std::array<uint8_t, kSBoxRecord>, kSBoxes> sboxes = {};

  std::vector<SCryptoKeyBitPair> firstNetworkKeyBits;   // 38 pairs
  std::vector<SCryptoKeyBitPair> secondNetworkKeyBits;  // 32 pairs
  // Per subkey bit, the first network's round-key bits it toggles.
  std::array<std::vector<int32_t>, 16> subkeyBits;
  // Per bit of the first network's result, the second network's round-key bits it toggles.
  std::array<std::vector<int32_t>, 16> resultBits;

  // Bit i of the permuted value is bit perm[i] of the source; the upper byte of a permuted
  // value is the first half, the lower byte the second.
  std::array<uint8_t, 16> counterPermutation = {};
  std::array<uint8_t, 16> inputPermutation = {};
  std::array<uint8_t, 16> outputPermutation = {};
  // For each of a round's four S-boxes: the six half bits (0-7) forming its input, most
  // significant first, and the two round-value bits (0-7) taking its output bits 1 and 0.
  std::array<std::array<uint8_t, 6>, 4> sboxInputBits = {};
  std::array<std::array<uint8_t, 2>, 4> sboxOutputBits = {};

  // [column class][input bit][state] -> next state; a state with bit 7 set ends a walk.
  std::array<std::array<std::array<uint8_t, kStates>, 2>, kColumnClasses> decompression = {};
  // Offsets into the previous line, by (state >> 3) & 3.
  std::array<int32_t, 4> copyOffsets = {};
};

// The device's own tables. Their values are not part of this code base yet: the set is
// empty (present = false) until they are supplied.
const SCryptoTables& SecurityDeviceTables();

// True when every index a table holds stays inside what it indexes.
bool CryptoTablesAreConsistent(const SCryptoTables& tables);
