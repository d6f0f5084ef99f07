/// \file libcurl's process-wide state, the start-up banner, and the worker that drives the multi handle.
#include "Net/Http/CurlHttpManager.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Net/Http/CurlHttpRequest.h"
#include "Net/Http/HttpService.h"
#include "Net/Sockets/SocketLayer.h"
#include "Net/Ssl/SslLayer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

// Starts and stops libcurl for the whole process and runs HTTP transfers through one multi handle.
// InitCurl has to come before any request is started: it creates the multi and share handles and
// fills CurlRequestOptions. The worker adds a request's easy handle in StartRequestOnWorker,
// drives it in OnWorkerPass, and uses FinishRequestOnWorker to take out a transfer that has not
// ended by itself. HandlesToRequests mirrors what the multi handle holds, and that match lets a
// pass tell from a plain count whether anything has finished.
FCurlRequestOptions CurlRequestOptions;

namespace
{
CURLM* GMultiHandle = nullptr;
CURLSH* GShareHandle = nullptr;
// The share handle is touched by the worker during transfers and by the game thread when a finished request
// detaches from it: one lock per shared kind.
std::mutex GShareLocks[CURL_LOCK_DATA_LAST];

// Called by libcurl around its use of shared data. The access kind is ignored, so readers exclude
// each other too. An index outside the array falls back to lock 0, and UnlockShare must map it the
// same way or it would release a mutex that was never taken.
void LockShare(CURL*, curl_lock_data Data, curl_lock_access, void*)
{
    GShareLocks[Data < CURL_LOCK_DATA_LAST ? Data : 0].lock();
}

void UnlockShare(CURL*, curl_lock_data Data, void*)
{
    GShareLocks[Data < CURL_LOCK_DATA_LAST ? Data : 0].unlock();
}

// libcurl's memory functions on the library allocator.
void* CurlMalloc(size_t Size)
{
    // A request for zero bytes asks for one, so the allocator never sees a size of 0 from libcurl;
    // CurlRealloc does the same.
    return GetSdkAllocator().Allocate(Size ? Size : 1, 0);
}
void CurlFree(void* Block)
{
    if (Block)
        GetSdkAllocator().Free(Block);
}
void* CurlRealloc(void* Block, size_t Size)
{
    return GetSdkAllocator().Reallocate(Block, Size ? Size : 1, 0);
}
char* CurlStrdup(const char* Text)
{
    // The length includes the terminating zero: "abc" copies 4 bytes.
    const size_t Length = std::strlen(Text) + 1;
    char* Copy = static_cast<char*>(CurlMalloc(Length));
    if (Copy)
        std::memcpy(Copy, Text, Length);
    return Copy;
}
void* CurlCalloc(size_t Count, size_t Size)
{
    // Rejects a product that would wrap. With a 64-bit size_t, Count 2^33 and Size 2^31 multiply
    // to 2^64, which wraps to 0; the limit here is 2^33 - 1, so the call returns null instead of a
    // one-byte block. The test for zero keeps the division valid.
    if (Size != 0 && Count > size_t(-1) / Size)
        return nullptr;
    void* Block = CurlMalloc(Count * Size);
    if (Block)
        std::memset(Block, 0, Count * Size);
    return Block;
}

const char16_t* BoolText(bool bValue)
{
    return bValue ? u"true" : u"false";
}

FWideString Wide(const char* Text)
{
    return Text ? WideFromUtf8(Text) : FWideString();
}

// Without a config the field keeps what it held, so callers put the default or current value there
// first.
bool ReadBool(const char16_t* Section, const char16_t* Key, bool& Field)
{
    return GConfig && GConfig->GetBool(Section, Key, Field, GDefaultConfigFile);
}

// A value that is not a number, or not above 0, keeps the previous one.
void ReadBufferSize(int32& Field)
{
    FWideString Text;
    if (!GConfig || !GConfig->GetString(u"HTTP.Curl", u"BufferSize", Text, GDefaultConfigFile))
        return;
    // Units of 128 and above become '?', which ends the number for atoi. "131072" gives 131072,
    // "64k" gives 64, and "abc" gives 0, which the test below discards.
    FSdkStdString Narrow;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Narrow.push_back(Text[Index] < 128 ? char(Text[Index]) : '?');
    const int32 Value = int32(std::atoi(Narrow.c_str()));
    if (Value > 0)
        Field = Value;
}
} // namespace

// Null until InitCurl has succeeded and again after ShutdownCurl, so users have to check it.
CURLM* FCurlHttpManager::GetMultiHandle()
{
    return GMultiHandle;
}

CURLSH* FCurlHttpManager::GetShareHandle()
{
    return GShareHandle;
}

// The order matters: global initialisation first, then the multi and share handles, then the
// options, since the limit per host is set on the multi handle. The option code sits outside the
// success branch and therefore checks GMultiHandle itself. A second call while the multi handle
// exists changes nothing, not even the options.
void FCurlHttpManager::InitCurl()
{
    if (GMultiHandle)
    {
        TAV_LOG(LogInit, Warning, u"Already initialized multi handle");
        return;
    }
    FSslLayer* Ssl = FSslLayer::Get();
    const bool bSslAcquired = Ssl && Ssl->GetManager()->AcquireSsl();
    // When the SSL manager has been acquired, the SSL flag is left out, because the SSL library is
    // then set up by that manager; otherwise libcurl is asked for everything. The memory functions
    // are installed here, before any handle exists, so that a block is freed by the same allocator
    // that made it.
    const CURLcode InitResult = curl_global_init_mem(bSslAcquired ? CURL_GLOBAL_WIN32 : CURL_GLOBAL_ALL, &CurlMalloc,
                                                     &CurlFree, &CurlRealloc, &CurlStrdup, &CurlCalloc);
    if (InitResult != CURLE_OK)
    {
        TAV_LOG(LogInit, Fatal, u"Could not initialize libcurl (result=%d), HTTP transfers will not function properly.",
                int32(InitResult));
    }
    else
    {
        const curl_version_info_data* Info = curl_version_info(CURLVERSION_NOW);
        TAV_LOG(LogInit, Log, u"Using libcurl %s", *Wide(Info->version));
        TAV_LOG(LogInit, Log, u" - built for %s", *Wide(Info->host));
        if (Info->features & CURL_VERSION_SSL)
            TAV_LOG(LogInit, Log, u" - supports SSL with %s", *Wide(Info->ssl_version));
        else
            TAV_LOG(LogInit, Log, u" - NO SSL SUPPORT!");
        if (Info->features & CURL_VERSION_LIBZ)
            TAV_LOG(LogInit, Log, u" - supports HTTP deflate (compression) using libz %s", *Wide(Info->libz_version));
        TAV_LOG(LogInit, Log, u" - other features:");
        static const struct
        {
            int Bit;
            const char16_t* Name;
        } Features[] = {{CURL_VERSION_SSL, u"CURL_VERSION_SSL"},
                        {CURL_VERSION_LIBZ, u"CURL_VERSION_LIBZ"},
                        {CURL_VERSION_DEBUG, u"CURL_VERSION_DEBUG"},
                        {CURL_VERSION_IPV6, u"CURL_VERSION_IPV6"},
                        {CURL_VERSION_ASYNCHDNS, u"CURL_VERSION_ASYNCHDNS"},
                        {CURL_VERSION_LARGEFILE, u"CURL_VERSION_LARGEFILE"},
                        {CURL_VERSION_IDN, u"CURL_VERSION_IDN"},
                        {CURL_VERSION_CONV, u"CURL_VERSION_CONV"},
                        {CURL_VERSION_TLSAUTH_SRP, u"CURL_VERSION_TLSAUTH_SRP"}};
        for (const auto& Feature : Features)
        {
            if (Info->features & Feature.Bit)
                TAV_LOG(LogInit, Log, u"     %s", Feature.Name);
        }
        // The multi handle's wake-up socket pair is libcurl's own, opened without close-on-exec and named nowhere.
        const TArray<FInheritableDescriptor> Before = FPlatformProcess::ListInheritableDescriptors();
        // The descriptor list is taken directly before this call and compared directly after it,
        // so keep other code that opens descriptors out of this stretch.
        GMultiHandle = curl_multi_init();
        FPlatformProcess::KeepNewDescriptorsFromChildren(Before, EOwnDescriptorKind::UnixSocket);
        if (!GMultiHandle)
            TAV_LOG(LogInit, Fatal,
                    u"Could not initialize create libcurl multi handle! HTTP transfers will not function properly.");
        int32 MaxTotal = 0;
        // A missing, zero or negative setting leaves libcurl's own default in place. The cast to
        // long is required: curl_multi_setopt is variadic and reads a long for this option.
        if (GMultiHandle && GConfig && GConfig->GetInt(u"HTTP.Curl", u"MaxTotalConnections", MaxTotal) && MaxTotal > 0)
        {
            const CURLMcode Code = curl_multi_setopt(GMultiHandle, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(MaxTotal));
            if (Code != CURLM_OK)
                TAV_LOG(LogInit, Warning, u"Failed to set libcurl max total connections options (%d), error %d ('%s')",
                        MaxTotal, int32(Code), *Wide(curl_multi_strerror(Code)));
        }
        GShareHandle = curl_share_init();
        if (GShareHandle)
        {
            // The lock functions go in before any data kind is shared. Cookies, DNS results and
            // SSL sessions are then common to the easy handles that attach to this share handle;
            // connections are not among them.
            curl_share_setopt(GShareHandle, CURLSHOPT_LOCKFUNC, &LockShare);
            curl_share_setopt(GShareHandle, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
            curl_share_setopt(GShareHandle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
            curl_share_setopt(GShareHandle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(GShareHandle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
        else
        {
            TAV_LOG(LogInit, Fatal, u"Could not initialize libcurl share handle!");
        }
    }

    const char16_t* CommandLine = FProcessCommandLine::IsInitialised() ? FProcessCommandLine::Get() : u"";
    // Starts again from the defaults, so values from an earlier InitCurl do not survive a
    // shut-down and restart.
    CurlRequestOptions = FCurlRequestOptions();
    if (FTokenParse::HasSwitch(CommandLine, u"noreuseconn"))
        CurlRequestOptions.bDontReuseConnections = true;
    ReadBool(u"/Script/Engine.NetworkSettings", u"n.VerifyPeer", CurlRequestOptions.bVerifyPeer);
    ReadBool(u"HTTP", u"AcceptCompressedContent", CurlRequestOptions.bAcceptCompressedContent);
    ReadBufferSize(CurlRequestOptions.BufferSize);
    ReadBool(u"HTTP.Curl", u"bAllowSeekFunction", CurlRequestOptions.bAllowSeekFunction);
    const int32 PerServer = FHttpService::GetSettings().HttpMaxConnectionsPerServer.load(std::memory_order_relaxed);
    // Anything below 1 becomes 0, which stands for no limit: -1 gives 0, while 16 stays 16.
    CurlRequestOptions.MaxHostConnections = PerServer < 1 ? 0 : PerServer;
    if (CurlRequestOptions.MaxHostConnections > 0 && GMultiHandle)
    {
        const CURLMcode Code =
            curl_multi_setopt(GMultiHandle, CURLMOPT_MAX_HOST_CONNECTIONS, long(CurlRequestOptions.MaxHostConnections));
        if (Code != CURLM_OK)
        {
            TAV_LOG(LogInit, Warning, u"Failed to set max host connections options (%d), error %d ('%s')",
                    CurlRequestOptions.MaxHostConnections, int32(Code), *Wide(curl_multi_strerror(Code)));
            // Back to 0 so that the options and the banner below report no limit, matching what
            // libcurl really applies.
            CurlRequestOptions.MaxHostConnections = 0;
        }
    }
    char16_t Multihome[256] = {};
    if (FTokenParse::FindValue(CommandLine, u"MULTIHOMEHTTP=", Multihome, 256))
    {
        FSocketLayer* Layer = FSocketLayer::Get(FInternedName::FromWideCString(u"WINDOWS"));
        // Only text the socket layer accepts as a numeric address is stored. With a host name, or
        // with no socket layer, LocalHostAddr stays empty and the banner prints "Default".
        if (Layer && Layer->ParseNumericAddress(FWideString(Multihome)))
            CurlRequestOptions.LocalHostAddr = FWideString(Multihome);
    }

    FHttpService* Service = FHttpService::GetIfRunning();
    // Read for the banner only; the proxy is not part of CurlRequestOptions. Without a running
    // service it counts as empty.
    const FWideString Proxy = Service ? Service->GetProxyAddress() : FWideString();
    const FCurlRequestOptions& Options = CurlRequestOptions;
    TAV_LOG(LogInit, Log, u" CurlRequestOptions (configurable via config and command line):");
    TAV_LOG(LogInit, Log, u" - bVerifyPeer = %s  - Libcurl will %sverify peer certificate",
            BoolText(Options.bVerifyPeer), Options.bVerifyPeer ? u"" : u"NOT ");
    TAV_LOG(LogInit, Log, u" - bUseHttpProxy = %s  - Libcurl will %suse HTTP proxy", BoolText(!Proxy.IsEmpty()),
            Proxy.IsEmpty() ? u"NOT " : u"");
    if (!Proxy.IsEmpty())
        TAV_LOG(LogInit, Log, u" - HttpProxyAddress = '%s'", *Proxy);
    TAV_LOG(LogInit, Log, u" - bDontReuseConnections = %s  - Libcurl will %sreuse connections",
            BoolText(Options.bDontReuseConnections), Options.bDontReuseConnections ? u"NOT " : u"");
    TAV_LOG(LogInit, Log, u" - MaxHostConnections = %d  - Libcurl will %slimit the number of connections to a host",
            Options.MaxHostConnections, Options.MaxHostConnections == 0 ? u"NOT " : u"");
    TAV_LOG(LogInit, Log, u" - LocalHostAddr = %s",
            Options.LocalHostAddr.IsEmpty() ? u"Default" : *Options.LocalHostAddr);
    TAV_LOG(LogInit, Log, u" - BufferSize = %d", Options.BufferSize);
}

// The worker must have stopped its passes by now, since GMultiHandle is a plain pointer with no
// lock. Both handles go before curl_global_cleanup, and SSL is released last because libcurl's own
// cleanup may still need it. Clearing GMultiHandle is also what allows InitCurl to run again.
void FCurlHttpManager::ShutdownCurl()
{
    if (GShareHandle)
    {
        curl_share_cleanup(GShareHandle);
        GShareHandle = nullptr;
    }
    if (GMultiHandle)
    {
        curl_multi_cleanup(GMultiHandle);
        GMultiHandle = nullptr;
    }
    curl_global_cleanup();
    if (FSslLayer* Ssl = FSslLayer::GetIfRunning())
        Ssl->GetManager()->ReleaseSsl();
}

FHttpWorker* FCurlHttpManager::CreateWorker()
{
    return new FCurlHttpWorker();
}

// Rereads three of the options; the others keep their values until the next InitCurl. Each is read
// into a copy of the current value, so a missing or rejected setting compares equal and is neither
// logged nor written. With BufferSize at 65536, a configured "0" leaves it at 65536.
void FCurlHttpManager::ReloadSettings()
{
    FCurlRequestOptions& Options = CurlRequestOptions;
    bool bAccept = Options.bAcceptCompressedContent;
    ReadBool(u"HTTP", u"AcceptCompressedContent", bAccept);
    if (bAccept != Options.bAcceptCompressedContent)
    {
        TAV_LOG(LogHttp, Log, u"AcceptCompressedContent changed from %s to %s",
                BoolText(Options.bAcceptCompressedContent), BoolText(bAccept));
        Options.bAcceptCompressedContent = bAccept;
    }
    int32 BufferSize = Options.BufferSize;
    ReadBufferSize(BufferSize);
    if (BufferSize != Options.BufferSize)
    {
        TAV_LOG(LogHttp, Log, u"BufferSize changed from %d to %d", Options.BufferSize, BufferSize);
        Options.BufferSize = BufferSize;
    }
    bool bSeek = Options.bAllowSeekFunction;
    ReadBool(u"HTTP.Curl", u"bAllowSeekFunction", bSeek);
    if (bSeek != Options.bAllowSeekFunction)
    {
        TAV_LOG(LogHttp, Log, u"bAllowSeekFunction changed from %s to %s", BoolText(Options.bAllowSeekFunction),
                BoolText(bSeek));
        Options.bAllowSeekFunction = bSeek;
    }
}

// ---- Worker ------------------------------------------------------------------------------------------------

void FCurlHttpWorker::OnWorkerPass(float)
{
    if (HandlesToRequests.Num() == 0 || !GMultiHandle)
        return;
    // Starts at -1, which matches no map size, so a call that leaves it unset still goes on to
    // read the messages.
    int Running = -1;
    curl_multi_perform(GMultiHandle, &Running);
    // If as many transfers run as there are entries in the map, none has finished and there is
    // nothing to read. With 3 entries and 2 running, one has ended and its message is waiting.
    if (Running != 0 && Running == HandlesToRequests.Num())
        return;
    int Left = 0;
    TArray<FCurlHttpRequest*> Restarted;
    while (CURLMsg* Message = curl_multi_info_read(GMultiHandle, &Left))
    {
        if (Message->msg != CURLMSG_DONE)
            continue;
        // Handle and result are copied out first, because the message is no longer valid once
        // curl_multi_remove_handle has been called.
        CURL* Handle = Message->easy_handle;
        const CURLcode Result = Message->data.result;
        FCurlHttpRequest** Found = HandlesToRequests.Find(Handle);
        if (Found && Result == CURLE_OK)
            (*Found)->NoteKeptConnection();
        // A finished easy handle stays in the multi handle until it is removed. The removal is
        // needed for a restart as well, since adding the handle again is what starts a new
        // transfer.
        curl_multi_remove_handle(GMultiHandle, Handle);
        if (Found && Result == CURLE_ABORTED_BY_CALLBACK && (*Found)->TakeFreshConnectionRestart())
        {
            // The map entry is kept on this path, because the handle is about to return to the
            // multi handle.
            Restarted.Add(*Found);
            continue;
        }
        if (Found)
        {
            // The pointer is copied because Found points into the map and is of no use after the
            // Remove below.
            FCurlHttpRequest* Request = *Found;
            Request->MarkCompleted(int32(Result));
            TAV_LOG(LogHttp, Verbose,
                    u"Request %p (easy handle:%p) has completed (code:%d) and has been marked as such", Request, Handle,
                    int32(Result));
            HandlesToRequests.Remove(Handle);
        }
        else
        {
            TAV_LOG(LogHttp, Warning, u"Could not find mapping for completed request (easy handle: %p)", Handle);
        }
    }
    // Added back after the messages are read; the request keeps its place, its time-out and its response.
    for (FCurlHttpRequest* Request : Restarted)
    {
        const CURLMcode Code = curl_multi_add_handle(GMultiHandle, Request->GetEasyHandle());
        if (Code != CURLM_OK)
        {
            // The handle could not go back, so the request ends here with the add error recorded.
            // Its entry must go too, or the map would stay larger than the running count and the
            // early return above would stop working.
            Request->SetAddResult(int32(Code));
            Request->MarkCompleted(int32(CURLE_ABORTED_BY_CALLBACK));
            HandlesToRequests.Remove(Request->GetEasyHandle());
        }
    }
}

bool FCurlHttpWorker::StartRequestOnWorker(FHttpThreadedRequest* Request)
{
    FCurlHttpRequest* Curl = static_cast<FCurlHttpRequest*>(Request);
    if (!Curl->SetupRequestOnWorker())
    {
        TAV_LOG(LogHttp, Warning,
                u"Could not set libcurl options for easy handle, processing HTTP request failed. "
                u"Increase verbosity for additional information.");
        return false;
    }
    // Without a multi handle this yields CURLM_BAD_HANDLE, so that case takes the same failure
    // path as a refusal by libcurl.
    const CURLMcode Code = GMultiHandle ? curl_multi_add_handle(GMultiHandle, Curl->GetEasyHandle()) : CURLM_BAD_HANDLE;
    Curl->SetAddResult(int32(Code));
    if (Code != CURLM_OK)
    {
        TAV_LOG(LogHttp, Warning, u"Failed to add easy handle %p to multi handle with code %d", Curl->GetEasyHandle(),
                int32(Code));
        return false;
    }
    // Entered only after libcurl has accepted the handle, which keeps the map and the multi handle
    // in step. If BeginOnWorker then returns false, the handle is already in both, and
    // FinishRequestOnWorker is able to take it out.
    HandlesToRequests.Add(Curl->GetEasyHandle(), Curl);
    return Curl->BeginOnWorker();
}

void FCurlHttpWorker::FinishRequestOnWorker(FHttpThreadedRequest* Request)
{
    FCurlHttpRequest* Curl = static_cast<FCurlHttpRequest*>(Request);
    // A request that OnWorkerPass has marked completed is no longer in the map, so nothing is done
    // for it and its connection stays open for reuse.
    if (HandlesToRequests.Find(Curl->GetEasyHandle()))
    {
        // A transfer stopped early (timed out, cancelled) leaves libcurl a multiplexed connection to reuse: one
        // that fell silent would take every later request to its host into the same silence.
        curl_easy_setopt(Curl->GetEasyHandle(), CURLOPT_FORBID_REUSE, 1L);
        curl_multi_remove_handle(GMultiHandle, Curl->GetEasyHandle());
        HandlesToRequests.Remove(Curl->GetEasyHandle());
    }
}
