/// \file What both test hosts share: a bridge value made from RapidJSON's tree, and any bridge value written back
/// as JSON text. Header-only; host builds include only the host interface, RapidJSON and the standard library.
#pragma once

#include "Sdk/Bridge/OverlayHostApi.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
inline bool HostKeyEquals(const std::string& A, const char* B)
{
    const size_t Length = std::strlen(B);
    if (A.size() != Length)
        return false;
    for (size_t Index = 0; Index < Length; ++Index)
    {
        char X = A[Index], Y = B[Index];
        if (X >= 'A' && X <= 'Z')
            X = char(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z')
            Y = char(Y - 'A' + 'a');
        if (X != Y)
            return false;
    }
    return true;
}

// The host's own bridge value, made from RapidJSON's tree.
class FHostJsonValue : public FJsBridgeValue
{
public:
    // Undefined.
    FHostJsonValue() = default;
    explicit FHostJsonValue(const rapidjson::Value& Json)
    {
        if (Json.IsNull())
        {
            Type = EJsBridgeType::Null;
        }
        else if (Json.IsBool())
        {
            Type = EJsBridgeType::Bool;
            Flag = Json.GetBool();
        }
        else if (Json.IsInt())
        {
            Type = EJsBridgeType::Int32;
            Int = Json.GetInt();
        }
        else if (Json.IsUint())
        {
            Type = EJsBridgeType::Uint32;
            Unsigned = Json.GetUint();
        }
        else if (Json.IsNumber())
        {
            Type = EJsBridgeType::Double;
            Real = Json.GetDouble();
        }
        else if (Json.IsString())
        {
            Type = EJsBridgeType::String;
            Text.assign(Json.GetString(), Json.GetStringLength());
        }
        else if (Json.IsArray())
        {
            Type = EJsBridgeType::Array;
            for (const rapidjson::Value& Element : Json.GetArray())
                Elements.push_back(std::make_unique<FHostJsonValue>(Element));
        }
        else if (Json.IsObject())
        {
            Type = EJsBridgeType::Object;
            for (auto Member = Json.MemberBegin(); Member != Json.MemberEnd(); ++Member)
                Members.emplace_back(std::string(Member->name.GetString(), Member->name.GetStringLength()),
                                     std::make_unique<FHostJsonValue>(Member->value));
        }
    }

    // A value holding this one's contents, which this one gives up (it is left Undefined).
    std::unique_ptr<FHostJsonValue> TakeContents()
    {
        auto Taken = std::make_unique<FHostJsonValue>();
        std::swap(Taken->Type, Type);
        Taken->Int = Int;
        Taken->Unsigned = Unsigned;
        Taken->Real = Real;
        Taken->Flag = Flag;
        Taken->Text.swap(Text);
        Taken->Elements.swap(Elements);
        Taken->Members.swap(Members);
        return Taken;
    }

    void Reserved() const override {}
    EJsBridgeType GetType() const override { return Type; }
    uint32_t GetLength() const override
    {
        switch (Type)
        {
        case EJsBridgeType::String:
            return uint32_t(Text.size());
        case EJsBridgeType::Array:
            return uint32_t(Elements.size());
        case EJsBridgeType::Object:
            return uint32_t(Members.size());
        default:
            return 1;
        }
    }
    bool CopyString(char* Destination, uint32_t Capacity) const override
    {
        if (Type != EJsBridgeType::String || Text.size() > Capacity)
            return false;
        std::memcpy(Destination, Text.data(), Text.size());
        return true;
    }
    int32_t GetInt32() const override { return Type == EJsBridgeType::Int32 ? Int : 0; }
    uint32_t GetUint32() const override { return Type == EJsBridgeType::Uint32 ? Unsigned : 0; }
    double GetDouble() const override { return Type == EJsBridgeType::Double ? Real : 0.0; }
    bool GetBool() const override { return Type == EJsBridgeType::Bool && Flag; }
    const FJsBridgeValue* GetElement(uint32_t Index) const override
    {
        return Type == EJsBridgeType::Array && Index < Elements.size() ? Elements[Index].get() : nullptr;
    }
    const FJsBridgeValue* GetMember(const char* Key) const override
    {
        if (Type != EJsBridgeType::Object || Key == nullptr)
            return nullptr;
        for (const auto& Member : Members)
        {
            if (HostKeyEquals(Member.first, Key))
                return Member.second.get();
        }
        return nullptr;
    }
    bool HasMember(const char* Key) const override { return GetMember(Key) != nullptr; }
    uint32_t GetKeyLength(uint32_t Index) const override
    {
        return Type == EJsBridgeType::Object && Index < Members.size() ? uint32_t(Members[Index].first.size()) : 0;
    }
    bool CopyKey(uint32_t Index, char* Destination, uint32_t Capacity) const override
    {
        if (Type != EJsBridgeType::Object || Index >= Members.size() || Members[Index].first.size() > Capacity)
            return false;
        std::memcpy(Destination, Members[Index].first.data(), Members[Index].first.size());
        return true;
    }

private:
    EJsBridgeType Type = EJsBridgeType::Undefined;
    int32_t Int = 0;
    uint32_t Unsigned = 0;
    double Real = 0.0;
    bool Flag = false;
    std::string Text;
    std::vector<std::unique_ptr<FHostJsonValue>> Elements;
    std::vector<std::pair<std::string, std::unique_ptr<FHostJsonValue>>> Members;
};

inline std::unique_ptr<FHostJsonValue> ParseHostJsonValue(const char* Json)
{
    rapidjson::Document Document;
    Document.Parse(Json ? Json : "null");
    if (Document.HasParseError())
        return nullptr;
    return std::make_unique<FHostJsonValue>(Document);
}

// A library value rendered through the interface, so the test sees what the host read.
// A JSON string that is also a safe JavaScript literal: control characters, U+2028/9 and "</" escaped.
inline void AppendHostJsonString(std::string& Out, const std::string& Text)
{
    Out += '"';
    for (size_t Index = 0; Index < Text.size(); ++Index)
    {
        const unsigned char Unit = static_cast<unsigned char>(Text[Index]);
        if (Unit == '"' || Unit == '\\')
        {
            Out += '\\';
            Out += char(Unit);
        }
        else if (Unit < 0x20 || (Unit == '/' && Index > 0 && Text[Index - 1] == '<'))
        {
            char Escaped[8];
            std::snprintf(Escaped, sizeof(Escaped), "\\u%04x", unsigned(Unit));
            Out += Escaped;
        }
        else if (Unit == 0xE2 && Index + 2 < Text.size() && static_cast<unsigned char>(Text[Index + 1]) == 0x80 &&
                 (static_cast<unsigned char>(Text[Index + 2]) == 0xA8 ||
                  static_cast<unsigned char>(Text[Index + 2]) == 0xA9))
        {
            Out += static_cast<unsigned char>(Text[Index + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            Index += 2;
        }
        else
        {
            Out += char(Unit);
        }
    }
    Out += '"';
}

inline void AppendHostJson(std::string& Out, const FJsBridgeValue* Value)
{
    if (Value == nullptr)
    {
        Out += "null";
        return;
    }
    char Number[64];
    switch (Value->GetType())
    {
    case EJsBridgeType::Undefined:
        Out += "undefined";
        break;
    case EJsBridgeType::Null:
        Out += "null";
        break;
    case EJsBridgeType::String:
    {
        std::string Text(Value->GetLength(), '\0');
        Value->CopyString(Text.data(), uint32_t(Text.size()));
        AppendHostJsonString(Out, Text);
        break;
    }
    case EJsBridgeType::Int32:
        std::snprintf(Number, sizeof(Number), "%d", Value->GetInt32());
        Out += Number;
        break;
    case EJsBridgeType::Uint32:
        std::snprintf(Number, sizeof(Number), "%u", Value->GetUint32());
        Out += Number;
        break;
    case EJsBridgeType::Double:
        if (Value->GetDouble() != Value->GetDouble() || Value->GetDouble() - Value->GetDouble() != 0.0)
        {
            Out += "null";
            break;
        }
        std::snprintf(Number, sizeof(Number), "%.17g", Value->GetDouble());
        Out += Number;
        break;
    case EJsBridgeType::Bool:
        Out += Value->GetBool() ? "true" : "false";
        break;
    case EJsBridgeType::Array:
        Out += '[';
        for (uint32_t Index = 0; Index < Value->GetLength(); ++Index)
        {
            if (Index)
                Out += ',';
            AppendHostJson(Out, Value->GetElement(Index));
        }
        Out += ']';
        break;
    case EJsBridgeType::Object:
        Out += '{';
        for (uint32_t Index = 0; Index < Value->GetLength(); ++Index)
        {
            if (Index)
                Out += ',';
            std::string Key(Value->GetKeyLength(Index), '\0');
            Value->CopyKey(Index, Key.data(), uint32_t(Key.size()));
            AppendHostJsonString(Out, Key);
            Out += ':';
            AppendHostJson(Out, Value->GetMember(Key.c_str()));
        }
        Out += '}';
        break;
    }
}

} // namespace
