# Most of the compile time of an interface, controller or test file is the framework's headers (and
# GoogleTest's): they are compiled once into a precompiled header. Libraries and programs are
# compiled with different position-independence options, so the app library, the snapshot program
# and the benchmarks each precompile their own, and the test programs share the one of the first
# test program. Model code gets none: it stays plain C++ that does not lean on the framework.
set(QUILLOTONE_FRAMEWORK_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>
    <juce_gui_basics/juce_gui_basics.h>)

function(quillotone_framework_precompiled_headers target)
    target_precompile_headers(${target} PRIVATE ${QUILLOTONE_FRAMEWORK_HEADERS})
endfunction()

# The first test program given precompiles the headers; every later one reuses them.
function(quillotone_test_precompiled_headers target)
    get_property(origin GLOBAL PROPERTY QUILLOTONE_TEST_PCH_ORIGIN)
    if(origin)
        target_precompile_headers(${target} REUSE_FROM ${origin})
    else()
        target_precompile_headers(${target} PRIVATE ${QUILLOTONE_FRAMEWORK_HEADERS} <gtest/gtest.h>)
        set_property(GLOBAL PROPERTY QUILLOTONE_TEST_PCH_ORIGIN ${target})
    endif()
endfunction()
