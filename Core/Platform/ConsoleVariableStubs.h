/// \file Console variables with the console compiled out: fixed-behaviour stubs that hold their default values.
#pragma once

#include "Core/Containers/WideString.h"

#include <cstdint>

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

// Writes from the game thread reach Value only; other threads keep reading OtherThreadValue (plain fields, no
// locks). Integer, float and boolean stubs are constant-initialised (usable from any static initializer).
class FIntConsoleVariableStub final : public IConsoleVariable
{
public:
    constexpr FIntConsoleVariableStub(int32 Default, int32 InFlags = 0)
        : Value(Default), OtherThreadValue(Default), InnerFlags(InFlags)
    {
    }
    ~FIntConsoleVariableStub() override { delete static_cast<char*>(Owned); }

    int32 Flags() const override { return InnerFlags; }
    void SetFlags(int32 InFlags) override { InnerFlags = InFlags; }
    bool IsIntVariable() const override { return true; }
    int32* IntValueRef() override { return &Value; }
    void SetFromText(const char16_t* Text) override;
    int32 GetInt() const override { return ConsoleVariablePrivate::ReadsOtherThreadValue() ? OtherThreadValue : Value; }
    FConsoleVariableChangedSource& OnChangedSource() override;

private:
    int32 Value;
    int32 OtherThreadValue;
    void* Owned = nullptr;
    int32 InnerFlags;
};

class FFloatConsoleVariableStub final : public IConsoleVariable
{
public:
    constexpr FFloatConsoleVariableStub(float Default, int32 InFlags = 0)
        : Value(Default), OtherThreadValue(Default), InnerFlags(InFlags)
    {
    }
    ~FFloatConsoleVariableStub() override { delete static_cast<char*>(Owned); }

    int32 Flags() const override { return InnerFlags; }
    void SetFlags(int32 InFlags) override { InnerFlags = InFlags; }
    float* FloatValueRef() override { return &Value; }
    void SetFromText(const char16_t* Text) override { Value = ConsoleVariablePrivate::ParseFloatPrefix(Text); }
    float GetFloat() const override
    {
        return ConsoleVariablePrivate::ReadsOtherThreadValue() ? OtherThreadValue : Value;
    }
    FConsoleVariableChangedSource& OnChangedSource() override;

private:
    float Value;
    float OtherThreadValue;
    void* Owned = nullptr;
    int32 InnerFlags;
};

// Holds two strings, so it cannot be constant-initialised: declare instances as function-local statics.
class FStringConsoleVariableStub final : public IConsoleVariable
{
public:
    FStringConsoleVariableStub(const char16_t* Default, int32 InFlags = 0)
        : Value(Default), OtherThreadValue(Default), InnerFlags(InFlags)
    {
    }
    ~FStringConsoleVariableStub() override { delete static_cast<char*>(Owned); }

    int32 Flags() const override { return InnerFlags; }
    void SetFlags(int32 InFlags) override { InnerFlags = InFlags; }
    FWideString* StringValueRef() override { return &Value; }
    void SetFromText(const char16_t* Text) override;
    FWideString GetString() const override
    {
        return ConsoleVariablePrivate::ReadsOtherThreadValue() ? OtherThreadValue : Value;
    }
    FConsoleVariableChangedSource& OnChangedSource() override;

private:
    FWideString Value;
    FWideString OtherThreadValue;
    void* Owned = nullptr;
    int32 InnerFlags;
};

// The one boolean variable kind: no kind query answers true and no value reference is given out.
class FBoolConsoleVariableStub final : public IConsoleVariable
{
public:
    constexpr FBoolConsoleVariableStub(bool Default, int32 InFlags = 0)
        : Value(Default), OtherThreadValue(Default), InnerFlags(InFlags)
    {
    }
    ~FBoolConsoleVariableStub() override { delete static_cast<char*>(Owned); }

    int32 Flags() const override { return InnerFlags; }
    void SetFlags(int32 InFlags) override { InnerFlags = InFlags; }
    void SetFromText(const char16_t* Text) override;
    bool GetBool() const override { return ConsoleVariablePrivate::ReadsOtherThreadValue() ? OtherThreadValue : Value; }
    FConsoleVariableChangedSource& OnChangedSource() override;

private:
    bool Value;
    bool OtherThreadValue;
    void* Owned = nullptr;
    int32 InnerFlags;
};
