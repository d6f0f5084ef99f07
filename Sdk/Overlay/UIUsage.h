/// \file The UI component's usage recorders and completion posting: its own usage-metrics object (a kind of its
/// own), the same code-to-outcome rule as every component, and game completions delivered on a later tick.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "tav_result.h"

using FUIUsageMetrics = TUsageMetrics<struct FUIUsageKind>;

class FUIClient
{
public:
    // Outcome 2 (invalid usage) while the platform lives.
    static void RecordInvalidUsage(TWeakPointer<FVaveRazidPlatform> Platform, FWideString ComponentName,
                                   FWideString ApiName)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        {
            RecordApiUsage(Pinned, std::move(ComponentName), std::move(ApiName), 2);
        }
    }
    static void RecordApiUsage(TSharedPointer<FVaveRazidPlatform> Platform, FWideString ComponentName,
                               FWideString ApiName, int32 Outcome)
    {
        ::RecordApiUsage<FUIUsageMetrics>(std::move(Platform), std::move(ComponentName), std::move(ApiName), Outcome);
    }
    static void RecordApiResult(TSharedPointer<FVaveRazidPlatform> Platform, FWideString ComponentName,
                                FWideString ApiName, TAV_EResult Result)
    {
        RecordApiResultUsage<FUIUsageMetrics>(std::move(Platform), std::move(ComponentName), std::move(ApiName),
                                              Result);
    }
    // The game's callback runs on a later tick with its record filled by Completion, never inside this call; the
    // queued completion holds the platform only weakly. Completion is left empty.
    template <typename InfoType>
    static void PostCompletion(TWeakPointer<FVaveRazidPlatform> Platform, void (*GameCallback)(const InfoType*),
                               void* ClientData, TAV_EResult ResultCode, TCallable<void(InfoType*)>& Completion)
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        TCompletionClosureSource<InfoType> Source{Platform, ClientData, GameCallback, std::move(Completion)};
        Completion.Reset();
        if (Pinned)
        {
            Pinned->EnqueueCompletionCallback(std::move(Source), ResultCode);
        }
    }
};
