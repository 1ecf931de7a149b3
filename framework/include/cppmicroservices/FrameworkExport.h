#pragma once

// Symbols of the framework library; bundles and hosts import them.
#if defined(_WIN32)
#if defined(RELAY_CPPMS_BUILDING)
#define US_Framework_EXPORT __declspec(dllexport)
#else
#define US_Framework_EXPORT __declspec(dllimport)
#endif
#else
#define US_Framework_EXPORT __attribute__((visibility("default")))
#endif

#define US_MSVC_PUSH_DISABLE_WARNING(wn)
#define US_MSVC_POP_WARNING
