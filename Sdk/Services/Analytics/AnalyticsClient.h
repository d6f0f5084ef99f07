/// \file Vell::Tarnwick::FAnalyticsClient, the platform's analytics component, as far as its component table goes.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Base/CoreTypes.h"

class FAnalyticsComponent;

namespace Vell::Tarnwick
{
// Owns the analytics event objects of one platform, one per component index (TComponentTypeIndex), so two
// platforms never share an object. Game thread only; no lock.
// Stand-in until the analytics subsystem lands: only the component table; event routes, the tick and
// configuration lists and recording follow with it.
class FAnalyticsClient
{
public:
    // The entry at Index with one more reference; empty for a negative index, one beyond the table or an entry
    // never filled.
    TSharedPointer<FAnalyticsComponent> FindComponent(int32 Index) const;
    // Stores Component at Index, growing the table with empty entries and replacing an earlier entry. A negative
    // index stores nothing.
    void AddComponent(int32 Index, TSharedPointer<FAnalyticsComponent> Component);

    int32 GetComponentTableSize() const { return Components.Num(); }

private:
    TArray<TSharedPointer<FAnalyticsComponent>> Components;
};
} // namespace Vell::Tarnwick
