/// \file The features' writes into a local user's documents.
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"

#include "Sdk/Overlay/Social/SocialOverlayDocumentAccess.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
EOverlayPresenceStatus::Type OverlayStatusOfPresenceNumber(int32 Status)
{
    switch (Status)
    {
    case 1:
        return EOverlayPresenceStatus::Online;
    case 2:
        return EOverlayPresenceStatus::Away;
    case 3:
    case 4:
        return EOverlayPresenceStatus::ExtendedAway;
    default:
        return EOverlayPresenceStatus::Offline;
    }
}

FAccountIdVariant MakeVellAccountKey(FVellAccountId Account)
{
    FAccountIdVariant Key;
    if (Account.IsValid())
        Key.Value = Account;
    return Key;
}

FSocialOverlayUserContext* FindSocialOverlayUserContext(const TWeakPointer<FVaveRazidPlatform>& Platform,
                                                        FVellAccountId LocalUser)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || !FAccountIdRegistry::IsReady() || !FAccountIdRegistry::ContainsVellAccountId(LocalUser.Handle))
        return nullptr;
    const TSharedPointer<FSocialOverlayJavascript> Host = GetSocialOverlayHost(*Pinned);
    FSocialOverlayUserContexts* Contexts = Host ? Host->GetUserContexts() : nullptr;
    return Contexts ? Contexts->Find(LocalUser) : nullptr;
}

void RemoveFriendEntries(FSocialOverlayUserContext& Context, const FAccountIdVariant& Key)
{
    Context.Changes.Friends.Add(Key);
    Context.Documents.Friends.Remove(Key);
    Context.Changes.Presences.Add(Key);
    Context.Documents.Presences.Remove(Key);
}

void SetFriendStatusEntry(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                          const FAccountIdVariant& Key, const FOverlayFriendStatus& Update)
{
    AccessUserDocuments(Platform, LocalUser,
                        [&Key, &Update](TAV_EResult Result, FSocialOverlayUserContext& Context)
                        {
                            if (Result != TAV_Success)
                                return;
                            Context.Changes.Friends.Add(Key);
                            FOverlayFriendStatus* Entry = Context.Documents.Friends.Find(Key);
                            if (!Entry)
                            {
                                Context.Documents.Friends.Add(Key, FOverlayFriendStatus());
                                Entry = Context.Documents.Friends.Find(Key);
                            }
                            if (Update.DisplayName.IsSet())
                                Entry->DisplayName = Update.DisplayName;
                            if (Update.Type.IsSet())
                                Entry->Type = Update.Type;
                            if (Update.Vell.IsSet())
                                Entry->Vell = Update.Vell;
                        });
}

void ReplaceFriendStatusEntry(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                              const FAccountIdVariant& Key, const FOverlayFriendStatus& Status)
{
    AccessUserDocuments(Platform, LocalUser,
                        [&Key, &Status](TAV_EResult Result, FSocialOverlayUserContext& Context)
                        {
                            if (Result != TAV_Success)
                                return;
                            Context.Changes.Friends.Add(Key);
                            Context.Documents.Friends.Remove(Key);
                            Context.Documents.Friends.Add(Key, Status);
                        });
}

void SetFriendPresenceEntry(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                            const FAccountIdVariant& Key, const FOverlayPresence& Update)
{
    AccessUserDocuments(Platform, LocalUser,
                        [&Key, &Update](TAV_EResult Result, FSocialOverlayUserContext& Context)
                        {
                            if (Result != TAV_Success)
                                return;
                            Context.Changes.Presences.Add(Key);
                            FOverlayPresence* Entry = Context.Documents.Presences.Find(Key);
                            if (!Entry)
                            {
                                FOverlayPresence Fresh;
                                Fresh.Status = EOverlayPresenceStatus::Unknown;
                                Fresh.Joinable = false;
                                Fresh.SameSession = false;
                                Fresh.Platform = EOverlayPlatform::Unknown;
                                Context.Documents.Presences.Add(Key, Fresh);
                                Entry = Context.Documents.Presences.Find(Key);
                            }
                            const auto Take = [](auto& Stored, const auto& Given)
                            {
                                if (Given.IsSet())
                                    Stored = Given;
                            };
                            Take(Entry->Status, Update.Status);
                            Take(Entry->AppId, Update.AppId);
                            Take(Entry->AppName, Update.AppName);
                            Take(Entry->Joinable, Update.Joinable);
                            Take(Entry->SameSession, Update.SameSession);
                            Take(Entry->Platform, Update.Platform);
                            Take(Entry->IntegratedPlatform, Update.IntegratedPlatform);
                            Take(Entry->OnlinePlatformType, Update.OnlinePlatformType);
                            Take(Entry->DetailedStatus, Update.DetailedStatus);
                            Take(Entry->LobbyId, Update.LobbyId);
                        });
}

void SharePresence(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser, FVellAccountId Target,
                   const FOverlayPresence& Presence)
{
    const FAccountIdVariant Key = MakeVellAccountKey(Target);
    AccessUserDocuments(Platform, LocalUser,
                        [&Key, &Presence](TAV_EResult Result, FSocialOverlayUserContext& Context)
                        {
                            if (Result != TAV_Success)
                                return;
                            Context.Changes.Presences.Add(Key);
                            Context.Documents.Presences.Remove(Key);
                            Context.Documents.Presences.Add(Key, Presence);
                        });
}

void SetIntentStatus(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                     const FWideString& CorrelationId, const FIntentStatus& Status,
                     TCallable<void(TAV_EResult)>&& Completion)
{
    AccessUserDocuments(Platform, LocalUser,
                        [&CorrelationId, &Status, &Completion](TAV_EResult Result, FSocialOverlayUserContext& Context)
                        {
                            if (Result == TAV_Success)
                            {
                                Context.Changes.IntentStatuses.Add(CorrelationId);
                                FIntentStatus* Entry = Context.Documents.IntentStatuses.Find(CorrelationId);
                                if (!Entry)
                                {
                                    Context.Documents.IntentStatuses.Add(CorrelationId, FIntentStatus());
                                    Entry = Context.Documents.IntentStatuses.Find(CorrelationId);
                                }
                                Entry->MergeFrom(Status);
                            }
                            if (Completion)
                                Completion(Result);
                        });
}
} // namespace Vell::Tarnwick
