/// \file FHttpService, the HTTP module: transport settings, the proxy, the domain allow list, request creation, the
/// URL-launch filter and the console command "HTTP".
#pragma once

#include "Core/Commands/RegisteredExec.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Net/Http/HttpRequestInterface.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>

class FHttpTransportManager;

// The settings of section "HTTP" that the worker thread and the requests read while the game thread may reload
// them: every value is read and written whole.
struct FHttpSettings
{
    std::atomic<float> HttpTimeout{300.0f};
    std::atomic<float> HttpConnectionTimeout{-1.0f};
    std::atomic<float> HttpDelayTime{0.0f};
    std::atomic<float> HttpThreadActiveFrameTimeInSeconds{0.005f};
    std::atomic<float> HttpThreadActiveMinimumSleepTimeInSeconds{0.0f};
    std::atomic<float> HttpThreadIdleFrameTimeInSeconds{1.0f / 30.0f};
    std::atomic<float> HttpThreadIdleMinimumSleepTimeInSeconds{0.0f};
    std::atomic<int32> HttpMaxConnectionsPerServer{16};
    // Response bodies beyond these are refused unread: most answers, and storage downloads (which stream).
    std::atomic<int32> MaxResponseBodyBytes{8 << 20};
    std::atomic<int32> MaxStreamedResponseBodyBytes{256 << 20};
    std::atomic<bool> bEnableHttp{true};
    std::atomic<bool> bUseNullHttp{false};

    // Back to the start-up values.
    void Reset();
};

// The module "HTTP". Get may be called from any thread; start-up, shut-down, CreateRequest, ReloadSettings and Exec
// run on the game thread. IsDomainAllowed and the proxy may be read from any thread.
class FHttpService : public FModuleInterface, public FRegisteredExec
{
public:
    FHttpService() = default;
    ~FHttpService() override;

    // The running module, loading it when needed (on the game thread); null when it cannot be loaded.
    static FHttpService* Get();
    // The running module or null, never loading.
    static FHttpService* GetIfRunning();
    // The running module's manager, or null.
    static FHttpTransportManager* GetManager();
    // The process's transport settings (start-up values while the module is not running).
    static FHttpSettings& GetSettings();

    void Startup() override;
    void Shutdown() override;

    // A null request when bUseNullHttp is set, else a request of the transport. Shared, with its weak self set.
    virtual FHttpRequestPtr CreateRequest();

    // Reads the keys of section "HTTP" (a missing key keeps its value), then the manager's own.
    void ReloadSettings();

    // Empty list: every URL whose authority carries no user information. Otherwise the URL's host (as the URL
    // parser of the transport sees it) must equal an entry or end with it at a label boundary, ASCII case ignored.
    bool IsDomainAllowed(const FWideString& Url) const;
    // Schemes other than http and https pass; http and https pass when IsDomainAllowed does.
    bool FilterLaunchUrl(const FWideString& Url) const;

    // Console command "HTTP TEST [count] [url]", "HTTP DUMPREQ", "HTTP FLUSH". Lines go to LogHttp.
    bool Exec(const char16_t* Command, FOutputDevice& Output) override;

    // Empty means no proxy.
    FWideString GetProxyAddress() const;
    FHttpTransportManager* GetTransportManager() const { return Manager; }
    TArray<FWideString> GetAllowedDomains() const;

    // The HTTP worker's thread-affinity mask, taken at start-up. False (nothing changes) once the module runs.
    static bool SetHttpThreadAffinity(uint64_t Mask);
    static uint64_t GetHttpThreadAffinity();
    // The maker of request ids for the module's manager: applied now when the module runs, else when it starts.
    using FRequestIdFunction = FWideString (*)();
    static void SetRequestIdFunction(FRequestIdFunction MakeId);

    // The console command's default TEST endpoint: loopback.
    static constexpr const char16_t* DefaultTestUrl = u"http://127.0.0.1/";

    // The platform proxy of this system: https_proxy, then HTTPS_PROXY, each with an "http://" prefix and a trailing
    // "/" removed and taken only when it is an IPv4 address with port; empty when none is.
    static FWideString ReadPlatformProxy();
    // Four dot-separated decimal parts below 256, a ':' and a decimal port below 65536.
    static bool IsIPv4WithPort(const FWideString& Text);

private:
    FHttpTransportManager* Manager = nullptr;
    mutable std::shared_mutex Lock;
    FWideString HttpProxyAddress;
    TArray<FWideString> AllowedDomains;
};
