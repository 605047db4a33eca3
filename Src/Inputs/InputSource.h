#pragma once
// A source computes one game input's state from the devices: the leaves are device parts
// (see InputSystem.h), the inner nodes OR and AND combinations and negations. Sources are
// shared and counted by hand: whoever keeps a pointer calls Acquire once and Release once.

#include "Inputs/ForceFeedbackCmd.h"

#include <vector>

enum SourceType : int
{
  SourceTypeInvalid = -1,
  SourceTypeAny = 0,
  SourceTypeSwitch = 1,
  SourceTypeHalfAxis = 2,
  SourceTypeFullAxis = 3
};

class CInputSource
{
public:
  explicit CInputSource(SourceType sourceType) : type(sourceType) {}
  virtual ~CInputSource() = default;
  CInputSource(const CInputSource&) = delete;
  CInputSource& operator=(const CInputSource&) = delete;

  virtual void Acquire();
  // Deletes the source when the last reference goes.
  virtual void Release();
  virtual void SetPointerMode(bool) {}
  // True when on; val is then set to true and otherwise left untouched.
  virtual bool GetValueAsSwitch(bool& val) = 0;
  // True when away from rest; val then holds the position scaled so that rest is offVal and
  // the ends are minVal and maxVal, and is otherwise left untouched.
  virtual bool GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal) = 0;
  virtual bool SendForceFeedbackCmd(ForceFeedbackCmd) { return false; }

  int refCount = 0;
  const SourceType type;
};

// v scaled from (fromMin, fromOff, fromMax) to (toMin, toOff, toMax), either end may be the
// larger one.
int ScaleAnalog(int v, int fromMin, int fromOff, int fromMax, int toMin, int toOff, int toMax);

// The type a combination of these sources has.
SourceType CombinedSourceType(const std::vector<CInputSource*>& sources);

// OR or AND of shared members. The members are acquired on the combination's first Acquire
// and released on its last Release.
class CMultiInputSource : public CInputSource
{
public:
  CMultiInputSource(bool isOr, std::vector<CInputSource*> members);
  // With a type of the caller's choosing: the any-device OR of one device part has that
  // part's type, whatever CombinedSourceType would say about several full axes.
  CMultiInputSource(bool isOr, std::vector<CInputSource*> members, SourceType forcedType);

  void Acquire() override;
  void Release() override;
  void SetPointerMode(bool pointerMode) override;
  bool GetValueAsSwitch(bool& val) override;
  bool GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal) override;
  bool SendForceFeedbackCmd(ForceFeedbackCmd cmd) override;

  const bool isOr;
  const std::vector<CInputSource*> members;
};

class CNegInputSource : public CInputSource
{
public:
  explicit CNegInputSource(CInputSource* wrapped);

  void Acquire() override;
  void Release() override;
  bool GetValueAsSwitch(bool& val) override;
  bool GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal) override;

  CInputSource* const source;
};
