/// \file A fake interface behind the test-shape wrappers: it records each call's operation and arguments, and answers
/// what the test sets.
#pragma once

#include "Core/Platform/GameCalls.h"
#include "tav_common.h"
#include "tav_result.h"

#include <cstdint>
#include <string>
#include <vector>

// The struct is only declared, so a handle is an opaque value that can be passed and compared but
// not dereferenced.
typedef struct TAVTEST_FakeHandle* TAVTEST_HFake;
typedef struct TAVTEST_FakeRequestHandle* TAVTEST_HFakeRequest;

struct TAVTEST_Fake_Options
{
    int32_t ApiVersion;
};
// Here the client data comes right after the result code; the install info below has the other
// position. Start, ReadFile and DeleteCache share this type.
struct TAVTEST_Fake_StartCallbackInfo
{
    TAV_EResult ResultCode;
    void* ClientData;
    int32_t Count;
    const char* Text;
};
// The client data as the third field, behind one pointer-sized field.
struct TAVTEST_Fake_InstallCallbackInfo
{
    TAV_EResult ResultCode;
    const void* Mod;
    void* ClientData;
    uint64_t Size;
};
// A notification's info carries no result code, so the client data is its first field.
struct TAVTEST_Fake_ChangedCallbackInfo
{
    void* ClientData;
};
// The three parameter types make three distinct function types, and so three separate word lists
// in GameWord.
typedef void (*TAVTEST_Fake_OnStartCallback)(const TAVTEST_Fake_StartCallbackInfo* Data);
typedef void (*TAVTEST_Fake_OnInstallCallback)(const TAVTEST_Fake_InstallCallbackInfo* Data);
typedef void (*TAVTEST_Fake_OnChangedCallback)(const TAVTEST_Fake_ChangedCallbackInfo* Data);

// Declared as the public headers declare exports, so the generator reads their prototypes here.
TAV_API void TAVTEST_Fake_Start(TAVTEST_HFake Handle, const TAVTEST_Fake_Options* Options, void* ClientData,
                                TAVTEST_Fake_OnStartCallback CompletionDelegate);
TAV_API void TAVTEST_Fake_Install(TAVTEST_HFake Handle, const TAVTEST_Fake_Options* Options, void* ClientData,
                                  TAVTEST_Fake_OnInstallCallback CompletionDelegate);
TAV_API TAVTEST_HFakeRequest TAVTEST_Fake_ReadFile(TAVTEST_HFake Handle, const TAVTEST_Fake_Options* Options,
                                                   void* ClientData, TAVTEST_Fake_OnStartCallback CompletionDelegate);
// Answers a result directly and also takes a completion callback, unlike Start, which answers only
// through its callback.
TAV_API TAV_EResult TAVTEST_Fake_DeleteCache(TAVTEST_HFake Handle, const TAVTEST_Fake_Options* Options,
                                             void* ClientData, TAVTEST_Fake_OnStartCallback CompletionDelegate);
TAV_API TAV_NotificationId TAVTEST_Fake_AddNotifyChanged(TAVTEST_HFake Handle, const TAVTEST_Fake_Options* Options,
                                                         void* ClientData,
                                                         TAVTEST_Fake_OnChangedCallback NotificationFn);
// The id is a plain value and not a pointer, so only the handle can be null here; an id of 0
// reaches the fake.
TAV_API void TAVTEST_Fake_RemoveNotifyChanged(TAVTEST_HFake Handle, TAV_NotificationId InId);
// Index is forwarded without a range check; OutValue is a pointer and counts among the parameters
// tested for null.
TAV_API TAV_EResult TAVTEST_Fake_CopyValue(TAVTEST_HFake Handle, const TAVTEST_Fake_Options* Options, uint32_t Index,
                                           int32_t* OutValue);
TAV_API uint32_t TAVTEST_Fake_GetCount(TAVTEST_HFake Handle, const TAVTEST_Fake_Options* Options);
TAV_API int32_t TAVTEST_Fake_GetLocation(TAVTEST_HFake Handle);

// One recorded call: the operation and its arguments as integers, in order.
struct FFakeCall
{
    std::string Operation;
    std::vector<uintptr_t> Arguments;
    // Compares name and arguments, which lets a test compare a whole vector of calls, order
    // included, in one expectation.
    bool operator==(const FFakeCall&) const = default;
};

// Each operation appends one entry to Calls and answers from the public fields. None of them calls
// its callback, reads the options or writes an output, so tests see only what the wrapper did.
class FFakeShapeInterface
{
public:
    virtual ~FFakeShapeInterface() = default;

    template <typename... Args> void Record(const char* Operation, Args... Arguments)
    {
        // The braced list keeps the arguments in call order, and one argument becomes a vector
        // with one element, not a vector of that size. GetLocation passes none and records an
        // empty vector.
        Calls.push_back({Operation, {Word(Arguments)...}});
    }

    virtual void Start(const TAVTEST_Fake_Options* Options, void* ClientData,
                       TGameFunction<TAVTEST_Fake_OnStartCallback> Callback)
    {
        Record("Start", Options, ClientData, Callback);
    }
    virtual void Install(const TAVTEST_Fake_Options* Options, void* ClientData,
                         TGameFunction<TAVTEST_Fake_OnInstallCallback> Callback)
    {
        Record("Install", Options, ClientData, Callback);
    }
    virtual TAVTEST_HFakeRequest ReadFile(const TAVTEST_Fake_Options* Options, void* ClientData,
                                          TGameFunction<TAVTEST_Fake_OnStartCallback> Callback)
    {
        Record("ReadFile", Options, ClientData, Callback);
        return Request;
    }
    virtual TAV_EResult DeleteCache(const TAVTEST_Fake_Options* Options, void* ClientData,
                                    TGameFunction<TAVTEST_Fake_OnStartCallback> Callback)
    {
        Record("DeleteCache", Options, ClientData, Callback);
        // DeleteCache and CopyValue share Result, so a test that needs different answers has to
        // set it between the calls.
        return Result;
    }
    virtual TAV_NotificationId AddNotifyChanged(const TAVTEST_Fake_Options* Options, void* ClientData,
                                                TGameFunction<TAVTEST_Fake_OnChangedCallback> Callback)
    {
        Record("AddNotifyChanged", Options, ClientData, Callback);
        return NotificationId;
    }
    virtual void RemoveNotifyChanged(TAV_NotificationId Id) { Record("RemoveNotifyChanged", Id); }
    virtual TAV_EResult CopyValue(const TAVTEST_Fake_Options* Options, uint32_t Index, int32_t* OutValue)
    {
        // OutValue is recorded as an address only; the caller's variable keeps its value even when
        // Result is TAV_Success.
        Record("CopyValue", Options, Index, OutValue);
        return Result;
    }
    virtual uint32_t GetCount(const TAVTEST_Fake_Options* Options)
    {
        Record("GetCount", Options);
        return Count;
    }
    virtual int32_t GetLocation()
    {
        Record("GetLocation");
        return Location;
    }

    // Grows for the life of the object and is not cleared by any method here, so a test sees all
    // calls made since the fake was constructed.
    std::vector<FFakeCall> Calls;
    // Set the answers before the call that should give them. Tests pick values other than these
    // defaults, so a wrapper that drops the fake's answer is noticed.
    TAVTEST_HFakeRequest Request = nullptr;
    TAV_EResult Result = TAV_Success;
    TAV_NotificationId NotificationId = 0;
    uint32_t Count = 0;
    int32_t Location = 0;

    // A game function as its word: the first one of its type seen is 0xF000, the next 0xF001 and so on (the wrappers
    // hand them on held by TGameFunction, which never gives the pointer back).
    template <typename FunctionType> static uintptr_t GameWord(TGameFunction<FunctionType> Value)
    {
        // One list per function type, kept for the whole process. Words therefore depend on which
        // function was seen first, and functions of different types can share one: the first start
        // callback and the first install callback are both 0xF000. Compare through GameWord, not
        // with a literal.
        static std::vector<TGameFunction<FunctionType>> Seen;
        for (size_t Index = 0; Index < Seen.size(); ++Index)
        {
            if (Seen[Index] == Value)
                return 0xF000 + Index;
        }
        Seen.push_back(Value);
        // The size already includes the new entry, so the second function gets 0xF000 + 2 - 1 =
        // 0xF001, the same word the loop finds for it next time.
        return 0xF000 + Seen.size() - 1;
    }

private:
    // More specialised than the general overload below, so game functions are chosen here and
    // never reach its cast.
    template <typename FunctionType> static uintptr_t Word(TGameFunction<FunctionType> Value)
    {
        return GameWord(Value);
    }
    template <typename T> static uintptr_t Word(T Value)
    {
        // Has to be decided at compile time: a static_cast from a pointer to an integer does not
        // compile, and the branch not taken is discarded. An unsigned index such as 0xFFFFFFFF is
        // widened with zeros and keeps its value.
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<uintptr_t>(Value);
        else
            return static_cast<uintptr_t>(Value);
    }
};

namespace TavExports
{
// As with every family, the handle is a live handle of the object's table.
using FakeObject = FFakeShapeInterface;
// The table holds the fake itself, so object and interface are the same and the reference is
// passed straight through.
inline FFakeShapeInterface& FakeInterface(FakeObject& Object)
{
    return Object;
}
} // namespace TavExports
