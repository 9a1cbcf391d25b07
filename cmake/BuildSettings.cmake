# Build settings of the product. Each one is a cache variable with a working
# default, so a plain configure builds a complete product; packagers override
# them with -D on the cmake command line.

set(VESK_REPORTING_URL "https://reporting.example.com/" CACHE STRING
    "Reporting-server base URL (https origin) used by e-mail enrolment")
set(VESK_UPDATE_FEED_URL "https://reporting.example.com/updates/" CACHE STRING
    "Update-feed base URL (https, path /updates/)")
set(VESK_TEAM_ID "A1B2C3D4E5" CACHE STRING
    "Apple Developer Team identifier of the maker (10 upper-case letters and digits)")
set(VESK_INSTALLER_SIGNER "Kelmora Ltd" CACHE STRING
    "Organisation name of the maker's installer-signing certificate")
set(VESK_WEBSITE_URL "https://www.example.com/" CACHE STRING
    "Maker's website (https)")
set(VESK_SUPPORT_EMAIL "support@example.com" CACHE STRING
    "Maker's support e-mail address")
set(VESK_CHECK_SOURCES "host" CACHE STRING
    "Where the agent's checks get their facts: host (this platform) or macos (the macOS tools and folders, on any POSIX host)")
set_property(CACHE VESK_CHECK_SOURCES PROPERTY STRINGS host macos)

if(NOT VESK_CHECK_SOURCES MATCHES "^(host|macos)$")
  message(FATAL_ERROR "VESK_CHECK_SOURCES must be host or macos, not '${VESK_CHECK_SOURCES}'")
endif()
foreach(url_var VESK_REPORTING_URL VESK_UPDATE_FEED_URL VESK_WEBSITE_URL)
  if(NOT ${url_var} MATCHES "^https://")
    message(FATAL_ERROR "${url_var} must be an https URL")
  endif()
endforeach()
if(NOT VESK_UPDATE_FEED_URL MATCHES "^https://[^/]+/updates/$")
  message(FATAL_ERROR "VESK_UPDATE_FEED_URL must end in the path /updates/")
endif()
if(NOT VESK_TEAM_ID MATCHES "^[A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]$")
  message(FATAL_ERROR "VESK_TEAM_ID must be 10 upper-case letters and digits")
endif()

# The processor architecture the agent reports it was built for, in the
# names macOS uses.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VESK_ARCHITECTURE "x86_64")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(VESK_ARCHITECTURE "arm64")
else()
  set(VESK_ARCHITECTURE "${CMAKE_SYSTEM_PROCESSOR}")
endif()
