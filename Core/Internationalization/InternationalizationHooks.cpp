/// Installs the localized-text hooks of the core below, and the subsystem's part of the library shutdown.
#include "Core/Internationalization/Internationalization.h"

#include "Core/Internationalization/Culture.h"
#include "Core/Internationalization/TextFormatter.h"
#include "Core/Internationalization/TextRegistry.h"

namespace
{
// Connects the core's localized-text hooks to the localization types and tears the subsystem down
// at shutdown. The three hooks convert between the core's plain handles and FLocalizedText: one
// finds or adds a display string, one formats a pattern with arguments, one yields the text to
// show. The first two return false and leave Out alone when there is no registry.
bool MakeHook(FTextHandle& Out, const char16_t* Source, const char16_t* Namespace, const char16_t* Key)
{
    FLocalizedTextRegistry* Registry = FLocalizedTextRegistry::Get();
    if (Registry == nullptr)
        return false;
    FLocalizedText Text;
    Registry->FindOrAddDisplayString(Text, Source, Namespace, Key);
    Out = Text.ToHandle();
    return true;
}

bool FormatHook(FTextHandle& Out, const FTextHandle& Pattern, const FCoreTextArgument* Args, int32 Count)
{
    if (!Pattern.IsSet() || FLocalizedTextRegistry::Get() == nullptr)
        return false;
    TArray<FTextFormatArgument> Arguments;
    Arguments.Reserve(Count);
    for (int32 Index = 0; Index < Count; ++Index)
        Arguments.Add(Args[Index].bIsNumber
                          ? FTextFormatArgument::FromInt64(Args[Index].Number)
                          : FTextFormatArgument::FromText(FLocalizedText::FromWideString(Args[Index].String)));
    // Arguments are matched by position, so their order in Args has to be kept. The array is not
    // used again and can be moved.
    Out = FLocalizedText::FormatByIndex(FCompiledTextPattern::FromText(FLocalizedText::FromHandle(Pattern)),
                                        std::move(Arguments))
              .ToHandle();
    return true;
}

void DisplayHook(const FTextHandle& Text, FWideString& Out)
{
    Out = FLocalizedText::FromHandle(Text).ToString();
}

// Exists for its initializer: the comma expression installs the hooks during static initialization
// and then yields true.
[[maybe_unused]] const bool GHooksInstalled =
    (SetLocalizedTextHooks(FLocalizedTextHooks{&MakeHook, &FormatHook, &DisplayHook}), true);
} // namespace

void ShutdownInternationalization()
{
    FCultureRegistry::Teardown();
    FLocalizedTextRegistry::Teardown();
    ShutdownTextRegistries();
}
