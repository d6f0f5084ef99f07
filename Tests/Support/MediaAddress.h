/// \file The address of their own that media tests run with (Tests/Scripts/run-in-media-namespace.sh makes it in a
/// private network namespace): the library leaves loopback out of its media candidates, so media needs another. And
/// nft (Debian's nftables) for the rules that lose or refuse packets there: inside the namespace they touch nothing
/// outside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace TavTest
{
// Empty outside the namespace script.
inline std::string MediaAddress()
{
    const char* Address = std::getenv("TAV_TEST_MEDIA_ADDRESS");
    return Address ? Address : "";
}

// What an nft command printed, and whether it succeeded.
inline bool Nft(const std::string& Arguments, std::string* Out = nullptr)
{
    FILE* Pipe = popen(("nft " + Arguments + " 2>&1").c_str(), "r");
    if (!Pipe)
        return false;
    std::string Text;
    char Buffer[512];
    while (fgets(Buffer, sizeof(Buffer), Pipe))
        Text += Buffer;
    const bool bDone = pclose(Pipe) == 0;
    if (Out)
        *Out = Text;
    return bDone;
}

// Makes the inet table Name with one chain on Hook ("input" or "output") whose one rule drops, counting them, the
// packets Match matches.
inline bool NftDropTable(const std::string& Name, const std::string& Hook, const std::string& Match)
{
    return Nft("add table inet " + Name) &&
           Nft("add chain inet " + Name + " drops '{ type filter hook " + Hook + " priority 0; }'") &&
           Nft("add rule inet " + Name + " drops " + Match + " counter drop");
}

// Deletes the inet table Name; the packets its first counter counted (0 when it had none).
inline long NftDeleteTable(const std::string& Name)
{
    std::string Table;
    Nft("list table inet " + Name, &Table);
    Nft("delete table inet " + Name);
    const size_t At = Table.find("counter packets ");
    return At == std::string::npos ? 0 : std::atol(Table.c_str() + At + 16);
}
} // namespace TavTest

// Skips the test (from a test body or SetUp) when it runs without an address of its own for media.
#define TAV_SKIP_WITHOUT_MEDIA_ADDRESS()                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        if (TavTest::MediaAddress().empty())                                                                           \
            GTEST_SKIP() << "no media address of its own: run it through Tests/Scripts/run-in-media-namespace.sh";     \
    } while (false)
