/// \file FSdkComponent, the interface of every service component, the heartbeat record and the platform's slot of
/// one component.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/HandleTable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_result.h"

class FVaveRazidPlatform;

struct FAuthEventData
{
    int32 CurrentLoggedInUsers = 0;
    int32 NumLogins = 0;
    int32 NumLogouts = 0;
};

using FConnectEventData = FAuthEventData;

// A login component's heartbeat part: logins and logouts since the last heartbeat, and how many are logged in now.
class FLoginHeartbeatCounters
{
public:
    // Current is the new login status (2 logged in, 0 not logged in).
    void OnLoginStatusChanged(int32 Current)
    {
        if (Current == 2)
        {
            ++Part.NumLogins;
            ++Part.CurrentLoggedInUsers;
        }
        else if (Current == 0)
        {
            ++Part.NumLogouts;
            --Part.CurrentLoggedInUsers;
        }
    }
    // Hands the part over and starts the next heartbeat's counts.
    void TakeInto(FAuthEventData& Data)
    {
        Data = Part;
        Part.NumLogins = 0;
        Part.NumLogouts = 0;
    }

private:
    FAuthEventData Part;
};

struct FMainPlatformEventData
{
    double PlatformAgeInSeconds = 0.0;
    double SecondsSinceLastHeartbeat = 0.0;
    double TickHz = 0.0;
    int32 NumTicks = 0;
};

// What one heartbeat reports: Auth and Connect fill their parts, the platform its own.
struct FSDKHeartbeatEventData
{
    FAuthEventData Auth;
    FConnectEventData Connect;
    FMainPlatformEventData Platform;

    // {"Auth":{...},"Connect":{...},"Platform":{...}}, each field under its own name.
    FWideString ToJsonText() const;
};

// A service behind the platform. Held only through TSharedPointer (the platform's slot, its tick list and, for an
// HTTP component, its service registry share one controller). Every operation runs on the game thread; the
// platform calls Init once, then Tick every frame, then PreShutdown and Shutdown. The login-status operations are
// called only when the previous and current status differ (2 logged in, 0 not).
class FSdkComponent
{
public:
    virtual ~FSdkComponent() = default;
    // False: the component cannot run; the platform calls Shutdown at once and drops it. A component that keeps the
    // platform keeps it weakly.
    virtual bool Init(TSharedPointer<FVaveRazidPlatform> Platform) = 0;
    virtual void PreShutdown() = 0;
    virtual void Shutdown() = 0;
    virtual void Tick(float DeltaSeconds) = 0;
    // True when Tick does nothing but open and close its scope: while the game has no scope hooks, the platform's
    // frame then leaves the component's memory untouched. Asked when the component joins and leaves the tick list.
    virtual bool TicksOnlyItsScope() const { return false; }
    virtual void HandleConnectLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current) = 0;
    virtual void HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current) = 0;
    // Reads the component's settings again from the configuration section named by GetName.
    virtual void UpdateConfiguration() = 0;
    virtual FWideString GetName() const = 0;
    virtual void AppendHeartbeatData(FSDKHeartbeatEventData& Data) { (void)Data; }

    // Admission of an operation that sends Count requests at once: asks the platform's rate limiter for Count
    // tokens of (GetName(), Operation) and takes them when it answers yes. The interface holds no data, so the
    // component hands in the platform reference it keeps. False, touching no limiter, when the platform or its
    // limiter is gone; the caller then completes with TAV_TooManyRequests.
    bool CheckRateLimit(const TWeakPointer<FVaveRazidPlatform>& Platform, const FWideString& Operation,
                        int32 Count) const;
};

// A component's Tick reached without its vtable: the frame then reads only the component's own memory. Tick null:
// none.
struct FDirectTick
{
    void* Object = nullptr;
    void (*Tick)(void* Object, float DeltaSeconds) = nullptr;
};

// The version check's failure: the Error line below in Category, and TAV_IncompatibleVersion.
TAV_EResult ReportIncompatibleApiVersion(const char16_t* FunctionName, int32 Version, int32 MinVersion,
                                         int32 MaxVersion, FLogChannel& Category);
// The options-version check of the exported operations: TAV_Success when MinVersion <= Version <= MaxVersion, else
// the Error line "Incompatible %s version specified (%d), expected range (%d to %d)" in Category and
// TAV_IncompatibleVersion. Any thread. Inline: a game may call a read once for each attribute of each result.
inline TAV_EResult CheckApiVersion(const char16_t* FunctionName, int32 Version, int32 MinVersion, int32 MaxVersion,
                                   FLogChannel& Category = LogTAV)
{
    if (Version >= MinVersion && Version <= MaxVersion) [[likely]]
        return TAV_Success;
    return ReportIncompatibleApiVersion(FunctionName, Version, MinVersion, MaxVersion, Category);
}

// The platform's slot for one component kind: the component's FSdkComponent part plus the same object as the class
// it was made as, and the game's interface handle of it once asked for. Empty until the registration succeeded.
struct FComponentSlot
{
    TAV_BITWISE_RELOCATABLE;
    TSharedPointer<FSdkComponent> Component;
    void* Object = nullptr;
    // A live handle of T's table (T the class the slot was filled with), or 0; any thread.
    uint64 GameHandle = 0;

    explicit operator bool() const { return Component.IsValid(); }

    template <typename T> void Set(const TSharedPointer<T>& Made)
    {
        Component = TSharedPointer<FSdkComponent>(Made);
        Object = Made.Get();
    }
    void Reset()
    {
        ReleaseGameHandle();
        Object = nullptr;
        Component.Reset();
    }
    // The game's handle of the object, made on the first call; null while empty.
    template <typename T> void* GetGameHandle()
    {
        std::atomic_ref<uint64> Held(GameHandle);
        uint64 Value = Held.load(std::memory_order_acquire);
        if (Value == 0 && Object != nullptr)
        {
            const uint64 Made = GHandleTableOf<T>.Add(Object, nullptr);
            if (Held.compare_exchange_strong(Value, Made, std::memory_order_acq_rel))
                Value = Made;
            else
                GHandleTableOf<T>.Remove(Made);
        }
        return HandleFromValue<void*>(Value);
    }
    // The handle dies: the game's copies of it are found dead from here on.
    void ReleaseGameHandle()
    {
        const uint64 Value = std::atomic_ref<uint64>(GameHandle).exchange(0, std::memory_order_acq_rel);
        if (FHandleTable* Table = Value != 0 ? FHandleTable::OfHandle(Value) : nullptr)
            Table->Remove(Value);
    }
    // A new reference as T, which must be the class the slot was filled with.
    template <typename T> TSharedPointer<T> As() const
    {
        return Object ? TSharedPointer<T>(Component, static_cast<T*>(Object)) : TSharedPointer<T>();
    }
};
