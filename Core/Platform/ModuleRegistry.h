/// \file The module registry: statically registered module initializers, loading on first request, lookup and
/// the shutdown of modules in reverse load order.
#pragma once

#include "Core/Commands/RegisteredExec.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Delegate.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/MultiDelegate.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Names/InternedName.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// A module object, made by its initializer (with new) and owned by the registry, which deletes it on unloading.
class FModuleInterface
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FModuleInterface() = default;
    // Called once right after the object is made.
    virtual void Startup() {}
    // Called during UnloadAllAtShutdown before any module is unloaded.
    virtual void BeforeUnload() {}
    // Not called by the registry.
    virtual void AfterStartup() {}
    // Called when the module is unloaded.
    virtual void Shutdown() {}
    // Not called by the registry.
    virtual bool CanReload() { return true; }
    // Whether UnloadAllAtShutdown takes the module.
    virtual bool ShutsDownAutomatically() { return true; }
    // Not called by the registry.
    virtual bool IsProjectModule() { return false; }
};

enum class EModuleLoadFailure : uint32_t
{
    None = 0,
    NotFound = 1,
    InitializeFailed = 4,
};

enum class EModuleChange : uint32_t
{
    Loaded = 0,
    Unloaded = 1,
    Added = 2,
};

// One known module name: its object once loaded. IsReady tells other threads that a load has finished.
struct FModuleRecord
{
    TAV_SDK_HEAP_OBJECT

    std::atomic<FModuleInterface*> Module{nullptr};
    std::atomic<bool> IsReady{false};
    int32_t LoadOrder = 0;

    ~FModuleRecord() { delete Module.exchange(nullptr); }
};

// The one registry of the process (Get builds it on first use, also during static initialisation).
// Loading runs on the game thread once it is known (any thread before); other threads only see modules that are
// ready. Finding, adding and walking records is locked; ModulesChanged is broadcast on the changing thread
// outside the lock. After TearDown every operation finds nothing and loads nothing. It is on the console-command
// handler list for its whole life and consumes no command.
class FModuleRegistry : public FRegisteredExec
{
public:
    using FInitializer = TSingleDelegate<FModuleInterface*()>;
    using FModuleRecordPtr = TSharedPointer<FModuleRecord>;

    static FModuleRegistry& Get();

    bool Exec(const char16_t* Command, FOutputDevice& Output) override;

    // Queues a registration; the last registration of a name wins when the queue is processed.
    void AddRegistration(const FLazyName& Name, FInitializer&& Initializer);
    // The plain-function form keeps only the pointer until registrations are processed, so nothing draws a
    // delegate handle while the library loads.
    void AddRegistration(const FLazyName& Name, FModuleInterface* (*Function)());
    void ProcessPendingRegistrations();

    FModuleRecordPtr FindModule(FInternedName Name);
    void AddModule(FInternedName Name);
    FModuleInterface* LoadModule(FInternedName Name);
    FModuleInterface* LoadModuleWithReason(FInternedName Name, EModuleLoadFailure& OutFailure);
    FModuleInterface* GetLoadedModule(FInternedName Name);
    FModuleInterface* GetModule(FInternedName Name);
    bool IsModuleLoaded(FInternedName Name);
    bool UnloadModule(FInternedName Name, bool bForShutdown);
    void UnloadAllAtShutdown();

    // The text forms name the module by an interned name made from the text.
    FModuleInterface* LoadModule(const char16_t* Name) { return LoadModule(FInternedName::FromWideCString(Name)); }
    FModuleInterface* GetLoadedModule(const char16_t* Name)
    {
        return GetLoadedModule(FInternedName::FromWideCString(Name));
    }
    bool IsModuleLoaded(const char16_t* Name) { return IsModuleLoaded(FInternedName::FromWideCString(Name)); }

    // Shutdown: destroys every record (deleting module objects that are still loaded), the registrations and the
    // handlers, once. The library shutdown runs it; the registry itself is never destroyed.
    void TearDown();
    bool IsAlive() const { return Alive.load(std::memory_order_acquire); }

    // Subscribe on the game thread (or before it is known); broadcast where modules change.
    TMultiDelegate<void(FInternedName, EModuleChange)> ModulesChanged;

private:
    struct FPendingRegistration
    {
        TAV_BITWISE_RELOCATABLE;
        FLazyName Name;
        FInitializer Initializer;
        FModuleInterface* (*Function)() = nullptr;

        FInitializer TakeInitializer()
        {
            return Function ? FInitializer::CreateStatic(Function) : std::move(Initializer);
        }
    };
    static constexpr int32 PendingInlineCount = 64;

    FModuleRegistry() = default;
    ~FModuleRegistry() override;
    void AddPending(FPendingRegistration&& Pending);
    void ClearPendingLocked();

    std::recursive_mutex Lock;
    THashMap<FInternedName, FModuleRecordPtr, FInternedNameKeyTraits> Modules;
    THashMap<FInternedName, FInitializer, FInternedNameKeyTraits> Initializers;
    // The first registrations live here so that static initialisation allocates nothing.
    alignas(FPendingRegistration) unsigned char PendingInline[PendingInlineCount * sizeof(FPendingRegistration)];
    int32 PendingInlineNum = 0;
    TArray<FPendingRegistration> PendingOverflow;
    std::atomic<bool> Alive{true};
};

// One per module, as a static object in the module's source: queues the module's initializer while the library
// loads. Name must be a literal (it is kept, not copied).
class FStaticLinkedModuleRegistrant
{
public:
    FStaticLinkedModuleRegistrant(const char16_t* Name, FModuleInterface* (*Initializer)());
    FStaticLinkedModuleRegistrant(const char16_t* Name, FModuleRegistry::FInitializer&& Initializer);
};
