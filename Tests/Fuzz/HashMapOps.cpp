/// \file Fuzzes THashMap adds, removals, inserts, empties, copies, moves and appends against a caseless std::map model.
#include "Core/Containers/HashMap.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace
{
using TavFuzz::Check;
using FMap = THashMap<FWideString, FWideString>;
// Lower-cased key -> {spelling held, value}.
using FModel = std::map<std::u16string, std::pair<std::u16string, std::u16string>>;

// Short keys from a few letters in both cases collide often; some keys are long enough for the wide compare paths.
std::u16string MakeKey(TavFuzz::FInput& Reader)
{
    // '[' and '{', and 0x00C9 and 0x00E9, are 32 apart just like 'A' and 'a', yet the model keeps
    // each as its own key. A map that folded case by flipping that bit on any unit would merge
    // them and fail CheckSame.
    const char16_t Alphabet[] = {u'a', u'A', u'b', u'B', u'[', u'{', 0x00E9, 0x00C9};
    const uint8_t Shape = Reader.Byte();
    // Top bit set gives 8 to 20 units: Shape 0x80 is 128, 128 % 13 is 11, so 19 units. Otherwise
    // the length is 0 to 3, so the empty key comes up too.
    const int Length = (Shape & 0x80) ? 8 + Shape % 13 : Shape % 4;
    std::u16string Key;
    for (int Index = 0; Index < Length; ++Index)
        Key.push_back(Alphabet[Reader.Byte() % 8]);
    return Key;
}

std::u16string Lower(std::u16string Key)
{
    for (char16_t& Unit : Key)
    {
        // Only ASCII letters fold. This has to agree with the map's own idea of equal keys,
        // because the model's identity rests on it.
        if (Unit >= u'A' && Unit <= u'Z')
            Unit = static_cast<char16_t>(Unit + 32);
    }
    return Key;
}

std::u16string Text(const FWideString& String)
{
    return std::u16string(*String, String.Len());
}

void CheckSame(const FMap& Map, const FModel& Model)
{
    Check(Map.Num() == static_cast<int32>(Model.size()));
    const int32 Buckets = Map.GetBucketCount();
    // Zero passes as well, since a map without storage has no buckets; any other count must be a
    // power of two.
    Check(Buckets >= 0 && (Buckets & (Buckets - 1)) == 0);
    int32 Seen = 0;
    for (auto It = Map.CreateSlotIterator(); It; ++It)
    {
        ++Seen;
        // Looking the key up must lead back to the slot being visited, so a broken chain or a
        // second entry under an equal key fails here.
        Check(Map.FindIndex(It->Key) == It.GetIndex());
        const auto Found = Model.find(Lower(Text(It->Key)));
        Check(Found != Model.end());
        Check(Found->second.first == Text(It->Key) && Found->second.second == Text(It->Value));
    }
    // Together with the size check above, this shows that the iterator neither skips nor repeats a
    // slot.
    Check(Seen == Map.Num());
}

void Apply(FMap& Map, FModel& Model, FMap& Other, FModel& OtherModel, TavFuzz::FInput& Reader)
{
    const uint8_t Kind = Reader.Byte();
    switch (Kind % 10)
    {
    case 0:
    case 1:
    case 2:
    {
        const std::u16string Key = MakeKey(Reader);
        const std::u16string Value(1, static_cast<char16_t>(u'0' + Reader.Byte() % 10));
        Map.Add(FWideString(Key.c_str()), FWideString(Value.c_str()));
        // Adding over an equal key replaces the spelling as well as the value: "a" then "A" leaves
        // "A".
        Model[Lower(Key)] = {Key, Value};
        break;
    }
    case 3:
    case 4:
    {
        const std::u16string Key = MakeKey(Reader);
        Check(Map.Remove(FWideString(Key.c_str())) == static_cast<int32>(Model.erase(Lower(Key))));
        break;
    }
    case 5:
    {
        const std::u16string Key = MakeKey(Reader);
        FWideString& Value = Map.FindOrInsert(FWideString(Key.c_str()));
        // Unlike Add, an existing entry keeps its first spelling, and a new one starts with an
        // empty value.
        const auto Inserted = Model.try_emplace(Lower(Key), Key, std::u16string());
        Check(Text(Value) == Inserted.first->second.second);
        Value = u"x";
        Inserted.first->second.second = u"x";
        break;
    }
    case 6:
    {
        const int32 Slack = Reader.Byte() % 40;
        if (Reader.Byte() & 1)
            Map.Empty(Slack);
        else
            Map.Reset();
        Model.clear();
        break;
    }
    case 7:
        // The model stays untouched: growing may move entries but must not change them.
        Map.Reserve(Map.Num() + Reader.Byte());
        break;
    case 8:
        // Copy one way, then check the copy keeps the indices of its source.
        Other = Map;
        OtherModel = Model;
        for (auto It = Map.CreateSlotIterator(); It; ++It)
            Check(Other.FindIndex(It->Key) == It.GetIndex());
        break;
    case 9:
        if (Reader.Byte() & 1)
        {
            Map.Append(static_cast<FMap&&>(Other));
            // On equal keys the appended side wins, spelling included, and the source must end up
            // empty.
            for (auto& Entry : OtherModel)
                Model[Entry.first] = Entry.second;
            OtherModel.clear();
        }
        else
        {
            Other = static_cast<FMap&&>(Map);
            OtherModel = std::move(Model);
            // A moved-from std::map has unspecified contents, so it is emptied explicitly.
            Model.clear();
            Check(Map.Num() == 0 && Map.GetBucketCount() == 0);
        }
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TavFuzz::FInput Reader{Data, Size};
    FMap Maps[2];
    FModel Models[2];
    for (int Step = 0; Step < 256 && Reader.Size > 0; ++Step)
    {
        const int Side = Reader.Byte() & 1;
        Apply(Maps[Side], Models[Side], Maps[1 - Side], Models[1 - Side], Reader);
        // Both sides are checked after each step, so a change leaking from one map into its copy
        // shows at once.
        CheckSame(Maps[0], Models[0]);
        CheckSame(Maps[1], Models[1]);
    }
    return 0;
}
