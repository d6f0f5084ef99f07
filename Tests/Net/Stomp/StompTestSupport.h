/// \file Support of the STOMP client tests: a receipt delegate that records its one call.
#pragma once

#include "Net/Stomp/StompModule.h"

#include <string>

namespace TavTest
{
struct FReceipt
{
    int32 Calls = 0;
    bool bSuccess = false;
    std::u16string Error;
    FStompReceiptDelegate Make()
    {
        return FStompReceiptDelegate::CreateLambda(
            [this](bool bOk, const FWideString& Text)
            {
                ++Calls;
                bSuccess = bOk;
                Error = std::u16string(*Text, size_t(Text.Len()));
            });
    }
};
} // namespace TavTest
