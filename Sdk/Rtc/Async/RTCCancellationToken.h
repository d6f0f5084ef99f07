/// \file Named cooperative cancellation of RTC async work: a token that reads as cancelled once Cancel is called
/// or once the object the work belongs to is gone. Any thread may cancel and read it.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/SharedPointer.h"

#include <atomic>

namespace Vell::Tarnwick
{
class FRTCCancellationToken
{
public:
    explicit FRTCCancellationToken(const char16_t* InName, bool bInCancelable = true)
        : Name(InName), bCancelable(bInCancelable)
    {
    }
    virtual ~FRTCCancellationToken() = default;
    FRTCCancellationToken(const FRTCCancellationToken&) = delete;
    FRTCCancellationToken& operator=(const FRTCCancellationToken&) = delete;

    virtual const char16_t* GetName() const { return Name; }
    // Only a cancelable token becomes cancelled, and then for good.
    virtual void Cancel();
    // False for a token that is not cancelable; otherwise EvaluateCanceled.
    virtual bool IsCanceled() const;
    virtual bool IsCancelable() const { return bCancelable; }
    virtual bool EvaluateCanceled() const = 0;

protected:
    // Not owned; a static text.
    const char16_t* Name;
    std::atomic<int32> Canceled{0};
    bool bCancelable = true;
};

// A token bound to the object its work belongs to, held weakly. Made with MakeOwnedCancellationToken.
class FRTCOwnedCancellationToken : public FRTCCancellationToken
{
public:
    using FRTCCancellationToken::FRTCCancellationToken;

    // True, silently, when the owner is gone; otherwise whether Cancel was called (with its Verbose line).
    bool EvaluateCanceled() const override;

protected:
    virtual bool IsOwnerAlive() const = 0;
};

template <typename OwnerType> class TRTCOwnedCancellationToken final : public FRTCOwnedCancellationToken
{
public:
    TRTCOwnedCancellationToken(const char16_t* InName, const TSharedPointer<OwnerType>& InOwner,
                               bool bInCancelable = true)
        : FRTCOwnedCancellationToken(InName, bInCancelable), Owner(InOwner)
    {
    }

private:
    bool IsOwnerAlive() const override { return Owner.IsValid(); }

    TWeakPointer<OwnerType> Owner;
};

template <typename OwnerType>
TSharedPointer<FRTCCancellationToken>
MakeOwnedCancellationToken(const char16_t* Name, const TSharedPointer<OwnerType>& Owner, bool bCancelable = true)
{
    return MakeShared<TRTCOwnedCancellationToken<OwnerType>>(Name, Owner, bCancelable);
}
} // namespace Vell::Tarnwick
