/// \file The SDK log device, the logging exports and the logging side of start and shutdown.
#include "Core/LogOutput/SdkLogDevice.h"

#include "Core/Containers/StringConversion.h"
#include "Core/LogOutput/FatalError.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Names/InternedNamePool.h"
#include "Core/Text/WideCStr.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
constexpr int32 MaxCategoryNameChars = 1023;

std::atomic<bool> LoggingStarted{false};

// The name's text as 8-bit characters with its number suffix; units above 127 become '?'.
void CopyNameText(FInternedName Name, char* Out, int32 Room)
{
    const uint8_t* Entry = FInternedNamePool::Get().GetEntry(Name.EntryId);
    const int32 Length = FInternedNamePool::EntryLength(Entry);
    const bool bWide = FInternedNamePool::EntryIsWide(Entry);
    int32 Count = 0;
    for (; Count < Length && Count < Room - 1; ++Count)
    {
        uint32 Unit = 0;
        if (bWide)
        {
            char16_t Wide;
            std::memcpy(&Wide, Entry + 2 + 2 * Count, sizeof(Wide));
            Unit = Wide;
        }
        else
        {
            Unit = Entry[2 + Count];
        }
        Out[Count] = Unit < 128 ? char(Unit) : '?';
    }
    if (Name.Number > 0 && Count < Room - 1)
    {
        const int Written = std::snprintf(Out + Count, size_t(Room - Count), "_%d", Name.Number - 1);
        Count = Written > 0 && Count + Written < Room ? Count + Written : Room - 1;
    }
    Out[Count] = 0;
}

FSdkLogDevice& SdkLogDevice()
{
    // Never destroyed: a redirector that outlives static destruction may still name it.
    alignas(FSdkLogDevice) static unsigned char Storage[sizeof(FSdkLogDevice)];
    static FSdkLogDevice* const Device = ::new (Storage) FSdkLogDevice();
    return *Device;
}
} // namespace

FSdkLogDevice::FSdkLogDevice()
{
    Reset();
}

void FSdkLogDevice::Reset()
{
    Callback.store(nullptr, std::memory_order_release);
    for (std::atomic<int32>& Level : Levels)
        Level.store(DefaultLevel, std::memory_order_relaxed);
}

int32 FSdkLogDevice::CategoryNameToChannel(FInternedName Category)
{
    for (int32 Channel = 0; Channel < NumChannelLogCategories; ++Channel)
    {
        if (GetChannelLogCategory(Channel).Name.Resolve() == Category)
            return Channel;
    }
    return AllChannels;
}

int32 FSdkLogDevice::VerbosityToLevel(uint8 Verbosity)
{
    static constexpr int32 ByVerbosity[7] = {0, 100, 200, 300, 400, 400, 500};
    return Verbosity < 7 ? ByVerbosity[Verbosity] : 600;
}

uint8 FSdkLogDevice::LevelToVerbosity(int32 Level)
{
    switch (Level)
    {
    case 0:
        return uint8(EVerbosity::NoLogging);
    case 100:
        return uint8(EVerbosity::Fatal);
    case 200:
        return uint8(EVerbosity::Error);
    case 300:
        return uint8(EVerbosity::Warning);
    case 400:
        return uint8(EVerbosity::Log);
    case 500:
        return uint8(EVerbosity::Verbose);
    default:
        return uint8(EVerbosity::VeryVerbose);
    }
}

int32 FSdkLogDevice::GetLevel(int32 Channel) const
{
    return Channel >= 0 && Channel < NumChannelLogCategories ? Levels[Channel].load(std::memory_order_relaxed)
                                                             : DefaultLevel;
}

void FSdkLogDevice::SetLevels(int32 Channel, int32 Level)
{
    const auto Apply = [this, Level](int32 One)
    {
        const bool bKnown = One >= 0 && One < NumChannelLogCategories;
        // No line ever carries another channel value, so for those only the category change has an effect.
        if (bKnown)
            Levels[One].store(Level, std::memory_order_relaxed);
        (bKnown ? GetChannelLogCategory(One) : LogTAV).SetVerbosity(LevelToVerbosity(Level));
    };
    if (Channel == AllChannels)
    {
        for (int32 One = 0; One < NumChannelLogCategories; ++One)
            Apply(One);
    }
    else
    {
        Apply(Channel);
    }
}

void FSdkLogDevice::Write(const char16_t* Text, uint8 Verbosity, FInternedName Category)
{
    const TAV_LogCallback Target = Callback.load(std::memory_order_acquire);
    if (Target == nullptr)
        return;
    const int32 Level = VerbosityToLevel(Verbosity);
    const int32 ChannelLevel = GetLevel(CategoryNameToChannel(Category));
    if (Level > ChannelLevel || ChannelLevel == 0)
        return;
    Emit(Target, Text, Category, Level);
}

void FSdkLogDevice::Emit(TAV_LogCallback Target, const char16_t* Text, FInternedName Category, int32 Level)
{
    char CategoryName[MaxCategoryNameChars + 1];
    CopyNameText(Category, CategoryName, sizeof(CategoryName));

    const int32 Units = int32(FWideCStr::Strnlen(Text, size_t(MaxInt32 / 4)));
    int32 Bytes = 0;
    if (Utf16ToUtf8Size(&Bytes, MaxTextBytes - 1, Text, Units) < 0)
        return;
    char Stack[StackTextBytes];
    char* Utf8 = Stack;
    if (Bytes + 1 > StackTextBytes)
    {
        Utf8 = static_cast<char*>(GetSdkAllocator().Allocate(size_t(Bytes) + 1, 0));
        if (Utf8 == nullptr)
            return;
    }
    char* Cursor = Utf8;
    FUtf8Conv::FromWide(&Cursor, Bytes, Text, Units);
    Utf8[Bytes] = 0;

    const TAV_LogRecord Record{CategoryName, Utf8, Level};
    Target(&Record);
    if (Utf8 != Stack)
        GetSdkAllocator().Free(Utf8);
}

void FSdkLogging::Startup()
{
    FLogRedirector& Redirector = FLogRedirector::Get();
    // Interned now, so the error path never has to grow the name pool (it may fail inside it).
    ResolveLibraryLogCategoryNames();
    InstallErrorDevice();
    FSdkLogDevice& Device = SdkLogDevice();
    Device.Reset();
    Redirector.AddDevice(&Device);
    Redirector.Flush();
    LoggingStarted.store(true, std::memory_order_release);
}

void FSdkLogging::Shutdown()
{
    if (!LoggingStarted.exchange(false, std::memory_order_acq_rel))
        return;
    FLogRedirector& Redirector = FLogRedirector::Get();
    FSdkLogDevice& Device = SdkLogDevice();
    Redirector.RemoveDevice(&Device);
    Redirector.Close();
    Device.Reset();
}

bool FSdkLogging::IsStarted()
{
    return LoggingStarted.load(std::memory_order_acquire);
}

FSdkLogDevice& FSdkLogging::GetDevice()
{
    return SdkLogDevice();
}

namespace TavHandWritten
{
TAV_EResult TAV_Logging_SetCallback(TAV_LogCallback Callback)
{
    if (!FSdkLogging::IsStarted())
        return TAV_NotConfigured;
    SdkLogDevice().SetCallback(Callback);
    return TAV_Success;
}

TAV_EResult TAV_Logging_SetLogLevel(TAV_ELogChannel LogCategory, int32_t LogLevel)
{
    if (!FSdkLogging::IsStarted())
        return TAV_NotConfigured;
    SdkLogDevice().SetLevels(LogCategory, LogLevel);
    return TAV_Success;
}
} // namespace TavHandWritten
