/// \file Every wrapper shape, generated from a table of test shapes over a fake interface: the null answers with
/// their report (and without it while LogTAV is below Error), the immediate completion of an asynchronous call, and
/// forwards that pass every argument and answer unchanged.
#include "Core/Containers/HandleTable.h"
#include "Sdk/Exports/FakeShapeInterface.h"
#include "Support/ExportNullPath.h"
#include "Support/LogCapture.h"

#include "Core/Logging/LogCategories.h"

#include <gtest/gtest.h>

namespace
{
// Each generated row names an export and the parameter it leaves null; Run makes that call and
// answers whether the outcome was the expected one.
const TavNullPath::FCase GShapeCases[] = {
#include "ExportNullPathCases.inc"
};

// Each test gets its own Fake behind a live handle, so recorded calls and set answers do not carry
// over to the next test.
class ExportShapes : public TavTest::FProcessLogTest
{
protected:
    std::vector<TavTest::FCapturedLogLine> Lines()
    {
        // Lines still queued in the redirector have not reached Device; without the flush they
        // would be missing here and could turn up in a later call.
        FLogRedirector::Get().FlushQueuedLines();
        return Device.TakeLines();
    }

    void TearDown() override
    {
        // The table is global and holds a pointer to Fake, so the entry has to go before the
        // fixture's members are destroyed.
        GHandleTableOf<FFakeShapeInterface>.Remove(HandleValue(Handle));
        TavTest::FProcessLogTest::TearDown();
    }

    FFakeShapeInterface Fake;
    TAVTEST_HFake Handle = HandleFromValue<TAVTEST_HFake>(GHandleTableOf<FFakeShapeInterface>.Add(&Fake, nullptr));
    TAVTEST_Fake_Options Options{1};
};

uintptr_t W(const void* Pointer)
{
    return reinterpret_cast<uintptr_t>(Pointer);
}
// Takes the word from the same per-type list that the fake's recording uses, so expected and
// recorded callbacks match whichever side asks first.
template <typename F> uintptr_t Fn(F Function)
{
    return FFakeShapeInterface::GameWord(TGameFunction(Function));
}

// The fake records its callback without calling it, so this body runs only if the wrapper
// completes a valid call by itself.
void OnStart(const TAVTEST_Fake_StartCallbackInfo*)
{
    ADD_FAILURE() << "a forwarded call completes only when its operation says so";
}
void OnInstall(const TAVTEST_Fake_InstallCallbackInfo*)
{
    ADD_FAILURE() << "a forwarded call completes only when its operation says so";
}
void OnChanged(const TAVTEST_Fake_ChangedCallbackInfo*) {}
} // namespace

// The terms of the sum follow the exports' declaration order and count the parameters tested for
// null: Start has handle, options and callback (3), RemoveNotifyChanged only its handle (1),
// GetCount handle and options (2). Together they make 22 rows.
TEST_F(ExportShapes, EveryNullAnswersByShapeWithOneReport)
{
    // Every shape and both client-data positions are in the table.
    ASSERT_EQ(std::size(GShapeCases), 3u + 3u + 3u + 3u + 3u + 1u + 3u + 2u + 1u);
    for (const TavNullPath::FCase& Case : GShapeCases)
    {
        SCOPED_TRACE(std::string(Case.Export) + " parameter " + std::to_string(Case.NullParameter));
        TavNullPath::FContext Context;
        EXPECT_TRUE(Case.Run(Context));
        const auto Got = Lines();
        ASSERT_EQ(Got.size(), 1u);
        const std::string Wanted = std::string(Case.Export) + " - One or more parameters are null";
        EXPECT_EQ(Got[0].Text, std::u16string(Wanted.begin(), Wanted.end()));
        EXPECT_EQ(Got[0].Verbosity, uint8(EVerbosity::Error));
        EXPECT_EQ(Got[0].Category, "LogTAV");
    }
}

TEST_F(ExportShapes, AnswersDoNotDependOnTheReport)
{
    // LogTAV is shared by the whole process, so its level is put back below. The loop uses EXPECT
    // and not ASSERT, because an ASSERT that fails would return before the restore.
    const uint8 Saved = LogTAV.GetVerbosity();
    LogTAV.SetVerbosity(EVerbosity::Fatal);
    for (const TavNullPath::FCase& Case : GShapeCases)
    {
        SCOPED_TRACE(std::string(Case.Export) + " parameter " + std::to_string(Case.NullParameter));
        TavNullPath::FContext Context;
        EXPECT_TRUE(Case.Run(Context));
    }
    LogTAV.SetVerbosity(Saved);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ExportShapes, ForwardsPassArgumentsAndAnswersUnchanged)
{
    int Marker = 0;
    void* const Client = &Marker;
    int32_t Out = 0;
    Fake.Request = reinterpret_cast<TAVTEST_HFakeRequest>(uintptr_t(0x5150));
    Fake.Result = TAV_NotFound;
    // Wider than 32 bits on purpose of the check: an answer cut to 32 bits would come back as
    // 0x34567890 and fail.
    Fake.NotificationId = 0x1234567890ull;
    Fake.Count = 7;
    Fake.Location = 2;

    TAVTEST_Fake_Start(Handle, &Options, Client, &OnStart);
    TAVTEST_Fake_Install(Handle, &Options, Client, &OnInstall);
    EXPECT_EQ(TAVTEST_Fake_ReadFile(Handle, &Options, Client, &OnStart), Fake.Request);
    EXPECT_EQ(TAVTEST_Fake_DeleteCache(Handle, &Options, nullptr, &OnStart), TAV_NotFound);
    // Client data is never tested.
    EXPECT_EQ(TAVTEST_Fake_AddNotifyChanged(Handle, &Options, nullptr, &OnChanged), 0x1234567890ull);
    // Ids are never tested: 0 is forwarded too.
    TAVTEST_Fake_RemoveNotifyChanged(Handle, 0);
    TAVTEST_Fake_RemoveNotifyChanged(Handle, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(TAVTEST_Fake_CopyValue(Handle, &Options, 0xFFFFFFFFu, &Out), TAV_NotFound);
    EXPECT_EQ(TAVTEST_Fake_GetCount(Handle, &Options), 7u);
    EXPECT_EQ(TAVTEST_Fake_GetLocation(Handle), 2);

    // In call order, without the handle, which the wrapper turns into the object. {0} is one
    // argument of value 0, while {} is a call without arguments.
    const std::vector<FFakeCall> Wanted = {
        {"Start", {W(&Options), W(Client), Fn(&OnStart)}},
        {"Install", {W(&Options), W(Client), Fn(&OnInstall)}},
        {"ReadFile", {W(&Options), W(Client), Fn(&OnStart)}},
        {"DeleteCache", {W(&Options), 0, Fn(&OnStart)}},
        {"AddNotifyChanged", {W(&Options), 0, Fn(&OnChanged)}},
        {"RemoveNotifyChanged", {0}},
        {"RemoveNotifyChanged", {uintptr_t(0xFFFFFFFFFFFFFFFFull)}},
        {"CopyValue", {W(&Options), 0xFFFFFFFFu, W(&Out)}},
        {"GetCount", {W(&Options)}},
        {"GetLocation", {}},
    };
    EXPECT_EQ(Fake.Calls, Wanted);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ExportShapes, ANullCallbackStartsNothingAndNothingFiresLater)
{
    int Marker = 0;
    // The counter is static per info type, so calls counted by earlier tests in the process would
    // otherwise add to the 1 expected below.
    TavNullPath::TImmediate<TAVTEST_Fake_StartCallbackInfo>::Reset();
    TAVTEST_Fake_Start(Handle, &Options, nullptr, nullptr);
    TAVTEST_Fake_Start(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Fake.Calls.empty());
    // One line per refused call, not per null parameter: the second call has three tested
    // parameters null and still reports once.
    EXPECT_EQ(Lines().size(), 2u);
    // The refused call with a callback completes once, inside the call; the fake never sees it.
    TAVTEST_Fake_Start(Handle, nullptr, &Marker, &TavNullPath::TImmediate<TAVTEST_Fake_StartCallbackInfo>::Callback);
    EXPECT_EQ(TavNullPath::TImmediate<TAVTEST_Fake_StartCallbackInfo>::Calls, 1);
    EXPECT_TRUE(Fake.Calls.empty());
}
