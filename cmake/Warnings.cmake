# Warnings: the framework's recommended set (-Wall, -Wextra, -Wshadow, -Wconversion, ...), for
# the project's own targets and tests alike.

function(velvik_enable_warnings target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
endfunction()
