/*
 * Implements hand-counted source trees. A source is deleted by its last Release. The OR/AND and
 * negation nodes hold their children only while they themselves are held, so a whole tree lives
 * and dies with its root's references. Reading runs top-down through GetValueAsSwitch or
 * GetValueAsAnalog; each node reports whether it is active and writes val only then.
 */
#include "Inputs/InputSource.h"

#include <algorithm>
#include <cmath>
#include <utility>

void CInputSource::Acquire()
{
  refCount++;
}

void CInputSource::Release()
{
  if (--refCount == 0)
    delete this;
}

int ScaleAnalog(int v, int fromMin, int fromOff, int fromMax, int toMin, int toOff, int toMax)
{
  if (fromMin == fromMax)
    return toOff;
  v = std::clamp(v, std::min(fromMin, fromMax), std::max(fromMin, fromMax));
  if (v == fromOff)
    return toOff;
  const bool maxSide = fromMax > fromMin ? v > fromOff : v < fromOff;
  // The differences are taken in long long so that extreme int ranges cannot overflow.
  const long long delta = static_cast<long long>(v) - fromOff;
  const long long span = maxSide ? static_cast<long long>(fromMax) - fromOff : static_cast<long long>(fromOff) - fromMin;
  if (span == 0)
    return toOff;
  // From (-32768, 0, 32767) to (0, 128, 255): v = 16384 gives x of about 0.5 and 128 + trunc(0.5 *
  // 127) = 191, while v = -16384 gives 128 - 64 = 64.
  const double x = static_cast<double>(delta) / static_cast<double>(span);
  if (toMax > toMin)
  {
    if (x >= 0.0)
      return toOff + static_cast<int>(std::trunc(x * (static_cast<double>(toMax) - toOff)));
    return toOff + static_cast<int>(std::trunc(x * (static_cast<double>(toOff) - toMin)));
  }
  // With the target reversed (toMax below toMin), the same fraction moves down: x = 0.5 into (255,
  // 128, 0) gives 64.
  if (x >= 0.0)
    return toOff - static_cast<int>(std::trunc(x * (static_cast<double>(toOff) - toMax)));
  return toOff - static_cast<int>(std::trunc(x * (static_cast<double>(toMin) - toOff)));
}

SourceType CombinedSourceType(const std::vector<CInputSource*>& sources)
{
  if (sources.empty())
    return SourceTypeAny;
  int switches = 0, halves = 0, fulls = 0;
  for (const CInputSource* source : sources)
  {
    switch (source->type)
    {
    case SourceTypeInvalid: return SourceTypeInvalid;
    case SourceTypeSwitch: switches++; break;
    case SourceTypeHalfAxis: halves++; break;
    case SourceTypeFullAxis: fulls++; break;
    case SourceTypeAny: break;
    }
  }
  // Two full axes, or a full axis with half axes, cannot combine. Switches or Any members beside
  // one full axis leave a full axis. Example: {switch, half} is a half axis and {switch, any} is
  // Any.
  if (fulls > 1 || (fulls == 1 && halves > 0))
    return SourceTypeInvalid;
  if (switches == static_cast<int>(sources.size()))
    return SourceTypeSwitch;
  if (fulls == 1)
    return SourceTypeFullAxis;
  if (halves > 0)
    return SourceTypeHalfAxis;
  return SourceTypeAny;
}

CMultiInputSource::CMultiInputSource(bool orCombination, std::vector<CInputSource*> sources)
  : CInputSource(CombinedSourceType(sources)), isOr(orCombination), members(std::move(sources))
{
}

CMultiInputSource::CMultiInputSource(bool orCombination, std::vector<CInputSource*> sources, SourceType forcedType)
  : CInputSource(forcedType), isOr(orCombination), members(std::move(sources))
{
}

void CMultiInputSource::Acquire()
{
  // Members are acquired on the first reference and released just before the last one goes, so the
  // combination counts once in each member however many holders it has.
  if (++refCount == 1)
  {
    for (CInputSource* member : members)
      member->Acquire();
  }
}

void CMultiInputSource::Release()
{
  if (refCount == 1)
  {
    for (CInputSource* member : members)
      member->Release();
  }
  CInputSource::Release();
}

void CMultiInputSource::SetPointerMode(bool pointerMode)
{
  for (CInputSource* member : members)
    member->SetPointerMode(pointerMode);
}

bool CMultiInputSource::GetValueAsSwitch(bool& val)
{
  if (isOr)
  {
    // OR: the first member that is on sets val. An empty OR is never active.
    for (CInputSource* member : members)
    {
      if (member->GetValueAsSwitch(val))
        return true;
    }
    return false;
  }
  // AND: every member must be on, and val is set only when all are. An empty AND is off.
  if (members.empty())
    return false;
  for (CInputSource* member : members)
  {
    bool on = false;
    if (!member->GetValueAsSwitch(on))
      return false;
  }
  val = true;
  return true;
}

bool CMultiInputSource::GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal)
{
  if (isOr)
  {
    for (CInputSource* member : members)
    {
      if (member->GetValueAsAnalog(val, minVal, offVal, maxVal))
        return true;
    }
    return false;
  }
  // Every switch must be held; an axis member then gives the value.
  int switchValue = val;
  for (CInputSource* member : members)
  {
    if (member->type == SourceTypeSwitch && !member->GetValueAsAnalog(switchValue, minVal, offVal, maxVal))
      return false;
  }
  for (CInputSource* member : members)
  {
    if (member->type != SourceTypeSwitch && member->GetValueAsAnalog(val, minVal, offVal, maxVal))
      return true;
  }
  // When no axis member is away from rest, an all-switch combination reports the last switch's
  // scaled value; a combination with an axis at rest reports nothing.
  if (type == SourceTypeSwitch)
  {
    val = switchValue;
    return true;
  }
  return false;
}

bool CMultiInputSource::SendForceFeedbackCmd(ForceFeedbackCmd cmd)
{
  bool taken = false;
  for (CInputSource* member : members)
    taken = member->SendForceFeedbackCmd(cmd) || taken;
  return taken;
}

CNegInputSource::CNegInputSource(CInputSource* wrapped)
  : CInputSource(wrapped->type), source(wrapped)
{
}

void CNegInputSource::Acquire()
{
  if (++refCount == 1)
    source->Acquire();
}

void CNegInputSource::Release()
{
  if (refCount == 1)
    source->Release();
  CInputSource::Release();
}

bool CNegInputSource::GetValueAsSwitch(bool& val)
{
  bool on = false;
  // On exactly when the wrapped source is off.
  if (source->GetValueAsSwitch(on))
    return false;
  val = true;
  return true;
}

bool CNegInputSource::GetValueAsAnalog(int& val, int minVal, int offVal, int maxVal)
{
  int inner = val;
  if (source->GetValueAsAnalog(inner, minVal, offVal, maxVal))
    return false;
  // A wrapped source at rest reads as fully on.
  val = maxVal;
  return true;
}
