/// \file Scope names to and from the scope request.
#include "Sdk/Services/Auth/AuthScopes.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* FlagNames[] = {u"basic_profile",      u"friends_list", u"presence",
                                         u"friends_management", u"email",        u"country"};
constexpr const char16_t* OfflineAccessName = u"offline_access";
constexpr const char16_t* OpenIdName = u"openid";
} // namespace

TOptionalValue<FWideString> ScopeRequestToString(const FAuthScopeRequest& Request)
{
    FWideString Out;
    const auto Append = [&Out](const char16_t* Name)
    {
        if (Out.Len() > 0)
            Out += u" ";
        Out += Name;
    };
    for (uint32 Bit = 0; Bit < 6; ++Bit)
    {
        if ((Request.ScopeFlags & (1u << Bit)) != 0)
            Append(FlagNames[Bit]);
    }
    if (Request.bOfflineAccess)
        Append(OfflineAccessName);
    if (Request.bOpenId)
        Append(OpenIdName);
    if (Out.Len() == 0)
        return {};
    return TOptionalValue<FWideString>(std::move(Out));
}

FAuthScopeRequest ParseScopeNames(const TArray<FWideString>& Names)
{
    FAuthScopeRequest Out;
    for (const FWideString& Name : Names)
    {
        for (uint32 Bit = 0; Bit < 6; ++Bit)
        {
            if (Name.EqualsIgnoreCase(FlagNames[Bit]))
                Out.ScopeFlags |= 1u << Bit;
        }
        Out.bOfflineAccess |= Name.EqualsIgnoreCase(OfflineAccessName);
        Out.bOpenId |= Name.EqualsIgnoreCase(OpenIdName);
    }
    return Out;
}
} // namespace Vell::Tarnwick
