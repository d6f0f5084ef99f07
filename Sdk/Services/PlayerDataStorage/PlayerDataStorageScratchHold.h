/// \file FScratchFileHold: the advisory hold a transfer keeps on its scratch file while it lives, and the login
/// sweep's delete of a scratch file that no transfer holds.
#pragma once

#include "Core/Containers/WideString.h"

namespace Vell::Tarnwick
{
// A shared advisory lock on one scratch file, taken as the transfer makes the file and kept until the transfer ends.
// Every transfer of every platform and process on the cache folder takes its own, so another login of the same user
// never deletes the file under a transfer; the kernel drops the lock with the descriptor, so a killed run holds
// nothing. Move-only; one thread at a time.
class FScratchFileHold
{
public:
    FScratchFileHold() = default;
    FScratchFileHold(FScratchFileHold&& Other) noexcept : Descriptor(Other.Descriptor) { Other.Descriptor = -1; }
    FScratchFileHold& operator=(FScratchFileHold&& Other) noexcept;
    FScratchFileHold(const FScratchFileHold&) = delete;
    FScratchFileHold& operator=(const FScratchFileHold&) = delete;
    ~FScratchFileHold() { Release(); }

    // Makes the file anew in its folder, which must exist (whatever entry was at Path, a link included, is removed
    // without being followed) and holds it. False when no file could be made (OutError says why); a file the system
    // will not lock is made and left unheld (IsHeld false), and its transfer goes on unheld.
    bool Take(const FWideString& Path, int& OutError);
    void Release();
    bool IsHeld() const { return Descriptor >= 0; }

private:
    int Descriptor = -1;
};

enum class EScratchSweep
{
    Deleted,
    // A live transfer holds it.
    Held,
    // It could not be opened or locked, so whether a transfer holds it is unknown; ErrorOut says why.
    Unchecked,
};

// Deletes the scratch file at Path unless a transfer holds it (or it cannot tell). An entry that is no regular file
// (a link) is no transfer's: the entry itself goes, never what it names.
EScratchSweep DeleteScratchFileUnlessHeld(const FWideString& Path, int& ErrorOut);
} // namespace Vell::Tarnwick
