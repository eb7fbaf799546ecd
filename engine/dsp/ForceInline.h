#pragma once

// For the small steps of the vector kernels and the filter models, which must be inlined into
// their loops so that the loops' state stays in registers: compilers otherwise keep some of them out
// of line. QUILLOTONE_FORCE_INLINE_LAMBDA goes after a lambda's parameter list.
#if defined(_MSC_VER)
    #define QUILLOTONE_FORCE_INLINE __forceinline
    #define QUILLOTONE_FORCE_INLINE_LAMBDA
#else
    #define QUILLOTONE_FORCE_INLINE inline __attribute__ ((always_inline))
    #define QUILLOTONE_FORCE_INLINE_LAMBDA __attribute__ ((always_inline))
#endif
