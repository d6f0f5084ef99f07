/// \file The JSON value's life cycle, member access, typed readers and text form.
#include "Core/Json/JsonVariant.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Json/JsonTextWriter.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace
{
// The single-precision value nearest 1e-8, widened: the tolerance of the integer snap and of reading a double as
// a boolean.
constexpr double SnapTolerance = static_cast<double>(1e-8f);
// Both bounds are powers of two and so exact doubles. 2^63 - 1 and 2^64 - 1 are not: the nearest
// double to each is the power itself, which no longer fits the type, so upper limits are tested
// with a strict less-than.
constexpr double TwoTo63 = 9223372036854775808.0;
constexpr double TwoTo64 = 18446744073709551616.0;
} // namespace

double SnapNearInteger(double Value)
{
    // Written as a negated range so that NaN, which fails every comparison, also returns here.
    // Doubles of magnitude 2^52 or more have no fraction, so large values lose nothing by skipping
    // the snap.
    if (!(Value >= -TwoTo63 && Value < TwoTo63))
        return Value;
    // 2.999999999 is 1e-9 below its ceiling and becomes 3. 3.000000001 is far from its ceiling 4
    // but 1e-9 above its floor, so it also becomes 3. 2.5 is near neither and keeps its fraction
    // for the caller to truncate.
    const double Ceiling = std::ceil(Value);
    if (std::fabs(Ceiling - Value) <= SnapTolerance)
        return Ceiling;
    const double Floor = std::floor(Value);
    if (std::fabs(Floor - Value) <= SnapTolerance)
        return Floor;
    return Value;
}

namespace
{
// The integer readers' common path: whole numbers must fit the target exactly, a double is snapped first and then
// checked and converted by the caller's rule, a boolean reads as 0 or 1.
// The value union is passed by reference: only the member that Kind names may be read.
template <typename T, typename FFromDouble>
bool ReadInteger(EJsonValueKind Kind, const FJsonNumber& Number, const bool& BoolValue, T& Out, FFromDouble FromDouble)
{
    switch (Kind)
    {
    case EJsonValueKind::Number:
        switch (Number.Kind)
        {
        case EJsonNumberKind::Int64:
            // std::in_range compares the mathematical values whatever the signedness, so -1 is
            // refused for an unsigned target instead of wrapping to a huge number.
            if (!std::in_range<T>(Number.Int64Value))
                return false;
            Out = static_cast<T>(Number.Int64Value);
            return true;
        case EJsonNumberKind::UInt64:
            if (!std::in_range<T>(Number.UInt64Value))
                return false;
            Out = static_cast<T>(Number.UInt64Value);
            return true;
        case EJsonNumberKind::Double:
            // Snapping has to come before the caller's range check. -0.000000001 snaps to negative
            // zero, which passes an unsigned reader's ">= 0.0" test and reads as 0; unsnapped, it
            // would be refused.
            return FromDouble(SnapNearInteger(Number.DoubleValue), Out);
        }
        return false;
    case EJsonValueKind::Bool:
        Out = BoolValue ? T(1) : T(0);
        return true;
    default:
        return false;
    }
}
} // namespace

// ---- Life cycle -------------------------------------------------------------------------------------------------

FJsonVariant::FJsonVariant(FJsonObjectPointer Value) : Number(), Kind(EJsonValueKind::Null)
{
    // The value starts as Null, so a null pointer needs no further work. An Object kind made here
    // therefore holds a valid pointer, which the member functions dereference without checking
    // again.
    if (Value.IsValid())
    {
        ::new (static_cast<void*>(&Object)) FJsonObjectPointer(std::move(Value));
        Kind = EJsonValueKind::Object;
    }
}

FJsonVariant::FJsonVariant(FJsonArrayPointer Value) : Number(), Kind(EJsonValueKind::Null)
{
    if (Value.IsValid())
    {
        ::new (static_cast<void*>(&Array)) FJsonArrayPointer(std::move(Value));
        Kind = EJsonValueKind::Array;
    }
}

FJsonVariant::FJsonVariant(const FJsonVariant& Other) : Number(), Kind(EJsonValueKind::Null)
{
    // The initial zero number owns nothing, so CopyPayload may construct straight over it.
    CopyPayload(Other);
}

FJsonVariant& FJsonVariant::operator=(const FJsonVariant& Other)
{
    if (this != &Other)
    {
        // Built aside first: Other may live inside a container that this value's old payload keeps alive.
        FJsonVariant Copy(Other);
        DestroyPayload();
        // Stealing leaves Copy as Null, so its destructor does not release what this value now
        // holds.
        StealPayload(Copy);
    }
    return *this;
}

FJsonVariant& FJsonVariant::operator=(FJsonVariant&& Other) noexcept
{
    MoveAssign(Other);
    return *this;
}

void FJsonVariant::MoveAssign(FJsonVariant& Source)
{
    if (this == &Source)
        return;
    // Source may be an element of a container that only this value keeps alive. Its payload is
    // moved to a local first, because DestroyPayload may then free Source itself; Source is not
    // touched after this line.
    FJsonVariant Taken(std::move(Source));
    DestroyPayload();
    StealPayload(Taken);
}

bool FJsonVariant::TakeString(FWideString& Out)
{
    if (Kind != EJsonValueKind::String)
        return false;
    // Out may be this value's own string: it is taken before the payload goes.
    FWideString Taken(std::move(String));
    DestroyPayload();
    Out = std::move(Taken);
    return true;
}

void FJsonVariant::DestroyPayload()
{
    switch (Kind)
    {
    case EJsonValueKind::String:
        String.~FWideString();
        break;
    case EJsonValueKind::Object:
        Object.~FJsonObjectPointer();
        break;
    case EJsonValueKind::Array:
        Array.~FJsonArrayPointer();
        break;
    default:
        break;
    }
    // Back to an ownerless Null, so that a later destructor run releases nothing twice and
    // StealPayload can overwrite the bytes.
    Kind = EJsonValueKind::Null;
    Number = FJsonNumber();
}

void FJsonVariant::ReleaseContainer()
{
    // The caller must already know that the value is a container: any kind other than Object is
    // destroyed as an array pointer.
    if (Kind == EJsonValueKind::Object)
        Object.~FJsonObjectPointer();
    else
        Array.~FJsonArrayPointer();
}

void FJsonVariant::CopyPayload(const FJsonVariant& Other)
{
    // This value must not own anything on entry. The payload is built by placement new without
    // destroying what was there, so a live string or container reference would leak.
    switch (Other.Kind)
    {
    case EJsonValueKind::String:
        ::new (static_cast<void*>(&String)) FWideString(Other.String);
        break;
    case EJsonValueKind::Object:
        ::new (static_cast<void*>(&Object)) FJsonObjectPointer(Other.Object);
        break;
    case EJsonValueKind::Array:
        ::new (static_cast<void*>(&Array)) FJsonArrayPointer(Other.Array);
        break;
    default:
        // Null, Number and Bool end up here. The boolean shares the union's storage with Number,
        // so copying the number's bytes carries it along.
        Number = Other.Number;
        break;
    }
    Kind = Other.Kind;
}

FJsonVariant FJsonVariant::MakeObject(int32 ReserveMembers)
{
    FJsonObjectPointer Map = MakeShared<FJsonMemberMap, ESharedPointerMode::SingleThreaded>();
    if (ReserveMembers > 0)
        Map->Reserve(ReserveMembers);
    return FJsonVariant(std::move(Map));
}

FJsonVariant FJsonVariant::MakeArray(int32 ReserveElements)
{
    FJsonArrayPointer Elements = MakeShared<FJsonElementArray, ESharedPointerMode::SingleThreaded>();
    if (ReserveElements > 0)
        Elements->Reserve(ReserveElements);
    return FJsonVariant(std::move(Elements));
}

const FJsonVariant& FJsonVariant::NullValue()
{
    // Built on the first call, with initialisation that C++ makes thread-safe. Having one lasting
    // object lets GetMember return a reference even when there is no member to refer to.
    static const TNeverDestroyed<FJsonVariant> Null;
    return Null.Get();
}

// ---- Members and elements ---------------------------------------------------------------------------------------

const FJsonVariant* FJsonVariant::FindMember(const FWideString& Key) const
{
    if (Kind != EJsonValueKind::Object)
        return nullptr;
    return Object->Find(Key);
}

const FJsonVariant& FJsonVariant::GetMember(const FWideString& Key) const
{
    const FJsonVariant* Member = FindMember(Key);
    // A missing member and a member that is present with a null value look the same to the caller
    // here; FindMember tells them apart.
    return Member != nullptr ? *Member : NullValue();
}

const FJsonVariant* FindJsonMemberByText(const FJsonMemberMap& Members, const char16_t* Key)
{
    const int32 Length = WideTextLength(Key);
    // A null or empty key is pointed at a literal, so the comparison below has a terminator to
    // read: it covers Length + 1 units, which is 3 for "id".
    if (Length == 0)
        Key = u"";
    // The hash passed in has to match the one the map computes for its own string keys, otherwise
    // an existing member would not be found.
    const int32 Index = Members.FindIndexByHashIf(
        Length > 0 ? CaselessWideCrc32(Length, Key) : 0u, [Key, Length](const FWideString& Name)
        { return CaselessWideEquals(Name.GetCharArray().Num(), Name.GetCharArray().GetData(), Length + 1, Key); });
    return Index < 0 ? nullptr : &Members[Index].Value;
}

const FJsonVariant* FJsonVariant::FindMember(const char16_t* Key) const
{
    return Kind == EJsonValueKind::Object ? FindJsonMemberByText(*Object, Key) : nullptr;
}

const FJsonVariant& FJsonVariant::GetMember(const char16_t* Key) const
{
    const FJsonVariant* Member = FindMember(Key);
    return Member != nullptr ? *Member : NullValue();
}

bool FJsonVariant::SetMember(const FWideString& Key, FJsonVariant Value)
{
    if (Kind != EJsonValueKind::Object)
        return false;
    Object->Emplace(Key, std::move(Value));
    return true;
}

bool FJsonVariant::AddElement(FJsonVariant Value)
{
    if (Kind != EJsonValueKind::Array)
        return false;
    // Value is a parameter of its own, so a copy of one of this array's elements can be appended
    // even if the array reallocates while growing.
    Array->Add(std::move(Value));
    return true;
}

// ---- Readers ----------------------------------------------------------------------------------------------------

bool FJsonVariant::TryGetString(FWideString& Out) const
{
    if (Kind != EJsonValueKind::String)
        return false;
    Out = String;
    return true;
}

bool FJsonVariant::TryGetInt32(int32& Out) const
{
    return ReadInteger(Kind, Number, BoolValue, Out,
                       [](double Snapped, int32& Value)
                       {
                           // The limits apply before truncation: 2147483646.5 reads as 2147483646,
                           // but 2147483647.5 is refused although its whole part would fit. The
                           // negated form also refuses NaN.
                           if (!(Snapped <= 2147483647.0 && Snapped >= -2147483648.0))
                               return false;
                           Value = static_cast<int32>(Snapped);
                           return true;
                       });
}

bool FJsonVariant::TryGetUInt32(uint32& Out) const
{
    return ReadInteger(Kind, Number, BoolValue, Out,
                       [](double Snapped, uint32& Value)
                       {
                           // A negative fraction too large to snap is refused: -0.5 fails here,
                           // while TryGetInt32 truncates it to 0.
                           if (!(Snapped >= 0.0 && Snapped <= 4294967295.0))
                               return false;
                           Value = static_cast<uint32>(Snapped);
                           return true;
                       });
}

bool FJsonVariant::TryGetInt64(int64& Out) const
{
    return ReadInteger(Kind, Number, BoolValue, Out,
                       [](double Snapped, int64& Value)
                       {
                           // The lower limit is inclusive because -2^63 is itself a valid int64;
                           // 2^63 is one past the largest.
                           if (!(Snapped < TwoTo63 && Snapped >= -TwoTo63))
                               return false;
                           Value = static_cast<int64>(Snapped);
                           return true;
                       });
}

bool FJsonVariant::TryGetUInt64(uint64& Out) const
{
    return ReadInteger(Kind, Number, BoolValue, Out,
                       [](double Snapped, uint64& Value)
                       {
                           // The largest double that passes is 2^64 - 2048. The split below
                           // converts it as 2^63 - 2048, then adds 2^63 back as an integer.
                           if (!(Snapped >= 0.0 && Snapped < TwoTo64))
                               return false;
                           // Above 2^63 a direct conversion would go through the signed range.
                           Value = Snapped >= TwoTo63 ? static_cast<uint64>(Snapped - TwoTo63) + (uint64(1) << 63)
                                                      : static_cast<uint64>(Snapped);
                           return true;
                       });
}

bool FJsonVariant::TryGetDouble(double& Out) const
{
    switch (Kind)
    {
    case EJsonValueKind::Number:
        switch (Number.Kind)
        {
        case EJsonNumberKind::Int64:
            // Integers beyond 2^53 may be rounded rather than refused: 9007199254740993 reads as
            // 9007199254740992.
            Out = static_cast<double>(Number.Int64Value);
            return true;
        case EJsonNumberKind::UInt64:
            Out = static_cast<double>(Number.UInt64Value);
            return true;
        case EJsonNumberKind::Double:
            Out = Number.DoubleValue;
            return true;
        }
        return false;
    case EJsonValueKind::Bool:
        Out = BoolValue ? 1.0 : 0.0;
        return true;
    default:
        return false;
    }
}

bool FJsonVariant::TryGetFloat(float& Out) const
{
    double Value = 0.0;
    if (!TryGetDouble(Value))
        return false;
    // The limit is the largest finite float. Infinities and NaN are refused here although
    // TryGetDouble returns them, and the check keeps the cast in range. Tiny magnitudes do pass
    // and may become zero.
    if (std::isnan(Value) || Value > 3.4028234663852886e38 || Value < -3.4028234663852886e38)
        return false;
    Out = static_cast<float>(Value);
    return true;
}

bool FJsonVariant::TryGetBool(bool& Out) const
{
    switch (Kind)
    {
    case EJsonValueKind::Number:
        switch (Number.Kind)
        {
        case EJsonNumberKind::Int64:
            Out = Number.Int64Value != 0;
            return true;
        case EJsonNumberKind::UInt64:
            Out = Number.UInt64Value != 0;
            return true;
        case EJsonNumberKind::Double:
            // This uses the same tolerance as the integer snap, so 1e-9 is false. 0.5 is true even
            // though TryGetInt32 reads it as 0. NaN compares false, so it reads successfully as
            // false.
            Out = std::fabs(Number.DoubleValue) > SnapTolerance;
            return true;
        }
        return false;
    case EJsonValueKind::Bool:
        Out = BoolValue;
        return true;
    default:
        return false;
    }
}

// ---- Text -------------------------------------------------------------------------------------------------------

FWideString FJsonVariant::ToJsonText() const
{
    FJsonTextWriter Writer;
    Writer.WriteVariant(nullptr, *this);
    // A cycle stops the writer with levels still open, so the partial text is dropped. No JSON
    // value has empty text, so an empty result can only mean failure.
    if (!Writer.IsComplete())
        return FWideString();
    return Writer.TakeText();
}

bool ParseJsonFromBytes(const TArray<uint8>& Bytes, FJsonVariant& Out)
{
    // No bytes can never be a JSON value, so this refusal agrees with what the grammar demands.
    if (Bytes.Num() == 0)
        return false;
    return FJsonVariant::ParseUtf8Bytes(Bytes.GetData(), Bytes.Num(), Out);
}
