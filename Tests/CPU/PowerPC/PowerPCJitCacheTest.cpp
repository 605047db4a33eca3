// The translator's block cache: block limits, sets and their replacement, stores that
// overwrite translated code, icbi, the fast-memory record, the code cache's switching
// mode, statistics and verification.

#include "PowerPCJitTestSupport.h"
#include "CPU/PowerPC/PowerPCJitCodeCache.h"

#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
  // D builds a D-form word and keeps only the low 16 bits of imm. Li is addi rt,0,imm. kSelf is b
  // . (branch to itself), kBlr is blr, and Bl is an I-form branch with LK set and a 26-bit
  // word-aligned offset.
  constexpr uint32_t D(uint32_t op, uint32_t rt, uint32_t ra, uint32_t imm) { return op << 26 | rt << 21 | ra << 16 | (imm & 0xFFFF); }
  constexpr uint32_t Li(uint32_t rt, uint32_t imm) { return D(14, rt, 0, imm); }
  constexpr uint32_t kSelf = 0x48000000;
  constexpr uint32_t kBlr = 0x4E800020;
  constexpr uint32_t Bl(int32_t offset) { return 18u << 26 | (static_cast<uint32_t>(offset) & 0x03FFFFFC) | 1; }

  // Calls placed native code as a function with no arguments that returns int.
  KESTREL_CALLS_GENERATED_CODE int RunPlaced(uint8_t* code)
  {
    return reinterpret_cast<int (*)()>(code)();
  }
}

// A RAM block starting at 0x0FF8 ends at the page boundary 0x1000 after two words. In CROM, the
// six li words from 0xFF800FF8 to 0xFF80100C run across 0xFF801000, and b . at 0xFF801010 is the
// seventh.
TEST_F(PowerPCJitTest, BlocksStopAtARamPageEndAndRunOnAcrossCromPages)
{
  Place(0x0FF8, { Li(3, 1), Li(4, 2), Li(5, 3) });
  PowerPCJitBlock* block = PowerPCJitLookupBlock(0x0FF8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->count, 2);

  for (uint32_t a = 0xFF800FF8; a < 0xFF801010; a += 4)
    bus->Word(a) = Li(3, 1);
  bus->Word(0xFF801010) = kSelf;
  block = PowerPCJitLookupBlock(0xFF800FF8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->count, 7);
}

// 0x00800000 lies past RAM and 0xFF000000 is in neither RAM nor CROM, so each lookup returns
// nullptr. Each one counts in untranslatable, and the last address is kept.
TEST_F(PowerPCJitTest, AddressesOutsideRamAndCromAreNotTranslated)
{
  uint64_t before = g_jitStats.untranslatable;
  EXPECT_EQ(PowerPCJitLookupBlock(0x00800000), nullptr);
  EXPECT_EQ(PowerPCJitLookupBlock(0xFF000000), nullptr);
  EXPECT_EQ(g_jitStats.untranslatable, before + 2);
  EXPECT_EQ(g_jitStats.lastUntranslatable, 0xFF000000u);
}

// The next address after 0xFFFFFFFC wraps to 0, so the block holds one word. Both engines then run
// li r4,6 at address 0.
TEST_F(PowerPCJitTest, TheLastWordOfTheAddressSpaceIsABlockOfItsOwnThatFallsThroughToZero)
{
  bus->Word(0xFFFFFFFC) = Li(3, 5);
  Place(0, { Li(4, 6), kSelf });
  PowerPCJitBlock* block = PowerPCJitLookupBlock(0xFFFFFFFC);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->count, 1);
  JumpTo(0xFFFFFFFC);
  JitRunResult interpreted, translated;
  RunBoth(10, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_EQ(translated.state.GPR[4], 6u);
}

// A page of CROM is mapped directly before a page marked PROT_NONE. Translating the last three
// words must stop at the region's end, because touching the next page would fault. Running past
// the end halts both engines with the out-of-bounds message. The regions are then restored and the
// mapping freed.
TEST_F(PowerPCJitTest, ACromWhoseLastWordPrecedesAnInaccessiblePageIsNotReadPast)
{
  long page = sysconf(_SC_PAGESIZE);
  void* memory = mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<uint8_t*>(memory) + page, static_cast<size_t>(page), PROT_NONE), 0);
  uint32_t* words = static_cast<uint32_t*>(memory);
  uint32_t count = static_cast<uint32_t>(page / 4);
  for (uint32_t i = 0; i < count; i++)
    words[i] = Li(3, i & 0x7FFF);
  uint32_t first = 0xFFC00000, last = first + static_cast<uint32_t>(page) - 1;
  PowerPCFetchRegion regions[] = { { 0, CJitBus::kRamSize - 1, bus->ram.data() }, { first, last, words }, { 0, 0, nullptr } };
  PowerPCSetFetchRegions(regions);
  uint32_t start = last - 11; // three words before the end
  PowerPCJitBlock* block = PowerPCJitLookupBlock(start);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->count, 3);
  JumpTo(start);
  JitRunResult interpreted, translated;
  RunBoth(10, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_TRUE(translated.state.halted);
  EXPECT_TRUE(log->Logged("PowerPC is out of bounds. Halting emulation until reset."));
  PowerPCSetFetchRegions(bus->regions);
  munmap(memory, static_cast<size_t>(2 * page));
}

// The sets have four ways, filled by addresses 0 to 3. Address 4 replaces way 0 and address 5
// replaces way 1, so the lookup returns the same slot with its address rewritten. Address 2, still
// in way 2, is found without change.
TEST_F(PowerPCJitTest, FiveBlocksOfOneSetReplaceTheirWaysInTurn)
{
  // Addresses 0x8000 apart share a RAM set.
  uint32_t addresses[6];
  for (int i = 0; i < 6; i++)
  {
    addresses[i] = 0x10000 + 0x8000u * static_cast<uint32_t>(i);
    Place(addresses[i], { Li(3, static_cast<uint32_t>(i)), kSelf });
  }
  PowerPCJitBlock* ways[4];
  for (int i = 0; i < 4; i++)
    ways[i] = PowerPCJitLookupBlock(addresses[i]);
  EXPECT_EQ(PowerPCJitLookupBlock(addresses[4]), ways[0]);
  EXPECT_EQ(ways[0]->address, addresses[4]);
  EXPECT_EQ(PowerPCJitLookupBlock(addresses[5]), ways[1]);
  EXPECT_EQ(PowerPCJitLookupBlock(addresses[2]), ways[2]);
}

// The store covers 0x5004-0x5007, which is in page 5 only. The blocks at 0x4FF0 (page 4) and
// 0x6000 (page 6) are found without a new translation. The page-5 block is translated once more
// into its old slot.
TEST_F(PowerPCJitTest, AStoreIntoAPageDropsOnlyThatPagesBlocks)
{
  Place(0x4FF0, { Li(3, 1), kSelf });
  Place(0x5000, { Li(3, 2), kSelf });
  Place(0x6000, { Li(3, 3), kSelf });
  PowerPCJitBlock* before4 = PowerPCJitLookupBlock(0x4FF0);
  PowerPCJitBlock* before5 = PowerPCJitLookupBlock(0x5000);
  PowerPCJitBlock* before6 = PowerPCJitLookupBlock(0x6000);
  uint64_t translated = g_jitStats.translated;
  PowerPCJitOnStore(0x5004, 4);
  EXPECT_EQ(PowerPCJitLookupBlock(0x4FF0), before4);
  EXPECT_EQ(PowerPCJitLookupBlock(0x6000), before6);
  EXPECT_EQ(g_jitStats.translated, translated);
  EXPECT_EQ(PowerPCJitLookupBlock(0x5000), before5); // the same slot, translated again
  EXPECT_EQ(g_jitStats.translated, translated + 1);
  EXPECT_TRUE(log->HasInfo("PPC JIT: store 00005004 (4 byte(s), page 5) overwrote translated code; dropping that page's blocks."));
}

// The block covers only 0x5000-0x5007, so stores at 0x5008 and 0x501C touch none of its bytes. A
// one-byte store at 0x5006 hits its second word and flushes.
TEST_F(PowerPCJitTest, AStoreBesideTranslatedCodeInItsGranuleDropsNothing)
{
  Place(0x5000, { Li(3, 2), kSelf });
  ASSERT_NE(PowerPCJitLookupBlock(0x5000), nullptr);
  uint64_t flushes = g_jitStats.storeFlushes;
  PowerPCJitOnStore(0x5008, 4);
  PowerPCJitOnStore(0x501C, 4);
  EXPECT_EQ(g_jitStats.storeFlushes, flushes);
  PowerPCJitOnStore(0x5006, 1);
  EXPECT_EQ(g_jitStats.storeFlushes, flushes + 1);
}

// Four bytes from 0x5FFE reach 0x6001, so page 6 counts a write even though the store starts in
// page 5.
TEST_F(PowerPCJitTest, AStoreAcrossAPageBoundaryDropsTheCodeOfTheSecondPage)
{
  Place(0x6000, { Li(3, 2), kSelf });
  ASSERT_NE(PowerPCJitLookupBlock(0x6000), nullptr);
  uint32_t writes = g_jit.pageWrites[6];
  PowerPCJitOnStore(0x5FFE, 4);
  EXPECT_EQ(g_jit.pageWrites[6], writes + 1);
}

namespace
{
  struct OverwriteCase
  {
    // A label used for the test name.
    const char* name;
    std::vector<uint32_t> store; // run before the second call; r10 holds the new word
  };

  // Calls a routine at 0x3000 (li r3,1; blr), overwrites its first instruction with
  // li r3,2 through the store under test, calls it again and keeps both results.
  std::vector<OverwriteCase> OverwriteCases()
  {
    // r11 holds 0x3000 and r10 holds 0x38600002 (li r3,2). "sth" and "stb" write that word in
    // halves or bytes. "stmw" writes r30 = r10 and r31 = 0x4E800020 (blr) together. In "misaligned
    // stw", r10 = 0x00024E80 is stored at 0x3002. In "stwx", r12 = 0 is the index. In the icbi
    // case, the bl from 0x1020 calls the routine again before the stw.
    constexpr uint32_t r10 = 10, r11 = 11;
    return {
      { "stw", { D(36, r10, r11, 0) } },
      { "sth", { 0x5549843E /* srwi r9,r10,16 */, D(44, 9, r11, 0), D(44, r10, r11, 2) } },
      { "stb", { 0x5549463E /* srwi r9,r10,24 */, D(38, 9, r11, 0), 0x5549863E /* rlwinm r9,r10,16,24,31 */, D(38, 9, r11, 1),
                 0x5549C63E /* rlwinm r9,r10,24,24,31 */, D(38, 9, r11, 2), D(38, r10, r11, 3) } },
      { "stmw", { D(14, 30, 10, 0), D(15, 31, 0, 0x4E80), 0x63FF0020 /* ori r31,r31,0x20 */, D(47, 30, r11, 0) } },
      // Bytes 0x3002-0x3005: the low half of the first word and the unchanged high half of blr.
      { "misaligned stw", { D(15, r10, 0, 2), D(24, r10, r10, 0x4E80), D(36, r10, r11, 2) } },
      { "stwx", { D(14, 12, 0, 0), 31u << 26 | r10 << 21 | r11 << 16 | 12u << 11 | 151u << 1 } },
      // The icbi empties the code maps; the routine, translated again by the call after it,
      // must be found in its page by the store.
      { "stw after an icbi elsewhere", { D(14, 12, 0, 0x2000), 31u << 26 | 12u << 16 | 982u << 1 /* icbi */, 0x4C00012C /* isync */,
                                         Bl(0x3000 - 0x1020), D(36, r10, r11, 0) } },
      { "with icbi", { D(36, r10, r11, 0), 31u << 26 | r11 << 16 | 54u << 1 /* dcbst */, 0x7C0004AC /* sync */,
                       31u << 26 | r11 << 16 | 982u << 1 /* icbi */, 0x4C00012C /* isync */ } },
    };
  }

  class PowerPCJitOverwriteTest : public PowerPCJitTest, public ::testing::WithParamInterface<OverwriteCase> {};

  TEST_P(PowerPCJitOverwriteTest, CodeThatRanAndWasOverwrittenRunsAnew)
  {
    Place(0x3000, { Li(3, 1), kBlr });
    // Loads r11 and r10, calls the routine from 0x100C and saves its first result, 1, in r31. The
    // store words are appended after this, then a second call and b . close the program.
    std::vector<uint32_t> program = { D(14, 11, 0, 0x3000), D(15, 10, 0, 0x3860), D(24, 10, 10, 2), Bl(0x3000 - 0x100C), 0x7C7F1B78 /* mr r31,r3 */ };
    for (uint32_t w : GetParam().store)
      program.push_back(w);
    // The second call's offset is 0x3000 less its own address, which depends on how many store
    // words came before it.
    uint32_t call = kCode + 4 * static_cast<uint32_t>(program.size());
    program.push_back(Bl(static_cast<int32_t>(0x3000 - call)));
    program.push_back(kSelf);
    uint32_t address = kCode;
    for (uint32_t w : program)
    {
      bus->Word(address) = w;
      address += 4;
    }
    JitRunResult interpreted, translated;
    RunBoth(100, interpreted, translated);
    ExpectSame(interpreted, translated);
    EXPECT_EQ(translated.state.GPR[3], 2u);
    EXPECT_GT(g_jitStats.smcFlushes, 0u);
  }

  // Spaces become underscores, because a parameterized test name may hold only letters, digits and
  // underscores.
  INSTANTIATE_TEST_SUITE_P(Stores, PowerPCJitOverwriteTest, ::testing::ValuesIn(OverwriteCases()),
                           [](const ::testing::TestParamInfo<OverwriteCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name)
                             {
                               if (ch == ' ')
                                 ch = '_';
                             }
                             return name;
                           });
}

TEST_F(PowerPCJitTest, IcbiDropsEveryRamBlockAfterItsBlock)
{
  // li r3,1 is followed by an icbi addressed through r3, then li r4,2 and b . . Three cycles reach
  // the icbi.
  Place(kCode, { D(14, 3, 0, 1), 31u << 26 | 3u << 16 | 982u << 1, D(14, 4, 0, 2), kSelf });
  uint64_t icbi = g_jitStats.icbiFlushes;
  uint32_t generation = g_jit.ramGeneration;
  PowerPCRun(3);
  // One icbi counts once and advances ramGeneration by one. That advance drops every RAM block. r3
  // shows the instruction before it ran.
  EXPECT_EQ(g_jitStats.icbiFlushes, icbi + 1);
  EXPECT_EQ(g_jit.ramGeneration, generation + 1);
  EXPECT_EQ(g_ppc.GPR[3], 1u);
}

TEST_F(PowerPCJitTest, ANewRamBaseDropsEveryBlockAndTheSameOneKeepsThem)
{
  Place(kCode, { Li(3, 1), kSelf });
  PowerPCJitBlock* block = PowerPCJitLookupBlock(kCode);
  ASSERT_NE(block, nullptr);
  uint64_t translated = g_jitStats.translated;
  // This record's RAM pointers are unchanged, even with crom set to cromBank, so the cached block
  // stays and nothing is translated again.
  PowerPCFastMemory same = bus->fast;
  same.crom = same.cromBank;
  PowerPCSetFastMemory(&same);
  EXPECT_EQ(PowerPCJitLookupBlock(kCode), block);
  EXPECT_EQ(g_jitStats.translated, translated);
  // Pointing ramRead and ramWrite at a copy of RAM drops every block. The next lookup translates
  // once more, and the original record is put back afterwards.
  std::vector<uint32_t> other = bus->ram;
  PowerPCFastMemory moved = bus->fast;
  moved.ramRead = moved.ramWrite = reinterpret_cast<uint8_t*>(other.data());
  PowerPCSetFastMemory(&moved);
  PowerPCJitLookupBlock(kCode);
  EXPECT_EQ(g_jitStats.translated, translated + 1);
  PowerPCSetFastMemory(&bus->fast);
}

TEST_F(PowerPCJitTest, RamMovedByADeviceWriteInsideABlockEmptiesTheTablesAndTheRunGoesOn)
{
  // Every pass writes to a device, and every third write moves RAM to the other of two
  // bases, so the tables are emptied inside a call from a block that the dispatch stub
  // runs (blocks translated on earlier passes), under that block.
  std::vector<uint32_t> other = bus->ram;
  PowerPCFastMemory moved = bus->fast;
  moved.ramRead = moved.ramWrite = reinterpret_cast<uint8_t*>(other.data());
  bool away = false;
  int writes = 0;
  bus->onDeviceWrite = [&] {
    if (++writes % 3)
      return;
    away = !away;
    PowerPCSetFastMemory(away ? &moved : &bus->fast);
  };
  // Three blocks chain round: kCode stores to the device and branches to +0x100, that block
  // branches to +0x200, and that one branches back to kCode.
  Place(kCode, { D(36, 5, 20, 0), D(14, 3, 3, 1), 0x480000F8 });   // stw r5,0(r20); addi; b +0xF8
  Place(kCode + 0x100, { D(14, 4, 4, 1), 0x480000FC });             // addi r4; b +0xFC
  Place(kCode + 0x200, { D(14, 6, 6, 1), 0x4BFFFDFC });             // addi r6; b kCode
  g_ppc.GPR[20] = CJitBus::kDevice;
  uint64_t translations = g_jitStats.translated;
  JitRunResult interpreted, translated;
  RunBoth(400, interpreted, translated);
  bus->onDeviceWrite = nullptr;
  PowerPCSetFastMemory(&bus->fast);
  ExpectSame(interpreted, translated);
  // More than 30 passes through the last block, and more than 20 new translations, show the run
  // went on after each RAM move.
  EXPECT_GT(translated.state.GPR[6], 30u);
  EXPECT_GT(g_jitStats.translated, translations + 20);
}

TEST_F(PowerPCJitTest, WithoutAFastMemoryRecordTheSliceIsInterpreted)
{
  Place(kCode, { Li(3, 1), kSelf });
  // Without a record nothing is translated. The interpreter still runs li r3,1.
  PowerPCSetFastMemory(nullptr);
  uint64_t translated = g_jitStats.translated;
  PowerPCRun(10);
  EXPECT_EQ(g_jitStats.translated, translated);
  EXPECT_EQ(g_ppc.GPR[3], 1u);
  PowerPCSetFastMemory(&bus->fast);
}

TEST_F(PowerPCJitTest, BlocksCountTheirNativeAndHelperInstructions)
{
  // li, divw, stw and b . . divw goes through a helper and the other three are native.
  Place(kCode, { Li(3, 1), 31u << 26 | 3u << 21 | 4u << 16 | 5u << 11 | 491u << 1, D(36, 3, 0, 0x2000), kSelf });
  PowerPCJitBlock* block = PowerPCJitLookupBlock(kCode);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->count, 4);
  EXPECT_EQ(block->native, 3);
  EXPECT_EQ(block->helper, 1);
  // The closing "b ." makes it a loop candidate; divw writes no memory.
  EXPECT_EQ(block->flags & (kJitFlagLoop | kJitFlagHelperStore), kJitFlagLoop);
}

TEST_F(PowerPCJitTest, BackwardBranchesMarkLoopCandidates)
{
  // bdnz at kCode + 4 jumps back to kCode. A backward target marks a loop, and loopBranch records
  // the branch's own address.
  Place(kCode, { Li(3, 1), 0x4200FFFC /* bdnz -4 */ });
  PowerPCJitBlock* block = PowerPCJitLookupBlock(kCode);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->flags & kJitFlagLoop, kJitFlagLoop);
  EXPECT_EQ(block->loopBranch, kCode + 4);
  Place(0x1100, { kBlr });
  // blr has no static target and is not a loop. b . (offset 0) counts as one. b .+8 goes forward
  // and does not.
  EXPECT_EQ(PowerPCJitLookupBlock(0x1100)->flags & kJitFlagLoop, 0u);
  Place(0x1200, { kSelf });
  EXPECT_EQ(PowerPCJitLookupBlock(0x1200)->flags & kJitFlagLoop, kJitFlagLoop);
  Place(0x1300, { 0x48000008 }); // b .+8
  EXPECT_EQ(PowerPCJitLookupBlock(0x1300)->flags & kJitFlagLoop, 0u);
}

TEST_F(PowerPCJitTest, AWaitOnBranchToItselfSkipsTheRestOfTheSliceAsTheInterpreterDoes)
{
  // Fewer than 100 executed blocks in a 100000-cycle slice show the rest of the slice was skipped.
  Place(kCode, { Li(3, 1), kSelf });
  uint64_t skips = g_jitStats.idleSkips, executed = PowerPCJitExecutedBlocks();
  JitRunResult interpreted, translated;
  RunBoth(100000, interpreted, translated);
  ExpectSame(interpreted, translated);
  EXPECT_GT(g_jitStats.idleSkips, skips);
  EXPECT_LT(PowerPCJitExecutedBlocks() - executed, 100u);
}

TEST_F(PowerPCJitTest, APollingLoopEndingInAConditionalBranchIsSkippedOnItsThirdUnchangedPass)
{
  // lwz r3,0x100(0); cmpwi r3,0; beq .-8: the word never changes. A block is one pass of
  // the loop (the interpreter, which starts counting again after every instruction that
  // is not a backward branch, skips only single-instruction waits).
  Place(kCode, { 0x80600100, 0x2C030000, 0x4182FFF8 });
  uint64_t skips = g_jitStats.idleSkips, executed = PowerPCJitExecutedBlocks();
  PowerPCSetJitMode(true);
  PowerPCRun(100000);
  EXPECT_GT(g_jitStats.idleSkips, skips);
  EXPECT_LT(PowerPCJitExecutedBlocks() - executed, 100u);
  // The skip leaves the loop at its beq, which is about to branch back to kCode.
  EXPECT_EQ(g_ppc.PC, kCode + 8);
  EXPECT_EQ(g_ppc.NPC, kCode);
}

TEST(PowerPCJitCodeCacheTest, TheSwitchingModeRunsPlacedCode)
{
  CJitCodeCache cache;
  // Passing false asks for a cache that is not writable and executable at once.
  ASSERT_TRUE(cache.Create(0x10000, false));
  EXPECT_FALSE(cache.IsRwx());
  // x86-64 machine code.
  const uint8_t answer[] = { 0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3 }; // mov eax, 42; ret
  const uint8_t other[] = { 0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3 };
  uint8_t* first = cache.Place(answer, sizeof(answer));
  uint8_t* second = cache.Place(other, sizeof(other));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each six-byte placement takes 16 bytes, so the second starts 16 bytes after the first and two
  // use 32.
  EXPECT_EQ(second - first, 16);
  EXPECT_EQ(RunPlaced(first), 42);
  EXPECT_EQ(RunPlaced(second), 7);
  EXPECT_EQ(cache.Used(), 32u);
}

TEST(PowerPCJitCodeCacheTest, AFullCacheRefusesCodeUntilCleared)
{
  CJitCodeCache cache;
  // With one argument, Create returns a cache that is writable and executable at once.
  ASSERT_TRUE(cache.Create(0x1000));
  EXPECT_TRUE(cache.IsRwx());
  // 0x800 bytes of ret instructions. After one placement of this size, a second is refused in a
  // 0x1000-byte cache, and Clear frees the space again.
  std::vector<uint8_t> code(0x800, 0xC3);
  EXPECT_NE(cache.Place(code.data(), code.size()), nullptr);
  EXPECT_EQ(cache.Place(code.data(), code.size()), nullptr);
  cache.Clear();
  EXPECT_NE(cache.Place(code.data(), code.size()), nullptr);
}

TEST_F(PowerPCJitTest, StatisticsReportTranslationsHelpersAndStoredPages)
{
  Place(kCode, { Li(3, 1), 31u << 26 | 3u << 21 | 4u << 16 | 5u << 11 | 491u << 1, kSelf });
  PowerPCRun(10);
  // The store counts are replaced so the report's page lines are known. Only the three non-zero
  // pages are reported.
  std::memset(g_jitStats.pageStores, 0, sizeof(g_jitStats.pageStores));
  g_jitStats.pageStores[9] = 5;
  g_jitStats.pageStores[3] = 5;
  g_jitStats.pageStores[7] = 2;
  PowerPCReportStatistics();
  EXPECT_TRUE(log->Logged("PPC: x64 hybrid JIT: "));
  // The links made and dropped so far in the process.
  EXPECT_TRUE(log->HasInfo("PPC: block links: " + std::to_string(g_jitStats.linksMade) + " made, " +
                           std::to_string(g_jitStats.linksUnpatched) + " dropped."));
  EXPECT_TRUE(log->Logged("instruction(s) native ("));
  std::vector<std::string> pages;
  for (const std::string& line : log->infos)
  {
    if (line.rfind("PPC JIT: SMC page", 0) == 0)
      pages.push_back(line);
  }
  ASSERT_EQ(pages.size(), 3u);
  // Pages appear by store count, highest first, and the tie between pages 9 and 3 puts 3 first.
  // Each address is the page number times 0x1000.
  EXPECT_EQ(pages[0], "PPC JIT: SMC page 3 (address 00003000): 5 store(s).");
  EXPECT_EQ(pages[1], "PPC JIT: SMC page 9 (address 00009000): 5 store(s).");
  EXPECT_EQ(pages[2], "PPC JIT: SMC page 7 (address 00007000): 2 store(s).");
}

TEST_F(PowerPCJitTest, TheSeventeenthOverwritingStoreWritesNoLine)
{
  g_jitStats.smcMessages = 0;
  g_jitStats.storeFlushes = 1;
  // Seventeen blocks in separate pages are each overwritten once. Only 16 of those stores write
  // the message line.
  for (uint32_t i = 0; i < 17; i++)
  {
    uint32_t address = 0x20000 + 0x1000 * i;
    Place(address, { Li(3, 1), kSelf });
    ASSERT_NE(PowerPCJitLookupBlock(address), nullptr);
    PowerPCJitOnStore(address, 4);
  }
  EXPECT_EQ(log->CountLogged("overwrote translated code; dropping"), 16);
}
