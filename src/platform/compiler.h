// The compiler attributes the sources use, in one place, so that a compiler
// without them builds the same code without the hints.
#ifndef KOLVEX_PLATFORM_COMPILER_H_
#define KOLVEX_PLATFORM_COMPILER_H_

#if defined(__GNUC__) || defined(__clang__)
/// printf-style checking of a variadic function's format and arguments.
#define KOLVEX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
/// Kept out of line: a rare path that would crowd its hot caller.
#define KOLVEX_NOINLINE __attribute__((noinline))
/// Written into its caller: a hot path where the call would cost more
/// than the code.
#define KOLVEX_ALWAYS_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define KOLVEX_PRINTF_FORMAT(fmt, args)
#define KOLVEX_NOINLINE __declspec(noinline)
#define KOLVEX_ALWAYS_INLINE __forceinline
#else
#define KOLVEX_PRINTF_FORMAT(fmt, args)
#define KOLVEX_NOINLINE
#define KOLVEX_ALWAYS_INLINE inline
#endif

#endif  // KOLVEX_PLATFORM_COMPILER_H_
