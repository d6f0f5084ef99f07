/// \file TWebResult: the value-or-result-code outcome that every web-operation task stores and hands on.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/VariantValue.h"
#include "tav_result.h"

#include <utility>

class FHttpResponseInterface;

// Alternative 0 is the value, alternative 1 a TAV_EResult code, plus the response the transport handed in (may be
// empty). Copy and move assign the result and the response (the table pointer stays as constructed). No lock: a result
// is made and read by one thread at a time; results holding single-threaded shared pointers stay on the game thread.
template <typename T> class TWebResult
{
public:
    TAV_BITWISE_RELOCATABLE;
    using ValueType = T;
    using FResultVariant = TVariantValue<T, int32>;

    // A result no task has stored yet: the code TAV_UnexpectedError.
    TWebResult() : Result(TVariantIndex<1>{}, int32(TAV_UnexpectedError)) {}
    explicit TWebResult(const T& Value) : Result(TVariantIndex<0>{}, Value) {}
    explicit TWebResult(T&& Value) : Result(TVariantIndex<0>{}, std::move(Value)) {}

    static TWebResult FromResultCode(TAV_EResult Code) { return TWebResult(TVariantIndex<1>{}, Code); }

    TWebResult(const TWebResult& Other) : Result(Other.Result), Response(Other.Response) {}
    TWebResult(TWebResult&& Other) : Result(std::move(Other.Result)), Response(std::move(Other.Response)) {}
    virtual ~TWebResult() = default;

    TWebResult& operator=(const TWebResult& Other)
    {
        Result.CopyAssign(Other.Result);
        Response = Other.Response;
        return *this;
    }
    TWebResult& operator=(TWebResult&& Other)
    {
        Result.MoveAssign(std::move(Other.Result));
        Response = std::move(Other.Response);
        return *this;
    }

    bool IsValue() const
    {
        static constexpr uint8 IsValueByIndex[2] = {1, 0};
        return IsValueByIndex[Result.GetIndex()] != 0;
    }

    // 0 (success) when the value is held, else the stored code.
    TAV_EResult GetResultCode() const { return IsValue() ? 0 : Result.template Get<1>(); }

    // The value; only when IsValue.
    T& GetValue() { return Result.template Get<0>(); }
    const T& GetValue() const { return Result.template Get<0>(); }

    void SetValue(const T& Value) { Result.MoveAssign(FResultVariant(TVariantIndex<0>{}, Value)); }
    void SetValue(T&& Value) { Result.MoveAssign(FResultVariant(TVariantIndex<0>{}, std::move(Value))); }
    void SetResultCode(TAV_EResult Code) { Result.MoveAssign(FResultVariant(TVariantIndex<1>{}, Code)); }

    const FResultVariant& GetResult() const { return Result; }

    const TSharedPointer<FHttpResponseInterface>& GetResponse() const { return Response; }
    void SetResponse(TSharedPointer<FHttpResponseInterface> InResponse) { Response = std::move(InResponse); }

private:
    TWebResult(TVariantIndex<1> Tag, TAV_EResult Code) : Result(Tag, Code) {}

    FResultVariant Result;
    TSharedPointer<FHttpResponseInterface> Response;
};
