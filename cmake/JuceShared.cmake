# The JUCE modules are compiled once, into quillotone_juce, and every target links that library.
# The modules are linked PRIVATE so that their sources are not compiled again by each consumer;
# their include paths and definitions are passed on explicitly (as system headers).
add_library(quillotone_juce STATIC)
target_link_libraries(quillotone_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        ZLIB::ZLIB)
target_compile_definitions(quillotone_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        # The engine flushes denormals itself; the framework's snap-to-zero would make near-silence
        # depend on how a block is split.
        JUCE_DSP_ENABLE_SNAP_TO_ZERO=0
    INTERFACE
        $<TARGET_PROPERTY:quillotone_juce,COMPILE_DEFINITIONS>)
target_include_directories(quillotone_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:quillotone_juce,INCLUDE_DIRECTORIES>)
set_target_properties(quillotone_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Debian's JUCE uses the system image libraries; they must follow the static library on the link line.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(quillotone_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
# A Windows build links the image libraries built for Windows (scripts/build-windows-deps.sh).
if(WIN32)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_link_libraries(quillotone_juce PUBLIC PNG::PNG JPEG::JPEG)
endif()
