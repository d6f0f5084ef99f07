/// \file Loads the test protection runtime with RTLD_GLOBAL (as a game loads a real one) and reaches its control API.
#pragma once

#include "Sdk/Services/AntiCheat/Common/ProtectionRuntime.h"
#include "tav_test_protection.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace TavTest
{
// The control functions, resolved through dlsym. Load once per test program process; Unload drops the module.
struct FProtectionRuntimeControl
{
// Turns one list entry into a member pointer that starts null. The type comes from the declaration
// in tav_test_protection.h through decltype, so a changed signature shows at compile time:
// X(Reset) becomes a member Reset of type decltype(&TavTestProtection_Reset).
#define TAV_PROTECTION_CONTROL(Name) decltype(&TavTestProtection_##Name) Name = nullptr;
// The one list behind both the members and their lookup in Load. A name added here is declared and
// resolved together, and has to equal the exported symbol without its "TavTestProtection_" prefix.
#define TAV_PROTECTION_CONTROLS(X)                                                                                     \
    X(Reset)                                                                                                           \
    X(Select)                                                                                                          \
    X(SetConnectResult)                                                                                                \
    X(SetEntryResult)                                                                                                  \
    X(LeaveEntryEmpty)                                                                                                 \
    X(QueueViolation)                                                                                                  \
    X(SetBuiltinKey)                                                                                                   \
    X(SetCounters)                                                                                                     \
    X(SetSessionKey)                                                                                                   \
    X(SetSigningKeyPem)                                                                                                \
    X(QueuePeerToken)                                                                                                  \
    X(QueueCallback)                                                                                                   \
    X(SetTimeMilliseconds)                                                                                             \
    X(SetPacketLimit)                                                                                                  \
    X(SendClientMessage)                                                                                               \
    X(SendFramedMessage)                                                                                               \
    X(IsConnected)                                                                                                     \
    X(GetChannelId)                                                                                                    \
    X(GetReceivedCount)                                                                                                \
    X(GetReceived)                                                                                                     \
    X(GetRejectedCount)                                                                                                \
    X(GetCallLog)                                                                                                      \
    X(GetConnectText)
    TAV_PROTECTION_CONTROLS(TAV_PROTECTION_CONTROL)
#undef TAV_PROTECTION_CONTROL

    void* Module = nullptr;

    // Gives false at the first thing that is missing. If dlopen fails, Module stays null; if a
    // symbol is missing, Module stays set, so Unload still closes it. Reset runs only once every
    // pointer is known to be set.
    bool Load()
    {
        // RTLD_NOW reports an unresolved symbol here instead of at a first call; RTLD_GLOBAL
        // offers the module's symbols to lookups made later by other code in the process.
        Module = dlopen(TAV_TEST_PROTECTION_RUNTIME, RTLD_NOW | RTLD_GLOBAL);
        if (!Module)
            return false;
// The return is part of the expansion, so it leaves Load itself. The name serves twice, as the
// member and as text: Select looks up "TavTestProtection_Select".
#define TAV_PROTECTION_RESOLVE(Name)                                                                                   \
    Name = reinterpret_cast<decltype(Name)>(dlsym(Module, "TavTestProtection_" #Name));                                \
    if (!Name)                                                                                                         \
        return false;
        TAV_PROTECTION_CONTROLS(TAV_PROTECTION_RESOLVE)
#undef TAV_PROTECTION_RESOLVE
        Reset();
        return true;
    }
    // May be called after a failed Load or twice in a row, because Module is tested and then
    // cleared. The function pointers keep their old addresses, so none may be called until the
    // next successful Load.
    void Unload()
    {
        if (Module)
            dlclose(Module);
        Module = nullptr;
    }

    // Asks for the length with a null buffer, then copies. One more character than the length
    // leaves room for the terminating null, which pop_back drops again: a log of 5 characters uses
    // a buffer of 6 and returns 5.
    std::string CallLog() const
    {
        std::string Text(size_t(GetCallLog(nullptr, 0)) + 1, '\0');
        GetCallLog(Text.data(), int32_t(Text.size()));
        Text.pop_back();
        return Text;
    }
    std::vector<std::vector<uint8_t>> Received() const
    {
        std::vector<std::vector<uint8_t>> Out;
        for (int32_t Index = 0; Index < GetReceivedCount(); ++Index)
        {
            // The same two calls as in CallLog, but the payload is binary and gets no extra byte.
            // An empty payload becomes an empty vector and still takes its place in the result, so
            // indexes match the order of arrival.
            std::vector<uint8_t> Payload(size_t(GetReceived(Index, nullptr, 0)));
            GetReceived(Index, Payload.data(), int32_t(Payload.size()));
            Out.push_back(std::move(Payload));
        }
        return Out;
    }
};
#undef TAV_PROTECTION_CONTROLS

// A suite with the test runtime loaded, reset before each test, and a library connection to it (not yet connected).
class FProtectionRuntimeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Control.Load()) << dlerror(); }
    static void TearDownTestSuite()
    {
        // Has to come before Unload: an entry still held from the module would point at unmapped
        // code after dlclose.
        Vell::Tarnwick::FProtectionRuntime::ResetEntryForTesting();
        Control.Unload();
    }
    void SetUp() override
    {
        // Clears both sides, the module's own state and the entry held by the library, so that a
        // result set by one test does not reach the next.
        Control.Reset();
        Vell::Tarnwick::FProtectionRuntime::ResetEntryForTesting();
    }

    // Static, so the whole suite shares one loaded module, while Runtime below is built anew with
    // the fixture object of each test.
    static inline FProtectionRuntimeControl Control;
    Vell::Tarnwick::FProtectionRuntime Runtime;
};
} // namespace TavTest
