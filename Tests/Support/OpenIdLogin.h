/// \file A product user logged in through Connect by OpenID on the local test backend, made on its first login, for
/// tests and benchmarks that need many players without accounts. Game thread. Header-only.
#pragma once

#include "tav_connect.h"

#include <functional>
#include <optional>
#include <string>

namespace TavTest
{
// The product user for OpenId, or null; TickUntil ticks the platform until its argument answers true.
inline TAV_ProductUserId LogInOpenIdProductUser(TAV_HConnect Connect, const std::string& OpenId,
                                                const std::function<bool(const std::function<bool()>&)>& TickUntil)
{
    static std::optional<TAV_Connect_LoginCallbackInfo> Login;
    static std::optional<TAV_Connect_CreateUserCallbackInfo> Create;
    Login.reset();
    Create.reset();
    const TAV_Connect_Credentials Credentials{1, OpenId.c_str(), TAV_ECT_OPENID_ACCESS_TOKEN};
    const TAV_Connect_LoginOptions Options{1, &Credentials, nullptr};
    TAV_Connect_Login(Connect, &Options, nullptr,
                      [](const TAV_Connect_LoginCallbackInfo* Info)
                      {
                          if (Info->ResultCode != TAV_OperationWillRetry)
                              Login = *Info;
                      });
    TickUntil([] { return Login.has_value(); });
    if (Login && Login->ResultCode == TAV_Success)
        return Login->LocalUserId;
    if (!Login || Login->ResultCode != TAV_InvalidUser)
        return nullptr;
    const TAV_Connect_CreateUserOptions CreateOptions{1, Login->ContinuanceToken};
    TAV_Connect_CreateUser(Connect, &CreateOptions, nullptr,
                           [](const TAV_Connect_CreateUserCallbackInfo* Info)
                           {
                               if (Info->ResultCode != TAV_OperationWillRetry)
                                   Create = *Info;
                           });
    TickUntil([] { return Create.has_value(); });
    return Create && Create->ResultCode == TAV_Success ? Create->LocalUserId : nullptr;
}
} // namespace TavTest
