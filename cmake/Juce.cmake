# Where JUCE comes from: the source tree that scripts/setup.sh fetches into a cache folder
# outside the work tree. Debian's JUCE tree has its bundled codecs stripped, so the system
# libraries are linked instead.
#
# VELVIK_JUCE_DIR is the pristine tree. The build uses the copy that scripts/setup.sh patched
# with scripts/patches (fixes to JUCE's Linux web view, event loop and plug-in wrappers), found
# beside it under a name carrying a hash of the patches taken together in name order, so a
# changed patch never builds against a tree patched with an older one.

set(velvik_cache "$ENV{HOME}/.cache/velvik")
if(DEFINED ENV{VELVIK_CACHE})
    set(velvik_cache "$ENV{VELVIK_CACHE}")
endif()
set(VELVIK_JUCE_DIR "${velvik_cache}/juce-8.0.6" CACHE PATH "JUCE 8 source tree (pristine)")
if(DEFINED ENV{VELVIK_JUCE_DIR})
    set(VELVIK_JUCE_DIR "$ENV{VELVIK_JUCE_DIR}" CACHE PATH "JUCE 8 source tree (pristine)" FORCE)
endif()

file(GLOB velvik_juce_patches "${CMAKE_CURRENT_LIST_DIR}/../scripts/patches/juce-8.0.6-*.patch")
list(SORT velvik_juce_patches)
# The patches' own hashes, a line each, hashed again (file(READ) would drop the patches' CRs).
set(velvik_juce_patch_text "")
foreach(velvik_juce_patch IN LISTS velvik_juce_patches)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${velvik_juce_patch}")
    file(SHA256 "${velvik_juce_patch}" velvik_juce_patch_part)
    string(APPEND velvik_juce_patch_text "${velvik_juce_patch_part}\n")
endforeach()
string(SHA256 velvik_juce_patch_hash "${velvik_juce_patch_text}")
string(SUBSTRING "${velvik_juce_patch_hash}" 0 8 velvik_juce_patch_hash)
set(VELVIK_JUCE_PATCHED_DIR "${VELVIK_JUCE_DIR}-${velvik_juce_patch_hash}")

set(velvik_juce_marker "")
if(EXISTS "${VELVIK_JUCE_PATCHED_DIR}/.velvik-patched")
    file(STRINGS "${VELVIK_JUCE_PATCHED_DIR}/.velvik-patched" velvik_juce_marker LIMIT_COUNT 1)
endif()
if(NOT EXISTS "${VELVIK_JUCE_PATCHED_DIR}/CMakeLists.txt" OR NOT velvik_juce_marker STREQUAL velvik_juce_patch_hash)
    message(FATAL_ERROR "patched JUCE not found in ${VELVIK_JUCE_PATCHED_DIR}: run scripts/setup.sh first")
endif()
message(STATUS "JUCE: ${VELVIK_JUCE_PATCHED_DIR}")

# The binary folder carries the hash too: JUCE's helper tool is configured in a build of its
# own, which refuses a source folder other than the one it was first made from.
add_subdirectory("${VELVIK_JUCE_PATCHED_DIR}" "${CMAKE_BINARY_DIR}/juce-${velvik_juce_patch_hash}" EXCLUDE_FROM_ALL)

find_package(PkgConfig REQUIRED)
pkg_check_modules(VELVIK_SYSLIBS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg flac vorbis vorbisfile vorbisenc ogg)

add_library(velvik_system_libs INTERFACE)
target_link_libraries(velvik_system_libs INTERFACE PkgConfig::VELVIK_SYSLIBS)
