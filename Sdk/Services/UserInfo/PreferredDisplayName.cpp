/// \file The preferred display name's decision.
#include "Sdk/Services/UserInfo/PreferredDisplayName.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Names/InternedName.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
namespace
{
// Turns a finished lookup into one call of the continuation, made on the caller's stack, or into
// none if the platform can no longer be pinned. Each outcome returns right after its call, so a
// lookup failure, the Steam match and the fallback search exclude one another and only one answer
// goes out. The platform is needed just to learn whether the game runs under Steam.
constexpr int32 SteamAccountType = 1;

bool RunsUnderSteam(const FVaveRazidPlatform& Platform)
{
    static const FLazyName Steam(u"STEAM");
    // An unset preferred type counts as not Steam, even if a Steam account is linked.
    const TOptionalValue<FInternedName> Type = Platform.GetPreferredPlatformType();
    return Type.IsSet() && Type.GetValue() == Steam.Resolve();
}
} // namespace

void ResolvePreferredDisplayNameStep(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId User,
                                     TAV_EResult LookupResult, const FUserInfoRecord* Record,
                                     const FPreferredDisplayNameContinuation& Continuation)
{
    const FWideString Redacted = User.ToRedactedString();
    if (LookupResult != TAV_Success)
    {
        TAV_LOG(LogTAVUserInfo, Error, u"ResolveToPreferredDisplayNameSanitized: UserInfo (%s) lookup failed: %s",
                *Redacted, *ResultCodeToWideString(LookupResult));
        Continuation(LookupResult, {});
        return;
    }
    // A failed lookup has been reported by now, so only a successful one goes unanswered here.
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    TOptionalValue<FWideString> Name;
    // A successful lookup may come without a record; Name then stays unset and the answer is
    // TAV_NotFound.
    if (Record != nullptr)
    {
        Name = Record->DisplayName;
        const FExternalUserInfoRecord* Steam =
            Record->ExternalAccounts.Num() > 0 ? Record->ExternalAccounts.Find(SteamAccountType) : nullptr;
        if (RunsUnderSteam(*Pinned) && Steam != nullptr && Steam->DisplayNameSanitized.IsSet())
        {
            TAV_LOG(LogTAVUserInfo, Verbose,
                    u"ResolveToPreferredDisplayNameSanitized: UserInfo (%s) has preferred account(%d) display name",
                    *Redacted, SteamAccountType);
            Continuation(TAV_Success, Steam->DisplayNameSanitized);
            return;
        }
        if (!Name.IsSet())
        {
            // The first match in the map's own iteration order wins; there is no ranking between
            // linked identities.
            for (const auto& Pair : Record->ExternalAccounts)
            {
                if (Pair.Value.DisplayNameSanitized.IsSet())
                {
                    TAV_LOG(LogTAVUserInfo, Verbose,
                            u"ResolveToPreferredDisplayNameSanitized: UserInfo (%s) Assigning non-preferred identity "
                            u"type(%d) sanitized display name as backup %s",
                            *Redacted, Pair.Key, u"<Redacted>");
                    Name = Pair.Value.DisplayNameSanitized;
                    break;
                }
            }
        }
    }
    if (!Name.IsSet())
    {
        TAV_LOG(LogTAVUserInfo, Warning,
                u"ResolveToPreferredDisplayNameSanitized: UserInfo (%s) no display name found.", *Redacted);
        Continuation(TAV_NotFound, {});
        return;
    }
    Continuation(TAV_Success, Name);
}
} // namespace Vell::Tarnwick
