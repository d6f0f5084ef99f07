/// \file What the overlay model tests share: the records' JSON as UTF-8, RapidJSON parses of it (NaN and infinities
/// allowed) and the draft-04 schemas written from the records' tables, validated with RapidJSON's validator.
#pragma once

#include "Core/Containers/StringConversion.h"
#include "Sdk/Overlay/Model/OverlayModel.h"
#include "Tests/Support/TestPaths.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace OverlayModelTesting
{
template <typename IdType> FAccountIdVariant VariantOf(IdType Id)
{
    FAccountIdVariant Variant;
    Variant.Value = Id;
    return Variant;
}

// A handle the registry never held: what a released or foreign handle looks like to the models.
inline FVellAccountId ReleasedAccount()
{
    static TAV_VellAccountIdDetails Never;
    return FVellAccountId{&Never};
}

inline std::string Utf8(const FWideString& Text)
{
    const TWideToUtf8Buffer Buffer(Text.GetText(), Text.Len(), 0);
    return std::string(Buffer.GetData() ? Buffer.GetData() : "", size_t(Buffer.GetLength()));
}

// The JSON text of a record's members, as the page gets it.
inline std::string JsonOf(FOverlayMemberMap&& Members)
{
    const FJsBridgeOwnedValue Object = FJsBridgeOwnedValue::FromObject(std::move(Members));
    return Utf8(WriteJsBridgeJsonText(&Object));
}
inline std::string JsonOf(const FJsBridgeOwnedValue& Value)
{
    return Utf8(WriteJsBridgeJsonText(&Value));
}

inline constexpr unsigned GParseFlags = rapidjson::kParseNanAndInfFlag;

// RapidJSON 1.1's schema loses some blocks it makes with the C runtime allocator; from a pool they stay reachable.
using FSchemaDocument = rapidjson::GenericSchemaDocument<rapidjson::Value, rapidjson::MemoryPoolAllocator<>>;

// Members by index and by name without iterator comparisons, which RapidJSON 1.1 makes ambiguous in C++20.
template <typename ValueType, typename VisitType> void ForEachMember(ValueType& Object, VisitType&& Visit)
{
    for (rapidjson::SizeType Index = 0; Index < Object.MemberCount(); ++Index)
        Visit(*(Object.MemberBegin() + Index));
}
template <typename ValueType> auto* FindMemberValue(ValueType& Object, const std::string& Name)
{
    decltype(&Object.MemberBegin()->value) Found = nullptr;
    for (rapidjson::SizeType Index = 0; Index < Object.MemberCount() && Found == nullptr; ++Index)
    {
        auto& Member = *(Object.MemberBegin() + Index);
        if (Name == Member.name.GetString())
            Found = &Member.value;
    }
    return Found;
}

// The schema file's definitions, each wrapped as a schema document of its own that can reach the shared ones.
class FSchemas
{
public:
    static const FSchemas& Get()
    {
        static const FSchemas* Loaded = new FSchemas();
        return *Loaded;
    }

    bool IsLoaded() const { return Error.empty(); }
    const std::string& LoadError() const { return Error; }

    // Empty when the text parses and is valid against the named model's schema; otherwise what went wrong.
    std::string Check(const std::string& Model, const std::string& Json) const
    {
        const auto Found = Documents.find(Model);
        if (Found == Documents.end())
            return "no schema named " + Model;
        rapidjson::Document Parsed;
        Parsed.Parse<GParseFlags>(Json.c_str());
        if (Parsed.HasParseError())
            return std::string("does not parse: ") + rapidjson::GetParseError_En(Parsed.GetParseError());
        rapidjson::GenericSchemaValidator<FSchemaDocument> Validator(*Found->second);
        if (Parsed.Accept(Validator))
            return {};
        rapidjson::StringBuffer Where;
        Validator.GetInvalidDocumentPointer().StringifyUriFragment(Where);
        return std::string("breaks ") + Validator.GetInvalidSchemaKeyword() + " at " + Where.GetString();
    }

private:
    FSchemas()
    {
        std::ifstream File(TavTest::SourceDir() + "/Tests/Sdk/Overlay/Model/overlay-model-schemas.json");
        std::stringstream Text;
        Text << File.rdbuf();
        rapidjson::Document Root;
        Root.Parse(Text.str().c_str());
        if (Root.HasParseError() || !Root.HasMember("definitions"))
        {
            Error = "the schema file does not parse";
            return;
        }
        ForEachMember(Root["definitions"], [&](auto& Entry) {
            rapidjson::Document Wrapper;
            Wrapper.SetObject();
            rapidjson::Value Definitions(Root["definitions"], Wrapper.GetAllocator());
            Wrapper.AddMember("definitions", Definitions, Wrapper.GetAllocator());
            const std::string Reference = std::string("#/definitions/") + Entry.name.GetString();
            Wrapper.AddMember("$ref", rapidjson::Value(Reference.c_str(), Wrapper.GetAllocator()),
                              Wrapper.GetAllocator());
            Documents.emplace(Entry.name.GetString(), std::make_unique<FSchemaDocument>(Wrapper));
        });
    }

    std::map<std::string, std::unique_ptr<FSchemaDocument>> Documents;
    std::string Error;
};
} // namespace OverlayModelTesting
