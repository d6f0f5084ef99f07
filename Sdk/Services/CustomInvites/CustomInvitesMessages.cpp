/// \file The readers of the pushed invite and signal payloads and of the startup invite, and its Base64 text.
#include "Sdk/Services/CustomInvites/CustomInvitesMessages.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Text/Base64.h"
#include "Sdk/WebApi/CustomInvites/CustomInvitesWebApi.h"

namespace Vell::Tarnwick
{
namespace
{
// A member of kind string; numbers and booleans are not turned into text.
bool ReadText(const FJsonVariant& Value, const char16_t* Name, FWideString& Out)
{
    const FWideString* Text = Value.GetMember(Name).GetString();
    if (!Text)
        return false;
    Out = *Text;
    return true;
}

// Missing or null: unset; a string: set; any other kind fails.
bool ReadOptionalText(const FJsonVariant& Value, const char16_t* Name, TOptionalValue<FWideString>& Out)
{
    const FJsonVariant& Member = Value.GetMember(Name);
    if (Member.IsNull())
    {
        Out.Reset();
        return true;
    }
    const FWideString* Text = Member.GetString();
    if (!Text)
        return false;
    Out = *Text;
    return true;
}

bool ReadInteger(const FJsonVariant& Value, const char16_t* Name, int32& Out)
{
    const FJsonVariant& Member = Value.GetMember(Name);
    bool bFlag = false;
    if (Member.GetKind() == EJsonValueKind::Bool && Member.TryGetBool(bFlag))
    {
        Out = bFlag ? 1 : 0;
        return true;
    }
    return Member.GetNumber() && Member.TryGetInt32(Out);
}

// An empty text gives the invalid id without failing.
bool ReadId(const FJsonVariant& Value, const char16_t* Name, FProductUserId& Out)
{
    FWideString Text;
    if (!ReadText(Value, Name, Text))
        return false;
    Out = FProductUserId::FromString(Text);
    return true;
}

// One code point of UTF-8 at Bytes[Index] (advancing Index); an invalid or cut sequence gives U+FFFD and
// advances by one byte.
uint32 DecodeUtf8CodePoint(const uint8* Bytes, int32 Count, int32& Index)
{
    const uint8 Lead = Bytes[Index];
    int32 Length = 0;
    uint32 Point = 0;
    uint32 Lowest = 0;
    if (Lead < 0x80)
    {
        ++Index;
        return Lead;
    }
    if (Lead >= 0xC2 && Lead <= 0xDF)
        Length = 2, Point = Lead & 0x1F, Lowest = 0x80;
    else if (Lead >= 0xE0 && Lead <= 0xEF)
        Length = 3, Point = Lead & 0x0F, Lowest = 0x800;
    else if (Lead >= 0xF0 && Lead <= 0xF4)
        Length = 4, Point = Lead & 0x07, Lowest = 0x10000;
    if (Length == 0 || Index + Length > Count)
    {
        ++Index;
        return 0xFFFD;
    }
    for (int32 Offset = 1; Offset < Length; ++Offset)
    {
        const uint8 Next = Bytes[Index + Offset];
        if ((Next & 0xC0) != 0x80)
        {
            ++Index;
            return 0xFFFD;
        }
        Point = (Point << 6) | (Next & 0x3F);
    }
    if (Point < Lowest || Point > 0x10FFFF || (Point >= 0xD800 && Point <= 0xDFFF))
    {
        ++Index;
        return 0xFFFD;
    }
    Index += Length;
    return Point;
}
} // namespace

bool ReadCustomInvitePayload(const FJsonVariant& Value, FReceivedCustomInvite& Out)
{
    if (!Value.IsObject() || !ReadInteger(Value, u"version", Out.Version) || Out.Version != 1)
        return false;
    return ReadText(Value, u"inviteId", Out.InviteId) && ReadText(Value, u"payloadString", Out.Payload);
}

bool ReadSignalPayload(const FJsonVariant& Value, FRequestToJoin& Out)
{
    FWideString Intention;
    if (!Value.IsObject() || !ReadText(Value, u"intention", Intention))
        return false;
    bool bKnown = false;
    for (uint8 Candidate = 0; Candidate <= 2 && !bKnown; ++Candidate)
    {
        if (Intention.EqualsIgnoreCase(CustomInviteSignalTypeText(ECustomInviteSignalType(Candidate))))
        {
            Out.Intention = ESignalIntention(Candidate);
            bKnown = true;
        }
    }
    const FJsonVariant& Info = Value.GetMember(u"additionalInfo");
    if (!bKnown || !Info.IsObject())
        return false;
    return Info.ForEachMember(
        [&Out](const FWideString& Key, const FJsonVariant& Member)
        {
            const FWideString* Text = Member.GetString();
            if (!Text)
                return false;
            Out.AdditionalInfo.Add(Key, *Text);
            return true;
        });
}

bool ReadStartupInvitePayload(const FJsonVariant& Value, FStartupCustomInvite& Out)
{
    if (!Value.IsObject() || !ReadId(Value, u"from", Out.FromUserId) || !ReadId(Value, u"to", Out.ToUserId) ||
        !ReadOptionalText(Value, u"productId", Out.ProductId) ||
        !ReadOptionalText(Value, u"sandboxId", Out.SandboxId) ||
        !ReadOptionalText(Value, u"deploymentId", Out.DeploymentId) ||
        !ReadCustomInvitePayload(Value.GetMember(u"payload"), Out.Invite) || !ReadText(Value, u"type", Out.Type))
        return false;
    Out.Invite.SenderId = Out.FromUserId;
    return true;
}

bool DecodeStartupPayload(const FWideString& Base64, FWideString& Out)
{
    TArray<uint8_t> Bytes;
    if (!FBase64Codec::DecodeToBytes(Base64, Bytes, false))
        return false;
    int32 Count = 0;
    while (Count < Bytes.Num() && Bytes[Count] != 0)
        ++Count;
    FWideString Text;
    Text.Reserve(Count);
    for (int32 Index = 0; Index < Count;)
    {
        const uint32 Point = DecodeUtf8CodePoint(Bytes.GetData(), Count, Index);
        if (Point >= 0x10000)
        {
            Text.AppendChar(char16_t(0xD800 + ((Point - 0x10000) >> 10)));
            Text.AppendChar(char16_t(0xDC00 + ((Point - 0x10000) & 0x3FF)));
        }
        else
        {
            Text.AppendChar(char16_t(Point));
        }
    }
    Out = std::move(Text);
    return true;
}
} // namespace Vell::Tarnwick
