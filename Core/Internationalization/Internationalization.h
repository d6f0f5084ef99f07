/// \file The internationalization subsystem's part of the library shutdown.
#pragma once

// Destroys the culture registry, then the literal-text registry, then the display-string registry with its text
// sources and the key-text pool. Each one never built is marked done, so none is built afterwards.
void ShutdownInternationalization();
