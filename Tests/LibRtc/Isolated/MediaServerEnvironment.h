/// \file The process of a test against the local backend's media server: the backend up first, then the socket
/// module with its SSL roots; and reading one member of a control route's JSON answer. Included by one source per
/// process (each Isolated program has one).
#pragma once

#include "Core/Json/JsonVariant.h"
#include "LibRtc/Core/Logging.h"
#include "Net/WebSockets/WebSocketService.h"

#include "Tests/Net/WebSockets/WebSocketTestSupport.h"
#include "Tests/Support/TestBackend.h"
#include "Tests/Support/TestText.h"

#include <gtest/gtest.h>

#include <string>

namespace TavTest
{
class FMediaServerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The backend first: the SSL module reads its roots (the backend's test PKI) when the socket module starts.
        ASSERT_TRUE(FTestBackend::Get().IsRunning());
        Config.Install(u"[HTTP]\n");
        ASSERT_NE(FWebSocketService::Load(), nullptr);
    }
    void TearDown() override
    {
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"WebSockets"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"SSL"), false);
    }

private:
    FNetConfig Config;
};

[[maybe_unused]] inline ::testing::Environment* const MediaServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new FMediaServerEnvironment);

// A string member of a JSON answer; empty when there is none.
inline std::string MediaMember(const std::string& Json, const char16_t* Name)
{
    FJsonVariant Root;
    FWideString Value;
    if (FJsonVariant::ParseWideText(LibRtc::FromUtf8(Json), Root))
    {
        if (const FJsonVariant* Member = Root.FindMember(Name))
            Member->TryGetString(Value);
    }
    return Narrow(Value);
}
} // namespace TavTest
