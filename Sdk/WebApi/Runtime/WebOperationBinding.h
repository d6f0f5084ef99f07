/// \file The completion binding of every generated operation: the will-retry and completion handlers, the two
/// binders that put them on a request's delegates, and the progress binding.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogMacros.h"
#include "Net/Http/HttpRequestInterface.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

#include <utility>

// The value of an operation without a response model.
using FWebNoModel = bool;

template <typename ModelType> using TWebOperationCompletion = TCallable<void(TWebResult<ModelType>&)>;
using FWebOperationProgress = TCallable<void(FHttpRequestPtr, int32, int32)>;

// OperationType names one operation: static constexpr const char16_t* ServiceName and OperationName, a ModelType,
// and static bool ReadModel(const TArray<uint8>& Body, ModelType& Out) (absent when ModelType is FWebNoModel).

// Runs before each repeated attempt: the caller sees TAV_OperationWillRetry, the platform records the retry.
template <typename OperationType> struct TWebOperationWillRetryHandler
{
    TWebOperationCompletion<typename OperationType::ModelType> Completion;
    TWeakPointer<FVaveRazidPlatform> Platform;

    void operator()(FHttpRequestPtr Request, FHttpResponsePtr Response, float Seconds) const
    {
        (void)Request;
        (void)Seconds;
        {
            auto Result = TWebResult<typename OperationType::ModelType>::FromResultCode(TAV_OperationWillRetry);
            Result.SetResponse(std::move(Response));
            Completion(Result);
        }
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        {
            Pinned->RecordHttpRetryMetric(OperationType::ServiceName, OperationType::OperationName);
        }
    }
};

// Runs once, after the last attempt: maps the status, reads the model and hands the outcome on.
template <typename OperationType> struct TWebOperationCompleteHandler
{
    using FModel = typename OperationType::ModelType;

    TWebOperationCompletion<FModel> Completion;
    FJsonMemberMap RequestProperties;
    TWeakPointer<FVaveRazidPlatform> Platform;

    void operator()(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bConnected) const
    {
        (void)bConnected;
        const int32 HttpStatus = Response ? Response->GetResponseCode() : 0;
        const FWideString CorrelationId = Request ? Request->GetHeader(u"X-Vell-Correlation-ID") : FWideString();
        FWideString StatusText;
        TWebResult<FModel> Result;
        int32 Code = TAV_UnexpectedError;
        if (FWebApiRuntime::HandleResponseStatus(OperationType::ServiceName, OperationType::OperationName,
                                                 Request ? Request->GetURL() : FWideString(), Response, Code,
                                                 StatusText))
        {
            Result.SetResultCode(TAV_EResult(Code));
        }
        else if constexpr (std::is_same_v<FModel, FWebNoModel>)
        {
            StatusText = u"success";
            Result.SetValue(true);
        }
        else
        {
            FModel Model{};
            if (Response && OperationType::ReadModel(Response->GetContent(), Model))
            {
                StatusText = u"success";
                Result.SetValue(std::move(Model));
            }
            else
            {
                StatusText = u"model_deserialization_failure";
                Result.SetResultCode(TAV_UnrecognizedResponse);
                TAV_LOG(LogHttpSerialization, Error,
                        u"Received successful response code from backend, but failed to deserialize payload. "
                        u"ServiceName=[%s], OperationName=[%s], Url=[%s], HttpStatus=[%d], CorrId=[%s]",
                        OperationType::ServiceName, OperationType::OperationName, u"<Redacted>", HttpStatus,
                        CorrelationId.IsEmpty() ? u"UNSET" : *CorrelationId);
            }
        }
        Result.SetResponse(Response);
        Completion(Result);

        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        if (!Pinned)
        {
            return;
        }
        FJsonMemberMap Properties = RequestProperties;
        if (!CorrelationId.IsEmpty())
        {
            Properties.Add(FWideString(u"CorrelationId"), FJsonVariant(CorrelationId));
        }
        if (Properties.Num() > 0)
        {
            FJsonVariant Object = FJsonVariant::MakeObject(Properties.Num());
            for (const auto& Pair : Properties)
            {
                Object.SetMember(Pair.Key, Pair.Value);
            }
            const FWideString Text = Object.ToJsonText();
            Pinned->RecordHttpCompleteMetric(OperationType::ServiceName, OperationType::OperationName, HttpStatus,
                                             StatusText, &Text, nullptr);
        }
        else
        {
            Pinned->RecordHttpCompleteMetric(OperationType::ServiceName, OperationType::OperationName, HttpStatus,
                                             StatusText, nullptr, nullptr);
        }
    }
};

// Each binder replaces whatever the delegate held with a new instance (a handle of its own) holding the handler.
template <typename OperationType>
void BindWebOperationWillRetry(FHttpRequestWillRetryDelegate& Delegate,
                               TWebOperationWillRetryHandler<OperationType>&& Handler)
{
    Delegate.BindLambda(std::move(Handler));
}
template <typename OperationType>
void BindWebOperationComplete(FHttpRequestCompleteDelegate& Delegate,
                              TWebOperationCompleteHandler<OperationType>&& Handler)
{
    Delegate.BindLambda(std::move(Handler));
}

// Binds a made request as every builder does: progress when given, then the will-retry handler with a copy of
// the completion, then the completion handler with the completion itself.
template <typename OperationType>
void BindWebOperation(const FHttpRequestPtr& Request, const TSharedPointer<FVaveRazidPlatform>& Platform,
                      TWebOperationCompletion<typename OperationType::ModelType>&& Completion,
                      FWebOperationProgress&& Progress)
{
    const TWeakPointer<FVaveRazidPlatform> Weak = Platform ? Platform->GetWeakSelf() : TWeakPointer<FVaveRazidPlatform>();
    if (Progress.IsBound())
    {
        Request->OnRequestProgress().BindCallable(std::move(Progress));
    }
    BindWebOperationWillRetry(Request->OnRequestWillRetry(),
                              TWebOperationWillRetryHandler<OperationType>{Completion, Weak});
    BindWebOperationComplete(Request->OnProcessRequestComplete(),
                             TWebOperationCompleteHandler<OperationType>{std::move(Completion), {}, Weak});
}
