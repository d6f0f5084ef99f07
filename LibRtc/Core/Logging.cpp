/// \file The conference client's logger, log service and log text helpers.
#include "LibRtc/Core/Logging.h"

#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogMacros.h"
#include "LibRtc/Core/ProcessSingleton.h"
#include "LibRtc/Core/ResultCodes.h"

namespace LibRtc
{
namespace LogDetail
{
// Carries the client's log calls into the engine log, and engine log lines out to a registered
// callable. Going out, a call that passes the level table reaches FLogger::Write, which formats it
// and writes it on one engine channel. Coming in, the redirector hands engine lines to the
// logger's output device, which translates name and verbosity and passes them to FLogService. Both
// ways read the table below; making the logger fills it from the engine, so the logger must exist
// before a level is changed. The UTF-8 helpers at the end share no state with the rest.
std::atomic<int32> Levels[NumLogCategories] = {600, 600, 600, 600, 600, 600, 600, 600};
} // namespace LogDetail

namespace
{
// The engine category that carries each category's configured verbosity; none for Other.
FLogChannel* EngineCategory(int32 Index)
{
    switch (Index)
    {
    case 0:
        return &LogLibRTCRTCP;
    case 1:
        return &LogLibRTCMediaService;
    case 2:
        return &LogLibRTCCore;
    case 3:
        return &LogLibRTCAudio;
    case 5:
        return &LogLibRTCWebRTC;
    case 6:
        return &LogLibRTCVideo;
    case 7:
        return &LogLibRTCVideoCodec;
    default:
        return nullptr;
    }
}

const char16_t* LinePrefix(int32 Index)
{
    switch (Index)
    {
    case 0:
        return u"LibRTCRTCP: %s";
    case 1:
        return u"LibRTCMediaService: %s";
    case 2:
        return u"LibRTCCore: %s";
    case 3:
        return u"LibRTCAudio: %s";
    case 5:
        return u"LibRTCWebRTC: %s";
    case 6:
        return u"LibRTCVideo: %s";
    case 7:
        return u"LibRTCVideoCodec: %s";
    default:
        return nullptr;
    }
}

// Indexed by ELogCategory, in step with the two switches above; the null at 4 keeps Other from
// matching by name.
const char16_t* const EngineCategoryNames[] = {
    u"LogLibRTCRTCP", u"LogLibRTCMediaService", u"LogLibRTCCore",  u"LogLibRTCAudio",
    nullptr,          u"LogLibRTCWebRTC",       u"LogLibRTCVideo", u"LogLibRTCVideoCodec"};

// Compares text without regard to case; a name outside the table falls to Other, so no line is
// lost here.
ELogCategory CategoryOfEngineName(FInternedName Name)
{
    const FWideString Text = FInternedName::ToWideString(Name);
    for (int32 Index = 0; Index < NumLogCategories; ++Index)
    {
        if (EngineCategoryNames[Index] != nullptr && Text.EqualsIgnoreCase(EngineCategoryNames[Index]))
            return static_cast<ELogCategory>(Index);
    }
    return ELogCategory::Other;
}
} // namespace

ELogLevel VerbosityToLogLevel(uint8 Verbosity)
{
    static constexpr ELogLevel Table[] = {ELogLevel::Off,     ELogLevel::Fatal,      ELogLevel::Error,
                                          ELogLevel::Warning, ELogLevel::Info,       ELogLevel::Info,
                                          ELogLevel::Verbose, ELogLevel::VeryVerbose};
    // Verbosity 7 and anything above it give VeryVerbose, so an out-of-range value never indexes
    // the table.
    return Verbosity < 7 ? Table[Verbosity] : ELogLevel::VeryVerbose;
}

// Only the exact level values match: 250 is not rounded to a neighbour but goes to 7, the most
// detailed verbosity.
uint8 LogLevelToVerbosity(int32 Level)
{
    switch (Level)
    {
    case 0:
        return 0;
    case 100:
        return 1;
    case 200:
        return 2;
    case 300:
        return 3;
    case 400:
        return 5;
    case 500:
        return 6;
    default:
        return 7;
    }
}

// Starts with a callable that does nothing, so Dispatch has a target before a logger is
// registered.
FLogService::FLogService() : Logger(MakeShared<FLoggerCallable>([](ELogCategory, ELogLevel, const FWideString&) {})) {}

// The returned reference keeps the callable alive during a call, even if another thread swaps it
// out meanwhile.
FLogService::FSharedLogger FLogService::TakeLogger() const
{
    std::lock_guard Guard(Lock);
    return Logger;
}

void FLogService::SwapLogger(FSharedLogger NewLogger)
{
    {
        // The inner scope ends the lock before NewLogger, which holds the old callable after the
        // swap, is destroyed. The mutex is not recursive, so a destructor that logged back into
        // this service under the lock would block itself.
        std::lock_guard Guard(Lock);
        std::swap(Logger, NewLogger);
    }
    // The previous callable goes here, outside the lock.
}

int32 FLogService::RegisterLogger(const FLoggerCallable& NewLogger)
{
    SwapLogger(MakeShared<FLoggerCallable>(NewLogger));
    FLogger::LogVerbose(ELogCategory::Core, u"A logger has been registered");
    return 0;
}

int32 FLogService::SetLowestLevel(int32 Category, int32 Level)
{
    // Fetched before a level is stored, because the logger's constructor fills the whole table and
    // would overwrite the new value.
    FLogger& TheLogger = FLogger::Get();
    if (Category == AllLogCategories)
    {
        for (int32 Index = 0; Index < NumLogCategories; ++Index)
            TheLogger.SetLevel(Index, Level);
        SetWebRtcBridgeLevel(static_cast<ELogLevel>(Level));
    }
    else if (Category < 0 || Category >= NumLogCategories)
    {
        FLogger::LogError(ELogCategory::Core, u"The log category '{0}' is invalid", Category);
        return static_cast<int32>(EResultCode::InvalidParameters);
    }
    else
    {
        TheLogger.SetLevel(Category, Level);
        if (Category == static_cast<int32>(ELogCategory::WebRTC))
            SetWebRtcBridgeLevel(static_cast<ELogLevel>(Level));
    }
    // Subject to the level just set: after SetLowestLevel(2, 200) the Core entry is 200, below
    // Verbose's 500, and this confirmation is not written.
    FLogger::LogVerbose(ELogCategory::Core,
                        u"The log rule has been overwritten to the category: '{0}' with the lowest level: '{1}'",
                        Category, Level);
    return static_cast<int32>(EResultCode::Success);
}

void FLogService::Dispatch(ELogCategory Category, ELogLevel Level, const FWideString& Text)
{
    const FSharedLogger Current = TakeLogger();
    if (Current && Current->IsBound())
        (*Current)(Category, Level, Text);
}

void FLogService::ResetLogger()
{
    SwapLogger(MakeShared<FLoggerCallable>([](ELogCategory, ELogLevel, const FWideString&) {}));
}

namespace
{
std::atomic<int32> GWebRtcBridgeLevel{static_cast<int32>(ELogLevel::Warning)};
std::atomic<FWebRtcLevelHook> GWebRtcBridgeHook{nullptr};
} // namespace

// Stores before calling the hook, so a hook that reads GetWebRtcBridgeLevel gets the new level.
void SetWebRtcBridgeLevel(ELogLevel Level)
{
    GWebRtcBridgeLevel.store(static_cast<int32>(Level), std::memory_order_relaxed);
    if (const FWebRtcLevelHook Hook = GWebRtcBridgeHook.load(std::memory_order_acquire))
        Hook(Level);
}

ELogLevel GetWebRtcBridgeLevel()
{
    return static_cast<ELogLevel>(GWebRtcBridgeLevel.load(std::memory_order_relaxed));
}

// Installing does not call the hook, so the installer has to read the current level itself. Null
// removes it, though a thread that has already loaded the old pointer may still call it. The
// release store pairs with the acquire load, making what was set up before installation visible to
// the caller.
void SetWebRtcBridgeHook(FWebRtcLevelHook Hook)
{
    GWebRtcBridgeHook.store(Hook, std::memory_order_release);
}

void FLoggerOutputDevice::Write(const char16_t* Text, uint8 Verbosity, FInternedName Category)
{
    // A logger made after the services' teardown has no service to reach.
    if (!Service)
        return;
    const ELogCategory Index = CategoryOfEngineName(Category);
    const ELogLevel Level = VerbosityToLogLevel(Verbosity & VerbosityMask);
    // Other has no engine channel to which SetLevel could pass its level, so it is applied here.
    // With Other at Warning (300), a Display line of verbosity 4 becomes Info (400) and is
    // dropped, while an Error (200) goes through.
    if (Index == ELogCategory::Other && static_cast<int32>(Level) > FLogger::GetLevel(ELogCategory::Other))
        return;
    // The registered logger writes to the engine itself; its lines coming back here would forward forever.
    static thread_local bool bDispatching = false;
    if (bDispatching)
        return;
    bDispatching = true;
    Service->Dispatch(Index, Level, FWideString(Text != nullptr ? Text : u""));
    bDispatching = false;
}

namespace
{
TProcessSingleton<FLogger>& LoggerSlot()
{
    static TProcessSingleton<FLogger> Slot;
    return Slot;
}
} // namespace

FLogger& FLogger::Get()
{
    // The lambda sits inside this member because the constructor is private.
    return LoggerSlot().Get([](void* Block) { return ::new (Block) FLogger(); });
}

bool FLogger::TearDown()
{
    return LoggerSlot().Destroy();
}

FLogger::FLogger() : OutputDevice(GetLogService())
{
    // Levels are filled before the device is added, since a line may arrive as soon as it is and
    // Write reads the Other entry. An engine verbosity of 5 is stored as 400; Other, with no
    // channel, starts at 300.
    for (int32 Index = 0; Index < NumLogCategories; ++Index)
    {
        const FLogChannel* Engine = EngineCategory(Index);
        const int32 Level = Engine != nullptr ? static_cast<int32>(VerbosityToLogLevel(Engine->GetVerbosity()))
                                              : static_cast<int32>(ELogLevel::Warning);
        LogDetail::Levels[Index].store(Level, std::memory_order_relaxed);
    }
    FLogRedirector::Get().AddDevice(&OutputDevice);
}

FLogger::~FLogger()
{
    // Runs before the OutputDevice member is destroyed, so the redirector is not left with a
    // pointer to a dead device.
    FLogRedirector::Get().RemoveDevice(&OutputDevice);
}

int32 FLogger::GetLevel(ELogCategory Category)
{
    // The unsigned cast turns a negative category into a huge index, so one comparison rejects
    // both ends; the result is then 0, which is Off.
    const uint32 Index = static_cast<uint32>(Category);
    return Index < NumLogCategories ? LogDetail::Levels[Index].load(std::memory_order_relaxed) : 0;
}

void FLogger::SetLevel(int32 Category, int32 Level)
{
    if (Category < 0 || Category >= NumLogCategories)
        return;
    LogDetail::Levels[Category].store(Level, std::memory_order_relaxed);
    // The table keeps the level as given, while the engine channel gets its mapped verbosity;
    // Other changes in the table alone.
    if (FLogChannel* Engine = EngineCategory(Category))
        Engine->SetVerbosity(LogLevelToVerbosity(Level));
}

void FLogger::Write(ELogCategory Category, ELogLevel Level, const char16_t* Pattern,
                    const TArray<FFormatArgValue>& Values)
{
    // The first call passes the caller's test on the table's initial 600. Making the logger loads
    // the real levels, so the test is repeated.
    Get();
    if (!IsEnabled(Category, Level))
        return;
    // Other has no prefix, so lines logged under it are not written.
    const char16_t* Prefix = LinePrefix(static_cast<int32>(Category));
    if (Prefix == nullptr)
        return;
    // A Fatal line would end in the error history instead of the log: it is written at Error.
    uint8 Verbosity = LogLevelToVerbosity(static_cast<int32>(Level));
    if (Verbosity < static_cast<uint8>(EVerbosity::Error))
        Verbosity = static_cast<uint8>(EVerbosity::Error);
    // Every category goes out on this one channel, so its verbosity is a second gate and the
    // prefix is what tells the categories apart.
    if (!LogTAVRTC.IsEnabled(static_cast<EVerbosity>(Verbosity)))
        return;
    const FStringFormatter* Formatter = FStringFormatter::Get();
    // Without a formatter the pattern is written with its placeholders unfilled. The text is later
    // passed as the argument of the prefix's %s, so percent signs in it are not read as format
    // specifiers.
    const FWideString Text =
        Formatter != nullptr ? Formatter->FormatOrderedOrPattern(Pattern, Values) : FWideString(Pattern);
    FLogDispatch::Logf(nullptr, 0, &LogTAVRTC.Name, Verbosity, Prefix, *Text);
}

FWideString AbbreviateForLog(const FWideString& Text)
{
    const int32 Count = Text.Len();
    if (Count == 0)
        return FWideString(u"...");
    // Keep never exceeds Count, so both copies stay inside the text: 8 units "abcdefgh" give
    // "a...h", 11 units "Participant" give "Par...ant".
    const int32 Keep = Count < 9 ? 1 : 3;
    const FWideString Head(Keep, *Text);
    const FWideString Tail(Keep, *Text + Count - Keep);
    return FWideString::Sprintf(u"%s...%s", *Head, *Tail);
}

FWideString MakeRedactedText()
{
    return FWideString(u"<Redacted>");
}

std::string ToUtf8(const FWideString& Text)
{
    std::string Out;
    const int32 Count = Text.Len();
    if (Count == 0)
        return Out;
    const char16_t* Units = *Text;
    auto CodePointAt = [&](int32& Index) -> uint32
    {
        const uint32 Unit = Units[Index++];
        // Joins a surrogate pair and moves past both units: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. A high surrogate at the end of the text fails the Index < Count test
        // and becomes U+FFFD.
        if (Unit >= 0xD800 && Unit < 0xDC00 && Index < Count && Units[Index] >= 0xDC00 && Units[Index] < 0xE000)
            return 0x10000 + ((Unit - 0xD800) << 10) + (Units[Index++] - 0xDC00);
        return Unit >= 0xD800 && Unit < 0xE000 ? 0xFFFD : Unit;
    };
    // The first pass only measures, so that the second appends into storage reserved once; both
    // use the same decoder and therefore agree.
    size_t Size = 0;
    for (int32 Index = 0; Index < Count;)
    {
        const uint32 Code = CodePointAt(Index);
        Size += Code < 0x80 ? 1 : Code < 0x800 ? 2 : Code < 0x10000 ? 3 : 4;
    }
    Out.reserve(Size);
    for (int32 Index = 0; Index < Count;)
    {
        const uint32 Code = CodePointAt(Index);
        if (Code < 0x80)
        {
            Out.push_back(static_cast<char>(Code));
        }
        else if (Code < 0x800)
        {
            Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
            Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
        }
        else if (Code < 0x10000)
        {
            Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
            Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
        }
        else
        {
            // U+1F600 is written as F0 9F 98 80.
            Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
            Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
            Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
        }
    }
    return Out;
}

FWideString FromUtf8(const char* Bytes, int32 Count)
{
    FWideString Out;
    if (Bytes == nullptr || Count <= 0)
        return Out;
    const unsigned char* In = reinterpret_cast<const unsigned char*>(Bytes);
    // Reads one code point at Index, never past Count; a malformed or truncated sequence gives U+FFFD and moves
    // past its first byte only.
    auto Next = [&](int32& Index) -> uint32
    {
        const uint32 Lead = In[Index];
        int32 Extra;
        uint32 Code;
        uint32 Minimum;
        if (Lead < 0x80)
        {
            ++Index;
            return Lead;
        }
        // C0 and C1 are left out because they could only begin overlong forms; from F5 on, the
        // code point would exceed U+10FFFF.
        if (Lead >= 0xC2 && Lead < 0xE0)
        {
            Extra = 1, Code = Lead & 0x1F, Minimum = 0x80;
        }
        else if (Lead >= 0xE0 && Lead < 0xF0)
        {
            Extra = 2, Code = Lead & 0x0F, Minimum = 0x800;
        }
        else if (Lead >= 0xF0 && Lead < 0xF5)
        {
            Extra = 3, Code = Lead & 0x07, Minimum = 0x10000;
        }
        else
        {
            ++Index;
            return 0xFFFD;
        }
        // Checked before the continuation bytes are read. A text ending in E2 82 has one byte left
        // where two are needed, so each of its bytes gives its own U+FFFD.
        if (Count - Index - 1 < Extra)
        {
            ++Index;
            return 0xFFFD;
        }
        for (int32 Step = 1; Step <= Extra; ++Step)
        {
            const uint32 Byte = In[Index + Step];
            if ((Byte & 0xC0) != 0x80)
            {
                // Moving on by one byte keeps a good character after a broken lead: C3 41 gives
                // U+FFFD and then "A".
                ++Index;
                return 0xFFFD;
            }
            Code = (Code << 6) | (Byte & 0x3F);
        }
        // Minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Encoded surrogates
        // such as ED A0 80 (U+D800) are refused too.
        if (Code < Minimum || Code > 0x10FFFF || (Code >= 0xD800 && Code < 0xE000))
        {
            ++Index;
            return 0xFFFD;
        }
        Index += Extra + 1;
        return Code;
    };
    int32 Units = 0;
    // Code points from 0x10000 up take two UTF-16 units, the rest one.
    for (int32 Index = 0; Index < Count;)
        Units += Next(Index) >= 0x10000 ? 2 : 1;
    Out.Reserve(Units);
    for (int32 Index = 0; Index < Count;)
    {
        const uint32 Code = Next(Index);
        if (Code >= 0x10000)
        {
            // U+1F600 leaves 0xF600 after the subtraction; its upper bits 0x3D give D83D and its
            // low ten bits 0x200 give DE00.
            Out.AppendChar(static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10)));
            Out.AppendChar(static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF)));
        }
        else
        {
            Out.AppendChar(static_cast<char16_t>(Code));
        }
    }
    return Out;
}

FWideString FromUtf8(std::string_view Text)
{
    return FromUtf8(Text.data(), static_cast<int32>(Text.size()));
}
} // namespace LibRtc
