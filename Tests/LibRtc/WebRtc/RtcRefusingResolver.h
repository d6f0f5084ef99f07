/// \file A resolver for the socket layer's test seam that knows no name (these machines have no DNS anyway).
#pragma once

#include "Net/Sockets/AddressQuery.h"

#include <netdb.h>

namespace RtcTest
{
class FRefusingResolver final : public FAddressResolver
{
public:
    int32 Resolve(const char*, const char*, const addrinfo*, addrinfo** OutList) override
    {
        *OutList = nullptr;
        return EAI_NONAME;
    }
    void Release(addrinfo*) override {}
};
} // namespace RtcTest
