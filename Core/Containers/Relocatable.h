/// \file The trait saying which types the engine containers may move with plain memory copies.
#pragma once

#include <type_traits>

// Containers relocate their elements with memcpy/memmove. That is only sound for types that hold no pointer into
// themselves: trivially copyable types, and library types that say so. Standard-library types such as std::string,
// std::map, std::list and std::function keep pointers into their own object and must never be elements.
//
// A type opts in with a public member   static constexpr bool bIsBitwiseRelocatable = true;
// (works from any namespace), or by specializing TIsBitwiseRelocatable in the global namespace.
template <typename T, typename = void>
struct TIsBitwiseRelocatable : std::bool_constant<std::is_trivially_copyable_v<T>>
{
};

template <typename T> struct TIsBitwiseRelocatable<T, std::enable_if_t<T::bIsBitwiseRelocatable>> : std::true_type
{
};

template <typename T> inline constexpr bool TIsBitwiseRelocatable_V = TIsBitwiseRelocatable<std::remove_cv_t<T>>::value;

// Marks a class relocatable; place it in the class's public section.
#define TAV_BITWISE_RELOCATABLE [[maybe_unused]] static constexpr bool bIsBitwiseRelocatable = true
