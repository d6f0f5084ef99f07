/// \file The frame's value texts, verbs and content variant.
#include "Sdk/WebApi/Common/WebOperation.h"

#include "Core/Serialization/Archive.h"

const char16_t* WebVerbText(EWebVerb Verb)
{
    switch (Verb)
    {
    case EWebVerb::Get:
        return u"GET";
    case EWebVerb::Post:
        return u"POST";
    case EWebVerb::Put:
        return u"PUT";
    case EWebVerb::Patch:
        return u"PATCH";
    case EWebVerb::Delete:
        return u"DELETE";
    }
    return u"GET";
}

FWideString WebValueText(int32 Value)
{
    return FWideString::Sprintf(u"%d", Value);
}

FWideString WebValueText(int64 Value)
{
    return FWideString::Sprintf(u"%lld", (long long)Value);
}

FWideString WebValueText(const FCalendarTime& Time)
{
    return Time.Format(u"%Y-%m-%dT%H:%M:%S.%sZ");
}

void SetWebContent(FHttpRequestInterface& Request, const FWebContent& Content)
{
    switch (Content.Kind)
    {
    case FWebContent::EKind::None:
        break;
    case FWebContent::EKind::Stream:
        Request.SetContentFromStream(Content.Stream);
        break;
    case FWebContent::EKind::File:
        Request.SetContentAsStreamedFile(Content.Text);
        break;
    case FWebContent::EKind::Text:
        Request.SetContentAsString(Content.Text);
        break;
    case FWebContent::EKind::Bytes:
        Request.SetContent(Content.Bytes);
        break;
    }
    Request.SetHeaderTaking(FWideString(u"Content-Type"), FWideString(u"application/octet-stream"));
}

const char16_t* WebPathFillText(EWebPathFill Result)
{
    switch (Result)
    {
    case EWebPathFill::Filled:
        return u"filled";
    case EWebPathFill::DotSegment:
        return u"dot segment";
    case EWebPathFill::EmptySegment:
        return u"empty segment";
    }
    return u"";
}
