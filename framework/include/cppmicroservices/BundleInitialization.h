#pragma once

#ifndef US_BUNDLE_NAME
#error Missing US_BUNDLE_NAME preprocessor define
#endif

#include "cppmicroservices/GlobalConfig.h"

// This framework hands a bundle its context through the activator only, so a bundle needs no
// initialization code; the macro stays for sources written for frameworks that do.
#define CPPMICROSERVICES_INITIALIZE_BUNDLE                                                                   \
  extern "C" US_ABI_EXPORT const char* US_CONCAT(_us_bundle_name_, US_BUNDLE_NAME)() {                       \
    return US_STR(US_BUNDLE_NAME);                                                                           \
  }
