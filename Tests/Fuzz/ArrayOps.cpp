/// \file Fuzzes TArray and TInlineArray edits, removals and sorts against a std::vector model.
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
using TavFuzz::Check;
// Elements own heap text, so leaks, double frees and lost elements show under the sanitizers.
FWideString Text(int Value)
{
    // Any two values from 0 to 259 give different texts, so comparing texts is as strict as
    // comparing the model's numbers; Run stays within that, its largest value being 255 + 3. For
    // example 27 becomes "b1".
    const char16_t Units[] = {char16_t(u'a' + Value % 26), char16_t(u'0' + Value / 26 % 10), 0};
    return FWideString(Units);
}

template <typename ArrayType> void CheckSame(const ArrayType& Array, const std::vector<int>& Model)
{
    // The count is checked first, so a mismatch traps before the loop can index past the array's
    // end.
    Check(Array.Num() == int32(Model.size()));
    Check(Array.Num() <= Array.Max());
    for (size_t Index = 0; Index < Model.size(); ++Index)
        Check(Array[int32(Index)] == Text(Model[Index]));
}

template <typename ArrayType> void Run(TavFuzz::FInput& Reader)
{
    ArrayType Array;
    std::vector<int> Model;
    auto Less = [](const FWideString& A, const FWideString& B) { return A.Compare(B) < 0; };
    // A step takes two or three bytes, and any read past the end gives 0, so the last step may run
    // on zeros.
    for (int Step = 0; Step < 64 && Reader.Size > 0; ++Step)
    {
        const uint8_t Kind = Reader.Byte();
        const int Value = Reader.Byte();
        const int32 Num = Array.Num();
        switch (Kind % 7)
        {
        case 0:
        case 1:
            // Kind / 64 is 0 to 3, so a step adds one to four elements.
            for (int Repeat = 0; Repeat <= Kind / 64; ++Repeat)
            {
                Array.Add(Text(Value + Repeat));
                Model.push_back(Value + Repeat);
            }
            break;
        case 2:
            if (Num > 0)
            {
                const int32 Index = Value % Num;
                // Count stays between 1 and Num - Index, so the removed range never leaves the
                // array: with Num 5 and Index 3 it is 1 or 2.
                const int32 Count = 1 + Reader.Byte() % (Num - Index);
                Array.RemoveAt(Index, Count, (Kind & 0x80) != 0);
                Model.erase(Model.begin() + Index, Model.begin() + Index + Count);
            }
            break;
        case 3:
            if (Num > 0)
            {
                const int32 Index = Value % Num;
                const int32 Count = 1 + Reader.Byte() % (Num - Index);
                Array.SwapRemoveAt(Index, Count, (Kind & 0x80) != 0);
                const int32 After = Num - Index - Count;
                const int32 Moved = std::min(Count, After);
                // The gap is filled from the tail, in order. With Num 10, Index 2 and Count 3,
                // elements 7, 8 and 9 land at 2, 3 and 4; with Index 6 only element 9 moves.
                for (int32 Offset = 0; Offset < Moved; ++Offset)
                    Model[size_t(Index + Offset)] = Model[size_t(Num - Moved + Offset)];
                Model.resize(size_t(Num - Count));
            }
            break;
        case 4:
            // An array type without this member gets a step that edits nothing; the requires
            // expression is never evaluated.
            if constexpr (requires { Array.RemoveAll(Less); })
            {
                const int Modulus = 2 + Value % 5;
                Array.RemoveAll([&](const FWideString& Item) { return Item[0] % Modulus == 0; });
                std::erase_if(Model, [&](int Item) { return Text(Item)[0] % Modulus == 0; });
            }
            break;
        case 5:
            if constexpr (requires { Array.StableSort(Less); })
            {
                Array.StableSort(Less);
                // The model must sort by text, not by number: 26 ("a1") comes before 1 ("b0").
                std::stable_sort(Model.begin(), Model.end(), [&](int A, int B) { return Less(Text(A), Text(B)); });
            }
            break;
        default:
            if (Kind & 0x80)
            {
                Array.Empty(Value % 40);
                Model.clear();
            }
            else
            {
                // The model is left alone here, so the copy and the move back must preserve every
                // element.
                ArrayType Copy(Array);
                Array = std::move(Copy);
            }
            break;
        }
        CheckSame(Array, Model);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TavFuzz::FInput Reader{Data, Size};
    // Empty input reads as 0 here and picks the inline array, whose run then ends without a step.
    if (Reader.Byte() & 1)
        Run<TArray<FWideString>>(Reader);
    else
        Run<TInlineArray<FWideString, 3>>(Reader);
    return 0;
}
