#include "Sdk/Services/Presence/PlatformPresenceDocument.h"
#include "Sdk/WebApi/Runtime/RequestBodyWriters.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* GJoinableNames[] = {u"NoGame", u"Joinable", u"JoinDisabled", u"GameIsFull"};
constexpr int32 GJoinableCount = int32(sizeof(GJoinableNames) / sizeof(GJoinableNames[0]));
} // namespace

bool PlatformPresenceDocumentsEqual(const FPlatformPresenceDocument& A, const FPlatformPresenceDocument& B)
{
    if (A.Version != B.Version || A.Id.IsSet() != B.Id.IsSet() || A.Joinable.IsSet() != B.Joinable.IsSet() ||
        A.AreInvitesAllowed.IsSet() != B.AreInvitesAllowed.IsSet())
        return false;
    return (!A.Id.IsSet() || A.Id.GetValue().EqualsIgnoreCase(B.Id.GetValue())) &&
           (!A.Joinable.IsSet() || A.Joinable.GetValue() == B.Joinable.GetValue()) &&
           (!A.AreInvitesAllowed.IsSet() || A.AreInvitesAllowed.GetValue() == B.AreInvitesAllowed.GetValue());
}

const char16_t* PlatformPresenceJoinableName(EPlatformPresenceJoinable Value)
{
    return Value >= 0 && Value < GJoinableCount ? GJoinableNames[Value] : u"";
}

bool ReadPlatformPresenceJoinable(const FWideString& Name, EPlatformPresenceJoinable& Out)
{
    for (int32 Index = 0; Index < GJoinableCount; ++Index)
    {
        if (Name.EqualsIgnoreCase(GJoinableNames[Index]))
        {
            Out = Index;
            return true;
        }
    }
    return false;
}

void WritePlatformPresenceJoinable(FJsonTextWriter& Writer, const TOptionalValue<EPlatformPresenceJoinable>& Value)
{
    if (Value.IsSet())
    {
        WriteJsonKey(Writer, u"joinable");
        const FWideString Name(PlatformPresenceJoinableName(Value.GetValue()));
        Writer.WriteString(*Name, Name.Len());
    }
}

void WritePlatformPresenceDocument(FJsonTextWriter& Writer, const FWideString* Key,
                                   const FPlatformPresenceDocument& Document)
{
    if (Key)
        Writer.WriteKey(**Key, Key->Len());
    Writer.StartObject();
    // What this system writes is always its newest form, whatever version was read.
    WriteJsonKey(Writer, u"version");
    Writer.WriteInt32(PlatformPresenceDocumentVersion);
    if (Document.Id.IsSet())
    {
        WriteJsonKey(Writer, u"id");
        Writer.WriteString(*Document.Id.GetValue(), Document.Id.GetValue().Len());
    }
    WritePlatformPresenceJoinable(Writer, Document.Joinable);
    if (Document.AreInvitesAllowed.IsSet())
    {
        WriteJsonKey(Writer, u"areinvitesallowed");
        Writer.WriteBool(Document.AreInvitesAllowed.GetValue());
    }
    Writer.EndObject();
}

FWideString PlatformPresenceDocumentText(const FPlatformPresenceDocument& Document)
{
    FJsonTextWriter Writer;
    WritePlatformPresenceDocument(Writer, nullptr, Document);
    return Writer.TakeText();
}

bool ReadPlatformPresenceDocument(const FJsonVariant& Value, FPlatformPresenceDocument& Document)
{
    if (!Value.IsObject())
        return false;
    int32 Version = 0;
    const FJsonVariant& VersionValue = Value.GetMember(u"version");
    if (!VersionValue.GetNumber() || !VersionValue.TryGetInt32(Version) || Version < 1 || Version > 3)
        return false;
    Document.Version = Version;
    const FJsonVariant& Id = Value.GetMember(u"id");
    if (!Id.IsNull())
    {
        FWideString Text;
        if (!Id.TryGetString(Text))
            return false;
        Document.Id = std::move(Text);
    }
    if (Version >= 2)
    {
        const FJsonVariant& Joinable = Value.GetMember(u"joinable");
        if (!Joinable.IsNull())
        {
            EPlatformPresenceJoinable State = 0;
            if (!Joinable.GetString() || !ReadPlatformPresenceJoinable(*Joinable.GetString(), State))
                return false;
            Document.Joinable = State;
        }
    }
    else if (Document.Id.IsSet())
    {
        Document.Joinable = 1;
    }
    if (Version == 3)
    {
        const FJsonVariant& Invites = Value.GetMember(u"areinvitesallowed");
        if (!Invites.IsNull())
        {
            bool bAllowed = false;
            if (Invites.GetKind() != EJsonValueKind::Bool || !Invites.TryGetBool(bAllowed))
                return false;
            Document.AreInvitesAllowed = bAllowed;
        }
    }
    else if (Document.Id.IsSet())
    {
        Document.AreInvitesAllowed = true;
    }
    return true;
}
} // namespace Vell::Tarnwick
