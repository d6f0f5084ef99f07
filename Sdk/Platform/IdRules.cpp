/// \file The id rule of platform creation.
#include "Sdk/Platform/IdRules.h"

TAV_EResult ValidateDeploymentId(const char* Text)
{
    if (!Text)
        return TAV_InvalidParameters;
    for (int Index = 0;; ++Index)
    {
        const char Unit = Text[Index];
        if (Unit == '\0')
            return Index >= 2 ? TAV_Success : TAV_InvalidParameters;
        // The 65th character can only be the terminator; the walk stops there either way.
        if (Index == 64)
            return TAV_InvalidParameters;
        const bool bLetter = (Unit >= 'a' && Unit <= 'z') || (Unit >= 'A' && Unit <= 'Z');
        if (!bLetter && !(Unit >= '0' && Unit <= '9') && Unit != '-')
            return TAV_InvalidParameters;
    }
}
