// ARA 2 basic types and the layout helpers shared by every ARA header.
//
// These declarations mirror the binary interface of the ARA 2 C API so that
// plug-ins built against any ARA SDK can talk to our host and vice versa.
// The struct layout is part of that interface: keep member order, types and
// packing exactly as the ABI defines them.
#pragma once

#include <cstddef>
#include <cstdint>

// The ABI packs ARA structs tightly on x86 and to 8 bytes on ARM; other
// processors have no defined ARA layout, so refuse to guess one.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define TARNEL_ARA_CPU_X86 1
#define TARNEL_ARA_CPU_ARM 0
#elif defined(__aarch64__) || defined(__arm64__) || defined(__arm64e__) || defined(_M_ARM64)
#define TARNEL_ARA_CPU_X86 0
#define TARNEL_ARA_CPU_ARM 1
#else
#error "ARA defines no struct layout for this processor"
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#if TARNEL_ARA_CPU_X86
#define TARNEL_ARA_PACK_BEGIN __pragma(pack(push, 1))
#else
#define TARNEL_ARA_PACK_BEGIN __pragma(pack(push, 8))
#endif
#define TARNEL_ARA_PACK_END __pragma(pack(pop))
#elif defined(__GNUC__)
#if TARNEL_ARA_CPU_X86
#define TARNEL_ARA_PACK_BEGIN _Pragma("pack(push, 1)")
#else
#define TARNEL_ARA_PACK_BEGIN _Pragma("pack(push, 8)")
#endif
#define TARNEL_ARA_PACK_END _Pragma("pack(pop)")
#else
#error "ARA struct packing is not known for this compiler"
#endif

// Calling convention of every ARA function pointer (only differs on Windows).
#if defined(_MSC_VER)
#define ARA_CALL __cdecl
#else
#define ARA_CALL
#endif

// Versioned ARA structs start with structSize; a sender fills it with the
// size up to and including the last member it knows, and a receiver checks
// it before touching any later member.
#define ARA_IMPLEMENTED_STRUCT_SIZE(StructType, memberName) \
    (offsetof(::ARA::StructType, memberName) + sizeof(::ARA::StructType::memberName))
#define ARA_IMPLEMENTS_FIELD(pointerToStruct, StructType, memberName) \
    ((pointerToStruct)->structSize > offsetof(::ARA::StructType, memberName))

// Layout guard for the two 64-bit targets we build for; the expected numbers
// were taken from the published headers compiled for each processor.
#define TARNEL_ARA_CHECK_SIZE(StructType, x86_64Size, aarch64Size)                       \
    static_assert(sizeof(void*) != 8 ||                                                  \
                      sizeof(::ARA::StructType) ==                                       \
                          static_cast<std::size_t>(TARNEL_ARA_CPU_X86 ? (x86_64Size)     \
                                                                      : (aarch64Size)), \
                  "ARA layout mismatch: " #StructType)

namespace ARA {
extern "C" {

TARNEL_ARA_PACK_BEGIN

using ARAByte = std::uint8_t;
using ARAInt32 = std::int32_t;
using ARAInt64 = std::int64_t;
using ARASize = std::size_t;

// ARA booleans are 32-bit integers, never C++ bool.
using ARABool = ARAInt32;
constexpr ARABool kARATrue = 1;
constexpr ARABool kARAFalse = 0;

using ARAUtf8Char = char;
using ARAUtf8String = const ARAUtf8Char*;

using ARATimePosition = double;     // seconds
using ARATimeDuration = double;     // seconds
using ARASamplePosition = ARAInt64;
using ARASampleCount = ARAInt64;
using ARAQuarterPosition = double;  // quarter notes
using ARAQuarterDuration = double;  // quarter notes
using ARASampleRate = double;
using ARAChannelCount = ARAInt32;

// Says how ARAAudioSourceProperties::channelArrangement is to be read.
using ARAChannelArrangementDataType = ARAInt32;
constexpr ARAChannelArrangementDataType kARAChannelArrangementUndefined = 0;
constexpr ARAChannelArrangementDataType kARAChannelArrangementVST3SpeakerArrangement = 1;
constexpr ARAChannelArrangementDataType kARAChannelArrangementCoreAudioChannelLayout = 2;
constexpr ARAChannelArrangementDataType kARAChannelArrangementAAXStemFormat = 3;
constexpr ARAChannelArrangementDataType kARAChannelArrangementCLAPChannelMap = 4;
constexpr ARAChannelArrangementDataType kARAChannelArrangementCLAPAmbisonicInfo = 5;

// Components in 0..1 (sRGB).
struct ARAColor {
    float r;
    float g;
    float b;
};

// Identifiers that survive save/load, compared as UTF-8 text.
using ARAPersistentID = const char*;

TARNEL_ARA_PACK_END

}  // extern "C"

TARNEL_ARA_CHECK_SIZE(ARAColor, 12, 12);

}  // namespace ARA
