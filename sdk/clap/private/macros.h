#pragma once

/* Compiler glue shared by every CLAP declaration. */

/* The entry symbol must stay visible even when the bundle is built with hidden visibility. */
#if !defined(CLAP_EXPORT)
#   if defined(_WIN32) || defined(__CYGWIN__)
#      define CLAP_EXPORT __declspec(dllexport)
#   elif defined(__GNUC__) || defined(__clang__)
#      define CLAP_EXPORT __attribute__((visibility("default")))
#   else
#      define CLAP_EXPORT
#   endif
#endif

/* Calling convention of every function pointer crossing the plug-in boundary. */
#if !defined(CLAP_ABI)
#   if defined(_WIN32) || defined(__CYGWIN__)
#      define CLAP_ABI __cdecl
#   else
#      define CLAP_ABI
#   endif
#endif

#if defined(_MSVC_LANG)
#   define CLAP_CPLUSPLUS _MSVC_LANG
#elif defined(__cplusplus)
#   define CLAP_CPLUSPLUS __cplusplus
#endif

/* Constants become constexpr for C++ users; C sees plain static const objects. */
#if defined(CLAP_CPLUSPLUS) && CLAP_CPLUSPLUS >= 201103L
#   define CLAP_HAS_CXX11
#   define CLAP_CONSTEXPR constexpr
#else
#   define CLAP_CONSTEXPR
#endif

#if defined(CLAP_CPLUSPLUS) && CLAP_CPLUSPLUS >= 201703L
#   define CLAP_HAS_CXX17
#   define CLAP_NODISCARD [[nodiscard]]
#else
#   define CLAP_NODISCARD
#endif

#if defined(CLAP_CPLUSPLUS) && CLAP_CPLUSPLUS >= 202002L
#   define CLAP_HAS_CXX20
#endif

/*
 * Layout checks. The expected sizes and offsets are those of LP64 targets
 * (x86_64 and aarch64 Linux, arm64 macOS); elsewhere the checks pass trivially
 * so the headers still compile.
 */
#if defined(__LP64__) || defined(_LP64)
#   define CLAP_LAYOUT_LP64 1
#else
#   define CLAP_LAYOUT_LP64 0
#endif

#if defined(__cplusplus)
#   define CLAP_LAYOUT_ASSERT(cond) static_assert(!CLAP_LAYOUT_LP64 || (cond), #cond)
#else
#   define CLAP_LAYOUT_ASSERT(cond) _Static_assert(!CLAP_LAYOUT_LP64 || (cond), #cond)
#endif
