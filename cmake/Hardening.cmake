# The usual hardening of programs that read outside input or run as root:
# stack canaries, checked string and memory calls in optimised builds,
# position-independent executables and a read-only relocation table bound
# at start-up (full RELRO).
include(CheckPIESupported)
check_pie_supported()
# The libraries linked into a position-independent program must be so too.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# vesk_harden(<target>...): the compile options on each target, and for
# programs the link options as well.
function(vesk_harden)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    if(NOT VESK_SANITIZE AND NOT VESK_FUZZ)
      # _FORTIFY_SOURCE needs the optimiser, and the sanitizers check more.
      target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      if(NOT APPLE)
        # Apple's linker makes PIE programs and has no RELRO.
        target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
      endif()
    endif()
  endforeach()
endfunction()
