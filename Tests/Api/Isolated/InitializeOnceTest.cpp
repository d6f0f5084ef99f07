/// \file One game process through the shared library: option records refused before the library is marked
/// initialised leave it initialisable; then it starts once, shuts down once and never starts again.
#include "Support/InitializeOptions.h"

#include "tav_account_ids.h"
#include "tav_init.h"
#include "tav_logging.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
void* Allocate(uint64_t, uint64_t)
{
    return nullptr;
}
void* Reallocate(void*, uint64_t, uint64_t)
{
    return nullptr;
}
void Release(void*) {}

TAV_InitializeOptions ValidOptions()
{
    return TavTest::MakeInitializeOptions("Test Product");
}

// Never read by a version-1 record, so any bits will do.
const void* const Garbage = reinterpret_cast<const void*>(uintptr_t(0x10));

const std::string Name64(64, 'n');
const std::string Name65(65, 'n');
const TAV_ThreadAffinityOptions BadAffinity{3, 0, 0, 0, 0, 0, 0};
} // namespace

TEST(InitializeOnce, WholeLifeOfOneProcess)
{
    // Nothing works before the start.
    EXPECT_EQ(TAV_Shutdown(), TAV_NotConfigured);
    EXPECT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400), TAV_NotConfigured);
    EXPECT_EQ(TAV_VellAccountId_FromString("abc"), nullptr);
    TAV_BeginScopeEvent("NoHooks");
    TAV_EndScopeEvent("NoHooks");

    struct FCase
    {
        const char* What;
        TAV_EResult Expected;
        void (*Change)(TAV_InitializeOptions&);
    };
    const FCase Cases[] = {
        {"version 0", TAV_IncompatibleVersion, [](TAV_InitializeOptions& O) { O.ApiVersion = 0; }},
        {"version 5", TAV_IncompatibleVersion, [](TAV_InitializeOptions& O) { O.ApiVersion = 5; }},
        {"null name", TAV_InvalidParameters, [](TAV_InitializeOptions& O) { O.ProductName = nullptr; }},
        {"null version", TAV_InvalidParameters, [](TAV_InitializeOptions& O) { O.ProductVersion = nullptr; }},
        {"empty name", TAV_InvalidParameters, [](TAV_InitializeOptions& O) { O.ProductName = ""; }},
        {"65-byte name", TAV_InvalidParameters, [](TAV_InitializeOptions& O) { O.ProductName = Name65.c_str(); }},
        {"tab in name", TAV_InvalidParameters, [](TAV_InitializeOptions& O) { O.ProductName = "a\tb"; }},
        {"byte 0x80", TAV_InvalidParameters, [](TAV_InitializeOptions& O) { O.ProductName = "caf\xc3\xa9"; }},
        {"0x1F in version", TAV_InvalidParameters, [](TAV_InitializeOptions& O) { O.ProductVersion = "1\x1f"; }},
        {"65-byte version", TAV_InvalidParameters, [](TAV_InitializeOptions& O) { O.ProductVersion = Name65.c_str(); }},
        {"affinity version 3", TAV_IncompatibleVersion,
         [](TAV_InitializeOptions& O) { O.ThreadAffinity = &BadAffinity; }},
        {"allocate only", TAV_InvalidParameters, [](TAV_InitializeOptions& O) { O.AllocateFunction = &Allocate; }},
        {"reallocate only", TAV_InvalidParameters,
         [](TAV_InitializeOptions& O) { O.ReallocateFunction = &Reallocate; }},
        {"free only", TAV_InvalidParameters, [](TAV_InitializeOptions& O) { O.FreeFunction = &Release; }},
        {"no free", TAV_InvalidParameters,
         [](TAV_InitializeOptions& O)
         {
             O.AllocateFunction = &Allocate;
             O.ReallocateFunction = &Reallocate;
         }},
    };
    EXPECT_EQ(TAV_Initialize(nullptr), TAV_InvalidParameters);
    for (const FCase& Case : Cases)
    {
        TAV_InitializeOptions Options = ValidOptions();
        Case.Change(Options);
        EXPECT_EQ(TAV_Initialize(&Options), Case.Expected) << Case.What;
        EXPECT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400), TAV_NotConfigured) << Case.What;
    }

    // Still initialisable. A version-1 record ignores the later fields whatever they hold; 64 bytes and the bytes
    // 0x20 and 0x7F are allowed.
    TAV_InitializeOptions Options = ValidOptions();
    Options.ApiVersion = 1;
    Options.ProductName = Name64.c_str();
    Options.ProductVersion = " ~ 0x20 to 0x7F \x7f";
    Options.ReservedOptions = static_cast<const TAV_ReservedInitOptions*>(Garbage);
    Options.SystemOptions = const_cast<void*>(Garbage);
    Options.ThreadAffinity = static_cast<const TAV_ThreadAffinityOptions*>(Garbage);
    ASSERT_EQ(TAV_Initialize(&Options), TAV_Success);
    EXPECT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400), TAV_Success);

    const TAV_InitializeOptions Again = ValidOptions();
    EXPECT_EQ(TAV_Initialize(&Again), TAV_AlreadyConfigured);
    EXPECT_EQ(TAV_Initialize(nullptr), TAV_AlreadyConfigured) << "the state is tested first";

    EXPECT_EQ(TAV_Shutdown(), TAV_Success);
    EXPECT_EQ(TAV_Shutdown(), TAV_UnexpectedError);
    EXPECT_EQ(TAV_Initialize(&Again), TAV_AlreadyConfigured) << "once per process, also after shutdown";
    EXPECT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400), TAV_NotConfigured);
    EXPECT_EQ(TAV_VellAccountId_FromString("abc"), nullptr);
}
