/// \file TOptionalValue: a value with a set flag, used for optional model fields and optional arguments.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Relocatable.h"

#include <new>
#include <type_traits>
#include <utility>

class FWideString;

namespace OptionalValueInternal
{
// Optional strings compare ignoring the case of ASCII letters, with a count of 0 or 1 both meaning empty, exactly
// as hash-map keys compare.
bool WideStringsEqual(const FWideString& A, const FWideString& B);

template <typename T> bool ValuesEqual(const T& A, const T& B)
{
    if constexpr (std::is_same_v<T, FWideString>)
        return WideStringsEqual(A, B);
    else
        return A == B;
}
} // namespace OptionalValueInternal

// Value, then the IsSet flag (one byte right after it). While unset the value's storage is not owned: it is never
// read, compared or freed. A moved-from optional stays set and holds a moved-from (empty) value. Allocates nothing
// itself; the held value owns its storage through FSdkAllocator. No lock: one thread at a time.
template <typename T> class TOptionalValue
{
public:
    static constexpr bool bIsBitwiseRelocatable = TIsBitwiseRelocatable_V<T>;
    using ValueType = T;

    TOptionalValue() = default;
    TOptionalValue(const T& Source) { Place(Source); }
    TOptionalValue(T&& Source) { Place(std::move(Source)); }

    TOptionalValue(const TOptionalValue& Other)
    {
        if (Other.IsSetFlag)
            Place(Other.GetValue());
    }

    // The source keeps its flag and holds a moved-from value.
    TOptionalValue(TOptionalValue&& Other)
    {
        if (Other.IsSetFlag)
            Place(std::move(Other.GetValue()));
    }

    ~TOptionalValue() { Reset(); }

    TOptionalValue& operator=(const TOptionalValue& Other)
    {
        CopyAssign(Other);
        return *this;
    }
    TOptionalValue& operator=(TOptionalValue&& Other)
    {
        MoveAssign(std::move(Other));
        return *this;
    }
    TOptionalValue& operator=(const T& Source)
    {
        AssignValue(Source);
        return *this;
    }
    TOptionalValue& operator=(T&& Source)
    {
        MoveAssignValue(std::move(Source));
        return *this;
    }

    bool IsSet() const { return IsSetFlag != 0; }
    // Whether it is set (not the held value's truth, also for TOptionalValue<bool>).
    explicit operator bool() const { return IsSet(); }

    // Clears the flag first, then destroys the value.
    void Reset()
    {
        if (IsSetFlag)
        {
            IsSetFlag = 0;
            ValuePointer()->~T();
        }
    }

    // A copy of Source, set. Passing the target's own value changes nothing.
    void AssignValue(const T& Source)
    {
        if (&Source == ValuePointer())
            return;
        Reset();
        Place(Source);
    }

    // Takes Source's value, set; Source is left moved-from (an empty string or array).
    void MoveAssignValue(T&& Source)
    {
        if (&Source == ValuePointer())
            return;
        Reset();
        Place(std::move(Source));
    }

    void CopyAssign(const TOptionalValue& Other)
    {
        if (&Other == this)
            return;
        Reset();
        if (Other.IsSetFlag)
            Place(Other.GetValue());
    }

    // The target becomes a move of Other; an unset Other leaves the target unset. A set Other stays set and holds
    // a moved-from value.
    void MoveAssign(TOptionalValue&& Other)
    {
        if (&Other == this)
            return;
        Reset();
        if (Other.IsSetFlag)
            Place(std::move(Other.GetValue()));
    }

    // Destroys any held value, then builds one from Args in place, set.
    template <typename... ArgTypes> T& Emplace(ArgTypes&&... Args)
    {
        Reset();
        Place(std::forward<ArgTypes>(Args)...);
        return GetValue();
    }

    // The held value; only while set.
    T& GetValue() { return *ValuePointer(); }
    const T& GetValue() const { return *ValuePointer(); }
    T& operator*() { return GetValue(); }
    const T& operator*() const { return GetValue(); }
    T* operator->() { return ValuePointer(); }
    const T* operator->() const { return ValuePointer(); }

    // A copy of the held value, or Default when unset.
    template <typename DefaultType> T GetValueOr(DefaultType&& Default) const
    {
        return IsSetFlag ? GetValue() : static_cast<T>(std::forward<DefaultType>(Default));
    }

    // Unset optionals are equal; set and unset are not; two set ones compare their values (strings ignoring ASCII
    // case).
    bool Equals(const TOptionalValue& Other) const
    {
        if (IsSetFlag != Other.IsSetFlag)
            return false;
        return !IsSetFlag || OptionalValueInternal::ValuesEqual(GetValue(), Other.GetValue());
    }
    bool operator==(const TOptionalValue& Other) const { return Equals(Other); }

private:
    template <typename... ArgTypes> void Place(ArgTypes&&... Args)
    {
        ::new (static_cast<void*>(ValueStorage)) T(std::forward<ArgTypes>(Args)...);
        IsSetFlag = 1;
    }

    T* ValuePointer() { return std::launder(reinterpret_cast<T*>(ValueStorage)); }
    const T* ValuePointer() const { return std::launder(reinterpret_cast<const T*>(ValueStorage)); }

    alignas(T) unsigned char ValueStorage[sizeof(T)];
    uint8 IsSetFlag = 0;
};
