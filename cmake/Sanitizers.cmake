# QUILLOTONE_SANITIZER instruments every target of the build (the project's code, the framework's static
# library and the tests) with the named sanitizers: "address,undefined" or "thread".
set(QUILLOTONE_SANITIZER "" CACHE STRING "Sanitizers to build with: address,undefined or thread (empty: none)")
set_property(CACHE QUILLOTONE_SANITIZER PROPERTY STRINGS "" "address,undefined" "thread")

if(QUILLOTONE_SANITIZER)
    if(NOT QUILLOTONE_SANITIZER MATCHES "^(address,undefined|undefined,address|address|undefined|thread)$")
        message(FATAL_ERROR "QUILLOTONE_SANITIZER: unsupported value '${QUILLOTONE_SANITIZER}'")
    endif()
    set(quillotone_sanitizer_flags -fsanitize=${QUILLOTONE_SANITIZER} -fno-omit-frame-pointer)
    if(QUILLOTONE_SANITIZER MATCHES "undefined")
        # A fault found by the undefined-behaviour checks fails the test instead of printing a line.
        list(APPEND quillotone_sanitizer_flags -fno-sanitize-recover=undefined)
    endif()
    add_compile_options(${quillotone_sanitizer_flags})
    add_link_options(-fsanitize=${QUILLOTONE_SANITIZER})
endif()
