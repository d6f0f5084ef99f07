/// \file The WebRTC error type names.
#include "LibRtc/WebRtc/RtcError.h"

namespace LibRtc
{
// Turns an error type into a string literal, so the pointer stays good for the life of the library
// and nobody frees it.
const char* RtcErrorTypeName(ERtcErrorType Type)
{
    switch (Type)
    {
    case ERtcErrorType::None:
        return "NONE";
    case ERtcErrorType::UnsupportedOperation:
        return "UNSUPPORTED_OPERATION";
    case ERtcErrorType::UnsupportedParameter:
        return "UNSUPPORTED_PARAMETER";
    case ERtcErrorType::InvalidParameter:
        return "INVALID_PARAMETER";
    case ERtcErrorType::InvalidRange:
        return "INVALID_RANGE";
    case ERtcErrorType::SyntaxError:
        return "SYNTAX_ERROR";
    case ERtcErrorType::InvalidState:
        return "INVALID_STATE";
    case ERtcErrorType::InvalidModification:
        return "INVALID_MODIFICATION";
    case ERtcErrorType::NetworkError:
        return "NETWORK_ERROR";
    case ERtcErrorType::ResourceExhausted:
        return "RESOURCE_EXHAUSTED";
    case ERtcErrorType::InternalError:
        return "INTERNAL_ERROR";
    case ERtcErrorType::OperationErrorWithData:
        return "OPERATION_ERROR_WITH_DATA";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. The
    // switch has no default, so compilers can warn when a new enumerator lacks a case.
    return "UNKNOWN";
}
} // namespace LibRtc
