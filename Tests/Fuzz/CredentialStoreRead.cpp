/// \file Fuzz target: the persistent credential store's entry file as another run (or another program) left it. The
/// input is written as the entry of slot 0 in a private data home made for this run; the store's read and the
/// persistent login's load then read it. A value handed out is never empty, and what the store writes for it reads
/// back unchanged.
#include "Sdk/Services/Auth/PersistentCredentialStore.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace Vell::Tarnwick;

namespace
{
std::string CredentialFuzzDataHome;
std::string CredentialFuzzEntryPath;

void WriteCredentialFuzzEntry(const uint8_t* Data, size_t Size)
{
    const int Fd = open(CredentialFuzzEntryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    TavFuzz::Check(Fd >= 0);
    size_t Done = 0;
    while (Done < Size)
    {
        const ssize_t Written = write(Fd, Data + Done, Size - Done);
        TavFuzz::Check(Written > 0);
        Done += size_t(Written);
    }
    close(Fd);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char Folder[] = "/tmp/tav-fuzz-credentials-XXXXXX";
    TavFuzz::Check(mkdtemp(Folder) != nullptr);
    setenv("XDG_DATA_HOME", Folder, 1);
    CredentialFuzzDataHome = Folder;
    atexit(
        []
        {
            std::error_code Ignored;
            std::filesystem::remove_all(CredentialFuzzDataHome, Ignored);
        });
    // The store makes its private folder; the entry's name is "tav-sdk:fuzz:0" in hex.
    FPersistentCredentialStore Store;
    Store.SetName(u"fuzz");
    TavFuzz::Check(Store.Write(PersistentAuthSlot, u"seed") == TAV_Success);
    CredentialFuzzEntryPath = std::string(Folder) + "/tavsdk/credentials/7461762d73646b3a66757a7a3a30";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > 4096)
        return 0;
    WriteCredentialFuzzEntry(Data, Size);

    FPersistentCredentialStore Store;
    Store.SetName(u"fuzz");
    FWideString Value;
    const TAV_EResult Read = Store.Read(PersistentAuthSlot, Value);
    TavFuzz::Check(Read == TAV_Success || Read == TAV_UnexpectedError || Read == TAV_InvalidState);
    TavFuzz::Check(Read != TAV_Success || !Value.IsEmpty());

    FWideString Loaded;
    TavFuzz::Check(LoadPersistentAuth(Store, Loaded) == Read);
    TavFuzz::Check(Read != TAV_Success || Loaded == Value);

    // A value read back is written and read again unchanged (when it fits an entry; a lone surrogate from a JSON
    // escape has no UTF-8 form to keep).
    bool bHasSurrogate = false;
    for (int32 Index = 0; Index < Value.Len(); ++Index)
        bHasSurrogate |= (*Value)[Index] >= 0xD800 && (*Value)[Index] <= 0xDFFF;
    if (Read == TAV_Success && !bHasSurrogate && Store.Write(PersistentAuthSlot, Value) == TAV_Success)
    {
        FWideString Again;
        TavFuzz::Check(Store.Read(PersistentAuthSlot, Again) == TAV_Success && Again == Value);
    }
    return 0;
}
