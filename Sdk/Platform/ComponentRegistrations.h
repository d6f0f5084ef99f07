/// \file The registration table: which components the platform makes, in which order, under which slot names.
/// The platform reads it; the composition root (Sdk/Exports/ComponentRegistrations.cpp) defines it.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/SdkComponent.h"

class FHttpComponentInterface;

// When a row's component is made.
enum class EComponentCreation : uint8
{
    Always,
    // Only for options older than version 5 (platform flag 0x8 clear).
    WithoutVersion5Flag,
    // Only for options older than version 10, or with an encryption key.
    Storage,
    // Only when RTC options were given.
    WithRTCOptions,
    // On the first request for its interface, never at Init.
    OnFirstUse,
};

// One row: adding a component is adding its row (and its factory operation), nothing in the platform.
struct FComponentRegistration
{
    const char16_t* SlotName;
    int32 (*TypeIndex)();
    bool (FComponentFactory::*Create)(FComponentSlot& Slot);
    // The slot's component as its HTTP part; empty for a class without one.
    TSharedPointer<FHttpComponentInterface> (*GetHttpPart)(const FComponentSlot& Slot);
    // The slot's component as the row's class with that class's Tick, when the factory made exactly that class;
    // else {null, null}.
    FDirectTick (*GetDirectTick)(const FComponentSlot& Slot);
    bool bRequired;
    EComponentCreation Creation;
};

// The rows in creation order (the last is the peer-to-peer component, made on first use).
const FComponentRegistration* GetComponentRegistrations(int32& OutCount);
// Row indexes in the order slots are emptied at shutdown (the dangling report's order).
const int32* GetComponentReleaseOrder(int32& OutCount);
// The row with this slot name; null when none.
const FComponentRegistration* FindComponentRegistration(const char16_t* SlotName);
