/// \file The friends component's nickname lookup, until the friends issue builds it: no friend has a nickname,
/// except what a test tells it.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"

class FVaveRazidPlatform;

class FFriendNicknameStandIn
{
public:
    // The nickname the local user gave the target as a friend; unset when there is none.
    static TOptionalValue<FWideString> CopyFriendNickname(FVaveRazidPlatform& Platform, FVellAccountId LocalUser,
                                                          FVellAccountId Target);
    // Tests: the local user's nickname for the target (an empty text forgets it). Game thread only.
    static void SetNicknameForTesting(FVellAccountId LocalUser, FVellAccountId Target, const FWideString& Nickname);
};
