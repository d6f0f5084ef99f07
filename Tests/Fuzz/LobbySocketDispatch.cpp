/// \file Fuzz target: text frames off the lobby socket handed to a connected lobby connection's dispatch, as its
/// socket's message handler hands them: replies to pending requests of every answer kind (lobby record, success,
/// the service's errors including the time-out that asks for a resend) and the seven pushes to their handlers. The
/// input is up to eight frames split at NUL bytes. Every request is answered exactly once, by a reply or by the
/// local time-out, and a reply's record is one of the kind its request expects.
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/PlatformText.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Fuzz/FuzzLobbyConnection.h"

#include <cstdint>
#include <utility>

using namespace Vell::Tarnwick;

namespace
{
struct FFuzzRequest
{
    FLobbyRequestPtr Request;
    bool bLobbyRecord; // the answer is a lobby record, not a bare success
    int32 Answers = 0;
};

int32 GPushes = 0;

template <int32 Index> void OnPush(const FLobbyNotificationResult& Result)
{
    ++GPushes;
    const FLobbyNotificationKind& Kind = LobbyNotificationKinds[Index];
    if (Result.IsValue())
        TavFuzz::Check(Result.GetValue() && Result.GetValue()->Name.EqualsIgnoreCase(Kind.Name));
    else
        TavFuzz::Check(Result.GetResultCode() != TAV_Success);
}

template <int32... Indices> void AddPushHandlers(FLobbyConnection& Connection, std::integer_sequence<int32, Indices...>)
{
    (Connection.AddNotificationHandler(FWideString(LobbyNotificationKinds[Indices].Name),
                                       LobbyNotificationKinds[Indices].Parser, &OnPush<Indices>),
     ...);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // Every refused frame logs; the fuzzer wants the checks, not the lines.
    static const bool bQuiet = (LogTAVLobby.SetVerbosity(EVerbosity::Error), true);
    (void)bQuiet;

    const TSharedPointer<TavFuzz::FInstantLobbyConnection, ESharedPointerMode::SingleThreaded> Connection =
        MakeShared<TavFuzz::FInstantLobbyConnection, ESharedPointerMode::SingleThreaded>();
    AddPushHandlers(*Connection, std::make_integer_sequence<int32, 7>());

    // Ids the seeds answer; "r" as in the message reader's corpus.
    FFuzzRequest Requests[] = {
        {LobbyRequests::Join(FWideString(u"r"), FWideString(u"l"), true), true},
        {MakeShared<FLobbyCreateRequest, ESharedPointerMode::SingleThreaded>(
             FWideString(u"c"), TOptionalValue<FWideString>(), FLobbyRequestSettings()),
         true},
        {LobbyRequests::Leave(FWideString(u"s"), FWideString(u"l")), false},
        {LobbyRequests::Heartbeat(FWideString(u"h"), FWideString(u"l"), FWideString(u"k")), false},
        {LobbyRequests::Read(FWideString(u"d"), FWideString(u"l"), TOptionalValue<FWideString>()), true},
    };
    int32 Answered = 0;
    for (FFuzzRequest& Each : Requests)
    {
        FFuzzRequest* Slot = &Each;
        Connection->SendMessage(Each.Request, SerializeLobbyRequest(*Each.Request),
                                [Slot, &Answered](const FLobbyRequestPtr& Sent, const FLobbyRequestResult& Result)
                                {
                                    TavFuzz::Check(Sent == Slot->Request && ++Slot->Answers == 1);
                                    ++Answered;
                                    if (!Result.IsValue())
                                        return;
                                    const FLobbyResponse* Response = Result.GetValue().Get();
                                    if (!Slot->bLobbyRecord)
                                    {
                                        TavFuzz::Check(dynamic_cast<const FLobbySuccessResponse*>(Response));
                                        return;
                                    }
                                    const auto* Info = dynamic_cast<const FLobbyInfoResponse*>(Response);
                                    TavFuzz::Check(Info && Info->Name.EqualsIgnoreCase(u"lobbyinfo"));
                                });
    }
    TavFuzz::Check(Connection->GetStatus() == ELobbyConnectionStatus::Connected);
    TavFuzz::Check(Connection->GetPendingCountForTesting() == int32(sizeof(Requests) / sizeof(Requests[0])));

    // A frame settles at most one request, and a push reaches at most one handler and never a request.
    size_t Start = 0;
    for (int32 Frame = 0; Frame < 8 && Start <= Size; ++Frame)
    {
        size_t End = Start;
        while (End < Size && Data[End] != 0)
            ++End;
        const int32 PendingBefore = Connection->GetPendingCountForTesting();
        const int32 AnsweredBefore = Answered;
        GPushes = 0;
        Connection->OnSocketMessage(WideFromUtf8(reinterpret_cast<const char*>(Data + Start), int32(End - Start)));
        const int32 Taken = PendingBefore - Connection->GetPendingCountForTesting();
        TavFuzz::Check((Taken == 0 || Taken == 1) && Answered - AnsweredBefore == Taken);
        TavFuzz::Check(GPushes <= 1 && (GPushes == 0 || Taken == 0));
        Start = End + 1;
    }

    Connection->EndPendingRequests();
    TavFuzz::Check(Connection->GetPendingCountForTesting() == 0);
    for (const FFuzzRequest& Each : Requests)
        TavFuzz::Check(Each.Answers == 1);
    Connection->Close(ELobbyConnectionCloseReason::Shutdown);
    return 0;
}
