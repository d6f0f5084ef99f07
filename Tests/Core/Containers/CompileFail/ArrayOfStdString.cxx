// Must not compile: std::string keeps a pointer into itself, so a TArray may not relocate it with memcpy.
#include "Core/Containers/Array.h"

#include <string>

int main()
{
    TArray<std::string> Strings;
    Strings.Add(std::string("x"));
    return Strings.Num();
}
