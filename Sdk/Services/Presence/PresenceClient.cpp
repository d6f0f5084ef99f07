#include "Sdk/Services/Presence/PresenceClient.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Presence/PresenceModification.h"

namespace Vell::Tarnwick
{
FPresenceClient::FPresenceClient() : FHttpCompomentCommon(u"PresenceClient")
{
    AddService(u"Presence", u"Presence");
}

bool FPresenceClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FPresenceClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    return true;
}

TAV_EResult FPresenceClient::CreatePresenceModification(const TAV_Presence_CreatePresenceModificationOptions* Options,
                                                        TAV_HPresenceModification* OutHandle)
{
    if (const TAV_EResult Code =
            CheckApiVersion(u"TAV_Presence_CreatePresenceModification", Options->ApiVersion, 1, 1, LogTAVPresence))
    {
        return Code;
    }
    const FVellAccountId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code = CheckLocalUserAuth(Platform.Pin(), LocalUser))
    {
        return Code;
    }
    const TSharedPointer<FPresenceModification> Modification = MakeShared<FPresenceModification>(Platform, LocalUser);
    *OutHandle = reinterpret_cast<TAV_HPresenceModification>(MakeObjectHandle(Modification));
    return TAV_Success;
}
} // namespace Vell::Tarnwick
