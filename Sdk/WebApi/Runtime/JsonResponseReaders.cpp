/// \file The frames of the one-pass model readers: a model's members, arrays of models and of strings, and the one
/// named member of a response body.
#include "Sdk/WebApi/Runtime/JsonResponseReaders.h"

#include "Core/Containers/ContainerHashes.h"

#include <cstring>

namespace
{
// The key names the member exactly as the value tree's caseless lookup would find it: the same length (a key with
// a U+0000 inside is longer than any name) and the same units but for ASCII case.
bool KeyNames(const char16_t* Key, int32 Length, const char16_t* Name, int32 NameLength)
{
    if (Length != NameLength)
        return false;
    // Services send the names as the models spell them: the same units match without folding case.
    if (std::memcmp(Key, Name, sizeof(char16_t) * size_t(Length)) == 0)
        return true;
    return CaselessWideEquals(Length + 1, Key, NameLength + 1, Name);
}

uint64 Bit(int32 Index)
{
    return uint64(1) << Index;
}
} // namespace

namespace JsonFieldFrames
{
FJsonSlot Member(FJsonFrame& Frame, const FJsonFieldEntry* Entries, int32 Count, const char16_t* Key, int32 Length)
{
    // Members mostly come in the model's order: the one after the last is tried first.
    int32 Found = -1;
    const int32 Next = Frame.Index + 1;
    if (Next < Count && KeyNames(Key, Length, Entries[Next].Key, Entries[Next].Length))
    {
        Found = Next;
    }
    else
    {
        for (int32 Index = 0; Index < Count; ++Index)
        {
            if (KeyNames(Key, Length, Entries[Index].Key, Entries[Index].Length))
            {
                Found = Index;
                break;
            }
        }
    }
    if (Found < 0)
        return {};
    const FJsonFieldEntry& Entry = Entries[Found];
    void* const Target = Entry.Locate(Frame.Target);
    // A member given again is read afresh, as the value tree keeps only its last appearance.
    if ((Frame.Words[0] & Bit(Found)) != 0 && Entry.Reader->Reset != nullptr)
        Entry.Reader->Reset(Target);
    Frame.Words[0] |= Bit(Found);
    Frame.Index = Found;
    return {Entry.Reader, Target};
}

void Read(FJsonFrame& Frame, bool bRead)
{
    if (bRead)
        Frame.Words[1] &= ~Bit(Frame.Index);
    else
        Frame.Words[1] |= Bit(Frame.Index);
}

bool Close(FJsonFrame& Frame, const FJsonFieldEntry* Entries, int32 Count)
{
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if ((Frame.Words[0] & Bit(Index)) == 0 && !Entries[Index].Reader->Absent(Entries[Index].Locate(Frame.Target)))
            Frame.Words[1] |= Bit(Index);
    }
    return Frame.Words[1] == 0;
}

void ReadElement(FJsonFrame& Frame, bool bRead)
{
    if (!bRead)
        Frame.Words[1] = 1;
}

FJsonSlot NoMember(FJsonFrame&, const char16_t*, int32)
{
    return {};
}

FJsonSlot NoElement(FJsonFrame&)
{
    return {};
}

EJsonOpen Refuse(void*, bool, FJsonFrame&)
{
    return EJsonOpen::Refuse;
}

bool Fails(void*)
{
    return false;
}

bool FailsScalar(void*, const FJsonScalar&)
{
    return false;
}

const FJsonValueReader StringElement{[](void* Target, const FJsonScalar& Value)
                                     {
                                         if (Value.Kind != EJsonValueKind::String)
                                             return false;
                                         JsonTarget<TArray<FWideString>>(Target).Emplace(Value.Length, Value.Text);
                                         return true;
                                     },
                                     &Refuse, nullptr, &Fails, nullptr};

const FJsonFrameType StringArray{&NoMember,
                                 [](FJsonFrame& Frame) -> FJsonSlot
                                 {
                                     if (Frame.Words[1] != 0)
                                         return {};
                                     return {&StringElement, Frame.Target};
                                 },
                                 &ReadElement,
                                 [](FJsonFrame& Frame)
                                 {
                                     if (Frame.Words[1] == 0)
                                         return true;
                                     JsonTarget<TArray<FWideString>>(Frame.Target).Empty();
                                     return false;
                                 }};

namespace
{
const FJsonFrameType RootMemberFrame{[](FJsonFrame& Frame, const char16_t* Key, int32 Length) -> FJsonSlot
                                     {
                                         const FJsonRootMember& Root = JsonTarget<FJsonRootMember>(Frame.Target);
                                         if (!KeyNames(Key, Length, Root.Name, Root.Length))
                                             return {};
                                         if (Frame.Words[0] != 0 && Root.Reader->Reset != nullptr)
                                             Root.Reader->Reset(Root.Out);
                                         Frame.Words[0] = 1;
                                         return {Root.Reader, Root.Out};
                                     },
                                     &NoElement, &Read,
                                     [](FJsonFrame& Frame)
                                     {
                                         const FJsonRootMember& Root = JsonTarget<FJsonRootMember>(Frame.Target);
                                         if (Frame.Words[0] == 0 && !Root.Reader->Absent(Root.Out))
                                             Frame.Words[1] = 1;
                                         return Frame.Words[1] == 0;
                                     }};
} // namespace

const FJsonValueReader RootMember{&FailsScalar,
                                  [](void* Target, bool bObject, FJsonFrame& Frame)
                                  {
                                      if (!bObject)
                                          return EJsonOpen::Refuse;
                                      Frame.Type = &RootMemberFrame;
                                      Frame.Target = Target;
                                      return EJsonOpen::Frame;
                                  },
                                  nullptr, &Fails, nullptr};
} // namespace JsonFieldFrames
