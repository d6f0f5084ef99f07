/// \file The failed-start rule of thread-backed requests and the received-header list.
#include "Net/Http/HttpThreadedRequest.h"

#include "Core/Platform/ThreadRegistry.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpTransportManager.h"

bool FHttpThreadedRequest::FinishFailedStart()
{
    FHttpTransportManager* Manager = FHttpService::GetManager();
    if (IsOnGameThread() || !Manager)
    {
        CompleteOnGameThread();
        return false;
    }
    TSharedPointer<FHttpRequestInterface> Self = PinSelf();
    FHttpThreadedRequest* Raw = this;
    Manager->PostToGameThread([Self, Raw]() { Raw->CompleteOnGameThread(); });
    return true;
}

TArray<FWideString> FHttpReceivedHeaders::GetAll() const
{
    TArray<FWideString> Out;
    Out.Reserve(Map.Num());
    for (const auto& Pair : Map)
        Out.Add(Pair.Key + u": " + Pair.Value);
    return Out;
}
