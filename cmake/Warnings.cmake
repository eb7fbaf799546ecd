# Warnings in the project's own code are errors; framework headers come in as system headers.
function(quillotone_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /WX)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wsign-conversion -Wold-style-cast -Werror)
    endif()
endfunction()
