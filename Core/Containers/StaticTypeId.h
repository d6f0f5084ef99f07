/// \file Run-time numbers for types, drawn on first use: notification type ids and analytics component indexes.
#pragma once

#include "Core/Base/CoreTypes.h"

#include "Core/Containers/IdCounter.h"

#include <atomic>

namespace TypeIdDetail
{
extern FIdCounter GStaticTypeIds;
extern std::atomic<int32> GComponentTypeIndexes;
} // namespace TypeIdDetail

/// Process-unique id of a notification type, never 0, fixed for the life of the process (not stable between
/// runs: ids follow the order of first use). Safe from any thread.
template <typename T> struct TStaticTypeId
{
    static uint64 Get()
    {
        static const uint64 Id = TypeIdDetail::GStaticTypeIds.Next();
        return Id;
    }
};

/// Small dense index of an analytics component class: 0 for the first class used, then 1, 2, ...
/// Safe from any thread.
template <typename T> struct TComponentTypeIndex
{
    static int32 Get()
    {
        static const int32 Index = TypeIdDetail::GComponentTypeIndexes.fetch_add(1, std::memory_order_relaxed);
        return Index;
    }
};
