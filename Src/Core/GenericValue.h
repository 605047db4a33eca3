#pragma once
// Typed setting values. Values read from files arrive as text and stay text; typed reads
// convert on demand, so the text "0x10" reads as the integer 16 and "yes" as true.

#include "Core/ValueRange.h"

#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace Util
{
  // The five types a setting may hold.
  template <typename T>
  concept SettingType = std::is_same_v<T, int> || std::is_same_v<T, unsigned> || std::is_same_v<T, float> ||
                        std::is_same_v<T, bool> || std::is_same_v<T, std::string>;

  // A readable name of one of the five types, for messages.
  const char* SettingTypeName(const std::type_info& type);

  class GenericValue
  {
  public:
    virtual ~GenericValue() = default;

    virtual const void* Data() const = 0;
    virtual void* MutableData() = 0;
    // The printed form: integers in decimal, float as "%g", bool as the digit 1 or 0, text unchanged.
    virtual std::ostream& PrintTo(std::ostream& stream) const = 0;
    // A new value of the same type and contents that shares this value's range object.
    virtual std::shared_ptr<GenericValue> Duplicate() const = 0;

    const std::type_info& StoredType() const { return *m_type; }

    template <SettingType T>
    bool Is() const
    {
      return *m_type == typeid(T);
    }

    // The stored value itself; throws std::logic_error when another type is stored.
    template <SettingType T>
    const T& Value() const
    {
      CheckType(typeid(T), "GenericValue::Value(): cannot get value as ");
      return *static_cast<const T*>(Data());
    }

    template <SettingType T>
    T& Value()
    {
      CheckType(typeid(T), "GenericValue::Value(): cannot get value as ");
      return *static_cast<T*>(MutableData());
    }

    // Overwrites the stored value in place, keeping the range; throws std::logic_error when
    // another type is stored.
    template <SettingType T>
    void Set(const T& value)
    {
      CheckType(typeid(T), "GenericValue::Set(): cannot set value as ");
      *static_cast<T*>(MutableData()) = value;
    }

    // The value converted to T; never throws (unreadable text gives 0 or false).
    template <SettingType T>
    T ConvertTo() const;

    const std::shared_ptr<ValueRange>& Range() const { return m_range; }
    void SetRange(std::shared_ptr<ValueRange> range) { m_range = std::move(range); }

  protected:
    GenericValue(const std::type_info& type, std::shared_ptr<ValueRange> range)
      : m_type(&type), m_range(std::move(range))
    {
    }
    GenericValue(const GenericValue&) = default;
    GenericValue& operator=(const GenericValue&) = default;

  private:
    void CheckType(const std::type_info& wanted, const char* prefix) const;
    std::string PrintedForm() const;

    const std::type_info* m_type;
    std::shared_ptr<ValueRange> m_range;
  };

  template <>
  int GenericValue::ConvertTo<int>() const;
  template <>
  unsigned GenericValue::ConvertTo<unsigned>() const;
  template <>
  float GenericValue::ConvertTo<float>() const;
  template <>
  bool GenericValue::ConvertTo<bool>() const;
  template <>
  std::string GenericValue::ConvertTo<std::string>() const;

  template <SettingType T>
  struct ValueInstance final : public GenericValue
  {
    explicit ValueInstance(T initial, std::shared_ptr<ValueRange> range = nullptr)
      : GenericValue(typeid(T), std::move(range)), value(std::move(initial))
    {
    }
    ValueInstance(const ValueInstance& other) = default;

    const void* Data() const override { return &value; }
    void* MutableData() override { return &value; }
    std::ostream& PrintTo(std::ostream& stream) const override
    {
      if constexpr (std::is_same_v<T, bool>)
        return stream << (value ? '1' : '0');
      else
        return stream << value;
    }
    std::shared_ptr<GenericValue> Duplicate() const override { return std::make_shared<ValueInstance>(*this); }

    T value;
  };
}
