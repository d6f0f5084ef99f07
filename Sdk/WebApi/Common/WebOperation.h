/// \file The web-operation frame shared by both catalogues: one constexpr descriptor per operation (service and
/// operation names, verb, path template and placeholders, query items, headers, body, Accept, response reader,
/// request-properties hook) and the one builder template that turns a descriptor and a parameters record into a
/// bound, unsent request. The delivery side (handlers, binders) is the completion binding of the runtime.
///
/// Adding an operation: declare its parameters record, a descriptor struct deriving from FWebOperationDefaults
/// (overriding only what the operation has), then TAV_WEB_OPERATION(<Operation>, <descriptor>) inside the
/// service's namespace in the header and TAV_WEB_OPERATION_DEFINE(<Service>WebApi, <Operation>, <descriptor>) in its
/// source. See Sdk/WebApi/SDKConfig/SDKConfigWebApi.h.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Time/CalendarTime.h"
#include "Net/Http/HttpRequestInterface.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Common/JsonModelFields.h"
#include "Sdk/WebApi/Common/WebPathTemplate.h"
#include "Sdk/WebApi/Common/WebQueryBuilder.h"
#include "Sdk/WebApi/Runtime/RequestBodyWriters.h"
#include "Sdk/WebApi/Runtime/WebOperationBinding.h"

#include <tuple>
#include <type_traits>
#include <utility>

class FArchive;

enum class EWebVerb : uint8
{
    Get,
    Post,
    Put,
    Patch,
    Delete,
};
const char16_t* WebVerbText(EWebVerb Verb);

// ---- Value texts ------------------------------------------------------------------------------------------------
// A field's text for a placeholder or an item: strings as they are, ids through their validity test (invalid gives
// empty), "%d", "%lld", "true"/"false", date-times as "%Y-%m-%dT%H:%M:%S.%sZ".
inline const FWideString& WebValueText(const FWideString& Text)
{
    return Text;
}
inline FWideString WebValueText(FProductUserId Id)
{
    return WebIdText(Id);
}
inline FWideString WebValueText(FVellAccountId Id)
{
    return WebIdText(Id);
}
FWideString WebValueText(int32 Value);
FWideString WebValueText(int64 Value);
inline FWideString WebValueText(bool bValue)
{
    return FWideString(bValue ? u"true" : u"false");
}
FWideString WebValueText(const FCalendarTime& Time);

template <typename T> struct TWebOptionalField
{
    static constexpr bool bOptional = false;
    using ValueType = T;
    static bool IsSet(const T&) { return true; }
    static const T& Get(const T& Field) { return Field; }
};
template <typename T> struct TWebOptionalField<TOptionalValue<T>>
{
    static constexpr bool bOptional = true;
    using ValueType = T;
    static bool IsSet(const TOptionalValue<T>& Field) { return Field.IsSet(); }
    static const T& Get(const TOptionalValue<T>& Field) { return Field.GetValue(); }
};

// ---- Path placeholders ------------------------------------------------------------------------------------------
// The placeholder {Name} of the template, filled from the record's field (text, an id, or any type with a
// WebValueText). A multi-segment placeholder keeps the "/" between its pieces.
template <typename ParamsType, typename FieldType> struct TWebPathItem
{
    const char16_t* Name;
    FieldType ParamsType::*Field;
    bool bMultiSegment;

    FWebPathValue Make(const ParamsType& Params) const
    {
        return FWebPathValue{Name, FWideString(WebValueText(Params.*Field)), bMultiSegment};
    }
};
template <typename ParamsType, typename FieldType>
constexpr TWebPathItem<ParamsType, FieldType> PathSegment(const char16_t* Name, FieldType ParamsType::*Field)
{
    return {Name, Field, false};
}
template <typename ParamsType>
constexpr TWebPathItem<ParamsType, FWideString> PathSegments(const char16_t* Name, FWideString ParamsType::*Field)
{
    return {Name, Field, true};
}

// ---- Query and form items ---------------------------------------------------------------------------------------
// "Name=value", URL-encoded. A TOptionalValue field adds its item only when set; a TArray<FWideString> adds one item
// per element; Format, when given, makes the text (enumerations).
template <typename ParamsType, typename FieldType> struct TWebItem
{
    using FOptional = TWebOptionalField<FieldType>;
    using FValue = typename FOptional::ValueType;

    const char16_t* Name;
    FieldType ParamsType::*Field;
    FWideString (*Format)(const FValue&) = nullptr;

    void Add(FWebQueryBuilder& Builder, const ParamsType& Params) const
    {
        const FieldType& Value = Params.*Field;
        if (!FOptional::IsSet(Value))
            return;
        const FValue& Inner = FOptional::Get(Value);
        if (Format != nullptr)
        {
            Builder.AddItem(Name, Format(Inner));
        }
        else if constexpr (std::is_same_v<FValue, TArray<FWideString>>)
        {
            Builder.AddListItems(FWideString(Name), Inner);
        }
        else if constexpr (std::is_same_v<FValue, bool>)
        {
            Builder.AddBoolItem(FWideString(Name), Inner);
        }
        else
        {
            // A text field is encoded from the record itself, not from a copy.
            const auto& Text = WebValueText(Inner);
            Builder.AddItem(Name, Text);
        }
    }
};
template <typename ParamsType, typename FieldType>
constexpr TWebItem<ParamsType, FieldType> Item(const char16_t* Name, FieldType ParamsType::*Field)
{
    return {Name, Field, nullptr};
}
template <typename ParamsType, typename FieldType>
constexpr TWebItem<ParamsType, FieldType>
Item(const char16_t* Name, FieldType ParamsType::*Field,
     FWideString (*Format)(const typename TWebOptionalField<FieldType>::ValueType&))
{
    return {Name, Field, Format};
}

// ---- Headers ----------------------------------------------------------------------------------------------------
// A header from the record: a TOptionalValue<FWideString> is set only when set (an empty set value still is), an
// FWideString always.
template <typename ParamsType, typename FieldType> struct TWebHeader
{
    const char16_t* Name;
    FieldType ParamsType::*Field;

    void Set(FHttpRequestInterface& Request, const ParamsType& Params) const
    {
        const FieldType& Value = Params.*Field;
        if (TWebOptionalField<FieldType>::IsSet(Value))
            Request.SetHeaderTaking(FWideString(Name), FWideString(TWebOptionalField<FieldType>::Get(Value)));
    }
};
struct FWebFixedHeader
{
    const char16_t* Name;
    const char16_t* Value;

    template <typename ParamsType> void Set(FHttpRequestInterface& Request, const ParamsType&) const
    {
        Request.SetHeaderTaking(FWideString(Name), FWideString(Value));
    }
};
template <typename ParamsType, typename FieldType>
constexpr TWebHeader<ParamsType, FieldType> Header(const char16_t* Name, FieldType ParamsType::*Field)
{
    return {Name, Field};
}
constexpr FWebFixedHeader Header(const char16_t* Name, const char16_t* Value)
{
    return {Name, Value};
}

// ---- Bodies -----------------------------------------------------------------------------------------------------
// Each body sets its content and then its "Content-Type".
struct FWebNoBody
{
    template <typename ParamsType> void Set(FHttpRequestInterface&, const ParamsType&) const {}
};
// The form Content-Type with the parameters in the query and no body.
struct FWebFormTypeOnly
{
    template <typename ParamsType> void Set(FHttpRequestInterface& Request, const ParamsType&) const
    {
        Request.SetHeaderTaking(FWideString(u"Content-Type"), FWideString(u"application/x-www-form-urlencoded"));
    }
};
// The record written by Write at the root of a JSON text writer; only a writer that ended complete gives text.
template <typename ParamsType> struct TWebJsonBody
{
    void (*Write)(FJsonTextWriter&, const ParamsType&);

    void Set(FHttpRequestInterface& Request, const ParamsType& Params) const
    {
        FWideString Text;
        WriteRequestBodyJson([this, &Params](FJsonTextWriter& Writer) { Write(Writer, Params); }, Text);
        Request.SetContentAsString(Text);
        Request.SetHeaderTaking(FWideString(u"Content-Type"), FWideString(u"application/json"));
    }
};
template <typename ParamsType>
constexpr TWebJsonBody<ParamsType> JsonBody(void (*Write)(FJsonTextWriter&, const ParamsType&))
{
    return {Write};
}
// Form items joined like a query, without the "?".
template <typename... ItemTypes> struct TWebFormBody
{
    std::tuple<ItemTypes...> Items;

    // The body text alone (a model's own form writer).
    template <typename ParamsType> FWideString Text(const ParamsType& Params) const
    {
        FWebQueryBuilder Builder;
        std::apply([&](const auto&... Each) { (Each.Add(Builder, Params), ...); }, Items);
        return Builder.Join();
    }
    template <typename ParamsType> void Set(FHttpRequestInterface& Request, const ParamsType& Params) const
    {
        Request.SetContentAsString(Text(Params));
        Request.SetHeaderTaking(FWideString(u"Content-Type"), FWideString(u"application/x-www-form-urlencoded"));
    }
};
template <typename... ItemTypes> constexpr TWebFormBody<ItemTypes...> FormBody(ItemTypes... Items)
{
    return {std::make_tuple(Items...)};
}
// A text field sent as it is, with its Content-Type when one is named.
template <typename ParamsType> struct TWebTextBody
{
    FWideString ParamsType::*Field;
    const char16_t* ContentType;

    void Set(FHttpRequestInterface& Request, const ParamsType& Params) const
    {
        Request.SetContentAsString(Params.*Field);
        if (ContentType != nullptr)
            Request.SetHeaderTaking(FWideString(u"Content-Type"), FWideString(ContentType));
    }
};
template <typename ParamsType>
constexpr TWebTextBody<ParamsType> TextBody(FWideString ParamsType::*Field, const char16_t* ContentType)
{
    return {Field, ContentType};
}

// The content variant of the message operations: nothing, a stream, a streamed file, a text or bytes; always sent as
// "application/octet-stream".
struct FWebContent
{
    enum class EKind : uint8
    {
        None,
        Stream,
        File,
        Text,
        Bytes,
    };
    EKind Kind = EKind::None;
    TSharedPointer<FArchive> Stream;
    FWideString Text; // the file name for File
    TArray<uint8> Bytes;
};
void SetWebContent(FHttpRequestInterface& Request, const FWebContent& Content);
template <typename ParamsType> struct TWebContentBody
{
    FWebContent ParamsType::*Field;

    void Set(FHttpRequestInterface& Request, const ParamsType& Params) const { SetWebContent(Request, Params.*Field); }
};
template <typename ParamsType> constexpr TWebContentBody<ParamsType> ContentBody(FWebContent ParamsType::*Field)
{
    return {Field};
}

// ---- Descriptor -------------------------------------------------------------------------------------------------
// What an operation has unless its descriptor says otherwise. A descriptor also names ParamsType, ServiceName,
// OperationName, Verb and PathTemplate.
struct FWebOperationDefaults
{
    static constexpr std::tuple<> Path{};
    static constexpr std::tuple<> Query{};
    static constexpr std::tuple<> Headers{};
    static constexpr FWebNoBody Body{};
    // Set last, exactly by the operations that read a JSON body.
    static constexpr const char16_t* Accept = nullptr;
    static constexpr FWebReadNone Response{};
    // Fills the completion binding's request properties before binding (null: none).
    static constexpr std::nullptr_t RequestProperties = nullptr;
};

// Why a builder made no request (logged once by the builder; the calling task fails).
const char16_t* WebPathFillText(EWebPathFill Result);

// The builder: fills the path (one pass, each value encoded as path segments), composes base URL, path and query,
// then sets verb, headers, body and Accept and binds progress, will-retry and completion. Returns none when the
// platform gives no request or a value cannot be a path (a "." or ".." segment, or, for DELETE, an empty segment).
template <typename OperationType>
FHttpRequestPtr BuildWebOperation(FVaveRazidPlatform& Platform, const typename OperationType::ParamsType& Params,
                                  TWebOperationCompletion<TWebModelOf<OperationType>>&& Completion,
                                  FWebOperationProgress&& Progress)
{
    constexpr std::size_t PlaceholderCount = std::tuple_size_v<std::decay_t<decltype(OperationType::Path)>>;
    FWebPathValue Values[PlaceholderCount + 1];
    std::apply(
        [&](const auto&... Each)
        {
            [[maybe_unused]] std::size_t At = 0;
            ((Values[At++] = Each.Make(Params)), ...);
        },
        OperationType::Path);
    FWideString Path;
    const EWebPathFill Fill = FillWebPath(OperationType::PathTemplate, Values, int32(PlaceholderCount),
                                          OperationType::Verb == EWebVerb::Delete, Path);
    if (Fill != EWebPathFill::Filled)
    {
        TAV_LOG(LogHttpSerialization, Warning,
                u"No request made: a path value cannot be sent (%s). ServiceName=[%s], OperationName=[%s]",
                WebPathFillText(Fill), OperationType::ServiceName, OperationType::OperationName);
        return FHttpRequestPtr();
    }

    const FWideString ServiceName(OperationType::ServiceName);
    const FWideString OperationName(OperationType::OperationName);
    FHttpRequestPtr Request = Platform.CreateRetryHttpRequest(ServiceName, OperationName);
    if (!Request)
        return Request;
    const TWeakPointer<FVaveRazidPlatform> Weak = Platform.GetWeakSelf();
    FWideString Url = Platform.GetBaseURL(ServiceName, OperationName);
    if constexpr (std::tuple_size_v < std::decay_t < decltype(OperationType::Query) >>> 0)
    {
        FWebQueryBuilder Query;
        std::apply([&](const auto&... Each) { (Each.Add(Query, Params), ...); }, OperationType::Query);
        // One buffer for the whole URL.
        Url.Reserve(Url.Len() + Path.Len() + 1 + Query.GetJoinedLength());
        Url += Path;
        if (Query.GetItems().Num() > 0)
        {
            Url.AppendChar(u'?');
            Query.AppendJoined(Url);
        }
    }
    else
    {
        Url += Path;
    }
    Request->SetURL(Url);
    Request->SetVerb(FWideString(WebVerbText(OperationType::Verb)));
    std::apply([&](const auto&... Each) { (Each.Set(*Request, Params), ...); }, OperationType::Headers);
    OperationType::Body.Set(*Request, Params);
    if constexpr (OperationType::Accept != nullptr)
        Request->SetHeaderTaking(FWideString(u"Accept"), FWideString(OperationType::Accept));
    FJsonMemberMap Properties;
    if constexpr (!std::is_same_v<std::decay_t<decltype(OperationType::RequestProperties)>, std::nullptr_t>)
        OperationType::RequestProperties(Params, Properties);
    BindWebOperation<OperationType>(Request, Weak, std::move(Completion), std::move(Progress), std::move(Properties));
    return Request;
}

// The named functions of one operation, inside its service's namespace: the builder <Operation>, the will-retry
// handler Handle<Operation>WillRetry and the response handler Handle<Operation>Response (what the binding runs).
#define TAV_WEB_OPERATION(OperationName, OperationType)                                                                \
    FHttpRequestPtr OperationName(FVaveRazidPlatform& Platform, const OperationType::ParamsType& Params,               \
                                  TWebOperationCompletion<TWebModelOf<OperationType>>&& Completion,                    \
                                  FWebOperationProgress&& Progress = FWebOperationProgress());                         \
    void Handle##OperationName##WillRetry(const TWebOperationWillRetryHandler<OperationType>& Binding,                 \
                                          FHttpRequestPtr Request, FHttpResponsePtr Response, float Seconds);          \
    void Handle##OperationName##Response(const TWebOperationCompleteHandler<OperationType>& Binding,                   \
                                         FHttpRequestPtr Request, FHttpResponsePtr Response, bool bConnected)

#define TAV_WEB_OPERATION_DEFINE(Namespace, OperationName, OperationType)                                              \
    FHttpRequestPtr Namespace::OperationName(FVaveRazidPlatform& Platform, const OperationType::ParamsType& Params,    \
                                             TWebOperationCompletion<TWebModelOf<OperationType>>&& Completion,         \
                                             FWebOperationProgress&& Progress)                                         \
    {                                                                                                                  \
        return BuildWebOperation<OperationType>(Platform, Params, std::move(Completion), std::move(Progress));         \
    }                                                                                                                  \
    void Namespace::Handle##OperationName##WillRetry(const TWebOperationWillRetryHandler<OperationType>& Binding,      \
                                                     FHttpRequestPtr Request, FHttpResponsePtr Response,               \
                                                     float Seconds)                                                    \
    {                                                                                                                  \
        Binding(std::move(Request), std::move(Response), Seconds);                                                     \
    }                                                                                                                  \
    void Namespace::Handle##OperationName##Response(const TWebOperationCompleteHandler<OperationType>& Binding,        \
                                                    FHttpRequestPtr Request, FHttpResponsePtr Response,                \
                                                    bool bConnected)                                                   \
    {                                                                                                                  \
        Binding(std::move(Request), std::move(Response), bConnected);                                                  \
    }
