/// \file Stand-in for the account-id handles until the account-id registry lands (same names, no registry).
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Relocatable.h"
#include "Core/Names/InternedName.h"

struct TAV_VellAccountIdDetails;
struct TAV_ProductUserIdDetails;

struct FVellAccountId
{
    TAV_VellAccountIdDetails* Handle = nullptr;
    bool IsValid() const { return Handle != nullptr; }
    FWideString ToRedactedString() const { return u"..."; }
    friend bool operator==(FVellAccountId A, FVellAccountId B) { return A.Handle == B.Handle; }
};

struct FProductUserId
{
    TAV_ProductUserIdDetails* Handle = nullptr;
    bool IsValid() const { return Handle != nullptr; }
    FWideString ToRedactedString() const { return u"..."; }
    friend bool operator==(FProductUserId A, FProductUserId B) { return A.Handle == B.Handle; }
};

struct FIntegratedPlatformAccountId
{
    TAV_BITWISE_RELOCATABLE;
    FInternedName PlatformType;
    uint64 Number = 0;
    bool bValid = false;
    static FIntegratedPlatformAccountId FromString(FInternedName Type, const FWideString& Text);
    bool IsValid() const { return bValid; }
    FWideString ToRedactedString() const;
};

struct FAccountIdRegistry
{
    static bool GetVellAccountIdText(const void*, FWideString&) { return false; }
};

inline FWideString MakeRedactedIdText(const FWideString&)
{
    return u"...";
}
