/// \file Reading the launcher's invite from the environment.
#include "Sdk/Services/Lobby/StartupInvite.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Text/Base64.h"

namespace Vell::Tarnwick
{
// Turns four environment variables into an invite and reports how far the reading got. A result of
// Read does not prove that the account ids are valid or the message is of the wanted type;
// IsComplete tests that separately.
bool FStartupInvite::IsComplete(const char16_t* MessageType) const
{
    return !InviteId.IsEmpty() && InviteFromAccountId.IsValid() && LocalAccountId.IsValid() && Message.From.IsValid() &&
           Message.To.IsValid() && !Message.Payload.InviteId.IsEmpty() && Message.Type == MessageType;
}

EStartupInviteRead ReadStartupInviteEnvironment(bool bAcceptUrlSafe, FStartupInvite& Out)
{
    const FWideString InviteId = FWindowsPlatformMisc::GetEnvironmentValue(u"TAV_INVITEID");
    const FWideString From = FWindowsPlatformMisc::GetEnvironmentValue(u"TAV_INVITEFROM");
    const FWideString Local = FWindowsPlatformMisc::GetEnvironmentValue(u"TAV_VELLUSERID");
    const FWideString Payload = FWindowsPlatformMisc::GetEnvironmentValue(u"TAV_PAYLOAD");
    if (InviteId.IsEmpty() || From.IsEmpty() || Local.IsEmpty() || Payload.IsEmpty())
        return EStartupInviteRead::NotSet;
    FWideString Decoded;
    // The URL-safe form is tried only when the caller allows it and the first decoding has failed.
    if (!FBase64Codec::DecodeToWideString(Payload, Decoded, false) &&
        !(bAcceptUrlSafe && FBase64Codec::DecodeToWideString(Payload, Decoded, true)))
        return EStartupInviteRead::NotDecoded;
    // Out stays untouched by the two earlier returns. From here it is reset and refilled, so after
    // NotRead it already holds the ids.
    Out = FStartupInvite();
    Out.LocalAccountId = FVellAccountId::FromString(Local);
    Out.InviteFromAccountId = FVellAccountId::FromString(From);
    Out.InviteId = InviteId;
    FJsonVariant Json;
    if (Decoded.IsEmpty() || !FJsonVariant::ParseWideText(Decoded, Json) || !ReadLobbyInviteMessage(Json, Out.Message))
        return EStartupInviteRead::NotRead;
    return EStartupInviteRead::Read;
}
} // namespace Vell::Tarnwick
