/// \file Reading JSON text in one pass: the parse's events go straight to typed readers of each value, so a record
/// is filled while the text is read and no value tree is built, except for the values a reader asks for whole.
/// The text is held to every rule of FJsonVariant::ParseUtf8Bytes (strict syntax, UTF-8, finite numbers, the
/// nesting cap), and a member that appears twice is read from its last appearance, as the value tree would keep it.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Json/JsonVariant.h"

// One null, bool, number or string of the text. A string's units are NUL-terminated and last until the next event.
struct FJsonScalar
{
    EJsonValueKind Kind = EJsonValueKind::Null;
    bool bBool = false;
    FJsonNumber Number;
    const char16_t* Text = nullptr;
    int32 Length = 0;

    // The value the parse into FJsonVariant would have made of it.
    FJsonVariant ToVariant() const;
};

struct FJsonValueReader;
struct FJsonFrameType;

// Where one value goes: its reader and the object it reads into. No reader means the value is skipped.
struct FJsonSlot
{
    const FJsonValueReader* Reader = nullptr;
    void* Target = nullptr;
};

// A container being read member by member or element by element. The words are the frame type's own state.
struct FJsonFrame
{
    const FJsonFrameType* Type = nullptr;
    void* Target = nullptr;
    // What holds Target, when the frame type needs it (an optional field that is unset again on failure).
    void* Holder = nullptr;
    uint64 Words[2] = {0, 0};
    int32 Index = 0;
    bool bObject = false;
};

// What a reader does with a container that starts where its value is.
enum class EJsonOpen : uint8
{
    // Read it through the frame the reader filled in.
    Frame,
    // Build it as an FJsonVariant and hand it to Whole.
    Whole,
    // An object only: build its members as the value tree would, straight into the FJsonMemberMap at the target,
    // which they replace; the value reads.
    Members,
    // It is the wrong kind: the value fails to read, and the container is skipped.
    Refuse,
};

// How one value is read into a Target. Each function answers whether the value read.
struct FJsonValueReader
{
    bool (*Scalar)(void* Target, const FJsonScalar& Value);
    EJsonOpen (*Open)(void* Target, bool bObject, FJsonFrame& Frame);
    // The container built whole (only after Open answered Whole).
    bool (*Whole)(void* Target, FJsonVariant& Value);
    // The member never appeared: read as the null value.
    bool (*Absent)(void* Target);
    // Run before a member that appeared already is read again; null when reading it again overwrites all of it.
    void (*Reset)(void* Target);
};

// How a frame's container is read.
struct FJsonFrameType
{
    // Objects: where the value of the member with this key goes.
    FJsonSlot (*Member)(FJsonFrame& Frame, const char16_t* Key, int32 Length);
    // Arrays: where the next element goes.
    FJsonSlot (*Element)(FJsonFrame& Frame);
    // The value of the last slot was read, or failed to.
    void (*Read)(FJsonFrame& Frame, bool bRead);
    // The container closed: whether it read.
    bool (*Close)(FJsonFrame& Frame);
};

// Parses the bytes by the rules of FJsonVariant::ParseUtf8Bytes and reads the root value through Reader into
// Target. True when the text parsed and the value read; on false Target may hold part of what was read.
bool ReadJsonUtf8Stream(const uint8* Bytes, int64 Count, const FJsonValueReader& Reader, void* Target);
