/// The installed localized-text hooks and the core's helpers over them.
#include "Core/Text/LocalizedTextHook.h"

#include <atomic>

namespace
{
// Set once while the library loads, before any thread of the library runs; read without a lock afterwards.
std::atomic<bool> GHooksSet{false};
FLocalizedTextHooks GHooks;
} // namespace

void SetLocalizedTextHooks(const FLocalizedTextHooks& Hooks)
{
    GHooks = Hooks;
    // The flag goes up only after the copy. This release store pairs with the acquire loads below,
    // so a thread that sees true also sees the complete hooks.
    GHooksSet.store(true, std::memory_order_release);
}

FWideString MakeCoreText(const char16_t* Source, const char16_t* Namespace, const char16_t* Key, FTextHandle* OutText)
{
    if (GHooksSet.load(std::memory_order_acquire) && GHooks.Make != nullptr && GHooks.Display != nullptr)
    {
        FTextHandle Text;
        // When Make fails, control falls through to the plain source string and OutText is not
        // written.
        if (GHooks.Make(Text, Source, Namespace, Key))
        {
            FWideString Display;
            GHooks.Display(Text, Display);
            // The text is moved out last, since Display still needs it.
            if (OutText != nullptr)
                *OutText = std::move(Text);
            return Display;
        }
    }
    return FWideString(Source);
}

bool FormatCoreText(const char16_t* Source, const char16_t* Namespace, const char16_t* Key,
                    const FCoreTextArgument* Args, int32 Count, FWideString& OutDisplay, FTextHandle* OutText)
{
    if (!GHooksSet.load(std::memory_order_acquire) || GHooks.Make == nullptr || GHooks.FormatByIndex == nullptr ||
        GHooks.Display == nullptr)
        return false;
    FTextHandle Pattern;
    if (!GHooks.Make(Pattern, Source, Namespace, Key))
        return false;
    FTextHandle Result;
    if (!GHooks.FormatByIndex(Result, Pattern, Args, Count))
        return false;
    // Both outputs are written only from here on, after every step that can fail, so a false
    // return leaves the caller's string and handle as they were.
    GHooks.Display(Result, OutDisplay);
    if (OutText != nullptr)
        *OutText = std::move(Result);
    return true;
}
