/*
 * Converts stored setting values between the five setting types. Each ConvertTo returns the stored
 * value directly when the type matches. Otherwise it parses text with ParseInt, ParseUInt or the
 * yes/no words where that applies, and for the rest prints the value and reads the printed text
 * back through a string stream.
 */
#include "Core/GenericValue.h"
#include "Core/TextUtil.h"

#include <sstream>
#include <stdexcept>

namespace Util
{
  namespace
  {
    // Standard formatted extraction from a string stream: 0 or false when nothing can be read.
    template <typename T>
    T ReadBack(const std::string& text)
    {
      std::istringstream stream(text);
      T value{};
      // On failed extraction the target is zero or false, so "abc" read as int gives 0, and "2"
      // read as bool gives false because only 0 and 1 are accepted for bool.
      stream >> value;
      return value;
    }
  }

  const char* SettingTypeName(const std::type_info& type)
  {
    if (type == typeid(int))
      return "int";
    if (type == typeid(unsigned))
      return "unsigned int";
    if (type == typeid(float))
      return "float";
    if (type == typeid(bool))
      return "bool";
    if (type == typeid(std::string))
      return "std::string";
    return type.name();
  }

  void GenericValue::CheckType(const std::type_info& wanted, const char* prefix) const
  {
    if (wanted != *m_type)
      throw std::logic_error(TextBuilder() << prefix << SettingTypeName(wanted) << " because it is stored as "
                                           << SettingTypeName(*m_type));
  }

  std::string GenericValue::PrintedForm() const
  {
    std::ostringstream stream;
    PrintTo(stream);
    return stream.str();
  }

  template <>
  int GenericValue::ConvertTo<int>() const
  {
    if (Is<int>())
      return Value<int>();
    if (Is<std::string>())
      return ParseInt(Value<std::string>());
    // A float goes through its printed form and the read stops at the first character that is not
    // a digit, so 2.7 prints as "2.7" and reads back as 2.
    return ReadBack<int>(PrintedForm());
  }

  template <>
  unsigned GenericValue::ConvertTo<unsigned>() const
  {
    if (Is<unsigned>())
      return Value<unsigned>();
    if (Is<std::string>())
      return ParseUInt(Value<std::string>());
    return ReadBack<unsigned>(PrintedForm());
  }

  template <>
  float GenericValue::ConvertTo<float>() const
  {
    if (Is<float>())
      return Value<float>();
    return ReadBack<float>(PrintedForm());
  }

  template <>
  bool GenericValue::ConvertTo<bool>() const
  {
    if (Is<bool>())
      return Value<bool>();
    if (Is<std::string>())
    {
      const char* text = Value<std::string>().c_str();
      for (const char* word : { "true", "on", "yes" })
        if (CaseFoldCompare(text, word) == 0)
          return true;
      for (const char* word : { "false", "off", "no" })
        if (CaseFoldCompare(text, word) == 0)
          return false;
    }
    // Text other than the six words, and every non-text type, is printed and read as 0 or 1: the
    // int 1 gives true, the int 5 gives false.
    return ReadBack<bool>(PrintedForm());
  }

  template <>
  std::string GenericValue::ConvertTo<std::string>() const
  {
    if (Is<std::string>())
      return Value<std::string>();
    return PrintedForm();
  }
}
