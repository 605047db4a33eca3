/*
 * Names every instruction handler once, in grouped X-macro lists, and expands them into
 * declarations of PowerPC_<name>(uint32_t word). Each list applies a one-argument macro to each
 * bare name, so any such macro can be passed in. Names ending in _rc stand for the dotted
 * mnemonics.
 */
#pragma once
// Every instruction handler; each takes the instruction word.

#include <cstdint>

// Adding an instruction means adding its name to one list here and defining PowerPC_<name>; the
// declaration then follows from the expansion below.
#define KESTREL_PPC_INTEGER_HANDLERS(X) \
  X(addi) X(addis) X(addic) X(addic_rc) X(add) X(addc) X(adde) X(addme) X(addze) \
  X(subf) X(subfc) X(subfe) X(subfic) X(subfme) X(subfze) X(neg) \
  X(mulli) X(mullw) X(mulhw) X(mulhwu) X(divw) X(divwu) \
  X(and) X(andc) X(or) X(orc) X(xor) X(nand) X(nor) X(eqv) X(extsb) X(extsh) X(cntlzw) \
  X(ori) X(oris) X(xori) X(xoris) X(andi_rc) X(andis_rc) \
  X(slw) X(srw) X(sraw) X(srawi) X(rlwinm) X(rlwnm) X(rlwimi) \
  X(cmp) X(cmpi) X(cmpl) X(cmpli) \
  X(crand) X(crandc) X(creqv) X(crnand) X(crnor) X(cror) X(crorc) X(crxor) \
  X(mcrf) X(mcrxr) X(mfcr) X(mtcrf)

#define KESTREL_PPC_BRANCH_HANDLERS(X) \
  X(b) X(bc) X(bclr) X(bcctr) X(sc) X(tw) X(twi)

#define KESTREL_PPC_LOADSTORE_HANDLERS(X) \
  X(lbz) X(lbzu) X(lbzx) X(lbzux) X(lhz) X(lhzu) X(lhzx) X(lhzux) X(lha) X(lhau) X(lhax) X(lhaux) \
  X(lwz) X(lwzu) X(lwzx) X(lwzux) X(lhbrx) X(lwbrx) \
  X(stb) X(stbu) X(stbx) X(stbux) X(sth) X(sthu) X(sthx) X(sthux) X(stw) X(stwu) X(stwx) X(stwux) \
  X(sthbrx) X(stwbrx) X(lmw) X(stmw) X(lswi) X(lswx) X(stswi) X(stswx) X(lwarx) X(stwcx_rc)

#define KESTREL_PPC_SYSTEM_HANDLERS(X) \
  X(mfspr) X(mtspr) X(mftb) X(mfmsr) X(mtmsr) X(rfi) X(mfsr) X(mtsr) X(mfsrin) X(mtsrin)

#define KESTREL_PPC_FLOAT_HANDLERS(X) \
  X(lfs) X(lfsu) X(lfsx) X(lfsux) X(lfd) X(lfdu) X(lfdx) X(lfdux) \
  X(stfs) X(stfsu) X(stfsx) X(stfsux) X(stfd) X(stfdu) X(stfdx) X(stfdux) X(stfiwx) \
  X(fadd) X(fsub) X(fmul) X(fdiv) X(fmadd) X(fmsub) X(fnmadd) X(fnmsub) X(fsqrt) X(frsqrte) \
  X(fadds) X(fsubs) X(fmuls) X(fdivs) X(fmadds) X(fmsubs) X(fnmadds) X(fnmsubs) X(fsqrts) X(fres) \
  X(frsp) X(fctiw) X(fctiwz) X(fcmpu) X(fcmpo) X(fsel) X(fmr) X(fneg) X(fabs) X(fnabs) \
  X(mffs) X(mtfsf) X(mtfsfi) X(mtfsb0) X(mtfsb1) X(mcrfs)

// X(fadd) becomes void PowerPC_fadd(uint32_t word);. The macro is undefined after the five
// expansions so its name stays free.
#define KESTREL_PPC_DECLARE_HANDLER(name) void PowerPC_##name(uint32_t word);
KESTREL_PPC_INTEGER_HANDLERS(KESTREL_PPC_DECLARE_HANDLER)
KESTREL_PPC_BRANCH_HANDLERS(KESTREL_PPC_DECLARE_HANDLER)
KESTREL_PPC_LOADSTORE_HANDLERS(KESTREL_PPC_DECLARE_HANDLER)
KESTREL_PPC_SYSTEM_HANDLERS(KESTREL_PPC_DECLARE_HANDLER)
KESTREL_PPC_FLOAT_HANDLERS(KESTREL_PPC_DECLARE_HANDLER)
#undef KESTREL_PPC_DECLARE_HANDLER
