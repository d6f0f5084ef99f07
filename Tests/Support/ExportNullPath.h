/// \file What the generated null-parameter cases call: usable stand-ins for every parameter but the null one, and
/// the recorder of an immediate completion (header-only, for the executables that link only the shared library).
#pragma once

#include "tav_result.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace TavNullPath
{
template <std::size_t Index, typename R, typename... Args>
std::tuple_element_t<Index, std::tuple<Args...>> ParamTypeOf(R (*)(Args...));

// A stand-in callback: a wrapper that answered a null never reaches it.
inline void NeverCalled()
{
    std::abort();
}

struct FContext
{
    // What usable pointers point at: zeroed, so a wrapper that forwards anyway fails loudly on its empty object.
    alignas(16) unsigned char Block[512] = {};
    int ClientDataMarker = 0;
    void* ClientData = &ClientDataMarker;

    template <typename T> T Usable()
    {
        if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
            return reinterpret_cast<T>(&NeverCalled);
        else if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(static_cast<void*>(Block));
        else
            return T{};
    }
};

template <typename T> bool IsZero(T Value)
{
    return Value == T{};
}

// Counts the completions of one record type and keeps the last record's bytes.
template <typename RecordType> struct TImmediate
{
    static inline int Calls = 0;
    static inline unsigned char Seen[sizeof(RecordType)] = {};

    static void Callback(const RecordType* Info)
    {
        ++Calls;
        std::memcpy(Seen, Info, sizeof(RecordType));
    }
    static void Reset()
    {
        Calls = 0;
        std::memset(Seen, 0xA5, sizeof(Seen));
    }
    // Expected completions; when one: TAV_InvalidParameters first, the client data in its field, every other
    // byte zero.
    static bool Check(const FContext& Context, int Expected, int ClientField)
    {
        if (Calls != Expected)
            return false;
        if (Expected == 0)
            return true;
        unsigned char Wanted[sizeof(RecordType)] = {};
        const int32_t Result = TAV_InvalidParameters;
        std::memcpy(Wanted, &Result, sizeof(Result));
        std::memcpy(Wanted + (ClientField - 1) * sizeof(void*), &Context.ClientData, sizeof(void*));
        return std::memcmp(Wanted, Seen, sizeof(Wanted)) == 0;
    }
};

struct FCase
{
    const char* Export;
    int NullParameter;
    bool (*Run)(FContext&);
};
} // namespace TavNullPath
