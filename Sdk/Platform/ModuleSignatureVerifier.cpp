/// \file The signature check's worker thread, its shared state and the hand-over of the checked file.
#include "Sdk/Platform/ModuleSignatureVerifier.h"

#include "Core/Containers/SharedPointer.h"
#include "Core/Platform/Linux/LinuxSyncEvent.h"
#include "Core/Platform/PlatformText.h"

#include <atomic>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::atomic<FModuleTrustBackend*> GTestBackend{nullptr};

FModuleTrustBackend& ActiveBackend()
{
    FModuleTrustBackend* Backend = GTestBackend.load(std::memory_order_acquire);
    return Backend ? *Backend : GetPlatformModuleTrustBackend();
}

// Shared by the caller and the worker; whichever drops the last reference ends it.
struct FVerificationState
{
    FWideString FilePath;
    FWideString ExpectedSigner;
    FModuleTrustBackend* Backend = nullptr;
    FSyncEvent* Started = nullptr;
    FSyncEvent* Finished = nullptr;
    bool bResult = false;
    FWideString ErrorText;
    // The checked file; handed to the caller when the result is true.
    int Descriptor = -1;

    ~FVerificationState()
    {
        delete Started;
        delete Finished;
        if (Descriptor >= 0)
            close(Descriptor);
    }
};
using FStatePointer = TSharedPointer<FVerificationState>;

// The worker is a thread of the operating system whatever the engine's threading switch says, so its handshake
// needs real events: flag-only ones would let the caller run on before the worker holds its reference.
FSyncEvent* CreateThreadEvent()
{
    FSyncEvent* Event = new (std::nothrow) FWindowsSyncEvent();
    if (Event && !Event->Prepare(true))
    {
        delete Event;
        Event = nullptr;
    }
    return Event;
}

uint32 OpenModule(const FWideString& Path, int& OutDescriptor)
{
    // Only an absolute path names one file whatever the working directory and search paths are.
    if (Path.IsEmpty() || Path[0] != u'/')
        return ETrustCode::SubjectFormUnknown;
    TArray<char> Native;
    Utf8FromWide(Path, Native);
    // Non-blocking, so that a FIFO put in the module's place cannot hold the worker forever.
    const int Descriptor = open(Native.GetData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (Descriptor < 0)
        return ETrustCode::FileError;
    struct stat Info;
    if (fstat(Descriptor, &Info) != 0 || !S_ISREG(Info.st_mode))
    {
        close(Descriptor);
        return ETrustCode::FileError;
    }
    OutDescriptor = Descriptor;
    return 0;
}

void CheckFile(FVerificationState& State)
{
    uint32 Code = OpenModule(State.FilePath, State.Descriptor);
    FWideString Signer;
    if (Code == 0)
        Code = State.Backend->CheckModule(State.Descriptor, State.FilePath, Signer);
    if (Code != 0)
    {
        State.ErrorText = FWideString::Sprintf(u"TRUST_FAILED_WINERREQ_%08X", Code);
        return;
    }
    // A signer whose name could not be read matches no one, not even an empty expected name.
    if (!Signer.IsEmpty() && Signer.Equals(State.ExpectedSigner, ESearchCase::CaseSensitive))
        State.bResult = true;
    else
        State.ErrorText = u"TRUST_FAILED_INVALID_SIGNING_COMPANY";
}

void* VerificationWorker(void* CallerReference)
{
    FStatePointer State = *static_cast<FStatePointer*>(CallerReference);
    // From here on the caller's reference may go.
    State->Started->Trigger();
    CheckFile(*State);
    State->Finished->Trigger();
    return nullptr;
}
} // namespace

FVerifiedModuleFile& FVerifiedModuleFile::operator=(FVerifiedModuleFile&& Other) noexcept
{
    if (this != &Other)
    {
        Reset();
        Descriptor = Other.Descriptor;
        Other.Descriptor = -1;
    }
    return *this;
}

void FVerifiedModuleFile::Reset()
{
    if (Descriptor >= 0)
        close(Descriptor);
    Descriptor = -1;
}

bool FModuleSignatureVerifier::VerifyModuleSignature(const FWideString& FilePath, const char16_t* ExpectedSigner,
                                                     uint32 TimeoutMs, FWideString& OutError)
{
    FVerifiedModuleFile Unused;
    return VerifyModuleSignature(FilePath, ExpectedSigner, TimeoutMs, OutError, Unused);
}

bool FModuleSignatureVerifier::VerifyModuleSignature(const FWideString& FilePath, const char16_t* ExpectedSigner,
                                                     uint32 TimeoutMs, FWideString& OutError,
                                                     FVerifiedModuleFile& OutFile)
{
    OutFile.Reset();
    FStatePointer State = MakeShared<FVerificationState>();
    if (State)
    {
        State->Started = CreateThreadEvent();
        State->Finished = CreateThreadEvent();
    }
    if (!State || !State->Started || !State->Finished)
    {
        OutError = u"TRUST_FAILED_NOT_READY";
        return false;
    }
    State->FilePath = FilePath;
    State->ExpectedSigner = ExpectedSigner ? ExpectedSigner : u"";
    State->Backend = &ActiveBackend();

    pthread_t Thread;
    if (pthread_create(&Thread, nullptr, &VerificationWorker, &State) != 0)
    {
        OutError = u"TRUST_FAILED_THREAD_FAILED";
        return false;
    }
    pthread_detach(Thread);
    State->Started->Wait(FSyncEvent::WaitForever);

    if (!State->Finished->Wait(TimeoutMs))
    {
        OutError = u"TRUST_FAILED_TIMEOUT";
        return false;
    }
    if (!State->bResult)
    {
        OutError = State->ErrorText;
        return false;
    }
    OutFile = FVerifiedModuleFile(State->Descriptor);
    State->Descriptor = -1;
    return true;
}

#if TAV_TEST_SEAMS
void FModuleSignatureVerifier::SetTrustBackendForTesting(FModuleTrustBackend* Backend)
{
    GTestBackend.store(Backend, std::memory_order_release);
}
#endif
