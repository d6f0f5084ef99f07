/// \file Support of the tests against RabbitMQ (scripts/test.sh starts it): a guest session on a broker URL with its
/// events recorded, an inbox of received messages, and the broker with its private folder.
#pragma once

#include "Net/Stomp/StompModule.h"
#include "Tests/Net/WebSockets/WebSocketTestSupport.h"
#include "Tests/Support/RabbitBroker.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace TavTest
{
// The broker scripts/rabbitmq.sh started from its private folder (TAV_RABBITMQ_DIR, else the build folder's).
inline const FRabbitBroker& Rabbit()
{
    // Read on the first call and kept for the whole process, so all tests see the same ports and
    // folder.
    static const FRabbitBroker Broker = FRabbitBroker::Read(SourceDir() + "/build/rabbitmq");
    return Broker;
}
inline std::string RabbitDir()
{
    return Rabbit().Dir;
}
inline FWideString RabbitWsUrl()
{
    return FWideString(Rabbit().WsUrl().c_str());
}

// The modules of a STOMP test process: the configuration with the HTTP module, then "Stomp" (which loads WebSockets).
class FStompModulesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Without a known broker SetUp ends here with its description, before any module is
        // loaded.
        ASSERT_TRUE(Rabbit().IsKnown()) << Rabbit().Describe();
        ConfigStore.Install(u"[HTTP]\n");
        ASSERT_NE(FModuleRegistry::Get().LoadModule(u"Stomp"), nullptr);
    }
    void TearDown() override
    {
        // Stomp goes first and SSL last, so that a module is unloaded before those it uses.
        for (const char16_t* Name : {u"Stomp", u"ThreadedTickWebSocket", u"WebSockets", u"HTTP", u"SSL"})
            FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(Name), false);
    }

    // A member, so that the configuration lasts as long as the environment, which GoogleTest keeps
    // until the tests are over.
    FNetConfig ConfigStore;
};

// Constructing a session already starts the connect; its events arrive later, while the test
// pumps. The handlers hold a pointer to the session, so it must not be copied or moved.
struct FRabbitSession
{
    FStompClientPtr Client;
    std::vector<std::u16string> Events;
    std::u16string Version, Session, Server, LastText;

    explicit FRabbitSession(const FStompHeaders& Extra = FStompHeaders(), const FWideString& Url = RabbitWsUrl())
    {
        Client = FStompModule::GetRunning()->CreateConnection(Url, FWideString(), {});
        Client->OnConnected().AddLambda(
            [this](const FWideString& V, const FWideString& S, const FWideString& Srv)
            {
                Events.push_back(u"connected");
                Version = Text(V);
                Session = Text(S);
                Server = Text(Srv);
            });
        Client->OnConnectionError().AddLambda([this](const FWideString& E) { Push(u"connection-error", E); });
        Client->OnError().AddLambda([this](const FWideString& E) { Push(u"error", E); });
        Client->OnClosed().AddLambda([this](const FWideString& R) { Push(u"closed", R); });
        // The caller's headers come first and the guest login follows. For RabbitMQ, "host" names
        // the virtual host, and "/" is its default one.
        FStompHeaders Headers(Extra);
        Headers.Add(FInternedName::FromWideCString(u"login"), FWideString(u"guest"));
        Headers.Add(FInternedName::FromWideCString(u"passcode"), FWideString(u"guest"));
        Headers.Add(FInternedName::FromWideCString(u"host"), FWideString(u"/"));
        Client->Connect(Headers);
    }
    void Push(const char16_t* Event, const FWideString& Value)
    {
        Events.push_back(Event);
        LastText = Text(Value);
    }
    bool Has(const char16_t* Event) const { return std::find(Events.begin(), Events.end(), Event) != Events.end(); }
    bool WaitConnected()
    {
        // A refused connect ends the wait at once instead of using up the 15 s, and the second
        // test turns it into false. LastText then holds the reason.
        return PumpUntil([&] { return Has(u"connected") || Has(u"connection-error"); }, 15.0) && Has(u"connected");
    }
};

// One callback fills the four lists together, so the same index in each describes the same
// message. The delegate points at the inbox, which must therefore outlive the subscription's
// messages.
struct FRabbitInbox
{
    std::vector<std::u16string> Bodies;
    std::vector<std::u16string> Subscriptions;
    std::vector<std::u16string> Custom;
    std::vector<int64> Lengths;
    FStompSubscriptionDelegate Make()
    {
        return FStompSubscriptionDelegate::CreateLambda(
            [this](const FStompMessage& Message)
            {
                Bodies.push_back(Text(Message.GetBodyAsString()));
                Subscriptions.push_back(Text(Message.GetSubscriptionId()));
                Lengths.push_back(Message.GetRawBodyLength());
                const FWideString* Value = Message.GetHeaders().Find(FInternedName::FromWideCString(u"x-custom"));
                // A message without the header still adds an entry; skipping it would shift the
                // later entries of Custom against the other lists.
                Custom.push_back(Value ? Text(*Value) : u"<none>");
            });
    }
};
} // namespace TavTest
