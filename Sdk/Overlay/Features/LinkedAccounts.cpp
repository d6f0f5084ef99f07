/// \file The linked-account record's resolution: through the account resolver, then the Friends and Presence
/// clients and the integrated platform's friends service.
#include "Sdk/Overlay/Features/LinkedAccounts.h"

#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamFriendInfo.h"
#include "Sdk/Services/Presence/PresenceClient.h"

namespace Vell::Tarnwick
{
void ResolveLinkedAccounts(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                           const FAccountIdVariant& Id, const FAccountUtil::FPlatformType& Type,
                           TCallable<void(const FAccountResolveRequest&)>&& Completion)
{
    const TSharedPointer<FAccountResolveRequest> Request = MakeShared<FAccountResolveRequest>();
    Request->LocalUserId = LocalUser;
    Request->AccountId = Id;
    const TWeakPointer<FVaveRazidPlatform> Weak = Platform;
    FAccountUtil(Platform).ResolveToProductUserId(
        Id,
        [Weak, Request, Type, Completion = std::move(Completion)](const TResolveResult<FProductUserId>& User) mutable
        {
            Request->ProductUserId = User;
            FAccountIdVariant Next = Request->AccountId;
            if (IsResolvedValue(User))
            {
                Next = FAccountIdVariant{};
                if (User.Get<0>().IsValid())
                    Next.Value = User.Get<0>();
            }
            const TSharedPointer<FVaveRazidPlatform> Pinned = Weak.Pin();
            if (!Pinned)
                return;
            FAccountUtil(Pinned).ResolveToVellAccount(
                Next,
                [Weak, Request, Type,
                 Completion = std::move(Completion)](const TResolveResult<FVellAccountId>& Account) mutable
                {
                    const TSharedPointer<FVaveRazidPlatform> Owner = Weak.Pin();
                    if (!Owner)
                        return;
                    Request->VellAccountId = Account;
                    if (IsResolvedValue(Account))
                    {
                        const FFriendClient* Friends = Owner->GetComponent<FFriendClient>().Get();
                        Request->bIsFriend = Friends && Friends->GetStatusPrivate(Request->LocalUserId,
                                                                                  Account.Get<0>()) == TAV_FR_Friends;
                        const FPresenceClient* Presence = Owner->GetComponent<FPresenceClient>().Get();
                        if (Request->bIsFriend && Presence)
                        {
                            const FPresenceRecord* Record =
                                Presence->GetCachedPresencePrivate(Request->LocalUserId, Account.Get<0>());
                            Request->bHasActivePresence = Record && Record->Status != 0;
                        }
                    }
                    FAccountUtil(Owner).ResolveToIntegratedPlatformAccountId(
                        Request->AccountId, Type,
                        [Weak, Request, Completion = std::move(Completion)](
                            const TResolveResult<FIntegratedPlatformAccountId>& Integrated) mutable
                        {
                            const TSharedPointer<FVaveRazidPlatform> Last = Weak.Pin();
                            if (!Last)
                                return;
                            Request->IntegratedPlatformAccountId = Integrated;
                            const TSharedPointer<IIntegratedPlatform> Provider =
                                IsResolvedValue(Integrated)
                                    ? Last->GetIntegratedPlatform(Integrated.Get<0>().PlatformType)
                                    : nullptr;
                            if (!Provider)
                            {
                                Completion(*Request);
                                return;
                            }
                            const bool bHigh = Provider->HasAnyFlag(0x40);
                            const bool bLow = Provider->HasAnyFlag(0x20);
                            Request->bIntegratedPlatformFlag40 = bHigh && !bLow;
                            Request->bIntegratedPlatformFlag20 = bLow && !bHigh;
                            const TSharedPointer<IIntegratedFriends> Service = Provider->GetFriendsService();
                            if (!Service)
                            {
                                Completion(*Request);
                                return;
                            }
                            Service->QueryFriend(Request->LocalUserId, Integrated.Get<0>(),
                                                 [Request, Completion = std::move(Completion)](
                                                     const IIntegratedFriends::FFriendResult& Answer)
                                                 {
                                                     const IIntegratedFriends::FFriendInfo* Record = Answer.GetIf<0>();
                                                     if (Record && *Record)
                                                     {
                                                         Request->bIntegratedPlatformFriendQueried = true;
                                                         Request->bIsIntegratedPlatformFriend = (*Record)->IsFriend();
                                                         Request->bIsIntegratedPlatformOnline =
                                                             (*Record)->GetStatus() != 0;
                                                     }
                                                     Completion(*Request);
                                                 });
                        });
                });
        });
}
} // namespace Vell::Tarnwick
