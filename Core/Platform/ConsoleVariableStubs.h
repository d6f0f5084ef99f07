/// \file Console variables with the console compiled out: fixed-behaviour stubs that hold their default values.
#pragma once

#include "Core/Containers/WideString.h"

#include <cstdint>
#include <type_traits>

class IConsoleVariable;

// The change-notification source a variable hands out; the stubs never fire it.
struct FConsoleVariableChangedSource
{
};

// The console-variable interface, in its logical slot order. The stubs answer with fixed behaviour; there is no
// registry and no lookup by name, so code holds direct references to the variable objects.
class IConsoleVariable
{
public:
    virtual ~IConsoleVariable() = default;
    virtual const char16_t* HelpText() const { return u"NO_CVARS, no help"; }
    virtual void SetHelpText(const char16_t* /*Text*/) {}
    virtual int32 Flags() const = 0;
    virtual void SetFlags(int32 InFlags) = 0;
    virtual IConsoleVariable* AsVariable() { return this; }
    virtual bool IsBoolVariable() const { return false; }
    virtual bool IsIntVariable() const { return false; }
    virtual bool IsFloatVariable() const { return false; }
    virtual bool IsStringVariable() const { return false; }
    virtual bool* BoolValueRef() { return nullptr; }
    virtual int32* IntValueRef() { return nullptr; }
    virtual float* FloatValueRef() { return nullptr; }
    virtual FWideString* StringValueRef() { return nullptr; }
    virtual void* OtherValueRef() { return nullptr; }
    virtual void Release() {}
    virtual void SetFromText(const char16_t* Text) = 0;
    virtual bool GetBool() const { return false; }
    virtual int32 GetInt() const { return 0; }
    virtual float GetFloat() const { return 0.0f; }
    virtual FWideString GetString() const { return FWideString(); }
    virtual void SetOnChanged(void (* /*Callback*/)(IConsoleVariable*)) {}
    virtual FConsoleVariableChangedSource& OnChangedSource() = 0;
};

namespace ConsoleVariablePrivate
{
// True when the game thread is known and the caller is another thread: such readers see the other-thread value.
bool ReadsOtherThreadValue();
// _wtof: leading white space, an optional sign, a decimal number with optional fraction and exponent; 0 when none.
float ParseFloatPrefix(const char16_t* Text);
} // namespace ConsoleVariablePrivate

// One stub per value type. Writes from the game thread reach Value only; other threads keep reading
// OtherThreadValue (plain fields, no locks). Integer, float and boolean stubs are constant-initialised (usable from
// any static initializer); the string stub holds two strings, so declare its instances as function-local statics.
// Each type answers only its own queries: the integer stub says it is an integer and hands out its value; the float
// and string stubs hand out their values without a kind answer; the boolean stub hands out nothing.
template <typename T> class TConsoleVariableStub final : public IConsoleVariable
{
    static constexpr bool bInt = std::is_same_v<T, int32>;
    static constexpr bool bFloat = std::is_same_v<T, float>;
    static constexpr bool bString = std::is_same_v<T, FWideString>;
    static constexpr bool bBool = std::is_same_v<T, bool>;
    using FDefault = std::conditional_t<bString, const char16_t*, T>;

public:
    constexpr TConsoleVariableStub(FDefault Default, int32 InFlags = 0)
        : Value(Default), OtherThreadValue(Default), InnerFlags(InFlags)
    {
    }
    ~TConsoleVariableStub() override { delete static_cast<char*>(Owned); }

    int32 Flags() const override { return InnerFlags; }
    void SetFlags(int32 InFlags) override { InnerFlags = InFlags; }
    bool IsIntVariable() const override { return bInt; }
    int32* IntValueRef() override
    {
        if constexpr (bInt)
            return &Value;
        return nullptr;
    }
    float* FloatValueRef() override
    {
        if constexpr (bFloat)
            return &Value;
        return nullptr;
    }
    FWideString* StringValueRef() override
    {
        if constexpr (bString)
            return &Value;
        return nullptr;
    }
    void SetFromText(const char16_t* Text) override;
    bool GetBool() const override
    {
        if constexpr (bBool)
            return Current();
        return false;
    }
    int32 GetInt() const override
    {
        if constexpr (bInt)
            return Current();
        return 0;
    }
    float GetFloat() const override
    {
        if constexpr (bFloat)
            return Current();
        return 0.0f;
    }
    FWideString GetString() const override
    {
        if constexpr (bString)
            return Current();
        return FWideString();
    }
    // One shared empty record per value type: nothing is ever bound to it.
    FConsoleVariableChangedSource& OnChangedSource() override
    {
        static constinit FConsoleVariableChangedSource Source;
        return Source;
    }

private:
    const T& Current() const { return ConsoleVariablePrivate::ReadsOtherThreadValue() ? OtherThreadValue : Value; }

    T Value;
    T OtherThreadValue;
    void* Owned = nullptr;
    int32 InnerFlags;
};

template <> void TConsoleVariableStub<int32>::SetFromText(const char16_t* Text);
template <> void TConsoleVariableStub<float>::SetFromText(const char16_t* Text);
template <> void TConsoleVariableStub<FWideString>::SetFromText(const char16_t* Text);
template <> void TConsoleVariableStub<bool>::SetFromText(const char16_t* Text);

using FIntConsoleVariableStub = TConsoleVariableStub<int32>;
using FFloatConsoleVariableStub = TConsoleVariableStub<float>;
using FStringConsoleVariableStub = TConsoleVariableStub<FWideString>;
using FBoolConsoleVariableStub = TConsoleVariableStub<bool>;
