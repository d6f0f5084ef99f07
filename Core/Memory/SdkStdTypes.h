/// \file Standard-library containers on the library allocator, for code that needs their interface (narrow text
/// handed to C APIs as char pointers, node containers whose elements must not move).
#pragma once

#include "Core/Memory/SdkAllocator.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

using FSdkStdString = std::basic_string<char, std::char_traits<char>, TSdkStlAllocator<char>>;
template <typename T> using TSdkStdVector = std::vector<T, TSdkStlAllocator<T>>;
template <typename K, typename V>
using TSdkStdMap = std::map<K, V, std::less<K>, TSdkStlAllocator<std::pair<const K, V>>>;
