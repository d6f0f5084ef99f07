/// \file A process-wide object made on first use in static storage and never destroyed.
#pragma once

#include <new>

// The one object of type T: made by the first call, thread-safe, and never destroyed, so a shutdown at process exit,
// which the library runs after every static destructor, still finds it. Whatever it holds must be given back by the
// library's own shutdown, or it stays behind when the library is unloaded.
template <typename T> T& NeverDestroyed()
{
    alignas(T) static unsigned char Storage[sizeof(T)];
    static T* const Object = ::new (static_cast<void*>(Storage)) T();
    return *Object;
}
