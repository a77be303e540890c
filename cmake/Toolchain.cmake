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
