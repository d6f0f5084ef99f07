/// \file The text conversions between the SDK's wide strings and the WebRTC layer's UTF-8 strings.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Platform/PlatformText.h"
#include "LibRtc/WebRtc/RtcTypes.h"

namespace Vell::Tarnwick
{
inline LibRtc::FRtcString RtcTextFromWide(const FWideString& Text)
{
    TArray<char> Utf8;
    Utf8FromWide(Text, Utf8);
    return Utf8.Num() > 0 ? LibRtc::FRtcString(Utf8.GetData()) : LibRtc::FRtcString();
}

inline FWideString WideFromRtcText(const char* Text)
{
    return WideFromUtf8(Text != nullptr ? Text : "");
}
inline FWideString WideFromRtcText(const LibRtc::FRtcString& Text)
{
    return WideFromUtf8(Text.c_str(), int32(Text.size()));
}
} // namespace Vell::Tarnwick
