/// \file FRtcError: the WebRTC layer's error, typed as WebRTC's errors are, with a message; and FSdpParseError.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

#include "Core/Containers/OptionalValue.h"
#include <utility>

namespace LibRtc
{
enum class ERtcErrorType : uint8_t
{
    None,
    UnsupportedOperation,
    UnsupportedParameter,
    InvalidParameter,
    InvalidRange,
    SyntaxError,
    InvalidState,
    InvalidModification,
    NetworkError,
    ResourceExhausted,
    InternalError,
    OperationErrorWithData,
};

// The enumerator's upper-case WebRTC name ("INVALID_STATE").
const char* RtcErrorTypeName(ERtcErrorType Type);

class FRtcError
{
public:
    FRtcError() = default;
    FRtcError(ERtcErrorType InType, std::string_view InMessage) : Type(InType), Message(ToRtcString(InMessage)) {}
    static FRtcError Ok() { return FRtcError(); }

    bool IsOk() const { return Type == ERtcErrorType::None; }
    ERtcErrorType GetType() const { return Type; }
    const char* GetMessage() const { return Message.c_str(); }

private:
    ERtcErrorType Type = ERtcErrorType::None;
    FRtcString Message;
};

// A value or the error that prevented it.
template <typename T> class TRtcErrorOr
{
public:
    TRtcErrorOr(FRtcError InError) : Error(std::move(InError)) {}
    TRtcErrorOr(T InValue) : Value(std::move(InValue)) {}
    bool IsOk() const { return Value.IsSet(); }
    const FRtcError& GetError() const { return Error; }
    T& GetValue() { return *Value; }
    const T& GetValue() const { return *Value; }
    T MoveValue() { return std::move(*Value); }

private:
    FRtcError Error;
    TOptionalValue<T> Value;
};

// Where a description or candidate line failed to parse: the offending line (cut to 256 bytes) and why.
struct FSdpParseError
{
    FRtcString Line;
    FRtcString Description;
};
} // namespace LibRtc
