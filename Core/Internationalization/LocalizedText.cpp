/// Text values, their data forms, format arguments, the enumeration names and the archive forms.
#include "Core/Internationalization/LocalizedText.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Internationalization/Culture.h"
#include "Core/Internationalization/DecimalFormat.h"
#include "Core/Internationalization/NumberTextForms.h"
#include "Core/Internationalization/TextHistory.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Internationalization/TextStringForms.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Serialization/Archive.h"
#include "Core/Serialization/CustomVersion.h"
#include "Core/Text/Guid.h"
#include "Core/Text/WideCStr.h"

#include <cstring>

// ---- Display-string cell ------------------------------------------------------------------------------------------

FDisplayStringCell::FDisplayStringCell() : Value(MakeShared<FWideString>()) {}

FDisplayStringCell::FDisplayStringCell(const FWideString& Initial) : Value(MakeShared<FWideString>(Initial)) {}

FWideString FDisplayStringCell::Read() const
{
    return *Current();
}

// The lock covers only the copying of the pointer. Replace installs a new string instead of
// editing the old one, so the caller can read this snapshot without the lock, even while a
// replacement takes place.
TSharedPointer<FWideString> FDisplayStringCell::Current() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    return Value;
}

bool FDisplayStringCell::IsEmpty() const
{
    // Goes through Current for the same reason as Read: the string is examined after the lock has
    // been released, and the snapshot keeps it alive.
    return Current()->IsEmpty();
}

void FDisplayStringCell::Replace(const FWideString& Text)
{
    // The new string is allocated and copied before the lock is taken, so readers wait only for
    // the pointer to change.
    TSharedPointer<FWideString> Next = MakeShared<FWideString>(Text);
    std::lock_guard<std::mutex> Guard(Lock);
    Value = std::move(Next);
}

FDisplayStringRef MakeDisplayString(const FWideString& Text)
{
    return MakeShared<FDisplayStringCell>(Text);
}

// ---- Text data ----------------------------------------------------------------------------------------------------

FLocalizedTextData::~FLocalizedTextData() = default;

FWideString FLocalizedTextData::CurrentDisplayString() const
{
    // GetDisplayStringPointer is asked once and the result held, so the test and the read concern
    // the same cell. Data without a cell reads as an empty string.
    const FDisplayStringRef Cell = GetDisplayStringPointer();
    return Cell.IsValid() ? Cell->Read() : FWideString();
}

int32 FLocalizedTextData::CurrentDisplayLength() const
{
    const FDisplayStringRef Cell = GetDisplayStringPointer();
    return Cell.IsValid() ? Cell->Current()->Len() : 0;
}

FDisplayStringRef FLocalizedTextData::GetDisplayStringPointer() const
{
    return FDisplayStringRef();
}

uint16 FLocalizedTextData::GetHistoryRevision() const
{
    return GetHistory().GetRevision();
}

uint16 FLocalizedTextData::GetDisplayStringRevision() const
{
    const FDisplayStringRef Cell = GetDisplayStringPointer();
    // The registry is looked up only when there is a cell. Without either, the revision is 0.
    FDisplayStringRegistry* Registry = Cell.IsValid() ? FDisplayStringRegistry::Get() : nullptr;
    return Registry != nullptr ? Registry->LocalRevisionOf(Cell) : 0;
}

void FHistoryDeleter::operator()(FLocalizedTextHistory* History) const
{
    if (History != nullptr)
        SharedPointerInternal::DeleteObject(History);
}

FCellTextData::FCellTextData(FDisplayStringRef InCell, FHistoryPtr InHistory)
    : Cell(std::move(InCell)), History(std::move(InHistory))
{
}

FWideString FCellTextData::CurrentDisplayString() const
{
    return Cell.IsValid() ? Cell->Read() : FWideString();
}

int32 FCellTextData::CurrentDisplayLength() const
{
    return Cell.IsValid() ? Cell->Current()->Len() : 0;
}

// Keeps the plain string and makes no cell yet. Texts that are only read never pay for one;
// PrepareDisplayString makes it when a caller needs a cell to share or replace.
FStoredTextData::FStoredTextData(FWideString InStored, FHistoryPtr InHistory)
    : Stored(std::move(InStored)), History(std::move(InHistory))
{
}

FWideString FStoredTextData::CurrentDisplayString() const
{
    // The acquire load pairs with the release store in PrepareDisplayString: once true is seen
    // here, Cell is completely set. Reading Cell without this test could race with its assignment.
    if (bPrepared.load(std::memory_order_acquire))
        return Cell->Read();
    return Stored;
}

int32 FStoredTextData::CurrentDisplayLength() const
{
    return bPrepared.load(std::memory_order_acquire) ? Cell->Current()->Len() : Stored.Len();
}

FDisplayStringRef FStoredTextData::GetDisplayStringPointer() const
{
    // Returns no cell until one has been prepared, so a caller that needs it must call
    // PrepareDisplayString first, as RefreshDisplayString does.
    return bPrepared.load(std::memory_order_acquire) ? Cell : FDisplayStringRef();
}

FDisplayStringRef* FStoredTextData::GetDisplayStringSlot()
{
    // Preparing first ensures that the slot holds a cell. The address returned points into this
    // object and is valid only as long as the object lives.
    PrepareDisplayString();
    return &Cell;
}

void FStoredTextData::PrepareDisplayString()
{
    // The quick path for data already prepared, which takes no lock.
    if (bPrepared.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    // Tested again under the lock because another thread may have finished while this one waited.
    // Without it, a second cell would replace one already handed out, and the holders would no
    // longer share a string. Relaxed order is enough, as the mutex orders the two threads.
    if (bPrepared.load(std::memory_order_relaxed))
        return;
    Cell = MakeDisplayString(Stored);
    // Has to stay the last step: readers treat the flag as permission to use Cell without the
    // lock.
    bPrepared.store(true, std::memory_order_release);
}

// ---- Text values --------------------------------------------------------------------------------------------------

namespace
{
// One empty text shared by the whole process. Copies share its data, so two empty texts compare as
// equivalent through the pointer test alone.
const FLocalizedText& EmptyTextInstance()
{
    static const TNeverDestroyed<FLocalizedText> Empty(
        MakeShared<FCellTextData>(MakeDisplayString(FWideString()), FHistoryPtr(SdkNewObject<FLocalizedHistory>())), 0);
    return Empty.Get();
}

constexpr int32 InvariantFlags = int32(ELocalizedTextFlags::Invariant) | int32(ELocalizedTextFlags::FromWideString);
constexpr int32 FileVersionTextHistory = 368;
constexpr int32 FileVersionTextIdentity = 226;
constexpr int32 FileVersionNamedArgumentText = 488;
} // namespace

// Copies the shared empty text, so a default text allocates no data of its own and its Data is
// never null.
FLocalizedText::FLocalizedText() : FLocalizedText(EmptyTextInstance()) {}

FLocalizedText FLocalizedText::EmptyText()
{
    return EmptyTextInstance();
}

FLocalizedText FLocalizedText::MakeFromString(FWideString&& Text)
{
    // The history is built first because the next line moves Text away.
    FHistoryPtr History(SdkNewObject<FLocalizedHistory>(Text));
    return FLocalizedText(MakeShared<FStoredTextData>(std::move(Text), std::move(History)), 0);
}

FLocalizedText FLocalizedText::FromWideString(const FWideString& Text)
{
    // The empty string uses the shared empty data. Flags belongs to the text and not to the data,
    // so setting it on Result leaves other empty texts unmarked.
    FLocalizedText Result = Text.IsEmpty() ? EmptyText() : MakeFromString(FWideString(Text));
    Result.Flags |= InvariantFlags;
    return Result;
}

FLocalizedText FLocalizedText::FromStringMoved(FWideString&& Text)
{
    FLocalizedText Result = Text.IsEmpty() ? EmptyText() : MakeFromString(std::move(Text));
    Result.Flags |= InvariantFlags;
    return Result;
}

FLocalizedText FLocalizedText::FromHandle(const FTextHandle& Handle)
{
    // A handle without data gives the plain empty text; the handle's flags are dropped along with
    // it.
    return Handle.Data.IsValid() ? FLocalizedText(Handle.Data, Handle.Flags) : EmptyText();
}

// Takes a const text but works on the data behind it, so every text sharing that data sees the new
// string. Returns at once while the history is up to date, which makes it cheap to call before
// each read.
void FLocalizedText::RefreshDisplayString(const FLocalizedText& Text)
{
    FLocalizedTextHistory& History = Text.Data->GetHistory();
    if (!History.NeedsRebuild())
        return;
    // Must come before the cell is fetched: stored data has none until it is prepared, and Replace
    // needs one to write into.
    Text.Data->PrepareDisplayString();
    const FDisplayStringRef Cell = Text.Data->GetDisplayStringPointer();
    // Tested a second time, as another thread may have brought the history up to date during the
    // preparation.
    if (!History.NeedsRebuild())
        return;
    // Recorded before the string is built, and also for a history that does not support
    // rebuilding.
    History.SetRevision(FDisplayStringRegistry::GetGlobalRevision());
    if (History.SupportsRebuild() && Cell.IsValid())
        Cell->Replace(History.BuildDisplayString());
}

FWideString FLocalizedText::ToString() const
{
    RefreshDisplayString(*this);
    return DisplayString();
}

FWideString FLocalizedText::SourceText() const
{
    // Prefers the source string kept by the history. The fallback is the current display string,
    // read without the refresh that ToString performs.
    if (const FWideString* Source = Data->GetHistory().SourceText())
        return *Source;
    return DisplayString();
}

// Runs from the cheapest test to the dearest. The same data or the same cell is enough under any
// Mode; bit 1 then allows a comparison of histories and bit 2 one of display strings. With Mode 0
// only the two identity tests count, with 3 either deeper test can succeed.
bool FLocalizedText::IsEquivalent(const FLocalizedText& Other, uint32 Mode) const
{
    if (Data.Get() == Other.Data.Get())
        return true;
    const FDisplayStringRef Mine = Data->GetDisplayStringPointer();
    const FDisplayStringRef Theirs = Other.Data->GetDisplayStringPointer();
    if (Mine.IsValid() && Mine.Get() == Theirs.Get())
        return true;
    const FLocalizedTextHistory& MyHistory = Data->GetHistory();
    const FLocalizedTextHistory& OtherHistory = Other.Data->GetHistory();
    // The kinds are compared first, so a history is only ever asked about another of its own kind.
    if ((Mode & 1) != 0 && MyHistory.GetKind() == OtherHistory.GetKind() && MyHistory.IsEquivalent(OtherHistory, Mode))
        return true;
    // Either bit of InvariantFlags is enough on each side; they need not be the same bit. Texts
    // without them are not judged by display string, which can change with the language.
    if ((Mode & 2) != 0 && (Flags & InvariantFlags) != 0 && (Other.Flags & InvariantFlags) != 0)
        return ToString() == Other.ToString();
    return false;
}

bool FLocalizedText::IsGatherable() const
{
    if (!FPlatformThreading::IsMultithreadingAllowed())
        return false;
    if (HasFlag(ELocalizedTextFlags::Generated) || HasFlag(ELocalizedTextFlags::Invariant))
        return false;
    if (Data->GetHistory().GetKind() == ELocalizedTextHistoryKind::StringTableReference)
        return false;
    // A source of nothing but white space is not gatherable: two spaces give false, a space
    // followed by "a" gives true. An empty source never enters the loop and gives false as well.
    const FWideString Source = SourceText();
    for (int32 Index = 0; Index < Source.Len(); ++Index)
    {
        if (!FWideCStr::IsSpaceUnit(Source[Index]))
            return true;
    }
    return false;
}

// One function for both directions, so the order of the calls is the format. Loads below version
// 368 read the source, and from 226 on a namespace and key, before the flags; later ones read the
// flags and then a kind byte with its history. Returns whether the text is gatherable.
bool FLocalizedText::Serialize(FArchive& Archive, FLocalizedText& Text)
{
    Archive.UsingCustomVersion(GDevEditorCustomVersionKey);
    // Has to live for the whole call: a format argument can hold a text, whose Serialize comes
    // back here, and the depth is tested further down.
    const FTextNestingGuard Nesting;
    const bool bLoading = Archive.IsLoading();
    const int32 FileVersion = Archive.GetVersionStamp1();
    if (bLoading && FileVersion < FileVersionTextHistory)
    {
        FWideString Source;
        Archive.SerializeWideString(Source);
        FDisplayStringRef Cell;
        if (FileVersion < FileVersionTextIdentity)
        {
            Cell = MakeDisplayString(FWideString());
        }
        else
        {
            FWideString Namespace;
            FWideString Key;
            Archive.SerializeWideString(Namespace);
            Archive.SerializeWideString(Key);
            FTextIdentity Identity;
            // Both strings have already been read, so the archive stays in step without a pool as
            // well; the identity is then just the default one.
            if (FKeyTextPool* Pool = FKeyTextPool::Get())
            {
                Identity.Namespace = Pool->FindOrAddMove(std::move(Namespace));
                Identity.Key = Pool->FindOrAddMove(std::move(Key));
            }
            FDisplayStringRegistry* Registry = FDisplayStringRegistry::Get();
            // The source string goes along with the identity. Without a registry it becomes the
            // display string itself.
            Cell = Registry != nullptr ? Registry->ResolveDisplayString(Identity, &Source) : MakeDisplayString(Source);
        }
        Text.Data = MakeShared<FCellTextData>(std::move(Cell), FHistoryPtr(SdkNewObject<FLocalizedHistory>(Source)));
    }

    // Saving clears some flag bits for the duration of the write. The value is kept here and put
    // back below, so that saving does not change the caller's text.
    const int32 Remembered = Text.Flags;
    if (!bLoading)
    {
        Text.Data->PrepareDisplayString();
        if (Archive.GetModeBit7())
            Text.Flags &= ~(int32(ELocalizedTextFlags::Reserved) | int32(ELocalizedTextFlags::FromWideString));
    }
    Archive.SerializeInt32(Text.Flags);
    // The same bits are cleared on loading, because an archive may have been written without this
    // mode and still carry them.
    if (bLoading && Archive.GetModeBit7())
        Text.Flags &= ~(int32(ELocalizedTextFlags::Reserved) | int32(ELocalizedTextFlags::FromWideString));
    if (!bLoading)
        Text.Flags = Remembered;

    if (FileVersion >= FileVersionTextHistory)
    {
        if (!bLoading)
        {
            const bool bHasDisplay = !Text.IsEmpty();
            // Only a text that has something to show and is not invariant writes its history. An
            // empty or invariant one writes the None kind, a marker and, if not empty, its source
            // string.
            if (bHasDisplay && !Text.HasFlag(ELocalizedTextFlags::Invariant))
            {
                FLocalizedTextHistory& History = Text.Data->GetHistory();
                History.Serialize(Archive);
                if (Text.Data->HasDisplayStringSlot())
                {
                    FDisplayStringRef* Slot = Text.Data->GetDisplayStringSlot();
                    FDisplayStringRef Cell = Slot != nullptr ? *Slot : Text.Data->GetDisplayStringPointer();
                    History.ArchiveDisplayString(Archive, Cell);
                }
            }
            else
            {
                uint8 Kind = uint8(ELocalizedTextHistoryKind::None);
                Archive.SerializeBytes(&Kind, 1);
                // A 32-bit value of 0 or 1, telling the loader whether a string follows.
                uint32 HasString = bHasDisplay ? 1 : 0;
                Archive.SerializeUInt32(HasString);
                if (bHasDisplay)
                {
                    FWideString Source = Text.SourceText();
                    Archive.SerializeWideString(Source);
                }
            }
        }
        else
        {
            uint8 Kind = uint8(ELocalizedTextHistoryKind::None);
            Archive.SerializeBytes(&Kind, 1);
            if (Archive.IsError())
            {
                // Every failing path assigns the shared empty data, so Text.Data is never null for
                // later callers.
                Text.Data = FLocalizedText::EmptyText().Data;
            }
            else if (Kind <= uint8(ELocalizedTextHistoryKind::Generator) && Nesting.IsTooDeep())
            {
                // Ends the recursion and fails the archive, since the rest of a text left unread
                // would put every later read out of step.
                Archive.SetError();
                Text.Data = FLocalizedText::EmptyText().Data;
            }
            else if (Kind <= uint8(ELocalizedTextHistoryKind::Generator))
            {
                // The kind was checked against the last known value before this cast. The data is
                // filled apart from Text and handed over only when the archive reports no error.
                TSharedPointer<FLocalizedTextData> NewData = MakeEmptyHistoryData(ELocalizedTextHistoryKind(Kind));
                FLocalizedTextHistory& History = NewData->GetHistory();
                History.Serialize(Archive);
                if (NewData->HasDisplayStringSlot())
                    History.ArchiveDisplayString(Archive, *NewData->GetDisplayStringSlot());
                // A failed archive cannot be trusted past the kind byte.
                Text.Data = Archive.IsError() ? FLocalizedText::EmptyText().Data : std::move(NewData);
            }
            else
            {
                Text.Data = FLocalizedText::EmptyText().Data;
                // Archives up to editor version 31 have no marker after the kind byte, so reading
                // one would consume the next value. Their text stays empty.
                if (Archive.GetEditorCustomVersion() > 31)
                {
                    uint32 HasString = 0;
                    Archive.SerializeUInt32(HasString);
                    // Only 0 and 1 are ever written, so a larger value means the reader is out of
                    // step with the data.
                    if (HasString > 1)
                        Archive.SetError();
                    if (HasString != 0 && !Archive.IsError())
                    {
                        FWideString Source;
                        Archive.SerializeWideString(Source);
                        if (!Archive.IsError())
                            Text.Data = FLocalizedText::MakeFromString(std::move(Source)).Data;
                    }
                }
            }
        }
    }
    // Waits until flags and data are both in place, and covers the old format as well, so a loaded
    // text does not start with an outdated string.
    if (bLoading)
        RefreshDisplayString(Text);
    // The archive's flag is only ever set here, never cleared, so one gatherable text is enough to
    // mark the whole archive.
    const bool bGatherable = Text.IsGatherable();
    if (bGatherable)
        Archive.SetFourthFlagBit1(true);
    return bGatherable;
}

// ---- Format arguments ---------------------------------------------------------------------------------------------

namespace
{
// A value argument of Kind (no text), its number zero.
FTextFormatArgument OfKind(ETextArgumentKind Kind)
{
    FTextFormatArgument Argument;
    Argument.Kind = int32(Kind);
    Argument.HasText = 0;
    return Argument;
}
} // namespace

FTextFormatArgument FTextFormatArgument::FromInt64(int64 Value)
{
    FTextFormatArgument Argument = OfKind(ETextArgumentKind::Int64);
    Argument.Int64Value = Value;
    return Argument;
}

FTextFormatArgument FTextFormatArgument::FromUInt64(uint64 Value)
{
    FTextFormatArgument Argument = OfKind(ETextArgumentKind::UInt64);
    Argument.UInt64Value = Value;
    return Argument;
}

FTextFormatArgument FTextFormatArgument::FromFloat(float Value)
{
    FTextFormatArgument Argument = OfKind(ETextArgumentKind::Float);
    Argument.FloatValue = Value;
    return Argument;
}

FTextFormatArgument FTextFormatArgument::FromDouble(double Value)
{
    FTextFormatArgument Argument = OfKind(ETextArgumentKind::Double);
    Argument.DoubleValue = Value;
    return Argument;
}

FTextFormatArgument FTextFormatArgument::FromText(FLocalizedText Value)
{
    FTextFormatArgument Argument;
    // Only the text is assigned: a default argument serves as a text argument, whereas the number
    // and gender makers go through OfKind.
    Argument.Text = std::move(Value);
    return Argument;
}

FTextFormatArgument FTextFormatArgument::FromGender(ETextGender Value)
{
    FTextFormatArgument Argument = OfKind(ETextArgumentKind::Gender);
    Argument.GenderValue = uint8(Value);
    return Argument;
}

void FTextFormatArgument::AppendDisplayText(bool bRebuildTexts, bool bSourceMode, FWideString& Out) const
{
    switch (ETextArgumentKind(Kind))
    {
    case ETextArgumentKind::Int64:
    case ETextArgumentKind::UInt64:
    case ETextArgumentKind::Float:
    case ETextArgumentKind::Double:
    {
        const FNumberFormatRules& Rules = CurrentLocaleDecimalRules();
        // The formatter takes a sign and an unsigned magnitude. Subtracting from zero in uint64
        // gives 5 for -5 and 9223372036854775808 for the lowest int64, whose negation as a signed
        // value would overflow.
        if (Kind == int32(ETextArgumentKind::Int64))
            FormatDecimalInteger(Int64Value < 0, Int64Value < 0 ? 0 - uint64(Int64Value) : uint64(Int64Value), Rules,
                                 Rules.DefaultOptions, Out);
        else if (Kind == int32(ETextArgumentKind::UInt64))
            FormatDecimalInteger(false, UInt64Value, Rules, Rules.DefaultOptions, Out);
        else
            FormatDecimalDouble(Kind == int32(ETextArgumentKind::Float) ? double(FloatValue) : DoubleValue, Rules,
                                Rules.DefaultOptions, Out);
        return;
    }
    case ETextArgumentKind::Text:
        if (bRebuildTexts)
            FLocalizedText::RefreshDisplayString(Text);
        // Source mode asks the history for its source string; otherwise ToString is used, which
        // refreshes the text by itself even when bRebuildTexts is false.
        if (bSourceMode)
            Out += Text.Data->GetHistory().MakeSourceString();
        else
            Out += Text.ToString();
        return;
    default:
        return;
    }
}

void FTextFormatArgument::WriteTextForm(FWideString& Out, bool bStripPackageNamespace) const
{
    switch (ETextArgumentKind(Kind))
    {
    case ETextArgumentKind::Int64:
        Out.AppendFormatted(u"%lld", (long long)Int64Value);
        return;
    case ETextArgumentKind::UInt64:
        Out.AppendFormatted(u"%llu", (unsigned long long)UInt64Value);
        Out += u"u";
        return;
    case ETextArgumentKind::Float:
        Out.AppendFormatted(u"%f", double(FloatValue));
        Out += u"f";
        return;
    case ETextArgumentKind::Double:
        Out.AppendFormatted(u"%f", DoubleValue);
        return;
    case ETextArgumentKind::Text:
        FLocalizedText::WriteTextForm(Out, Text, bStripPackageNamespace);
        return;
    case ETextArgumentKind::Gender:
        Out += u"ETextGender::";
        Out += TextGenderName(GenderValue);
        return;
    default:
        return;
    }
}

// Tries a gender, then a number, then a text, and returns the position after what was read. Each
// attempt reads into a local, so the argument keeps its old value when nothing matches and null is
// returned.
const char16_t* FTextFormatArgument::ReadTextForm(const char16_t* Text)
{
    uint8 Gender = 0;
    if (const char16_t* After = ReadPrefixedTextGender(Text, Gender))
    {
        Kind = int32(ETextArgumentKind::Gender);
        GenderValue = Gender;
        return After;
    }
    FTextFormatArgument Number;
    if (const char16_t* After = ReadNumberLiteral(Text, Number))
    {
        *this = std::move(Number);
        return After;
    }
    FLocalizedText Read;
    if (const char16_t* After = FLocalizedText::ReadTextForm(Text, Read))
    {
        // Kind and HasText are set along with the text, because the argument may have held a
        // number before.
        Kind = int32(ETextArgumentKind::Text);
        this->Text = std::move(Read);
        HasText = 1;
        return After;
    }
    return nullptr;
}

bool FTextFormatArgument::IsEquivalent(const FTextFormatArgument& Other, uint32 Mode) const
{
    if (Kind != Other.Kind)
        return false;
    switch (ETextArgumentKind(Kind))
    {
    case ETextArgumentKind::Int64:
    case ETextArgumentKind::UInt64:
        // The kinds are already known to be equal and both integers use the same 64 bits, so one
        // unsigned comparison serves for either.
        return UInt64Value == Other.UInt64Value;
    case ETextArgumentKind::Float:
        // Compared exactly, without a tolerance: a NaN is not equal even to itself, while 0.0 and
        // -0.0 are equal.
        return FloatValue == Other.FloatValue;
    case ETextArgumentKind::Double:
        return DoubleValue == Other.DoubleValue;
    case ETextArgumentKind::Text:
        return Text.IsEquivalent(Other.Text, Mode);
    case ETextArgumentKind::Gender:
        return GenderValue == Other.GenderValue;
    default:
        return false;
    }
}

void FTextFormatArgument::Serialize(FArchive& Archive)
{
    // Kind is stored as one signed byte. On loading it replaces the old kind before the switch,
    // since it decides how many bytes follow.
    int8 KindByte = int8(Kind);
    Archive.SerializeBytes(&KindByte, 1);
    if (Archive.IsLoading())
        Kind = KindByte;
    switch (ETextArgumentKind(Kind))
    {
    case ETextArgumentKind::Float:
        Archive.SerializeBytes(&FloatValue, 4);
        return;
    case ETextArgumentKind::Int64:
    case ETextArgumentKind::UInt64:
    case ETextArgumentKind::Double:
        // The 64-bit kinds share their storage, so a Double is archived as the bits seen through
        // UInt64Value, with no conversion.
        Archive.SerializeUInt64(UInt64Value);
        return;
    case ETextArgumentKind::Text:
        if (Archive.IsLoading())
        {
            // Starts from the empty text, so nothing of an earlier value remains, and marks the
            // text as present because the argument may have held a number.
            Text = FLocalizedText::EmptyText();
            HasText = 1;
        }
        FLocalizedText::Serialize(Archive, Text);
        return;
    default:
        return;
    }
}

// The record's own kind codes are 0 for an integer, 2 for a float, 4 for a text and 5 for a
// gender. The 32-bit integer widens to Int64, and an unlisted code gives a default argument.
FTextFormatArgument FNamedArgumentRecord::ToArgument() const
{
    switch (Kind)
    {
    case 0:
        return FTextFormatArgument::FromInt64(IntValue);
    case 2:
        return FTextFormatArgument::FromFloat(FloatValue);
    case 4:
        return FTextFormatArgument::FromText(Text);
    case 5:
        return FTextFormatArgument::FromGender(ETextGender(Gender));
    default:
        return FTextFormatArgument();
    }
}

void FNamedArgumentRecord::Serialize(FArchive& Archive)
{
    Archive.UsingCustomVersion(GDevEditorCustomVersionKey);
    if (Archive.IsLoading() && Archive.GetVersionStamp1() < FileVersionNamedArgumentText)
    {
        // Archives below version 488 stored the name as a text. It has to be read in that form to
        // stay in step, and only its string is kept.
        FLocalizedText NameText;
        FLocalizedText::Serialize(Archive, NameText);
        Name = NameText.ToString();
    }
    else
    {
        Archive.SerializeWideString(Name);
    }
    if (Archive.IsLoading())
    {
        // The defaults matter for archives below editor version 5, which have no kind byte: their
        // value is then read as a text. The other fields are reset so that a reused record keeps
        // nothing old.
        Kind = 4;
        Text = FLocalizedText::EmptyText();
        IntValue = 0;
        Gender = 0;
        if (Archive.GetEditorCustomVersion() >= 5)
            Archive.SerializeBytes(&Kind, 1);
    }
    else
    {
        Archive.SerializeBytes(&Kind, 1);
    }
    // Kind decides what follows: 4 bytes for an integer or a float, 1 byte for a gender, a nested
    // text for kind 4. An unlisted kind has no payload.
    switch (Kind)
    {
    case 0:
        Archive.SerializeInt32(IntValue);
        return;
    case 2:
        Archive.SerializeBytes(&FloatValue, 4);
        return;
    case 4:
        FLocalizedText::Serialize(Archive, Text);
        return;
    case 5:
        Archive.SerializeBytes(&Gender, 1);
        return;
    default:
        return;
    }
}

FLocalizedTextSnapshot FLocalizedTextSnapshot::Take(const FLocalizedText& Text)
{
    FLocalizedTextSnapshot Snapshot;
    Snapshot.Data = Text.Data;
    Snapshot.Flags = uint32(Text.Flags);
    // An invariant or empty text leaves both revisions at their defaults, so its snapshot rests on
    // the data pointer and the flags alone.
    if (!Text.HasFlag(ELocalizedTextFlags::Invariant) && !Text.IsEmpty())
    {
        Snapshot.HistoryRevision = Text.Data->GetHistoryRevision();
        Snapshot.DisplayStringRevision = Text.Data->GetDisplayStringRevision();
    }
    return Snapshot;
}

// ---- Enumeration names --------------------------------------------------------------------------------------------

namespace
{
// The position in each of these tables is the numeric value of the name, used both for parsing and
// for printing. Reordering a table would change what stored numbers mean.
constexpr const char16_t* GenderNames[] = {u"Masculine", u"Feminine", u"Neuter"};
constexpr const char16_t* DateTimeStyleNames[] = {u"Default", u"Short", u"Medium", u"Long", u"Full"};
constexpr const char16_t* RoundingModeNames[] = {u"HalfToEven",        u"HalfFromZero", u"HalfToZero",
                                                 u"FromZero",          u"ToZero",       u"ToNegativeInfinity",
                                                 u"ToPositiveInfinity"};

// Compares the whole name with ASCII case ignored and gives its index. Out is left alone when
// nothing matches.
template <size_t N> bool ParseName(const FWideString& Name, const char16_t* const (&Names)[N], int32& Out)
{
    for (size_t Index = 0; Index < N; ++Index)
    {
        if (Name.EqualsIgnoreCase(Names[Index]))
        {
            Out = int32(Index);
            return true;
        }
    }
    return false;
}

template <size_t N>
const char16_t* ReadPrefixed(const char16_t* Text, const char16_t* Prefix, const char16_t* const (&Names)[N],
                             int32& Out)
{
    if (Text == nullptr)
        return nullptr;
    // The prefix is also matched with case ignored, and a text shorter than the prefix fails the
    // comparison.
    const int32 PrefixLength = WideTextLength(Prefix);
    if (FWideCStr::CompareNoCaseN(Text, Prefix, uint64(PrefixLength)) != 0)
        return nullptr;
    const char16_t* Start = Text + PrefixLength;
    const char16_t* End = Start;
    // Takes the whole identifier before looking it up. "ETextGender::Feminine)" stops at the
    // bracket and gives 1, while "ETextGender::FeminineX" is rejected instead of matching its
    // first part.
    while (*End != 0 && (FWideCStr::IsAlnumUnit(*End) || *End == u'_'))
        ++End;
    if (End == Start)
        return nullptr;
    int32 Value = 0;
    if (!ParseName(FWideString(int32(End - Start), Start), Names, Value))
        return nullptr;
    Out = Value;
    return End;
}
} // namespace

bool ParseTextGenderName(const FWideString& Name, uint8& Out)
{
    // Parsed into an int32 because the shared helper writes one; Out is narrowed and set only on
    // success.
    int32 Value = 0;
    if (!ParseName(Name, GenderNames, Value))
        return false;
    Out = uint8(Value);
    return true;
}

bool ParseDateTimeStyleName(const FWideString& Name, int32& Out)
{
    // "Medium" gives 2, its place in the table.
    return ParseName(Name, DateTimeStyleNames, Out);
}

bool ParseRoundingModeName(const FWideString& Name, int32& Out)
{
    // "ToZero" gives 4, its place in the table.
    return ParseName(Name, RoundingModeNames, Out);
}

const char16_t* ReadPrefixedTextGender(const char16_t* Text, uint8& Out)
{
    int32 Value = 0;
    const char16_t* After = ReadPrefixed(Text, u"ETextGender::", GenderNames, Value);
    if (After != nullptr)
        Out = uint8(Value);
    return After;
}

const char16_t* ReadPrefixedDateTimeStyle(const char16_t* Text, int32& Out)
{
    return ReadPrefixed(Text, u"EDateTimeStyle::", DateTimeStyleNames, Out);
}

const char16_t* ReadPrefixedRoundingMode(const char16_t* Text, int32& Out)
{
    return ReadPrefixed(Text, u"ERoundingMode::", RoundingModeNames, Out);
}

const char16_t* TextGenderName(uint8 Value)
{
    // The limit has to follow the size of the table. Other values give a placeholder, never null;
    // it begins with "<", which ReadPrefixedTextGender does not accept as a name.
    return Value < 3 ? GenderNames[Value] : u"<Unknown ETextGender>";
}

const char16_t* RoundingModeName(int32 Value)
{
    // The value is signed, so both ends are tested before it is used as an index. The limit of 7
    // must grow with the table.
    return Value >= 0 && Value < 7 ? RoundingModeNames[Value] : u"<Unknown ERoundingMode>";
}

const char16_t* DateTimeStyleName(int32 Value)
{
    // Valid values run from 0 for "Default" to 4 for "Full"; anything else gives the placeholder
    // instead of reading outside the table.
    return Value >= 0 && Value < 5 ? DateTimeStyleNames[Value] : u"<Unknown EDateTimeStyle>";
}
