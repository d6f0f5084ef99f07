/// \file Option errors found after the library was marked initialised: each case in a fresh process (a forked
/// child) gets its code, and the library then stays shut down for good. Also the scope hooks of a started library.
#include "Support/ChildProcess.h"

#include "tav_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> GScopes;

void OnBegin(const char* Name)
{
    GScopes.push_back(std::string("begin ") + Name);
}
void OnEnd(const char* Name)
{
    GScopes.push_back(std::string("end ") + Name);
}
void OnThread(uint32_t, const char*) {}

struct FOptions
{
    TAV_InitializeOptions Init{};
    TAV_ReservedInitOptions Reserved{};
    TAV_ScopeHookOptions Hooks{};

    FOptions()
    {
        Init.ApiVersion = TAV_INITIALIZE_API_LATEST;
        Init.ProductName = "Late Failure";
        Init.ProductVersion = "2.0";
        Init.ReservedOptions = &Reserved;
        Reserved.ApiVersion = TAV_RESERVEDINITOPTIONS_API_LATEST;
        Hooks.ApiVersion = TAV_SCOPEHOOKOPTIONS_API_LATEST;
    }
};

// 0 when the call gives Expected, the scope hooks are gone and the library cannot start or shut down again.
int InitializeExpecting(FOptions& Options, TAV_EResult Expected)
{
    if (TAV_Initialize(&Options.Init) != Expected)
        return 1;
    TAV_BeginScopeEvent("after");
    if (!GScopes.empty())
        return 2;
    FOptions Fresh;
    Fresh.Init.ReservedOptions = nullptr;
    if (TAV_Initialize(&Fresh.Init) != TAV_AlreadyConfigured)
        return 3;
    return TAV_Shutdown() == TAV_UnexpectedError ? 0 : 4;
}
} // namespace

TEST(InitializeLateFailure, EachCaseLeavesTheLibraryShutDown)
{
    struct FCase
    {
        const char* What;
        TAV_EResult Expected;
        void (*Change)(FOptions&);
    };
    const FCase Cases[] = {
        {"reserved version 0", TAV_IncompatibleVersion, [](FOptions& O) { O.Reserved.ApiVersion = 0; }},
        {"reserved version 4", TAV_IncompatibleVersion, [](FOptions& O) { O.Reserved.ApiVersion = 4; }},
        {"calling language 2 in a version-1 record", TAV_InvalidParameters,
         [](FOptions& O)
         {
             O.Reserved.ApiVersion = 1;
             O.Reserved.CallingLanguage = 2;
         }},
        {"calling language -1", TAV_InvalidParameters, [](FOptions& O) { O.Reserved.CallingLanguage = -1; }},
        {"hook version 3", TAV_IncompatibleVersion,
         [](FOptions& O)
         {
             O.Hooks.ApiVersion = 3;
             O.Reserved.ScopeHooks = &O.Hooks;
         }},
        {"begin without end", TAV_InvalidParameters,
         [](FOptions& O)
         {
             O.Hooks.BeginScope = &OnBegin;
             O.Reserved.ScopeHooks = &O.Hooks;
         }},
        {"end without begin", TAV_InvalidParameters,
         [](FOptions& O)
         {
             O.Hooks.EndScope = &OnEnd;
             O.Reserved.ScopeHooks = &O.Hooks;
         }},
        {"thread added alone clears the scope hooks", TAV_InvalidParameters,
         [](FOptions& O)
         {
             O.Hooks.BeginScope = &OnBegin;
             O.Hooks.EndScope = &OnEnd;
             O.Hooks.ThreadAdded = &OnThread;
             O.Reserved.ScopeHooks = &O.Hooks;
         }},
        {"thread removed alone", TAV_InvalidParameters,
         [](FOptions& O)
         {
             O.Hooks.ThreadRemoved = &OnThread;
             O.Reserved.ScopeHooks = &O.Hooks;
         }},
        {"system options", TAV_InvalidParameters, [](FOptions& O) { O.Init.SystemOptions = &O.Hooks; }},
    };
    for (const FCase& Case : Cases)
    {
        const int Code = TavTest::RunInChildProcess(
            [&Case]
            {
                FOptions Options;
                Case.Change(Options);
                return InitializeExpecting(Options, Case.Expected);
            });
        EXPECT_EQ(Code, 0) << Case.What;
    }
}

TEST(InitializeLateFailure, VersionOneHooksIgnoreThreadFieldsAndEndAtShutdown)
{
    const int Code = TavTest::RunInChildProcess(
        []
        {
            FOptions Options;
            Options.Reserved.CallingLanguage = 1;
            Options.Hooks.ApiVersion = 1;
            Options.Hooks.BeginScope = &OnBegin;
            Options.Hooks.EndScope = &OnEnd;
            // A version-1 hook record has no thread fields: these are not read.
            Options.Hooks.ThreadAdded = &OnThread;
            Options.Reserved.ScopeHooks = &Options.Hooks;
            if (TAV_Initialize(&Options.Init) != TAV_Success)
                return 1;
            TAV_BeginScopeEvent("Game::Frame");
            TAV_EndScopeEvent("Game::Frame");
            if (GScopes != std::vector<std::string>{"begin Game::Frame", "end Game::Frame"})
                return 2;
            // The shutdown's own clean-up may still report scopes; none arrives after it.
            if (TAV_Shutdown() != TAV_Success)
                return 3;
            const size_t AtShutdown = GScopes.size();
            TAV_BeginScopeEvent("Game::Late");
            return GScopes.size() == AtShutdown ? 0 : 4;
        });
    EXPECT_EQ(Code, 0);
}
