/*
 * Provides the device's own table set and a bounds check that any table set can be run through.
 * The check walks each table that holds indexes and rejects the whole set at the first entry that
 * would point outside what it indexes.
 */
#include "Vozar3/Devices/CryptoTables.h"

const SCryptoTables& SecurityDeviceTables()
{
  // This is a function-local static, built once on the first call from default members, so present
  // stays false and every table is zero or empty.
  static const SCryptoTables tables;
  return tables;
}

bool CryptoTablesAreConsistent(const SCryptoTables& tables)
{
  // Each pair's key bit must lie below sourceBits, which is 32 for both networks, and its target
  // bit below the 96 round-key bits.
  auto pairsOK = [](const std::vector<SCryptoKeyBitPair>& pairs, int32_t sourceBits) {
    for (const auto& pair : pairs)
    {
      if (pair.keyBit < 0 || pair.keyBit >= sourceBits || pair.targetBit < 0 ||
          pair.targetBit >= int32_t(SCryptoTables::kRoundKeyBits))
        return false;
    }
    return true;
  };
  auto targetsOK = [](const std::array<std::vector<int32_t>, 16>& sets) {
    for (const auto& set : sets)
    {
      for (int32_t target : set)
      {
        if (target < 0 || target >= int32_t(SCryptoTables::kRoundKeyBits))
          return false;
      }
    }
    return true;
  };
  auto permutationOK = [](const std::array<uint8_t, 16>& perm) {
    for (uint8_t bit : perm)
    {
      if (bit >= 16)
        return false;
    }
    return true;
  };
  if (!pairsOK(tables.firstNetworkKeyBits, 32) || !pairsOK(tables.secondNetworkKeyBits, 32))
    return false;
  if (!targetsOK(tables.subkeyBits) || !targetsOK(tables.resultBits))
    return false;
  if (!permutationOK(tables.counterPermutation) || !permutationOK(tables.inputPermutation) ||
      !permutationOK(tables.outputPermutation))
    return false;
  for (const auto& inputs : tables.sboxInputBits)
  {
    for (uint8_t bit : inputs)
    {
      if (bit >= 8)
        return false;
    }
  }
  for (const auto& outputs : tables.sboxOutputBits)
  {
    for (uint8_t bit : outputs)
    {
      if (bit >= 8)
        return false;
    }
  }
  for (const auto& column : tables.decompression)
  {
    for (const auto& byBit : column)
    {
      for (uint8_t next : byBit)
      {
        // An entry with bit 7 set ends a walk rather than naming a state, so it is exempt; only
        // the other entries must be below the 32 states. For example, 0x85 passes and 0x20 fails.
        if (!(next & 0x80) && next >= SCryptoTables::kStates)
          return false;
      }
    }
  }
  return true;
}
