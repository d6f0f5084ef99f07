/// \file The request body writer shared by every generated operation that sends JSON: a record's writer runs at
/// the root of a JSON text writer, and only a writer that ended complete gives text.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"

#include <utility>

// Runs Write(writer) on a new writer and, when the writer is back at a complete root, puts its text in Out. A
// writer that received nothing gives an empty text; one left inside an object or array leaves Out as it was.
template <typename WriteType> void WriteRequestBodyJson(WriteType&& Write, FWideString& Out)
{
    FJsonTextWriter Writer;
    Write(Writer);
    if (Writer.IsComplete())
        Out = Writer.TakeText();
    else if (Writer.GetDepth() == 1 && Writer.GetState() == FJsonTextWriter::StateTopLevel)
        Out.Empty();
}

// Body shapes that recur: a key, then a value written by the caller.
inline void WriteJsonKey(FJsonTextWriter& Writer, const char16_t* Key)
{
    int32 Length = 0;
    while (Key[Length] != 0)
        ++Length;
    Writer.WriteKey(Key, Length);
}
inline void WriteJsonString(FJsonTextWriter& Writer, const FWideString& Text)
{
    Writer.WriteString(*Text, Text.Len());
}
// A member only when the text is set; nothing at all, not even the key, when it is unset.
inline void WriteJsonOptionalString(FJsonTextWriter& Writer, const char16_t* Key,
                                    const TOptionalValue<FWideString>& Text)
{
    if (Text.IsSet())
    {
        WriteJsonKey(Writer, Key);
        WriteJsonString(Writer, Text.GetValue());
    }
}

// An array of the elements, each written by WriteElement(writer, element), in array order.
template <typename ElementType, typename WriteElementType>
void WriteJsonArray(FJsonTextWriter& Writer, const TArray<ElementType>& Elements, WriteElementType&& WriteElement)
{
    Writer.StartArray();
    for (const ElementType& Element : Elements)
        WriteElement(Writer, Element);
    Writer.EndArray();
}

// {"Key": [elements]}: the member is written for an empty list too.
template <typename ElementType, typename WriteElementType>
void WriteJsonObjectWithArray(FJsonTextWriter& Writer, const char16_t* Key, const TArray<ElementType>& Elements,
                              WriteElementType&& WriteElement)
{
    Writer.StartObject();
    WriteJsonKey(Writer, Key);
    WriteJsonArray(Writer, Elements, std::forward<WriteElementType>(WriteElement));
    Writer.EndObject();
}

// {"Key": [elements]} when the optional list is set, else {}.
template <typename ElementType, typename WriteElementType>
void WriteJsonObjectWithOptionalArray(FJsonTextWriter& Writer, const char16_t* Key,
                                      const TOptionalValue<TArray<ElementType>>& Elements,
                                      WriteElementType&& WriteElement)
{
    Writer.StartObject();
    if (Elements.IsSet())
    {
        WriteJsonKey(Writer, Key);
        WriteJsonArray(Writer, Elements.GetValue(), std::forward<WriteElementType>(WriteElement));
    }
    Writer.EndObject();
}
