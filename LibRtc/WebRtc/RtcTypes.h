/// \file The standard-library forms the WebRTC layer uses inside, all on the library allocator.
#pragma once

#include "Core/Memory/SdkAllocator.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace LibRtc
{
using FRtcString = std::basic_string<char, std::char_traits<char>, TSdkStlAllocator<char>>;
template <typename T> using TRtcVector = std::vector<T, TSdkStlAllocator<T>>;
template <typename T> using TRtcDeque = std::deque<T, TSdkStlAllocator<T>>;
template <typename K, typename V> using TRtcMap = std::map<K, V, std::less<K>, TSdkStlAllocator<std::pair<const K, V>>>;
using FRtcBytes = TRtcVector<uint8_t>;

// Shared objects of the layer: one block from the library allocator holds the object and its counts.
template <typename T, typename... ArgTypes> std::shared_ptr<T> MakeRtcShared(ArgTypes&&... Args)
{
    return std::allocate_shared<T>(TSdkStlAllocator<T>(), std::forward<ArgTypes>(Args)...);
}

inline FRtcString ToRtcString(std::string_view Text)
{
    return FRtcString(Text.data(), Text.size());
}
} // namespace LibRtc
