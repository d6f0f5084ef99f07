/// \file WriteJsBridgeJsonText of a 1 MB object against RapidJSON's writer on the same tree: both trees are built
/// from one parse and both writers emit UTF-16 text.
#include <string>

#include "Bench/Support/BenchDocuments.h"
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Bridge/JsBridgeValue.h"

namespace
{
using FWideDocument = TavBench::FWideJsonDocument;
using FWideValue = FWideDocument::ValueType;

const FWideDocument& Tree()
{
    static const FWideDocument* Document = []
    {
        const std::string Text = TavBench::MakeRecordDocument(1 << 20);
        auto* Made = new FWideDocument();
        Made->Parse<rapidjson::kParseDefaultFlags, rapidjson::UTF8<char>>(Text.data(), Text.size());
        return Made;
    }();
    return *Document;
}

FJsBridgeOwnedValue ToBridge(const FWideValue& Value)
{
    if (Value.IsObject())
    {
        FJsBridgeOwnedValue::FMemberMap Members;
        for (const auto& Member : Value.GetObject())
            Members.Emplace(FWideString(int32(Member.name.GetStringLength()), Member.name.GetString()),
                            ToBridge(Member.value));
        return FJsBridgeOwnedValue::FromObject(Members);
    }
    if (Value.IsArray())
    {
        TArray<FJsBridgeOwnedValue> Elements;
        for (const FWideValue& Element : Value.GetArray())
            Elements.Add(ToBridge(Element));
        return FJsBridgeOwnedValue::FromArray(Elements);
    }
    if (Value.IsString())
        return FJsBridgeOwnedValue(FWideString(int32(Value.GetStringLength()), Value.GetString()));
    if (Value.IsInt())
        return FJsBridgeOwnedValue(int32(Value.GetInt()));
    if (Value.IsUint())
        return FJsBridgeOwnedValue(uint32(Value.GetUint()));
    if (Value.IsNumber())
        return FJsBridgeOwnedValue(Value.GetDouble());
    if (Value.IsBool())
        return FJsBridgeOwnedValue(Value.GetBool());
    return FJsBridgeOwnedValue::MakeNull();
}

// Each side's text is checked once, before the loop, to be the document's value; each timed call's length is compared
// with its own side's checked text (the two writers spell numbers their own way).
void Tav_BridgeJsonWrite(benchmark::State& State)
{
    const FJsBridgeOwnedValue Value = ToBridge(Tree());
    const FWideString Checked = WriteJsBridgeJsonText(&Value);
    if (!TavBench::Require(State, TavBench::IsDocument(std::u16string(*Checked, size_t(Checked.Len())), Tree()),
                           "the written text is not the document's value"))
        return;
    FWideString Written;
    int64_t Units = 0;
    for (auto _ : State)
    {
        Written = WriteJsBridgeJsonText(&Value);
        benchmark::DoNotOptimize(*Written);
        Units += Written.Len();
    }
    TavBench::RequireEvery(State, Units, Checked.Len(), "a written text is not the whole value's");
    State.SetBytesProcessed(Units * 2);
}

void Ref_BridgeJsonWrite(benchmark::State& State)
{
    const FWideDocument& Value = Tree();
    std::u16string Checked;
    TavBench::WriteWithRapidJson(Value, &Checked);
    if (!TavBench::Require(State, TavBench::IsDocument(Checked, Value), "the written text is not the document's value"))
        return;
    int64_t Units = 0;
    for (auto _ : State)
        Units += TavBench::WriteWithRapidJson(Value);
    TavBench::RequireEvery(State, Units, int64_t(Checked.size()), "a written text is not the whole value's");
    State.SetBytesProcessed(Units * 2);
}
} // namespace

BENCHMARK(Tav_BridgeJsonWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_BridgeJsonWrite)->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"BridgeJsonWrite", 2.2}});
}
