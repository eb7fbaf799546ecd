# Most of the compile time of an interface, controller or test file is the framework's headers (and
# GoogleTest's): they are compiled once into a precompiled header. Libraries and programs are
# compiled with different position-independence options, so the app library, the snapshot program
# and the benchmarks each precompile their own, and the test programs share one. Model code gets
# none: it stays plain C++ that does not lean on the framework.
set(QUILLOTONE_FRAMEWORK_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>
    <juce_gui_basics/juce_gui_basics.h>)

function(quillotone_framework_precompiled_headers target)
    target_precompile_headers(${target} PRIVATE ${QUILLOTONE_FRAMEWORK_HEADERS})
endfunction()

# The test programs reuse the precompiled header of the test support library, which is compiled as
# they are (position-independent executable code: it is linked into them alone). A test program
# chosen as the origin instead would make every other one wait for its link, and so for the whole
# framework library.
function(quillotone_test_precompiled_headers target)
    if(target STREQUAL "quillotone_test_support")
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
        target_precompile_headers(${target} PRIVATE ${QUILLOTONE_FRAMEWORK_HEADERS} <gtest/gtest.h>)
    else()
        target_precompile_headers(${target} REUSE_FROM quillotone_test_support)
    endif()
endfunction()
