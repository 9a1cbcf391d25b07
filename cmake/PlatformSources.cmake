# Chooses which platform files are compiled.
#   *_linux.cpp   facts read from /proc, /sys, the journal and friends
#   *_macos.cpp   facts from the macOS tools and folders; plain POSIX code,
#                 so it builds and runs against recorded outputs anywhere
#   *_apple.cpp   native Apple frameworks, only when building on Apple
#   *_apple_standin.cpp
#                 stand-ins for the *_apple.cpp files where Apple's
#                 frameworks are absent (command-line tools, POSIX calls)
#   *_select_linux.cpp / *_select_macos.cpp
#                 wire the agent to one set of check sources
if(VESK_CHECK_SOURCES STREQUAL "host")
  if(APPLE)
    set(VESK_CHECK_PLATFORM macos)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(VESK_CHECK_PLATFORM linux)
  else()
    message(FATAL_ERROR "No check sources for ${CMAKE_SYSTEM_NAME}; use -DVESK_CHECK_SOURCES=macos")
  endif()
else()
  set(VESK_CHECK_PLATFORM macos)
endif()
message(STATUS "Agent check sources: ${VESK_CHECK_PLATFORM}")

# vesk_platform_sources(<out-var> <dir>): the files of <dir> that belong in
# this build, platform files filtered as above.
function(vesk_platform_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(kept)
  foreach(f IN LISTS all)
    get_filename_component(name "${f}" NAME_WE)
    if(name MATCHES "_select_(linux|macos)$")
      if(name MATCHES "_select_${VESK_CHECK_PLATFORM}$")
        list(APPEND kept "${f}")
      endif()
    elseif(name MATCHES "_linux$")
      if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        list(APPEND kept "${f}")
      endif()
    elseif(name MATCHES "_apple$")
      if(APPLE)
        list(APPEND kept "${f}")
      endif()
    elseif(name MATCHES "_apple_standin$")
      if(NOT APPLE)
        list(APPEND kept "${f}")
      endif()
    elseif(NOT name STREQUAL "main")
      list(APPEND kept "${f}")
    endif()
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()
