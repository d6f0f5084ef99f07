/// \file Writing and reading connect strings.
#include "Sdk/Platform/ConnectString.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Text/PatternFormat.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* ParamId = u"TAVInvite=";
constexpr int32 FormatVersion = 1;

const char16_t* GameTypeLetter(EIntegratedGameType Type)
{
    switch (Type)
    {
    case EIntegratedGameType::Lobby:
        return u"L";
    case EIntegratedGameType::Session:
        return u"S";
    case EIntegratedGameType::CustomInvite:
        return u"C";
    }
    return nullptr;
}

bool IsDigit(char16_t Unit)
{
    return Unit >= u'0' && Unit <= u'9';
}
} // namespace

FWideString MakeConnectString(const FConnectStringGameDesc& Desc)
{
    const char16_t* Letter = GameTypeLetter(Desc.GameType);
    if (!Letter)
        return FWideString();
    FFormatNamedArgs Args;
    Args.Add(FWideString(u"ParamId"), FFormatArgValue::FromText(ParamId));
    Args.Add(FWideString(u"Version"), FFormatArgValue::FromString(FWideString::Sprintf(u"%02d", FormatVersion)));
    Args.Add(FWideString(u"GameId"), FFormatArgValue::FromString(Desc.GameId));
    Args.Add(FWideString(u"GameType"), FFormatArgValue::FromText(Letter));
    const FStringFormatter* Formatter = FStringFormatter::Get();
    constexpr const char16_t* Pattern = u"-{ParamId}{Version}{GameType}{GameId}";
    if (!Formatter)
        return FWideString(Pattern);
    return Formatter->FormatNamedOrPattern(Pattern, Args);
}

// Nothing of the text is logged: the rest of a command line may hold a login code, and the value names the game.
bool ParseConnectString(const FWideString& Text, TOptionalValue<FConnectStringGameDesc>& OutDesc)
{
    constexpr const char16_t* Redacted = u"<Redacted>";
    FWideString Value;
    if (!FTokenParse::ReadValue(*Text, ParamId, Value))
        return true;
    if (Value.Len() < 2 || !IsDigit(Value[0]) || !IsDigit(Value[1]))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"ParseConnectString: Bad Parse: %s", Redacted);
        return false;
    }
    const uint32 Version = uint32(Value[0] - u'0') * 10 + uint32(Value[1] - u'0');
    if (Version != FormatVersion)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"ParseConnectString: Invalid Version(%u): %s", Version, Redacted);
        return false;
    }
    if (Value.Len() < 3)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"ParseConnectString: Bad Parse: %s", Redacted);
        return false;
    }
    FConnectStringGameDesc Desc;
    switch (Value[2])
    {
    case u'L':
    case u'l':
        Desc.GameType = EIntegratedGameType::Lobby;
        break;
    case u'S':
    case u's':
        Desc.GameType = EIntegratedGameType::Session;
        break;
    case u'C':
    case u'c':
        Desc.GameType = EIntegratedGameType::CustomInvite;
        break;
    default:
    {
        const FWideString Letter(1, *Value + 2);
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"ParseConnectString: Invalid game type(%s): %s", *Letter, Redacted);
        return false;
    }
    }
    Desc.GameId = FWideString(Value.Len() - 3, *Value + 3);
    if (Desc.GameId.IsEmpty())
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"ParseConnectString: Bad Parse: %s", Redacted);
        return false;
    }
    OutDesc = std::move(Desc);
    return true;
}
} // namespace Vell::Tarnwick
