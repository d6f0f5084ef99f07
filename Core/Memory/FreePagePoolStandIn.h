/// \file The pool of free 64 KiB pages shared by the per-thread memory stacks, until the core utilities provide it.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Memory/LockFree.h"

// Page pointers on a lock-free stack; pages pushed here are reused by any thread and never released. Any thread.
TLockFreeStack& GetFreePagePool();
inline constexpr int32 FreePageBytes = 65536;
