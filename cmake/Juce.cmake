# Where JUCE comes from: the source tree that scripts/setup.sh fetches into a cache folder
# outside the work tree. Debian's JUCE tree has its bundled codecs stripped, so the system
# libraries are linked instead.

set(VELVIK_JUCE_DIR "$ENV{HOME}/.cache/velvik/juce-8.0.6" CACHE PATH "JUCE 8 source tree")
if(DEFINED ENV{VELVIK_JUCE_DIR})
    set(VELVIK_JUCE_DIR "$ENV{VELVIK_JUCE_DIR}" CACHE PATH "JUCE 8 source tree" FORCE)
endif()

if(NOT EXISTS "${VELVIK_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found in ${VELVIK_JUCE_DIR}: run scripts/setup.sh first")
endif()

add_subdirectory("${VELVIK_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

find_package(PkgConfig REQUIRED)
pkg_check_modules(VELVIK_SYSLIBS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg flac vorbis vorbisfile vorbisenc ogg)

add_library(velvik_system_libs INTERFACE)
target_link_libraries(velvik_system_libs INTERFACE PkgConfig::VELVIK_SYSLIBS)
