/// \file The asynchronous-audio delegate's storage and the RTC clients' holds on it.
#include "Sdk/Rtc/Analytics/RTCAsyncAudioApiUse.h"

#include "Core/Base/NeverDestroyed.h"

#include <mutex>
#include <new>

namespace Vell::Tarnwick
{
// Its making makes the delegate empty, its end destroys it; every initialised RTC client holds it.
class FAsyncAudioApiDelegateToken
{
public:
    FAsyncAudioApiDelegateToken();
    ~FAsyncAudioApiDelegateToken();
    FAsyncAudioApiDelegateToken(const FAsyncAudioApiDelegateToken&) = delete;
    FAsyncAudioApiDelegateToken& operator=(const FAsyncAudioApiDelegateToken&) = delete;
};

namespace
{
std::recursive_mutex& TokenLock()
{
    static std::recursive_mutex Lock;
    return Lock;
}
// Never destroyed: a platform released at process exit still gives its token back.
TWeakPointer<FAsyncAudioApiDelegateToken>& WeakToken()
{
    static TNeverDestroyed<TWeakPointer<FAsyncAudioApiDelegateToken>> Token;
    return Token.Get();
}
alignas(FAsyncAudioApiDelegate) unsigned char DelegateStorage[sizeof(FAsyncAudioApiDelegate)];
FAsyncAudioApiDelegate* GDelegate = nullptr;
} // namespace

FAsyncAudioApiDelegateToken::FAsyncAudioApiDelegateToken()
{
    GDelegate = ::new (DelegateStorage) FAsyncAudioApiDelegate();
}

FAsyncAudioApiDelegateToken::~FAsyncAudioApiDelegateToken()
{
    GDelegate->~FAsyncAudioApiDelegate();
    GDelegate = nullptr;
}

FAsyncAudioApiDelegate* GetAsyncAudioApiDelegate()
{
    std::lock_guard Guard(TokenLock());
    return GDelegate;
}

void MarkAsyncAudioApiUsed()
{
    std::lock_guard Guard(TokenLock());
    if (GDelegate)
    {
        GDelegate->Broadcast();
        GDelegate->Clear();
    }
}

TSharedPointer<FAsyncAudioApiDelegateToken> HoldAsyncAudioApiDelegate()
{
    std::lock_guard Guard(TokenLock());
    TSharedPointer<FAsyncAudioApiDelegateToken> Token = WeakToken().Pin();
    if (!Token)
    {
        Token = MakeShared<FAsyncAudioApiDelegateToken>();
        WeakToken() = Token;
    }
    return Token;
}

void ReleaseAsyncAudioApiDelegate(TSharedPointer<FAsyncAudioApiDelegateToken>& Token)
{
    std::lock_guard Guard(TokenLock());
    Token.Reset();
    if (!WeakToken().Pin())
        WeakToken().Reset();
}
} // namespace Vell::Tarnwick
