/// \file What the game feature's documents and intents share: the sender and target look-ups, the user's context by
/// product user, and the non-final results every completion waits past.
#pragma once

#include "Sdk/Overlay/Features/GameInviteContext.h"
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"

namespace Vell::Tarnwick
{
namespace GameFeatureSteps
{
// The relationship look-up of another user: Result 0 with what was found, or the error that stopped it (no account
// for the local product user, the other user's product user not resolved).
struct FSenderRelationship
{
    TAV_BITWISE_RELOCATABLE;
    TAV_EResult Result = TAV_UnexpectedError;
    Vell::Tarnwick::FAccountResolveRequest Found;
};

FAccountIdVariant MakeProductUserKey(FProductUserId User);
// The logged-in account of the product user, from the caches; invalid when none.
FVellAccountId AccountOfProductUser(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId User);
// The existing context of the product user's account, or null. Use the pointer at once.
FSocialOverlayUserContext* FindUserContext(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser);
// The user's account (asking Connect when the caches do not know it); nothing once the platform is gone.
void ResolveAccountOfProductUser(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId User,
                                 TCallable<void(const Vell::Tarnwick::TResolveResult<FVellAccountId>&)>&& Completion);
void ResolveRelationship(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                         FProductUserId Sender, TCallable<void(const FSenderRelationship&)>&& Completion);
// 19, 1020 and 1060: the operation goes on and reports again.
bool IsNonFinalResult(TAV_EResult Result);
} // namespace GameFeatureSteps
} // namespace Vell::Tarnwick
