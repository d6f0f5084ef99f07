/// \file The stand-in answer, from what tests set.
#include "Sdk/Services/Presence/PresencePlatformSourceStandIn.h"

#include "Core/Containers/HashMap.h"

namespace
{
THashMap<TAV_VellAccountId, int32>& TestTypes()
{
    static THashMap<TAV_VellAccountId, int32> Types;
    return Types;
}
} // namespace

TWebResult<int32> FPresencePlatformSourceStandIn::GetTargetPlatformTypePrivate(FVaveRazidPlatform& Platform,
                                                                               FVellAccountId LocalUser,
                                                                               FVellAccountId Target)
{
    (void)Platform;
    (void)LocalUser;
    if (const int32* Found = TestTypes().Find(Target.Handle))
    {
        return TWebResult<int32>(*Found);
    }
    return TWebResult<int32>::FromResultCode(TAV_NotFound);
}

void FPresencePlatformSourceStandIn::SetTargetPlatformTypeForTesting(FVellAccountId Target, int32 PlatformType)
{
    if (PlatformType == 0)
    {
        TestTypes().Remove(Target.Handle);
    }
    else
    {
        TestTypes().Add(Target.Handle, PlatformType);
    }
}
