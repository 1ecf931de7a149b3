# Fails when a source of the library names the container's registries anywhere but where their
# owner is made: every change goes through the owner's operations (src/core/container_state.h),
# which keep the invariants, and every read through its const views.
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
set(offenders "")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
  if(relative STREQUAL "src/core/container.cpp")
    continue()
  endif()
  file(STRINGS "${source}" lines REGEX "manuallyLoaded(Bundles|ServiceNames|Services)")
  if(lines)
    list(APPEND offenders "${relative}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "these name the container's registries instead of going through their owner:\n  ${listed}")
endif()
