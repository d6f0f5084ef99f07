/// \file In one process: the STOMP client against RabbitMQ Web-STOMP over wss (to "localhost", with the test PKI
/// that scripts/rabbitmq.sh made in its folder, trusted through SSL_CERT_FILE): a session with a message round trip,
/// and the broker's key pinned right and wrong.
#include "Net/Ssl/SslLayer.h"
#include "Tests/Net/Stomp/RabbitTestSupport.h"
#include "Tests/Net/Stomp/StompTestSupport.h"

#include <fstream>
#include <map>

using namespace TavTest;

namespace
{
// Filled once in SetUp from the lines of pins.txt. PinnedBrokerKey looks up "leaf" and "other", so
// the file has to hold both keys.
std::map<std::string, std::string> GPins;

class FRabbitTlsEnvironment : public FStompModulesEnvironment
{
public:
    void SetUp() override
    {
        const std::string Pki = RabbitDir() + "/pki";
        std::ifstream In(Pki + "/pins.txt");
        ASSERT_TRUE(In.good()) << "no test PKI in " << Pki << " (scripts/rabbitmq.sh start makes it)";
        for (std::string Line; std::getline(In, Line);)
        {
            // The split is at the first '=' only, so a value that itself ends in '=' stays whole:
            // "leaf=abc=" gives the key "leaf" and the value "abc=". A line without '=' is
            // skipped.
            if (const size_t Equals = Line.find('='); Equals != std::string::npos)
                GPins[Line.substr(0, Equals)] = Line.substr(Equals + 1);
        }
        // Set before the base SetUp loads the modules, so that anything they read from the
        // environment while loading already sees the test CA. The last argument, 1, replaces an
        // inherited value.
        setenv("SSL_CERT_FILE", (Pki + "/ca.pem").c_str(), 1);
        FStompModulesEnvironment::SetUp();
    }
};

[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new FRabbitTlsEnvironment);

FWideString TlsUrl()
{
    return FWideString(Rabbit().WssUrl().c_str());
}
} // namespace

TEST(RabbitStompTls, SessionOverWss)
{
    FRabbitSession Session(FStompHeaders(), TlsUrl());
    ASSERT_TRUE(Session.WaitConnected()) << std::string(Session.LastText.begin(), Session.LastText.end());
    EXPECT_EQ(Session.Version, u"1.2");
    FRabbitInbox Inbox;
    FReceipt Subscribed;
    Session.Client->Subscribe(u"/queue/tav-tls", Inbox.Make(), Subscribed.Make());
    // The receipt shows that the broker has taken the subscription before the message goes out.
    ASSERT_TRUE(PumpUntil([&] { return Subscribed.Calls == 1; }));
    Session.Client->Send(u"/queue/tav-tls", FWideString(u"over tls"), FStompReceiptDelegate());
    ASSERT_TRUE(PumpUntil([&] { return Inbox.Bodies.size() == 1; }));
    EXPECT_EQ(Inbox.Bodies[0], u"over tls");
    Session.Client->Disconnect(FStompHeaders());
    ASSERT_TRUE(PumpUntil([&] { return Session.Has(u"closed"); }, 15.0));
    EXPECT_FALSE(Session.Has(u"error"));
}

TEST(RabbitStompTls, PinnedBrokerKey)
{
    FSslTrustStore& Store = *FSslLayer::Get()->GetTrustStore();
    for (const char* Pin : {"leaf", "other"})
    {
        SCOPED_TRACE(Pin);
        Store.SetPins(u"localhost", Wide(GPins[Pin]));
        FRabbitSession Session(FStompHeaders(), TlsUrl());
        // Either event ends the wait, so the wrong pin is noticed when the connection fails and
        // not after the full 15 s; the next line tells which of the two came.
        ASSERT_TRUE(PumpUntil([&] { return Session.Has(u"connected") || Session.Has(u"connection-error"); }, 15.0));
        EXPECT_EQ(Session.Has(u"connected"), std::string(Pin) == "leaf");
        // The pins sit in the store of the SSL layer, which outlives this session, so they are
        // taken out before the next round sets its own.
        Store.ClearPins();
    }
}
