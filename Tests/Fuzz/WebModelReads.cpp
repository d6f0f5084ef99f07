/// \file Fuzz target: the shared model field readers and the SDK configuration document reader on arbitrary JSON.
/// Whatever a reader accepts must be what it promises; whatever it rejects must leave nothing half read. The one-pass
/// readers of the session, lobby and file lists read the same bytes as the value tree does: the same verdict and,
/// when both read, the same model.
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/WebApi/Common/JsonModelFields.h"
#include "Sdk/WebApi/DataStorage/DataStorageWebApi.h"
#include "Sdk/WebApi/Lobby/LobbyWebApi.h"
#include "Sdk/WebApi/SDKConfig/SDKConfigWebApi.h"
#include "Sdk/WebApi/Sessions/SessionsWebApi.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstdint>

namespace
{
// Runs every field reader on one value. Null is accepted by the four optional readers; for
// anything else the verdict must match what was set or, for strings, the value's own type.
void ReadField(const FJsonVariant& Value)
{
    TOptionalValue<int32> Number;
    TavFuzz::Check(TryReadJsonOptionalInt32(Value, Number) == (Value.IsNull() || Number.IsSet()));
    TOptionalValue<bool> Flag;
    TavFuzz::Check(TryReadJsonOptionalBool(Value, Flag) == (Value.IsNull() || Flag.IsSet()));
    TOptionalValue<FWideString> Text;
    TavFuzz::Check(TryReadJsonOptionalString(Value, Text) == (Value.IsNull() || Value.GetString() != nullptr));
    TOptionalValue<FCalendarTime> Date;
    TavFuzz::Check(TryReadJsonOptionalDateTime(Value, Date) == (Value.IsNull() || Date.IsSet()));
    // The seeded element shows whether a refusing reader touched the target: a value that is no
    // array must leave the 1 element in place, while an array that is refused must leave 0, not
    // the elements read so far.
    TArray<FWideString> Strings{FWideString(u"before")};
    if (TryReadJsonStringArray(Value, Strings))
        TavFuzz::Check(Value.GetArray() != nullptr && Strings.Num() == Value.GetArray()->Num());
    else
        TavFuzz::Check(Value.GetArray() == nullptr ? Strings.Num() == 1 : Strings.Num() == 0);
}
// Turns the list into one JSON text, so that comparing two lists covers whatever the session
// writer puts out. Count goes in as a last element, because the sessions alone would not show a
// difference in it.
FWideString SessionsText(const FSessionListModel& List)
{
    FJsonTextWriter Writer;
    Writer.StartArray();
    for (const FSessionModel& Session : List.Sessions)
        FSessionModel::WriteJson(Writer, FJsonFieldKey(), Session);
    Writer.WriteInt32(List.Count);
    Writer.EndArray();
    return Writer.TakeText();
}

// The sizes are compared first, which keeps the index valid for both arrays. Attributes are
// compared by number only, not by key or value.
bool SameLobbies(const FLobbyListModel& A, const FLobbyListModel& B)
{
    if (A.Count != B.Count || A.Sessions.Num() != B.Sessions.Num())
        return false;
    for (int32 Index = 0; Index < A.Sessions.Num(); ++Index)
    {
        const FLobbyPublicDataModel& Left = A.Sessions[Index];
        const FLobbyPublicDataModel& Right = B.Sessions[Index];
        if (Left.Id != Right.Id || Left.Settings.RejoinAfterKick != Right.Settings.RejoinAfterKick ||
            Left.Settings.MaxPublicPlayers != Right.Settings.MaxPublicPlayers || Left.Owner != Right.Owner ||
            Left.PublicPlayers != Right.PublicPlayers || Left.Attributes.Num() != Right.Attributes.Num())
            return false;
    }
    return true;
}

// Throttling and GetLink are compared by presence, not content. Metadata sizes are read last: by
// then both sides are known to agree on having metadata, so the test on Left covers Right's
// GetValue as well.
bool SameFiles(const FDataStorageFileListModel& A, const FDataStorageFileListModel& B)
{
    if (A.Files.Num() != B.Files.Num() || A.Throttling.IsSet() != B.Throttling.IsSet())
        return false;
    for (int32 Index = 0; Index < A.Files.Num(); ++Index)
    {
        const FDataStorageFileModel& Left = A.Files[Index];
        const FDataStorageFileModel& Right = B.Files[Index];
        if (Left.FullPath != Right.FullPath || Left.GetLink.IsSet() != Right.GetLink.IsSet() ||
            Left.Metadata.IsSet() != Right.Metadata.IsSet() || Left.bFileLocked != Right.bFileLocked ||
            (Left.Metadata.IsSet() && Left.Metadata.GetValue().Size != Right.Metadata.GetValue().Size))
            return false;
    }
    return true;
}

// The tree is parsed afresh for each model: a read moves the attribute maps out of it.
template <typename ModelType, typename SameType> void CheckOnePass(const TArray<uint8>& Bytes, SameType Same)
{
    ModelType FromText;
    const bool bText = TryReadResponseBody(Bytes, FromText, &ModelType::ReadJson);
    FJsonVariant Root;
    ModelType FromTree;
    // An empty body counts as refused here without reaching the parser, and the one-pass reader
    // has to refuse it too. ReadJson runs only on a root that parsed.
    const bool bTree = Bytes.Num() != 0 && FJsonVariant::ParseUtf8Bytes(Bytes.GetData(), Bytes.Num(), Root) &&
                       ModelType::ReadJson(Root, FromTree);
    TavFuzz::Check(bText == bTree);
    // The models are compared only after both sides accepted; what a refused read leaves in its
    // model is not looked at.
    if (bText)
        TavFuzz::Check(Same(FromText, FromTree));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TArray<uint8> Bytes;
    Bytes.Append(Data, int32(Size));
    CheckOnePass<FSessionListModel>(Bytes, [](const FSessionListModel& A, const FSessionListModel& B)
                                    { return SessionsText(A) == SessionsText(B); });
    CheckOnePass<FLobbyListModel>(Bytes, &SameLobbies);
    CheckOnePass<FDataStorageFileListModel>(Bytes, &SameFiles);
    FJsonVariant Root;
    if (!FJsonVariant::ParseUtf8Bytes(Data, int64(Size), Root))
        return 0;
    // The field checks take the tree as const and come before the configuration read, since a
    // model read can move parts out of its tree.
    ReadField(Root);
    Root.ForEachMember(
        [](const FWideString&, const FJsonVariant& Member)
        {
            ReadField(Member);
            return true;
        });
    FSDKConfigModel Model;
    if (FSDKConfigModel::ReadJson(Root, Model))
    {
        // An accepted document must have a client map, which the loop below dereferences. Services
        // may be absent, so it is tested before use.
        TavFuzz::Check(bool(Model.Client));
        for (const auto& Pair : *Model.Client)
            TavFuzz::Check(Pair.Value.IsObject());
        if (Model.Services)
        {
            for (const auto& Pair : *Model.Services)
                TavFuzz::Check(Pair.Value.IsObject());
        }
    }
    return 0;
}
