/// \file Token scanning and the moves and copies of token values.
#include "Core/Text/LexCursor.h"

#include <atomic>
#include <functional>

// Carries out the scanning and storage work behind token lexing. ReadToken proposes a range
// without moving the cursor; AddToken then steps the cursor to the range's end and moves the value
// into a new token. A node's type identifier doubles as its live flag: while it is all zero, the
// storage is raw bytes that are neither read nor destroyed.
FGuidValue MakeLexTypeId()
{
    // A counter rather than random words: identifiers must differ, and never be the all-zero "no value".
    static std::atomic<uint32_t> Next{0};
    return FGuidValue{0x4C455854u /* "LEXT" */, 0, 0, ++Next};
}

FLexValueNode::FLexValueNode(const FLexValueNode& Source)
{
    if (Source.IsSet())
    {
        Source.Object()->CopyInto(Storage);
        TypeId = Source.TypeId;
    }
}

FLexValueNode& FLexValueNode::operator=(FLexValueNode&& Source) noexcept
{
    if (this != &Source)
    {
        Reset();
        MoveConstruct(*this, Source);
    }
    return *this;
}

FLexValueNode& FLexValueNode::operator=(const FLexValueNode& Source)
{
    if (this != &Source)
    {
        Reset();
        if (Source.IsSet())
        {
            // The identifier is set after the copy, so a copy that throws leaves this node empty.
            Source.Object()->CopyInto(Storage);
            TypeId = Source.TypeId;
        }
    }
    return *this;
}

// Target must hold no value, because its storage is overwritten without a destructor call; the
// move assignment resets it first for that reason.
void FLexValueNode::MoveConstruct(FLexValueNode& Target, FLexValueNode& Source)
{
    Target.TypeId = Source.TypeId;
    if (!Source.IsSet())
        return;
    Source.Object()->MoveInto(Target.Storage);
    Source.Reset();
}

void FLexValueNode::Reset()
{
    if (IsSet())
    {
        Object()->~FLexValue();
        TypeId = {};
    }
}

TOptionalValue<FTextRange> FLexCursor::ReadToken(FPredicate Predicate, void* UserData, FTextRange* Extend) const
{
    // With the text "12.5" and Extend over "12", accepting ".5" returns only [2, 4) with offset 2,
    // while Extend grows to [0, 4).
    const char16_t* Start = Extend ? Extend->End : Read;
    if (!Start || Start >= End)
        return {};

    const char16_t* Position = Start;
    while (Position < End)
    {
        const ETokenCharResult Answer = Predicate(*Position, UserData);
        // Units accepted before the abort are dropped too, and Extend keeps its old end.
        if (Answer == ETokenCharResult::Abort)
            return {};
        if (Answer == ETokenCharResult::End)
            break;
        ++Position;
        if (Answer == ETokenCharResult::AcceptAndEnd)
            break;
    }
    if (Position == Start)
        return {};
    if (Extend && Extend->End < Position)
        Extend->End = Position;
    return FTextRange{Start, Position, 0, int32_t(Start - Begin)};
}

FLexToken& FLexCursor::AddToken(FLexStream& Stream, const FTextRange& Range, FLexValueNode& Value)
{
    FLexCursor& Cursor = Stream.Cursor;
    // std::less_equal: the range may point into other text, and raw comparisons across arrays are unspecified.
    const std::less_equal<const char16_t*> NotAfter;
    // A range that ends elsewhere leaves Read alone, yet its token is still appended.
    if (NotAfter(Cursor.Begin, Range.End) && NotAfter(Range.End, Cursor.End))
        Cursor.Read = Range.End;
    const int32_t Index = Stream.Tokens.Emplace(Range, Value);
    return Stream.Tokens[Index];
}
