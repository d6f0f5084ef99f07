/// \file The configuration cache: sections of keyed values, configuration files of sections, and the one store.
#pragma once

#include "Core/Config/ConfigMultiMap.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Names/InternedName.h"
#include "Core/Platform/RemoteConfigFileWork.h"

#include <mutex>
#include <shared_mutex>

class FLogDevice;

// One section: keys (interned names, so caseless) to plain-text values, several values per key allowed.
// Single-value operations act on the newest value; see TNameMultiMap for the orders. One owner, no locking.
class FConfigSection : public TNameMultiMap<FWideString>
{
public:
    TAV_SDK_HEAP_OBJECT

    // The newest value of the key, or null.
    const FWideString* FindValue(FInternedName Key) const { return FindNewest(Key); }
    // Empties Out, then appends every value of the key in add order; returns the count.
    int32 GetValues(FInternedName Key, TArray<FWideString>& Out) const;

    // Keys whose values are structures: the member that identifies an element; the newest registration wins.
    TNameMultiMap<FWideString> StructKeyMembers;
};

// One configuration file: sections by name (letters a to z caseless). Sections are held by pointer, so a section
// found stays at its address while others are added. Copies are deep. One owner, no locking; the store guards
// its own files.
class FConfigFileData
{
public:
    TAV_SDK_HEAP_OBJECT

    FConfigFileData() = default;
    FConfigFileData(const FConfigFileData& Other);
    FConfigFileData& operator=(const FConfigFileData& Other);
    ~FConfigFileData();

    FConfigSection* FindSection(const FWideString& Name);
    const FConfigSection* FindSection(const FWideString& Name) const;
    // The same lookup by a terminated text (null reads as empty), without making a string of it.
    const FConfigSection* FindSection(const char16_t* Name) const;
    FConfigSection* FindOrAddSection(const FWideString& Name);
    bool RemoveSection(const FWideString& Name);
    // Frees every section (the struct-key registry stays).
    void EmptySections();

    // Empties Out, then appends every value of the key in add order; returns the count (0 without the section).
    int32 GetArray(const FWideString& Section, const FWideString& Key, TArray<FWideString>& Out) const;
    // Adds the value, or replaces the newest value of the key when it differs (case-sensitive).
    void SetString(const FWideString& Section, const FWideString& Key, const FWideString& Value);

    // Parse configuration text into this file: with the operators "+ - . ! @ *", or every key=value as written.
    void ParseText(const char16_t* Text);
    void ParseTextPlain(const char16_t* Text);
    // Replaces the value of Key in Section whose identifying member (StructKeyMembers) matches NewValue's; true
    // when one was replaced.
    bool ReplaceStructElement(FConfigSection& Section, FInternedName Key, const FWideString& NewValue);

    int32 NumSections() const { return Sections.Num(); }
    // Section names and sections in storage order.
    template <typename VisitorType> void ForEachSection(VisitorType&& Visitor) const
    {
        for (const auto& Pair : Sections)
            Visitor(Pair.Key, static_cast<const FConfigSection&>(*Pair.Value));
    }
    // Bytes in use and bytes reserved by this file's tables and texts.
    void CountBytes(size_t& OutUsed, size_t& OutReserved) const;

    struct FStructKeyRegistration
    {
        TAV_BITWISE_RELOCATABLE;
        FWideString SectionName;
        FInternedName Key;
        FWideString Member;
    };
    // Filled by "*" lines: applied to every section whose header comes later and whose name ends with the entry's.
    TArray<FStructKeyRegistration> StructKeyRegistry;

private:
    void CopyFrom(const FConfigFileData& Other);
    void ParseTextLines(const char16_t* Text, bool bWithOperators);

    THashMap<FWideString, FConfigSection*> Sections;
};

using FConfigEntryVisitor = TCallable<void(const FWideString& KeyText, const FWideString& Value)>;

// The library's one configuration store, reached through GConfig while it exists. Files by name (ASCII caseless).
// Nothing is ever read from or written to disk: files are filled from built-in text and by the SDK configuration
// client. Threads: every read below takes a shared lock and every write an exclusive one, so the transport threads
// may read while the game thread rewrites the default file. FindFile and GetSection hand out bare pointers that
// only the writing thread (the game thread) may keep using; other threads use the locked operations.
// A getter that returns false leaves its output untouched.
class FConfigStore
{
public:
    TAV_SDK_HEAP_OBJECT

    FConfigStore();
    virtual ~FConfigStore();
    virtual void DisableFileOperations();
    virtual void EnableFileOperations();
    virtual bool AreFileOperationsDisabled() const;
    // Pairs whose key begins with PrefixA open an entry keyed by their value; following PrefixB pairs append their
    // values to it; any other pair closes it. An empty prefix matches nothing.
    virtual void GetSectionPrefixMap(const char16_t* Section, const char16_t* PrefixA, const char16_t* PrefixB,
                                     THashMap<FWideString, TArray<FWideString>>& Out, const FWideString& FileName);
    virtual void GetSectionPrefixNameMap(const char16_t* Section, const char16_t* PrefixA, const char16_t* PrefixB,
                                         THashMap<FInternedName, TArray<FInternedName>, FInternedNameKeyTraits>& Out,
                                         const FWideString& FileName);
    virtual void DumpMemoryUsage(FLogDevice& Output);
    virtual size_t GetMemoryUsage();
    // Visits (key text, value) of every pair of the section in storage order; false without file or section.
    virtual bool ForEachEntry(const FConfigEntryVisitor& Visitor, const char16_t* Section, const FWideString& FileName);

    // The file, or null. An empty name finds nothing; bCreate adds an empty file under the name.
    FConfigFileData* Find(const FWideString& FileName, bool bCreate);

    bool GetString(const char16_t* Section, const char16_t* Key, FWideString& Out, const FWideString& FileName);
    // The numeric getters read the default file; conversion follows the C runtime (_wtoi, _wtof, wcstod).
    bool GetInt(const char16_t* Section, const char16_t* Key, int32& Out);
    bool GetFloat(const char16_t* Section, const char16_t* Key, float& Out);
    bool GetDouble(const char16_t* Section, const char16_t* Key, double& Out);
    bool GetBool(const char16_t* Section, const char16_t* Key, bool& Out, const FWideString& FileName);
    // Empties Out; returns the number of values copied, oldest first.
    int32 GetArray(const char16_t* Section, const char16_t* Key, TArray<FWideString>& Out, const FWideString& FileName);
    // The section of the default file, or null (see the thread note above).
    FConfigSection* GetSection(const char16_t* Section);
    // Names of the default file's sections in storage order; false when the default file is missing.
    bool GetSectionNames(TArray<FWideString>& Out);
    void SetString(const char16_t* Section, const char16_t* Key, const char16_t* Value, const FWideString& FileName);
    // The store is read-only: nothing is ever written back.
    void Flush(bool bRemoveFromCache, const FWideString& FileName);

    // Runs Writer(file) under the exclusive lock, the file created when missing; for whole-file rewrites such as
    // the SDK configuration client's merges. Reader(file or null) runs under the shared lock.
    template <typename WriterType> void WriteFile(const FWideString& FileName, WriterType&& Writer)
    {
        std::unique_lock Lock(Mutex);
        if (FConfigFileData* File = FindLocked(FileName, true))
            Writer(*File);
    }
    template <typename ReaderType> void ReadFile(const FWideString& FileName, ReaderType&& Reader)
    {
        std::shared_lock Lock(Mutex);
        Reader(static_cast<const FConfigFileData*>(FindLocked(FileName, false)));
    }

    bool IsReadyForUse() const { return bReadyForUse; }
    void SetReadyForUse(bool bReady) { bReadyForUse = bReady; }
    bool IsReadOnly() const { return bReadOnly; }

private:
    FConfigFileData* FindLocked(const FWideString& FileName, bool bCreate);
    const FWideString* FindValueLocked(const char16_t* Section, const char16_t* Key, const FWideString& FileName);

    mutable std::shared_mutex Mutex;
    THashMap<FWideString, FConfigFileData*> Files;
    // The file added last under its exact name: most lookups name it, and an exact compare is cheaper than the
    // caseless hash. Written under the exclusive lock; files are never removed, so the pointer stays valid.
    FWideString LastAddedName;
    FConfigFileData* LastAddedFile = nullptr;
    // Unique per store made in this process: threads' cached key names are only reused for the same store.
    const uint64 Serial;
    bool bFileOperationsDisabled = false;
    bool bReadyForUse = false;
    bool bReadOnly = true;
};

// The store while it exists (library initialisation to shutdown), else null.
extern FConfigStore* GConfig;
// The name under which the built-in file is stored; set at initialisation, emptied at shutdown.
extern FWideString& GDefaultConfigFile;
