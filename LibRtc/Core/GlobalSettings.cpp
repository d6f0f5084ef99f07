/// \file FGlobalSettings: the snapshot swap.
#include "LibRtc/Core/GlobalSettings.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ProcessSingleton.h"

namespace LibRtc
{
namespace
{
TProcessSingleton<FGlobalSettings>& SettingsSlot()
{
    static TProcessSingleton<FGlobalSettings> Slot;
    return Slot;
}
} // namespace

FGlobalSettings& FGlobalSettings::Get()
{
    return SettingsSlot().Get([](void* Block) { return ::new (Block) FGlobalSettings(); });
}

bool FGlobalSettings::TearDown()
{
    return SettingsSlot().Destroy();
}

void FGlobalSettings::SetCustomAudioCodec(FCustomAudioCodecSettings Settings)
{
    Settings.bSet = true;
    TSharedPointer<const FCustomAudioCodecSettings> Made = MakeShared<FCustomAudioCodecSettings>(std::move(Settings));
    // The old description is released outside the lock: its callables may own what they like.
    TSharedPointer<const FCustomAudioCodecSettings> Old;
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Old = std::move(CustomAudioCodec);
        CustomAudioCodec = std::move(Made);
    }
    FLogger::LogVerbose(ELogCategory::Audio, u"CustomAudioCodec has been set");
}

void FGlobalSettings::ResetCustomAudioCodec()
{
    TSharedPointer<const FCustomAudioCodecSettings> Old;
    std::lock_guard<std::mutex> Guard(Lock);
    Old = std::move(CustomAudioCodec);
}

TSharedPointer<const FCustomAudioCodecSettings> FGlobalSettings::GetCustomAudioCodec() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    return CustomAudioCodec;
}
} // namespace LibRtc
