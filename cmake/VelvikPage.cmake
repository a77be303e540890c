# The page build: inlines page/src into one self-contained index.html and embeds it as binary
# data, so the editor can serve it from memory as VelvikPage::index_html. The page's factory
# presets are embedded beside it as VelvikPage::factory_presets_json, the processor's programs.
#
#   velvik_add_page(<target>)   adds the binary-data library <target>
#
# VELVIK_MAKER_HOST is the maker's web host the upgrade links point to (shared with the
# native side). The npm packages the build takes its fonts from live in page/node_modules
# (scripts/setup.sh installs them).

set(VELVIK_MAKER_HOST "kestrova.example" CACHE STRING "Host name of the maker's web site")
set(VELVIK_PAGE_DIR "${CMAKE_CURRENT_LIST_DIR}/../page")
cmake_path(NORMAL_PATH VELVIK_PAGE_DIR)

find_program(VELVIK_NODE NAMES node nodejs REQUIRED)

function(velvik_add_page target)
    file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS "${VELVIK_PAGE_DIR}/src/*")
    set(page_html "${CMAKE_BINARY_DIR}/page/index.html")

    add_custom_command(
        OUTPUT "${page_html}"
        COMMAND "${VELVIK_NODE}" "${VELVIK_PAGE_DIR}/build.mjs" --out "${page_html}" --maker-host "${VELVIK_MAKER_HOST}"
        DEPENDS ${page_sources} "${VELVIK_PAGE_DIR}/build.mjs" "${VELVIK_PAGE_DIR}/package-lock.json"
        COMMENT "Building the page into one document"
        VERBATIM)

    set(presets_json "${CMAKE_BINARY_DIR}/page/factory_presets.json")
    add_custom_command(
        OUTPUT "${presets_json}"
        COMMAND "${VELVIK_NODE}" "${VELVIK_PAGE_DIR}/factory-presets.mjs" --out "${presets_json}"
        DEPENDS ${page_sources} "${VELVIK_PAGE_DIR}/factory-presets.mjs"
        COMMENT "Writing the page's factory presets for the native side"
        VERBATIM)

    juce_add_binary_data(${target}
        NAMESPACE VelvikPage
        HEADER_NAME VelvikPageData.h
        SOURCES "${page_html}" "${presets_json}")
endfunction()
