/// \file Fuzz target: what the lobby connection reads from every incoming text: the envelope, the error reply, the
/// replies a request expects and the seven notification parsers. A record that comes back carries the message's
/// own name; a reply is read only under the kind the request expects.
#include "Core/Json/JsonVariant.h"
#include "Sdk/Services/Lobby/LobbyProtocol.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstdint>

using namespace Vell::Tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FJsonVariant Message;
    if (!FJsonVariant::ParseUtf8Bytes(Data, int64(Size), Message) || !Message.IsObject())
        return 0;
    const FJsonVariant* NameValue = Message.FindMember(u"name");
    FWideString Name;
    if (!NameValue || !NameValue->TryGetString(Name))
        return 0;

    const auto Error = ReadLobbyErrorResponse(Name, Message);
    TavFuzz::Check(bool(Error) == (Name == u"error"));

    for (const FLobbyNotificationKind& Kind : LobbyNotificationKinds)
    {
        const FLobbyNotificationPtr Record = Kind.Parser(Message);
        if (Record)
            TavFuzz::Check(Record->Name == Name);
    }

    static const FLobbyRequestPtr Join = LobbyRequests::Join(FWideString(u"fuzz"), FWideString(u"lobby"), true);
    static const FLobbyRequestPtr Leave = LobbyRequests::Leave(FWideString(u"fuzz"), FWideString(u"lobby"));
    static const FLobbyRequestPtr Create = MakeShared<FLobbyCreateRequest, ESharedPointerMode::SingleThreaded>(
        FWideString(u"fuzz"), TOptionalValue<FWideString>(), FLobbyRequestSettings());
    if (const FLobbyResponsePtr Info = Join->ReadResponse(Name, Message))
    {
        TavFuzz::Check(Name.EqualsIgnoreCase(u"lobbyinfo"));
        const TAV_EResult Code = Info->GetResultCode();
        TavFuzz::Check(Code == TAV_Success || Code == TAV_UnexpectedError);
    }
    if (const FLobbyResponsePtr Created = Create->ReadResponse(Name, Message))
    {
        // A create answer is accepted under stricter rules than any other.
        const FLobbyResponsePtr Joined = Join->ReadResponse(Name, Message);
        TavFuzz::Check(Joined && (Created->GetResultCode() != TAV_Success || Joined->GetResultCode() == TAV_Success));
    }
    if (Leave->ReadResponse(Name, Message))
        TavFuzz::Check(Name.EqualsIgnoreCase(u"success"));
    return 0;
}
