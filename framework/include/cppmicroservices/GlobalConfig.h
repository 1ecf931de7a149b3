#pragma once

#include <cstddef>
#include <functional>

// Exports a bundle's entry points regardless of the bundle's default visibility.
#if defined(_WIN32)
#define US_ABI_EXPORT __declspec(dllexport)
#define US_ABI_LOCAL
#else
#define US_ABI_EXPORT __attribute__((visibility("default")))
#define US_ABI_LOCAL __attribute__((visibility("hidden")))
#endif

#define US_DEPRECATED [[deprecated]]

#define US_HASH_FUNCTION_BEGIN(type)                                                                         \
  namespace std {                                                                                            \
  template <> struct hash<type> {                                                                            \
    std::size_t operator()(const type& arg) const {

#define US_HASH_FUNCTION_END                                                                                 \
  }                                                                                                          \
  }                                                                                                          \
  ;                                                                                                          \
  }

#define US_STR_(x) #x
#define US_STR(x) US_STR_(x)
#define US_CONCAT_(x, y) x##y
#define US_CONCAT(x, y) US_CONCAT_(x, y)

// The framework finds a bundle's activator under these names, suffixed with the symbolic name.
#define US_CREATE_ACTIVATOR_PREFIX _us_create_activator_
#define US_DESTROY_ACTIVATOR_PREFIX _us_destroy_activator_
// A bundle's own context goes in and out under these names, suffixed the same way.
#define US_GET_CTX_PREFIX _us_get_bundle_context_instance_
#define US_SET_CTX_PREFIX _us_set_bundle_context_instance_
#define US_GET_CTX_FUNC(bsn) US_CONCAT(US_GET_CTX_PREFIX, bsn)
#define US_SET_CTX_FUNC(bsn) US_CONCAT(US_SET_CTX_PREFIX, bsn)
#define US_CREATE_ACTIVATOR_FUNC(bsn) US_CONCAT(US_CREATE_ACTIVATOR_PREFIX, bsn)
#define US_DESTROY_ACTIVATOR_FUNC(bsn) US_CONCAT(US_DESTROY_ACTIVATOR_PREFIX, bsn)
