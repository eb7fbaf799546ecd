# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads compilers, which have
# std::thread and std::mutex). QUILLOTONE_WINDOWS_DEPS names the prefix that holds zlib, libpng and
# libjpeg built for Windows (scripts/build-windows-deps.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLOTONE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLOTONE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLOTONE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLOTONE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QUILLOTONE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUILLOTONE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLOTONE_MINGW_TRIPLE})
if(DEFINED ENV{QUILLOTONE_WINDOWS_DEPS})
    set(QUILLOTONE_WINDOWS_DEPS "$ENV{QUILLOTONE_WINDOWS_DEPS}" CACHE PATH "Prefix of the libraries built for Windows")
endif()
if(QUILLOTONE_WINDOWS_DEPS)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${QUILLOTONE_WINDOWS_DEPS})
endif()
# The framework is the machine's own JUCE: its modules are sources, its tools run here.
file(GLOB QUILLOTONE_JUCE_CONFIG_DIRS /usr/lib/*/cmake/JUCE-* /usr/lib/cmake/JUCE-*)
if(QUILLOTONE_JUCE_CONFIG_DIRS AND NOT JUCE_DIR)
    list(GET QUILLOTONE_JUCE_CONFIG_DIRS 0 QUILLOTONE_JUCE_CONFIG_DIR)
    set(JUCE_DIR "${QUILLOTONE_JUCE_CONFIG_DIR}" CACHE PATH "The framework's CMake package")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries and a statically linked runtime: the programs and the plug-in carry everything they
# need and run on a Windows machine that has nothing installed.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs built for Windows run on this machine through wine.
find_program(QUILLOTONE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QUILLOTONE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLOTONE_WINE})
endif()
