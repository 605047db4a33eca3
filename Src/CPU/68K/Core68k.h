#pragma once
// The 68000 interpreter. One live processor context sits in core-global storage; the
// boards that own a 68000 swap their own context in and out through the wrapper in
// 68K.h. Memory goes through the wrapper's bus functions only.

#include <cstdint>

using Core68kIntAckCallback = int (*)(int level);

struct Core68kContext
{
  uint32_t CpuType;
  uint32_t Registers[16]; // D0-D7, A0-A7; A7 is the stack pointer of the current mode
  uint32_t PPC;
  uint32_t PC;
  uint32_t SPBank[7]; // 0 user, 4 supervisor, 6 master
  uint32_t VBR;
  uint32_t SFC;
  uint32_t DFC;
  uint32_t CACR;
  uint32_t CAAR;
  uint32_t IR;
  uint32_t FlagT1;
  uint32_t FlagT0;
  uint32_t FlagS;
  uint32_t FlagM;
  // Condition codes kept unpacked: C and X at bit 8, N and V at bit 7, Z set when
  // FlagNotZ is zero. Other bits of the words are ignored by every reader.
  uint32_t FlagX;
  uint32_t FlagN;
  uint32_t FlagNotZ;
  uint32_t FlagV;
  uint32_t FlagC;
  uint32_t IntMask;  // 0x000-0x700
  uint32_t IntLevel; // request level << 8
  uint32_t InterruptCycles;
  uint32_t Stopped;
  uint32_t PrefetchAddress;
  uint32_t PrefetchData;
  uint32_t AddressMask;
  uint32_t SRMask;
  int32_t CyclesBccNotTakenByte;
  int32_t CyclesBccNotTakenWord;
  int32_t CyclesDbccFalseNoExpire;
  int32_t CyclesDbccFalseExpire;
  int32_t CyclesSccTrueRegister;
  int32_t CyclesMovemWord;
  int32_t CyclesMovemLong;
  int32_t CyclesShift;
  int32_t CyclesReset;
  const uint8_t* CycleTable;
  const uint8_t* ExceptionCycleTable;
  Core68kIntAckCallback IntAckCallback;
};

// Register indexes of Core68kGetRegister and Core68kSetRegister; also the order of the
// registers in the 68000 save record.
enum Core68kRegister : int
{
  Core68kRegD0 = 0,
  Core68kRegA0 = 8,
  Core68kRegA7 = 15,
  Core68kRegPC = 16,
  Core68kRegSR = 17,
  Core68kRegSP = 18,
  Core68kRegUSP = 19,
  Core68kRegISP = 20,
  Core68kRegMSP = 21,
  Core68kRegSFC = 22,
  Core68kRegDFC = 23,
  Core68kRegVBR = 24,
  Core68kRegCACR = 25,
  Core68kRegCAAR = 26,
  Core68kRegPrefetchAddress = 27,
  Core68kRegPrefetchData = 28,
  Core68kRegPPC = 29,
  Core68kRegIR = 30,
  Core68kRegCpuType = 31
};

void Core68kInit();
// Only model 1 (the 68000) exists; any other number is refused with false.
bool Core68kSetCpuType(uint32_t model);
void Core68kPulseReset();
int32_t Core68kExecute(int32_t cycles);
void Core68kSetIRQ(int level);
void Core68kServiceInterrupt(int level);
void Core68kSetIntAckCallback(Core68kIntAckCallback callback);
int Core68kDefaultIntAck(int level);
uint32_t Core68kGetContext(Core68kContext* destination);
void Core68kSetContext(const Core68kContext* source);
uint32_t Core68kGetRegister(const Core68kContext* context, int index);
void Core68kSetRegister(int index, uint32_t value);
void Core68kSetSR(uint32_t value);
void Core68kSetSRNoInterrupt(uint32_t value);
uint32_t Core68kBeginException();
void Core68kPushExceptionFrame(uint32_t pc, uint32_t sr, uint32_t vector);
void Core68kExceptionIllegal();
void Core68kExceptionLineA();
void Core68kExceptionLineF();
void Core68kExceptionPrivilege();
void Core68kExceptionTrap(uint32_t vector);

// Cycles left in the running Core68kExecute; handlers and tests may inspect it.
int32_t Core68kRemainingCycles();
