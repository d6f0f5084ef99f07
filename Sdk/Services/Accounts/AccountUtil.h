/// \file FAccountUtil: one user's ids of the three kinds (platform account, product user, integrated-platform
/// account) turned into each other from what Auth, Connect and UserInfo know or can ask; and the waiter for an
/// account's product user to log in to Connect.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Names/InternedName.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// A value (index 0) or the error that stopped its resolution (index 1).
template <typename T> using TResolveResult = TVariantValue<T, TAV_EResult>;

template <typename T> bool IsResolvedValue(const TResolveResult<T>& Result)
{
    return Result.GetIndex() == 0;
}

// Ticked by its owner every frame until IsDone; dropping it earlier cancels it (TAV_Canceled, once).
class FProductUserIdWaiter : public TSharedSelf<FProductUserIdWaiter>
{
public:
    using FCompletion = TCallable<void(const TResolveResult<FProductUserId>&)>;
    // New until the first tick; Waiting polls the login each second; past the timeout a resolution through the
    // services is requested, then Resolving until it answers; Done once the completion ran.
    enum class EState : uint8
    {
        New,
        Waiting,
        ResolveRequested,
        Resolving,
        Done,
    };
    FProductUserIdWaiter(TWeakPointer<FVaveRazidPlatform> InPlatform, FVellAccountId InAccountId,
                         FCompletion&& InCompletion);
    virtual ~FProductUserIdWaiter();
    virtual bool IsDone() const { return State == EState::Done; }
    virtual void Tick(float DeltaSeconds);

    EState GetState() const { return State; }

private:
    void Complete(const TResolveResult<FProductUserId>& Result);

    TWeakPointer<FVaveRazidPlatform> Platform;
    FVellAccountId AccountId;
    FCompletion Completion;
    float TimeoutSeconds = 120.0f;
    float ElapsedSeconds = 0.0f;
    float LastCheckSeconds = 0.0f;
    EState State = EState::New;
};

// Game thread only. Holds the platform; the continuations it starts hold it weakly and end quietly once it is gone.
// The local user of every step is the first logged-in account of Auth or product user of Connect.
class FAccountUtil
{
public:
    template <typename T> using TCompletion = TCallable<void(const TResolveResult<T>&)>;
    using FPlatformType = TOptionalValue<FInternedName>;

    explicit FAccountUtil(TSharedPointer<FVaveRazidPlatform> InPlatform) : Platform(std::move(InPlatform)) {}

    // ---- From the caches, at once; the invalid id when nothing is known -------------------------------------------
    FVellAccountId GetAsVellAccountId(FProductUserId User) const;
    FVellAccountId GetAsVellAccountId(const FIntegratedPlatformAccountId& User) const;
    FProductUserId GetAsProductUserId(FVellAccountId Account) const;
    FIntegratedPlatformAccountId GetAsIntegratedPlatformAccountId(FVellAccountId Account,
                                                                  const FPlatformType& Type = {}) const;

    // ---- Asking the services when the caches do not know; each completion runs at most once ----------------------
    void ResolveToVellAccount(const FAccountIdVariant& Id, TCompletion<FVellAccountId>&& Completion) const;
    void ResolveToProductUserId(const FAccountIdVariant& Id, TCompletion<FProductUserId>&& Completion) const;
    void ResolveToIntegratedPlatformAccountId(const FAccountIdVariant& Id, const FPlatformType& Type,
                                              TCompletion<FIntegratedPlatformAccountId>&& Completion) const;
    // The step from a platform account to its product user, through the first logged-in product user.
    void ResolveVellAccountToProductUserId(FVellAccountId Account, TCompletion<FProductUserId>&& Completion) const;

    // Answers at once (and returns nothing) when the account's product user is already logged in to Connect.
    static TSharedPointer<FProductUserIdWaiter> WaitForProductUserId(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                                     FVellAccountId Account,
                                                                     FProductUserIdWaiter::FCompletion&& Completion);

private:
    void ResolveProductUserToVellAccount(FProductUserId User, TCompletion<FVellAccountId>&& Completion) const;
    void ResolveIntegratedToVellAccount(const FIntegratedPlatformAccountId& Id,
                                        TCompletion<FVellAccountId>&& Completion) const;
    void ResolveVellAccountToIntegrated(FVellAccountId Account, const FPlatformType& Type,
                                        TCompletion<FIntegratedPlatformAccountId>&& Completion) const;
    void ResolveIntegratedThroughConnect(FVellAccountId Local, FVellAccountId Account, const FPlatformType& Type,
                                         TCompletion<FIntegratedPlatformAccountId>&& Completion) const;
    FPlatformType ChooseType(const FPlatformType& Type) const;

    TSharedPointer<FVaveRazidPlatform> Platform;
};

// The interned "STEAM", the only integrated platform these resolutions take part in.
FInternedName GetSteamPlatformType();
} // namespace Vell::Tarnwick
