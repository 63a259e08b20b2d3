# Checked builds.  RMAC_SANITIZE picks the runtime checks compiled into every
# target of ours (through rmac_flags):
#   OFF        none
#   address    AddressSanitizer and UndefinedBehaviorSanitizer (ON means this)
#   undefined  UndefinedBehaviorSanitizer alone
#   thread     ThreadSanitizer
# UndefinedBehaviorSanitizer always includes float-cast-overflow, which GCC
# leaves out of -fsanitize=undefined: a double too large for its integer type
# is exactly the conversion to catch.  Every check stops the program at its
# first report.  RMAC_ASSERTIONS keeps assert() active in any build type (the
# Release and RelWithDebInfo flags define NDEBUG).
#
# RMAC_SANITIZER_FLAG is the -fsanitize= flag, empty for none, for builds
# outside this project that link our objects (the installed-package test).
set(RMAC_SANITIZE OFF CACHE STRING "Runtime checks: OFF, address, undefined or thread")
set_property(CACHE RMAC_SANITIZE PROPERTY STRINGS OFF address undefined thread)
option(RMAC_ASSERTIONS "Keep assert() active whatever the build type" OFF)

string(TOLOWER "${RMAC_SANITIZE}" rmac_sanitize)
if(rmac_sanitize STREQUAL "on")
  set(rmac_sanitize address)
endif()
if(rmac_sanitize STREQUAL "address")
  set(RMAC_SANITIZER_FLAG -fsanitize=address,undefined,float-cast-overflow)
elseif(rmac_sanitize STREQUAL "undefined")
  set(RMAC_SANITIZER_FLAG -fsanitize=undefined,float-cast-overflow)
elseif(rmac_sanitize STREQUAL "thread")
  set(RMAC_SANITIZER_FLAG -fsanitize=thread)
elseif(rmac_sanitize STREQUAL "off" OR rmac_sanitize STREQUAL "")
  set(RMAC_SANITIZER_FLAG "")
else()
  message(FATAL_ERROR "RMAC_SANITIZE must be OFF, address, undefined or thread, not '${RMAC_SANITIZE}'")
endif()

if(RMAC_SANITIZER_FLAG)
  target_compile_options(rmac_flags INTERFACE ${RMAC_SANITIZER_FLAG} -fno-sanitize-recover=all
                                              -fno-omit-frame-pointer)
  target_link_options(rmac_flags INTERFACE ${RMAC_SANITIZER_FLAG})
endif()
if(RMAC_ASSERTIONS)
  target_compile_options(rmac_flags INTERFACE -UNDEBUG)
endif()
