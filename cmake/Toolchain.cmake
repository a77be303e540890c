# Compiler cache and build settings shared by every target.

find_program(VELVIK_CCACHE ccache)
if(VELVIK_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${VELVIK_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VELVIK_CCACHE})
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# The maker's web host: upgrade links, the update feed and the hosts the editor trusts.
set(VELVIK_MAKER_HOST "kestrova.example" CACHE STRING "The maker's web host")
set(VELVIK_UPDATE_FEED_URL "https://${VELVIK_MAKER_HOST}/updates/velvik-delay.json" CACHE STRING "Update feed address")
set(VELVIK_TRUSTED_HOSTS "${VELVIK_MAKER_HOST},www.${VELVIK_MAKER_HOST}" CACHE STRING "Comma-separated hosts trusted for downloads and links")

# A build meant for users (VELVIK_RELEASE=ON) must carry the maker's real host: it is in the LV2
# plug-in's URI, which hosts store in their sessions and which can never change once released.
option(VELVIK_RELEASE "A build to hand to users: refuse the placeholder maker host" OFF)
if(VELVIK_MAKER_HOST MATCHES "\\.example$")
    if(VELVIK_RELEASE)
        message(FATAL_ERROR "VELVIK_RELEASE is on but VELVIK_MAKER_HOST is the placeholder "
            "'${VELVIK_MAKER_HOST}': configure with -DVELVIK_MAKER_HOST=<the maker's host>.")
    endif()
    message(STATUS "Maker host: the placeholder '${VELVIK_MAKER_HOST}' (a development build; a "
        "release sets -DVELVIK_MAKER_HOST=<the maker's host> -DVELVIK_RELEASE=ON)")
endif()
