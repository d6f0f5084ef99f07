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
#include "Sdk/WebApi/Runtime/JsonResponseReaders.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

#include <type_traits>
#include <utility>

// The value of an operation without a response model.
using FWebNoModel = bool;

template <typename ModelType> using TWebOperationCompletion = TCallable<void(TWebResult<ModelType>&)>;
using FWebOperationProgress = TCallable<void(FHttpRequestPtr, int32, int32)>;

// How an operation reads a successful response; the kind fixes the result's value type.
// No model: the value true, whatever the body.
struct FWebReadNone
{
    using ModelType = FWebNoModel;
};
// A copy of the body bytes (empty for an empty body).
struct FWebReadBytes
{
    using ModelType = TArray<uint8>;
};
// The whole parsed body through a model reader.
template <typename ModelType_> struct TWebReadRoot
{
    using ModelType = ModelType_;
    bool (*Read)(const FJsonVariant&, ModelType&);
};
// One member of a top-level object (caseless; absent reads as null) through a reader.
template <typename ModelType_> struct TWebReadMember
{
    using ModelType = ModelType_;
    const char16_t* Member;
    bool (*Read)(const FJsonVariant&, ModelType&);
};
// A top-level array, element by element.
template <typename ElementType> struct TWebReadRootArray
{
    using ModelType = TArray<ElementType>;
    bool (*ReadElement)(const FJsonVariant&, ElementType&);
};
// A hand-written reader of the raw body bytes.
template <typename ModelType_> struct TWebReadBody
{
    using ModelType = ModelType_;
    bool (*Read)(const TArray<uint8>&, ModelType&);
};

template <typename ModelType>
bool ReadWebResponse(const TWebReadRoot<ModelType>& Reader, const TArray<uint8>& Body, ModelType& Out)
{
    return TryReadResponseBody(Body, Out, Reader.Read);
}
template <typename ModelType>
bool ReadWebResponse(const TWebReadMember<ModelType>& Reader, const TArray<uint8>& Body, ModelType& Out)
{
    return TryReadResponseMember(Body, Reader.Member, Out, Reader.Read);
}
template <typename ElementType>
bool ReadWebResponse(const TWebReadRootArray<ElementType>& Reader, const TArray<uint8>& Body, TArray<ElementType>& Out)
{
    return TryReadResponseBody(Body, Out,
                               [&Reader](const FJsonVariant& Value, TArray<ElementType>& Elements)
                               { return TryReadJsonArray(Value, Elements, Reader.ReadElement); });
}
template <typename ModelType>
bool ReadWebResponse(const TWebReadBody<ModelType>& Reader, const TArray<uint8>& Body, ModelType& Out)
{
    return Reader.Read(Body, Out);
}

// OperationType names one operation: static constexpr const char16_t* ServiceName and OperationName, and Response,
// one of the readers above.
template <typename OperationType>
using TWebModelOf = typename std::decay_t<decltype(OperationType::Response)>::ModelType;

// Runs before each repeated attempt: the caller sees TAV_OperationWillRetry, the platform records the retry. What it
// needs is copied out first: a completion that ends its task unbinds the delegate holding this handler.
template <typename OperationType> struct TWebOperationWillRetryHandler
{
    TWebOperationCompletion<TWebModelOf<OperationType>> Completion;
    TWeakPointer<FVaveRazidPlatform> Platform;

    void operator()(FHttpRequestPtr Request, FHttpResponsePtr Response, float Seconds) const
    {
        (void)Request;
        (void)Seconds;
        const TWeakPointer<FVaveRazidPlatform> Weak = Platform;
        if (Completion.IsBound())
        {
            const TWebOperationCompletion<TWebModelOf<OperationType>> Call = Completion;
            auto Result = TWebResult<TWebModelOf<OperationType>>::FromResultCode(TAV_OperationWillRetry);
            Result.SetResponse(std::move(Response));
            Call(Result);
        }
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Weak.Pin())
            Pinned->RecordHttpRetryMetric(OperationType::ServiceName, OperationType::OperationName);
    }
};

// Runs once, after the last attempt: maps the status, reads the model and hands the outcome on, then reports it.
template <typename OperationType> struct TWebOperationCompleteHandler
{
    using FModel = TWebModelOf<OperationType>;
    using FReader = std::decay_t<decltype(OperationType::Response)>;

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
                                                 StatusText, Request ? Request->GetFailureCause() : FWideString(),
                                                 Request && Request->IsRefusedLocally()))
        {
            Result.SetResultCode(TAV_EResult(Code));
        }
        else if constexpr (std::is_same_v<FReader, FWebReadNone>)
        {
            StatusText = u"success";
            Result.SetValue(true);
        }
        else if constexpr (std::is_same_v<FReader, FWebReadBytes>)
        {
            StatusText = u"success";
            Result.SetValue(Response->GetContent());
        }
        else
        {
            FModel Model{};
            if (Response && ReadWebResponse(OperationType::Response, Response->GetContent(), Model))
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

        // Taken before the call: the completion may end its task, which unbinds and destroys this handler.
        const TWeakPointer<FVaveRazidPlatform> Weak = Platform;
        FJsonMemberMap Properties = RequestProperties;
        if (Completion.IsBound())
        {
            const TWebOperationCompletion<FModel> Call = Completion;
            Call(Result);
        }

        const TSharedPointer<FVaveRazidPlatform> Pinned = Weak.Pin();
        if (!Pinned)
            return;
        if (!CorrelationId.IsEmpty())
            Properties.Add(FWideString(u"CorrelationId"), FJsonVariant(CorrelationId));
        if (Properties.Num() > 0)
        {
            FJsonVariant Object = FJsonVariant::MakeObject(Properties.Num());
            for (const auto& Pair : Properties)
                Object.SetMember(Pair.Key, Pair.Value);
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
// the completion, then the completion handler with the completion itself and the request properties.
template <typename OperationType>
void BindWebOperation(const FHttpRequestPtr& Request, const TWeakPointer<FVaveRazidPlatform>& Weak,
                      TWebOperationCompletion<TWebModelOf<OperationType>>&& Completion,
                      FWebOperationProgress&& Progress, FJsonMemberMap&& RequestProperties = FJsonMemberMap())
{
    if (Progress.IsBound())
        Request->OnRequestProgress().BindCallable(std::move(Progress));
    BindWebOperationWillRetry(Request->OnRequestWillRetry(),
                              TWebOperationWillRetryHandler<OperationType>{Completion, Weak});
    BindWebOperationComplete(
        Request->OnProcessRequestComplete(),
        TWebOperationCompleteHandler<OperationType>{std::move(Completion), std::move(RequestProperties), Weak});
}
