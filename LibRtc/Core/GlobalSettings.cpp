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
    // The slot releases the old description outside its lock: its callables may own what they like.
    CustomAudioCodec.Store(MakeShared<FCustomAudioCodecSettings>(std::move(Settings)));
    FLogger::LogVerbose(ELogCategory::Audio, u"CustomAudioCodec has been set");
}

void FGlobalSettings::ResetCustomAudioCodec()
{
    CustomAudioCodec.Reset();
}

TSharedPointer<const FCustomAudioCodecSettings> FGlobalSettings::GetCustomAudioCodec() const
{
    return CustomAudioCodec.Load();
}
} // namespace LibRtc
