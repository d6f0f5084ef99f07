/// \file The module signature check against a test certificate authority and CMS signatures made by the openssl
/// command for this run, the loading of the checked file, and the time-out over a backend that never answers.
#include "Sdk/Platform/ModuleSignatureVerifier.h"

#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Tests/Support/CodeSigningPki.h"
#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/CountingAllocator.h"
#include "Tests/Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace
{
// Compared with the signer's name letter by letter: the table below refuses a module signed as
// "vell games", so a comparison that ignores case would fail it.
constexpr const char16_t* Maker = u"Vell Games";

using TavTest::WidenBytes;

// One certificate authority that TAV_CODE_SIGNING_ROOTS trusts, one that it does not, and their signers.
class SignedModules : public testing::Test
{
protected:
    // Shared by the whole suite, so that the authorities and signers are made once. They have to
    // be static because SetUpTestSuite and SignedCopy are static and use them without a fixture
    // object.
    static inline TavTest::FCodeSigningPki Pki;
    static inline std::string Dir;

    // Sets up "maker" as the signer that passes. The other signers each differ from it in one
    // respect: "other" in the name, "lower" in letter case, "untrusted" in the issuing authority
    // and "server" in the certificate extensions. A refusal therefore points to the one rule that
    // caused it.
    static void SetUpTestSuite()
    {
        Pki.Create();
        Dir = Pki.Dir;
        Pki.MakeSigner("maker", "Vell Games", "root");
        Pki.MakeSigner("other", "Other Company", "root");
        Pki.MakeSigner("lower", "vell games", "root");
        Pki.MakeSigner("untrusted", "Vell Games", "stranger");
        Pki.MakeSigner("server", "Vell Games", "root", "server.ext");
    }
    static void TearDownTestSuite() { Pki.Remove(); }
    // The backend is set through a static call and outlives the verifier of one test. Without this
    // reset the blocking backend of the time-out test would also answer the checks of later tests.
    void TearDown() override { FModuleSignatureVerifier::SetTrustBackendForTesting(nullptr); }

    // A copy of the test library under Name, signed by Signer unless empty.
    static std::string SignedCopy(const std::string& Name, const std::string& Signer,
                                  const char* Module = TAV_TEST_MODULE)
    {
        // The path depends on Name alone, so two calls with the same Name mean the same file, and
        // its signature lies beside it as Name.so.p7s.
        const std::string File = Dir + "/" + Name + ".so";
        Pki.SignedCopyAt(File, Signer, Module);
        return File;
    }

    FModuleSignatureVerifier Verifier;
};

TEST_F(SignedModules, SignersAndFaultsGiveTheirTexts)
{
    // The byte is added after signing, so the signature is still well formed and from the right
    // signer but no longer fits the content. That gives a text of its own, unlike a signature that
    // cannot be read.
    const std::string Altered = SignedCopy("altered", "maker");
    std::ofstream(Altered, std::ios::app) << '\0';
    const std::string Corrupt = SignedCopy("corrupt", "");
    // The copy is left unsigned first, so that the signature file beside it holds nothing but this
    // junk.
    std::ofstream(Corrupt + ".p7s") << "not a signature";
    const std::string Truncated = SignedCopy("truncated", "maker");
    std::filesystem::resize_file(Truncated + ".p7s", std::filesystem::file_size(Truncated + ".p7s") / 2);

    // No signature, junk and half a signature share one text. A directory is refused like a file
    // that does not exist, while a relative path has its own code.
    const struct
    {
        std::string File;
        const char16_t* Error; // null: accepted
    } Cases[] = {
        {SignedCopy("maker", "maker"), nullptr},
        {SignedCopy("other", "other"), u"TRUST_FAILED_INVALID_SIGNING_COMPANY"},
        {SignedCopy("lower", "lower"), u"TRUST_FAILED_INVALID_SIGNING_COMPANY"},
        {SignedCopy("unsigned", ""), u"TRUST_FAILED_WINERREQ_800B0100"},
        {Altered, u"TRUST_FAILED_WINERREQ_80096010"},
        {Corrupt, u"TRUST_FAILED_WINERREQ_800B0100"},
        {Truncated, u"TRUST_FAILED_WINERREQ_800B0100"},
        {SignedCopy("untrusted", "untrusted"), u"TRUST_FAILED_WINERREQ_800B0109"},
        {SignedCopy("server", "server"), u"TRUST_FAILED_WINERREQ_800B0110"},
        {Dir + "/missing.so", u"TRUST_FAILED_WINERREQ_80092003"},
        {Dir, u"TRUST_FAILED_WINERREQ_80092003"},
        {"relative/maker.so", u"TRUST_FAILED_WINERREQ_800B0003"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.File);
        // The starting text shows both halves of the contract: a refusal replaces it, and an
        // accepted module leaves it as it was.
        FWideString Error(u"untouched");
        EXPECT_EQ(Verifier.VerifyModuleSignature(WidenBytes(Case.File), Maker, 5000, Error), Case.Error == nullptr);
        EXPECT_EQ(Error, FWideString(Case.Error ? Case.Error : u"untouched"));
    }
}

// The code-signing roots are a setting of their own: a root the TLS store trusts vouches for no module.
TEST_F(SignedModules, RootsComeFromTheCodeSigningSettingNotTheTlsStore)
{
    const std::string File = SignedCopy("maker", "maker");
    const char* Tls = getenv("SSL_CERT_FILE");
    // An unset and an empty variable both become an empty string here, and the end of the test
    // unsets the variable in both cases.
    const std::string TlsBefore = Tls ? Tls : "";
    FWideString Error;
    // The module is signed under "root". In this first round only the TLS variable names that
    // authority, so the check must refuse; the second round swaps the two files and must accept. A
    // verifier that read the TLS store would get both rounds the wrong way round.
    setenv("SSL_CERT_FILE", (Dir + "/root.pem").c_str(), 1);
    setenv("TAV_CODE_SIGNING_ROOTS", (Dir + "/stranger.pem").c_str(), 1);
    EXPECT_FALSE(Verifier.VerifyModuleSignature(WidenBytes(File), Maker, 5000, Error));
    EXPECT_EQ(Error, FWideString(u"TRUST_FAILED_WINERREQ_800B0109"));
    setenv("SSL_CERT_FILE", (Dir + "/stranger.pem").c_str(), 1);
    setenv("TAV_CODE_SIGNING_ROOTS", (Dir + "/root.pem").c_str(), 1);
    EXPECT_TRUE(Verifier.VerifyModuleSignature(WidenBytes(File), Maker, 5000, Error));
    // Only the TLS variable needs putting back. TAV_CODE_SIGNING_ROOTS already names root.pem
    // again, the authority that the signers in the other tests are meant to pass under.
    if (TlsBefore.empty())
        unsetenv("SSL_CERT_FILE");
    else
        setenv("SSL_CERT_FILE", TlsBefore.c_str(), 1);
}

// Checks that a module is loaded from the file that was checked and not by opening its path a
// second time. The two test libraries export the same function with different answers, so the
// answer tells which of them was loaded.
TEST_F(SignedModules, TheCheckedFileIsTheLoadedFile)
{
    const std::string File = SignedCopy("swapped", "maker");
    FWideString Error;
    FVerifiedModuleFile Checked;
    ASSERT_TRUE(Verifier.VerifyModuleSignature(WidenBytes(File), Maker, 5000, Error, Checked));
    ASSERT_TRUE(Checked.IsValid());

    // Another library takes the checked path after the check.
    std::filesystem::copy_file(TAV_TEST_MODULE_OTHER, File + ".new");
    // The rename puts a new file under the name and leaves the old one intact behind the open
    // descriptor. Copying straight over File would change the checked bytes themselves and prove
    // nothing.
    std::filesystem::rename(File + ".new", File);

    FWindowsModuleLoader Loader;
    void* Module = Loader.LoadVerifiedModule(Checked, Error);
    ASSERT_NE(Module, nullptr) << WideToPrintable(Error);
    using FAnswer = int (*)();
    auto Answer = reinterpret_cast<FAnswer>(Loader.GetModuleExport(Module, u"TavTestModuleAnswer"));
    ASSERT_NE(Answer, nullptr);
    // 42 is the answer of the checked library; the one now lying at the path answers 7.
    EXPECT_EQ(Answer(), 42);
    EXPECT_TRUE(Loader.FreeModule(Module));

    // An emptied handle names no file, so loading from it must fail with an error text and not
    // fall back on the earlier path.
    Checked.Reset();
    EXPECT_EQ(Loader.LoadVerifiedModule(Checked, Error), nullptr);
    EXPECT_EQ(Error, FWideString(u"ERR_LOADLIBRARY_0000007E"));

    // A refused file is not handed out.
    FVerifiedModuleFile Refused;
    // The path now holds the other library beside the signature made for the first one, so the
    // check fails and Refused must stay empty.
    EXPECT_FALSE(Verifier.VerifyModuleSignature(WidenBytes(File), Maker, 5000, Error, Refused));
    EXPECT_FALSE(Refused.IsValid());
}

// Makes two different checked files use the same descriptor number one after the other while the
// first library is still loaded. A loader that recognised a library by a name built from that
// number would hand back the first one for the second file.
TEST_F(SignedModules, ALibraryStillLoadedFromAClosedDescriptorIsNotHandedBack)
{
    FWindowsModuleLoader Loader;
    FWideString Error;
    using FAnswer = int (*)();
    // Returns -1 when the export is not found, which differs from both real answers, 42 and 7.
    const auto AnswerOf = [&Loader](void* Module)
    {
        auto Answer = reinterpret_cast<FAnswer>(Loader.GetModuleExport(Module, u"TavTestModuleAnswer"));
        return Answer ? Answer() : -1;
    };
    FVerifiedModuleFile First;
    ASSERT_TRUE(Verifier.VerifyModuleSignature(WidenBytes(SignedCopy("kept", "maker")), Maker, 5000, Error, First));
    FVerifiedModuleFile Checked;
    ASSERT_TRUE(Verifier.VerifyModuleSignature(WidenBytes(SignedCopy("later", "maker", TAV_TEST_MODULE_OTHER)), Maker,
                                               5000, Error, Checked));
    // The first library stays loaded after its descriptor is closed, and the second check's file takes its number.
    const int FirstDescriptor = First.GetDescriptor();
    void* Kept = Loader.LoadVerifiedModule(First, Error);
    ASSERT_NE(Kept, nullptr) << WideToPrintable(Error);
    First.Reset();
    // F_DUPFD_CLOEXEC gives the lowest free number from FirstDescriptor upwards. That number has
    // just been closed by First.Reset(), so the duplicate takes it; closing First later would give
    // a higher one.
    FVerifiedModuleFile Second(fcntl(Checked.GetDescriptor(), F_DUPFD_CLOEXEC, FirstDescriptor));
    Checked.Reset();
    // The rest of the test means nothing unless the number was really reused, for instance if
    // something else in the process took it in between, so this stops the test.
    ASSERT_EQ(Second.GetDescriptor(), FirstDescriptor);
    void* Later = Loader.LoadVerifiedModule(Second, Error);
    ASSERT_NE(Later, nullptr) << WideToPrintable(Error);
    EXPECT_NE(Later, Kept);
    EXPECT_EQ(AnswerOf(Later), 7);
    EXPECT_EQ(AnswerOf(Kept), 42);

    // The same file checked again is the object already loaded.
    FVerifiedModuleFile Again;
    ASSERT_TRUE(Verifier.VerifyModuleSignature(WidenBytes(Dir + "/later.so"), Maker, 5000, Error, Again));
    void* Same = Loader.LoadVerifiedModule(Again, Error);
    EXPECT_EQ(Same, Later);
    // Each successful load is paired with one free. Same and Later are equal, so that library is
    // freed twice and must accept both calls.
    for (void* Module : {Same, Later, Kept})
        EXPECT_TRUE(Loader.FreeModule(Module));
}

// Holds every check until released; never destroyed, so a worker may still return through it at exit.
class FNeverAnswers final : public FModuleTrustBackend
{
public:
    // Once released it reports success with the expected maker's name. A refusal in the test below
    // can thus come only from the time-out, not from the answer.
    uint32 CheckModule(int, const FWideString&, FWideString& OutSignerName) override
    {
        std::unique_lock Guard(Lock);
        ++Waiting;
        Changed.notify_all();
        Changed.wait(Guard, [this] { return bReleased; });
        OutSignerName = Maker;
        --Waiting;
        Changed.notify_all();
        return 0;
    }
    void Release()
    {
        // Lets the blocked checks go and returns only when the last of them has counted itself
        // out. A check that enters later finds bReleased set and passes straight through, so the
        // backend cannot block again.
        std::unique_lock Guard(Lock);
        bReleased = true;
        Changed.notify_all();
        Changed.wait(Guard, [this] { return Waiting == 0; });
    }

private:
    // Guards Waiting and bReleased. Changed serves both directions: checks wait on it for the
    // release, and Release waits on it for the count to reach zero.
    std::mutex Lock;
    std::condition_variable Changed;
    int Waiting = 0;
    bool bReleased = false;
};

TEST_F(SignedModules, TimeOutLeavesTheWorkerToFreeTheState)
{
    static FNeverAnswers& Backend = *new FNeverAnswers();
    FModuleSignatureVerifier::SetTrustBackendForTesting(&Backend);
    // Made before the memory count starts, like the two texts below, so that these blocks are not
    // mistaken for state of the verifier.
    const FWideString File = WidenBytes(SignedCopy("maker", "maker"));
    // Texts of the final length already, so that the results below hold no further blocks.
    FWideString Error(u"TRUST_FAILED_TIMEOUT");
    FWideString SecondError(u"--------------------");
    TavTest::FAllocationDelta Memory(true);

    FVerifiedModuleFile Checked;
    // One check runs into a time-out of 50 and the next has a time-out of 0. Both must give the
    // same text while their workers are still held in the backend.
    EXPECT_FALSE(Verifier.VerifyModuleSignature(File, Maker, 50, Error, Checked));
    EXPECT_EQ(Error, FWideString(u"TRUST_FAILED_TIMEOUT"));
    EXPECT_FALSE(Checked.IsValid());
    EXPECT_FALSE(Verifier.VerifyModuleSignature(File, Maker, 0, SecondError));
    EXPECT_EQ(SecondError, FWideString(u"TRUST_FAILED_TIMEOUT"));
    // The calls have returned but the workers have not, so the state they share must still be
    // allocated.
    EXPECT_GT(Memory.LiveBlocks(), 0);

    Backend.Release();
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Release only waits until the workers have left CheckModule; they free the state after that,
    // at a moment the test cannot see. It therefore polls, and the deadline turns a leak into a
    // failure instead of a hang.
    while (Memory.LiveBlocks() > 0 && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Memory.LiveBlocks(), 0);
}

TEST_F(SignedModules, StateThatCannotBeMadeIsNotReady)
{
    const FWideString File = WidenBytes(SignedCopy("maker", "maker"));
    FWideString Error;
    // Set directly before the call, with File already built, so that the allocation that fails is
    // one the verifier makes.
    TavTest::FailNextAllocations(1);
    EXPECT_FALSE(Verifier.VerifyModuleSignature(File, Maker, 5000, Error));
    EXPECT_EQ(Error, FWideString(u"TRUST_FAILED_NOT_READY"));
}
} // namespace
