# The distribution's hardening flags (dpkg-buildflags with every hardening feature) for every
# binary, the worker that parses strangers' files included. Only the hardening flags are taken:
# optimisation and debug information stay the build type's, so the normal and the release
# build compile alike and share ccache's objects.
option(TARNWICK_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT TARNWICK_HARDENING OR TARNWICK_SANITIZE)
  return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(_hardening_compile "")
set(_hardening_link "")
if(DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    foreach(flag IN LISTS _flags)
      if(flag MATCHES "^-(fstack-protector|fstack-clash-protection|fcf-protection|D_FORTIFY_SOURCE|U_FORTIFY_SOURCE|Wformat|Werror=format-security)")
        list(APPEND _hardening_compile ${flag})
      elseif(flag MATCHES "^-Wl,-z,")
        list(APPEND _hardening_link ${flag})
      endif()
    endforeach()
  endforeach()
else()
  set(_hardening_compile -fstack-protector-strong -Wformat -Werror=format-security
                         -D_FORTIFY_SOURCE=2)
  set(_hardening_link -Wl,-z,relro -Wl,-z,now)
endif()
# Fortified functions need optimisation; a Debug build leaves them out rather than warn.
list(FILTER _hardening_compile EXCLUDE REGEX "^-[DU]_FORTIFY_SOURCE")
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(APPEND _hardening_compile -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
list(REMOVE_DUPLICATES _hardening_compile)
add_compile_options(${_hardening_compile})
add_link_options(${_hardening_link})
message(STATUS "Hardening: ${_hardening_compile} ${_hardening_link}")
