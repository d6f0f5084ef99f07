/// \file The overlay features' ways to a local user's state documents through the platform's social overlay host.
#include "Sdk/Overlay/Social/SocialOverlayDocumentAccess.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
namespace
{
FSocialOverlayUserContexts* FindHostContexts(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    const TSharedPointer<FSocialOverlayJavascript> Host = GetSocialOverlayHost(*Platform);
    return Host ? Host->GetUserContexts() : nullptr;
}

// The platform account the product user logged in with; invalid when the user is not logged in.
FVellAccountId LoggedInAccountOf(const FVaveRazidPlatform& Platform, FProductUserId User)
{
    const TSharedPointer<FProductUserLoginState> Logins = FindProductUserLoginState(Platform);
    const FVellAccountId Account = Logins ? Logins->GetProductUserLinkedAccount(User) : FVellAccountId();
    return Account.IsValid() ? Account : FVellAccountId();
}

void RunOnThrowAway(TAV_EResult Result, FSocialOverlayDocumentsAccess& Access)
{
    // Changes written into it are lost with it.
    FSocialOverlayUserContext ThrowAway;
    Access(Result, ThrowAway);
}
} // namespace

FSocialOverlayUserDocuments* FindUserDocuments(const TWeakPointer<FVaveRazidPlatform>& Platform,
                                               FProductUserId LocalUser)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return nullptr;
    const FVellAccountId Account = LoggedInAccountOf(*Pinned, LocalUser);
    if (!Account.IsValid())
        return nullptr;
    FSocialOverlayUserContexts* Contexts = FindHostContexts(Pinned);
    FSocialOverlayUserContext* Context = Contexts ? Contexts->Find(Account) : nullptr;
    return Context ? &Context->Documents : nullptr;
}

void AccessUserDocuments(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                         FSocialOverlayDocumentsAccess&& Access)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FSocialOverlayUserContexts* Contexts = Pinned ? FindHostContexts(Pinned) : nullptr;
    if (!Contexts)
    {
        RunOnThrowAway(TAV_NotConfigured, Access);
        return;
    }
    if (!LocalUser.IsValid())
    {
        RunOnThrowAway(TAV_InvalidAuth, Access);
        return;
    }
    Access(TAV_Success, Contexts->FindOrAdd(LocalUser));
}

void AccessUserDocuments(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                         FSocialOverlayDocumentsAccess&& Access)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        RunOnThrowAway(TAV_NotConfigured, Access);
        return;
    }
    const FVellAccountId Account = LoggedInAccountOf(*Pinned, LocalUser);
    if (!Account.IsValid())
    {
        TAV_LOG(LogTAVUI, Warning, u"Unable to reach the social overlay documents: product user %s is not logged in",
                *LocalUser.ToRedactedString());
        RunOnThrowAway(TAV_InvalidAuth, Access);
        return;
    }
    AccessUserDocuments(Platform, Account, std::move(Access));
}

void PostActiveLobbyUpdate(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                           const FOverlayActiveLobbyUpdate& Update, TCallable<void(TAV_EResult)>&& Continuation)
{
    AccessUserDocuments(
        Platform, LocalUser,
        [Update, Continuation = std::move(Continuation)](TAV_EResult Result, FSocialOverlayUserContext& Context) mutable
        {
            if (Result == TAV_Success)
                ApplyActiveLobbyUpdate(Context, Update);
            Continuation(Result);
        });
}
} // namespace Vell::Tarnwick
