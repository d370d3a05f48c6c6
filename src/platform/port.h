// Compiler and OS detection for the platform sources. Only files in
// src/platform include this header (and, through it, the OS headers).
#ifndef KOLVEX_PLATFORM_PORT_H_
#define KOLVEX_PLATFORM_PORT_H_

#if defined(_WIN32)
// Leaves winsock, the cryptography API and the other rarely used parts out of
// <windows.h>: faster builds and fewer macros leaking into our code. A source
// that needs one of them (e.g. <commdlg.h> for the Open dialog) includes it
// itself after this header.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// <windows.h> otherwise defines min and max as macros, which breaks
// std::min, std::max and std::numeric_limits<T>::max().
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#endif  // KOLVEX_PLATFORM_PORT_H_
