/*
 * Converts failures of the control channel into integer result codes, and the status of a join
 * response into a failure with message text. A failure carries either a kind or a finished result
 * code: the member conversion returns a finished code as it stands and sends a kind through a
 * table indexed by the enum's value. Join statuses use a numbering of their own, so they go
 * through a separate map, built on first use. Both lookups answer a value they do not list with an
 * unexpected error.
 */
#include "LibRtc/MediaService/MediaServiceError.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/HashMap.h"
#include "LibRtc/Core/ResultCodes.h"

namespace LibRtc
{
int32 FMediaServiceError::ToResultCode(EMediaServiceError Error)
{
    // The position in the array is the enum value, so a new kind has to be inserted at its own
    // index: RoomFull is 6 and reads Codes[6]. UnexpectedError is 16, one past the last entry, and
    // takes the fallback below.
    static constexpr EResultCode Codes[] = {
        EResultCode::Success,
        EResultCode::WebSocketConnectionError,
        EResultCode::WebSocketClosingError,
        EResultCode::ServerGenericError,
        EResultCode::ServerUnsupportedApiVersion,
        EResultCode::CredentialAccessDenied,
        EResultCode::RoomFull,
        EResultCode::KickedFromConference,
        EResultCode::TokenBanned,
        EResultCode::RoomNotFound,
        EResultCode::ServerUnavailable,
        EResultCode::ConnectionTimeoutError,
        EResultCode::BrokenPingPong,
        EResultCode::RtcpFailure,
        EResultCode::RtcpReloading,
        EResultCode::ReconnectionTimegateExpired,
    };
    // The unsigned cast turns a negative value into a very large index, so the single comparison
    // below rejects both ends.
    const uint32 Index = static_cast<uint32>(Error);
    return Index < std::size(Codes) ? static_cast<int32>(Codes[Index])
                                    : static_cast<int32>(EResultCode::UnexpectedError);
}

int32 FMediaServiceError::ToResultCode() const
{
    // The enum is a type of its own in the variant, so this matches just a code stored as int32.
    if (const int32* Result = std::get_if<int32>(&Code))
        return *Result;
    return ToResultCode(std::get<EMediaServiceError>(Code));
}

namespace
{
struct FJoinStatusEntry
{
    EMediaServiceError Error;
    const char16_t* Message;
};

const THashMap<int32, FJoinStatusEntry>& JoinStatusTable()
{
    // C++ runs this initialiser once, even when two threads make the first call together; later
    // calls share the finished map.
    static const TNeverDestroyed<THashMap<int32, FJoinStatusEntry>> Table(
        []
        {
            THashMap<int32, FJoinStatusEntry> Made;
            Made.Add(0, FJoinStatusEntry{EMediaServiceError::None, u""});
            Made.Add(1, FJoinStatusEntry{EMediaServiceError::ServerGenericError,
                                         u"The media server has denied the access due to generic error"});
            Made.Add(2, FJoinStatusEntry{EMediaServiceError::ServerUnsupportedApiVersion,
                                         u"The media server has denied the access due to unsupported API version"});
            Made.Add(3, FJoinStatusEntry{EMediaServiceError::CredentialAccessDenied,
                                         u"The media server has denied the access by the credential token"});
            Made.Add(4, FJoinStatusEntry{EMediaServiceError::RoomFull,
                                         u"The media server has denied the access because the room is full"});
            // Wire statuses differ from enum values: status 6 is TokenBanned, whose value is 8.
            // Status 5 has no entry and ends as UnexpectedError in FromJoinStatus.
            Made.Add(6, FJoinStatusEntry{EMediaServiceError::TokenBanned,
                                         u"The media server has denied the access because the user token is banned"});
            Made.Add(7, FJoinStatusEntry{EMediaServiceError::RoomNotFound,
                                         u"The media server has denied the access because the room not found"});
            Made.Add(8, FJoinStatusEntry{
                            EMediaServiceError::ServerUnavailable,
                            u"The signaling server has denied the access because a media server is unavailable"});
            return Made;
        }());
    return Table.Get();
}
} // namespace

FMediaServiceError FMediaServiceError::FromJoinStatus(int32 Status)
{
    FMediaServiceError Result;
    // Status 7 is found and gives RoomNotFound with its text; a status such as 42 is not found and
    // takes the generic failure below. Details stays empty either way.
    if (const FJoinStatusEntry* Entry = JoinStatusTable().Find(Status))
    {
        Result.Code = Entry->Error;
        Result.Message = Entry->Message;
        return Result;
    }
    Result.Code = EMediaServiceError::UnexpectedError;
    Result.Message = u"The media server has denied the access due to unexpected error";
    return Result;
}
} // namespace LibRtc
