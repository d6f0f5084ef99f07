/// \file The stand-in lookup, from what tests set.
#include "Sdk/Services/Friends/FriendNicknameStandIn.h"

#include "Core/Containers/HashMap.h"

namespace
{
THashMap<FWideString, FWideString>& TestNicknames()
{
    static THashMap<FWideString, FWideString> Names;
    return Names;
}
FWideString PairKey(FVellAccountId LocalUser, FVellAccountId Target)
{
    return FWideString::Sprintf(u"%p/%p", static_cast<const void*>(LocalUser.Handle),
                                static_cast<const void*>(Target.Handle));
}
} // namespace

TOptionalValue<FWideString> FFriendNicknameStandIn::CopyFriendNickname(FVaveRazidPlatform& Platform,
                                                                       FVellAccountId LocalUser, FVellAccountId Target)
{
    (void)Platform;
    if (const FWideString* Found = TestNicknames().Find(PairKey(LocalUser, Target)))
    {
        return *Found;
    }
    return {};
}

void FFriendNicknameStandIn::SetNicknameForTesting(FVellAccountId LocalUser, FVellAccountId Target,
                                                   const FWideString& Nickname)
{
    if (Nickname.IsEmpty())
    {
        TestNicknames().Remove(PairKey(LocalUser, Target));
    }
    else
    {
        TestNicknames().Add(PairKey(LocalUser, Target), Nickname);
    }
}
