/// \file Module registration, loading, lookup and shutdown.
#include "Core/Platform/ModuleRegistry.h"

#include "Core/Containers/WideString.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

#include <algorithm>
#include <new>

namespace
{
// Shared by records being added and modules being loaded. It starts at 1, so the 0 in a fresh
// record means that no order has been taken yet.
std::atomic<int32_t> NextLoadOrder{1};

int32_t TakeLoadOrder()
{
    // Relaxed is enough: the callers need distinct numbers, and the increment orders no other
    // data.
    return NextLoadOrder.fetch_add(1, std::memory_order_relaxed);
}

bool IsOffGameThread()
{
    // Until the game thread is known this is false on every thread, so any thread may load. The
    // flag is tested before the id, which means nothing until it is set.
    return GameThreadIdSet.load(std::memory_order_acquire) &&
           FPlatformThreading::GetCurrentThreadId() != GameThreadId.load(std::memory_order_relaxed);
}

// A copy of what shutdown needs from a record, so that sorting and the module callbacks run
// without the lock.
struct FShutdownEntry
{
    FInternedName Name;
    int32_t LoadOrder;
    FModuleInterface* Module;
};
} // namespace

FModuleRegistry& FModuleRegistry::Get()
{
    // Never destroyed: the library's unload handler may shut modules down after static destructors have run. The
    // library shutdown's TearDown releases everything it holds.
    alignas(FModuleRegistry) static unsigned char Storage[sizeof(FModuleRegistry)];
    // Placement new into static storage runs the constructor once, on the first call, and
    // registers no destructor for process exit.
    static FModuleRegistry* const Registry = ::new (static_cast<void*>(Storage)) FModuleRegistry();
    return *Registry;
}

FModuleRegistry::~FModuleRegistry()
{
    TearDown();
}

bool FModuleRegistry::Exec(const char16_t*, FOutputDevice&)
{
    return false;
}

void FModuleRegistry::AddRegistration(const FLazyName& Name, FInitializer&& Initializer)
{
    AddPending(FPendingRegistration{Name, std::move(Initializer)});
}

void FModuleRegistry::AddRegistration(const FLazyName& Name, FModuleInterface* (*Function)())
{
    // The delegate stays unbound here; TakeInitializer sees the non-null Function and builds the
    // delegate when the queue is processed.
    AddPending(FPendingRegistration{Name, FInitializer(), Function});
}

void FModuleRegistry::AddPending(FPendingRegistration&& Pending)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    // Tested under the lock: TearDown clears Alive before it takes the lock, so a registration is
    // either refused here or queued in time to be cleared there.
    if (!IsAlive())
        return;
    if (PendingInlineNum < PendingInlineCount)
    {
        auto* Slot = reinterpret_cast<FPendingRegistration*>(PendingInline) + PendingInlineNum;
        ::new (Slot) FPendingRegistration(std::move(Pending));
        // Raised only after the slot is constructed, because ClearPendingLocked destroys exactly
        // this many objects.
        ++PendingInlineNum;
        return;
    }
    // Reached only with all 64 inline slots taken: of 70 registrations, the last 6 land here,
    // still in order.
    PendingOverflow.Add(std::move(Pending));
}

void FModuleRegistry::ClearPendingLocked()
{
    auto* Inline = reinterpret_cast<FPendingRegistration*>(PendingInline);
    // The slots are raw bytes filled by placement new, so their destructors must be called by
    // hand.
    for (int32 Index = 0; Index < PendingInlineNum; ++Index)
        Inline[Index].~FPendingRegistration();
    PendingInlineNum = 0;
    PendingOverflow.Empty();
}

void FModuleRegistry::ProcessPendingRegistrations()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    // An empty inline part means an empty overflow too, since the overflow fills only after the
    // inline slots and both are cleared together.
    if (PendingInlineNum == 0)
        return;
    auto* Inline = reinterpret_cast<FPendingRegistration*>(PendingInline);
    // Inline entries go before the overflow to keep the order of registration, which decides which
    // initializer a repeated name ends up with.
    for (int32 Index = 0; Index < PendingInlineNum; ++Index)
        Initializers.Add(Inline[Index].Name.Resolve(), Inline[Index].TakeInitializer());
    for (FPendingRegistration& Pending : PendingOverflow)
        Initializers.Add(Pending.Name.Resolve(), Pending.TakeInitializer());
    ClearPendingLocked();
}

FModuleRegistry::FModuleRecordPtr FModuleRegistry::FindModule(FInternedName Name)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    const FModuleRecordPtr* Record = Modules.Find(Name);
    // The shared pointer is copied under the lock, so the caller's record stays valid even if the
    // map is emptied afterwards.
    return Record ? *Record : FModuleRecordPtr();
}

void FModuleRegistry::AddModule(FInternedName Name)
{
    if (Name.IsNone())
        return;
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        // A known name keeps its record and sends no second Added notification.
        if (!IsAlive() || Modules.Find(Name))
            return;
        FModuleRecordPtr Record = MakeShared<FModuleRecord>();
        if (!Record)
            return;
        // A provisional order; a successful load replaces it.
        Record->LoadOrder = TakeLoadOrder();
        Modules.Add(Name, std::move(Record));
    }
    ModulesChanged.Broadcast(Name, EModuleChange::Added);
}

FModuleInterface* FModuleRegistry::LoadModuleWithReason(FInternedName Name, EModuleLoadFailure& OutFailure)
{
    // None also accompanies a null result when no record could be made, as for an empty name or
    // after TearDown.
    OutFailure = EModuleLoadFailure::None;
    FModuleRecordPtr Record = FindModule(Name);
    if (Record)
    {
        if (FModuleInterface* Loaded = Record->Module.load(std::memory_order_acquire))
            return Loaded;
    }
    else
    {
        AddModule(Name);
        Record = FindModule(Name);
        if (!Record)
            return nullptr;
    }

    ProcessPendingRegistrations();
    FInitializer Initializer;
    {
        // The initializer is copied out so that it can be invoked after the lock is released.
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        if (const FInitializer* Found = Initializers.Find(Name))
            Initializer = *Found;
    }
    if (!Initializer.IsBound())
    {
        const FWideString Text = FInternedName::ToWideString(Name);
        TAV_LOG(LogModuleManager, Warning,
                u"ModuleManager: Module '%s' not found - its StaticallyLinkedModuleInitializers function is null.",
                *Text);
        // The record stays behind without a module, so a later request tries again and finds an
        // initializer registered in the meantime.
        OutFailure = EModuleLoadFailure::NotFound;
        return nullptr;
    }

    // Outside the lock: a module's start-up may load other modules or start threads that look modules up.
    FModuleInterface* Module = Initializer.Invoke();
    // Stored before Startup: if that start-up loads a module which in turn asks for this one, it
    // gets this object instead of making a second.
    delete Record->Module.exchange(Module, std::memory_order_acq_rel);
    if (!Module)
    {
        const FWideString Text = FInternedName::ToWideString(Name);
        TAV_LOG(
            LogModuleManager, Warning,
            u"ModuleManager: Unable to load module '%s' because InitializeModule function failed (returned nullptr.)",
            *Text);
        OutFailure = EModuleLoadFailure::InitializeFailed;
        return nullptr;
    }
    Module->Startup();
    // Taken after Startup so that modules loaded during it rank lower and outlive this one at
    // shutdown. If A's Startup loads B, adding them takes 1 and 2, B finishes with 3 and A with 4,
    // so A is shut down first.
    Record->LoadOrder = TakeLoadOrder();
    // Set only after Startup has returned; the release half lets a thread that sees true also see
    // the start-up's writes.
    Record->IsReady.exchange(true, std::memory_order_acq_rel);
    ModulesChanged.Broadcast(Name, EModuleChange::Loaded);
    return Module;
}

FModuleInterface* FModuleRegistry::LoadModule(FInternedName Name)
{
    // Other threads never start a load; they get the module if it is ready, else null.
    if (IsOffGameThread())
        return GetLoadedModule(Name);
    EModuleLoadFailure Failure;
    return LoadModuleWithReason(Name, Failure);
}

FModuleInterface* FModuleRegistry::GetLoadedModule(FInternedName Name)
{
    const FModuleRecordPtr Record = FindModule(Name);
    if (!Record)
        return nullptr;
    // The game thread may also get a module whose Startup is still running; other threads must
    // wait for IsReady.
    if (Record->IsReady.load(std::memory_order_acquire) || !IsOffGameThread())
        return Record->Module.load(std::memory_order_acquire);
    return nullptr;
}

FModuleInterface* FModuleRegistry::GetModule(FInternedName Name)
{
    const FModuleRecordPtr Record = FindModule(Name);
    // IsReady is not consulted, so this can return a module that is still starting, on any thread.
    return Record ? Record->Module.load(std::memory_order_acquire) : nullptr;
}

bool FModuleRegistry::IsModuleLoaded(FInternedName Name)
{
    return GetModule(Name) != nullptr;
}

bool FModuleRegistry::UnloadModule(FInternedName Name, bool bForShutdown)
{
    const FModuleRecordPtr Record = FindModule(Name);
    FModuleInterface* Module = Record ? Record->Module.load(std::memory_order_acquire) : nullptr;
    if (!Module)
        return false;
    // Withdrawn first, so that GetLoadedModule stops giving the module to other threads before
    // Shutdown runs. The object is deleted last, and pointers obtained earlier are then invalid.
    Record->IsReady.exchange(false, std::memory_order_acq_rel);
    Module->Shutdown();
    delete Record->Module.exchange(nullptr, std::memory_order_acq_rel);
    if (!bForShutdown)
        ModulesChanged.Broadcast(Name, EModuleChange::Unloaded);
    return true;
}

void FModuleRegistry::UnloadAllAtShutdown()
{
    TArray<FShutdownEntry> Entries;
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        for (const auto& Pair : Modules)
        {
            FModuleInterface* Module = Pair.Value->Module.load(std::memory_order_acquire);
            // Modules that decline stay loaded here; they are deleted with their records, without
            // a Shutdown call.
            if (Module && Module->ShutsDownAutomatically())
                Entries.Add(FShutdownEntry{Pair.Key, Pair.Value->LoadOrder, Module});
        }
    }
    // The module loaded last goes first; load orders are unique.
    std::sort(Entries.begin(), Entries.end(),
              [](const FShutdownEntry& A, const FShutdownEntry& B) { return A.LoadOrder > B.LoadOrder; });
    // A separate pass, so that each BeforeUnload runs before this function starts unloading the
    // collected modules.
    for (const FShutdownEntry& Entry : Entries)
        Entry.Module->BeforeUnload();
    for (const FShutdownEntry& Entry : Entries)
    {
        if (LogModuleManager.IsEnabled(EVerbosity::Log))
        {
            const FWideString Text = FInternedName::ToWideString(Entry.Name);
            TAV_LOG(LogModuleManager, Log, u"Shutting down and abandoning module %s (%d)", *Text, Entry.LoadOrder);
        }
        // Looks the name up again, so a module already unloaded by another's Shutdown is passed
        // over.
        UnloadModule(Entry.Name, true);
        TAV_LOG(LogModuleManager, Verbose, u"Returned from UnloadModule.");
    }
}

void FModuleRegistry::TearDown()
{
    // The exchange lets one caller through; repeated calls return at once.
    if (!Alive.exchange(false, std::memory_order_acq_rel))
        return;
    ModulesChanged.Clear();
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    // Destroying a record deletes its module without calling Shutdown, so UnloadAllAtShutdown has
    // to come first for modules that need it.
    Modules.Empty();
    Initializers.Empty();
    // Emptied maps keep their bucket blocks: fresh ones leave nothing allocated once the library is gone.
    Modules = decltype(Modules)();
    Initializers = decltype(Initializers)();
    ClearPendingLocked();
}

FStaticLinkedModuleRegistrant::FStaticLinkedModuleRegistrant(const char16_t* Name, FModuleInterface* (*Initializer)())
{
    // Going through Get builds the registry if needed, so the order of static initialisation among
    // source files does not matter.
    FModuleRegistry::Get().AddRegistration(FLazyName(Name), Initializer);
}

FStaticLinkedModuleRegistrant::FStaticLinkedModuleRegistrant(const char16_t* Name,
                                                             FModuleRegistry::FInitializer&& Initializer)
{
    FModuleRegistry::Get().AddRegistration(FLazyName(Name), std::move(Initializer));
}
