/// \file The STOMP tests' RabbitMQ broker as scripts/rabbitmq.sh started it: its folder and what the script recorded
/// there (node name, port mapper and listener ports, chosen free at start). Header-only (the benchmarks use it too).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace TavTest
{
struct FRabbitBroker
{
    std::string Dir;
    std::string Node;
    int Epmd = 0;
    int Stomp = 0;
    int Ws = 0;
    int Wss = 0;

    // Whether the folder holds a started broker's record.
    bool IsKnown() const { return !Node.empty() && Epmd > 0 && Stomp > 0 && Ws > 0 && Wss > 0; }
    // What a failing test says about where it looked.
    std::string Describe() const
    {
        if (!IsKnown())
            return "no broker recorded in " + Dir + "/broker.env (scripts/rabbitmq.sh start " + Dir + ")";
        return "RabbitMQ node " + Node + " (STOMP 127.0.0.1:" + std::to_string(Stomp) + ", ws " + std::to_string(Ws) +
               ", wss " + std::to_string(Wss) + ", from " + Dir + ")";
    }
    std::u16string WsUrl() const { return Url(u"ws://127.0.0.1:", Ws); }
    // The test PKI names the broker "localhost".
    std::u16string WssUrl() const { return Url(u"wss://localhost:", Wss); }
    // A rabbitmqctl command line that reaches this broker (its cookie, node name and port mapper), output discarded.
    std::string CtlCommand(const std::string& Arguments) const
    {
        return "HOME='" + Dir + "' RABBITMQ_NODENAME='" + Node + "' ERL_EPMD_PORT=" + std::to_string(Epmd) +
               " ERL_EPMD_ADDRESS=127.0.0.1 /usr/lib/rabbitmq/bin/rabbitmqctl " + Arguments + " >/dev/null 2>&1";
    }

    // TAV_RABBITMQ_DIR names the folder, else DefaultDir.
    static FRabbitBroker Read(const std::string& DefaultDir)
    {
        FRabbitBroker Broker;
        const char* Named = std::getenv("TAV_RABBITMQ_DIR");
        Broker.Dir = Named != nullptr && *Named != 0 ? Named : DefaultDir;
        std::ifstream In(Broker.Dir + "/broker.env");
        for (std::string Line; std::getline(In, Line);)
        {
            const size_t Equals = Line.find('=');
            if (Equals == std::string::npos)
                continue;
            const std::string Key = Line.substr(0, Equals);
            const std::string Value = Line.substr(Equals + 1);
            if (Key == "node")
            {
                Broker.Node = Value;
            }
            else if (Key == "epmd" || Key == "stomp" || Key == "ws" || Key == "wss")
            {
                const int Port = std::atoi(Value.c_str());
                (Key == "epmd"    ? Broker.Epmd
                 : Key == "stomp" ? Broker.Stomp
                 : Key == "ws"    ? Broker.Ws
                                  : Broker.Wss) = Port > 0 && Port < 65536 ? Port : 0;
            }
        }
        return Broker;
    }

private:
    static std::u16string Url(const char16_t* Prefix, int Port)
    {
        std::u16string Text = Prefix;
        for (char Digit : std::to_string(Port))
            Text += char16_t(Digit);
        return Text + u"/ws";
    }
};
} // namespace TavTest
