// How the card-issuer library is called: its file name, the names of its six
// entry points and the shapes of the two that the tool calls. Shared by the
// binding, the stand-in library and the test libraries so that caller and
// callee can never disagree.
#pragma once

#include <cstdint>

// WriteCardData uses the C convention (the caller pops the argument);
// ControlBuzzer the standard Windows one (the callee pops). The decorations
// only mean something on 32-bit Windows and are empty everywhere else.
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define VELTRANE_CDECL __cdecl
#define VELTRANE_STDCALL __stdcall
#else
#define VELTRANE_CDECL
#define VELTRANE_STDCALL
#endif

#if defined(_WIN32)
#define VELTRANE_EXPORT __declspec(dllexport)
#else
#define VELTRANE_EXPORT __attribute__((visibility("default")))
#endif

namespace veltrane {

// Loaded by bare file name: on Linux the usual search (the executable's
// directory first, through its $ORIGIN run path), on Windows the
// executable's directory.
#if defined(_WIN32)
inline constexpr char kCardIssuerLibraryName[] = "PublishAPI.dll";
#else
inline constexpr char kCardIssuerLibraryName[] = "libPublishAPI.so";
#endif

// Exact export names, in the order the binding looks them up.
inline constexpr const char* kCardIssuerEntryNames[] = {
    "Check_Device", "Reader_Write", "WriteCardData", "ReadCardData", "Card_GetNumber", "ControlBuzzer",
};

// Takes the address of a 248-byte parameter block; only the low 8 bits of the
// result are the result code (0 = carried out).
using WriteCardDataFn = int8_t(VELTRANE_CDECL*)(uint8_t* block);
// outcome: 1 after success, 2 after failure; the second argument is always 1.
// Whatever the library returns is ignored.
using ControlBuzzerFn = void(VELTRANE_STDCALL*)(int32_t outcome, int32_t times);

}  // namespace veltrane
