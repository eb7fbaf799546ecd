/*
 * Detects the widest usable kernel set once, keeps it, and answers support queries by comparing
 * against it.
 */
#include "engine/dsp/InstructionSet.h"

namespace quillotone
{
namespace
{
// The checks also ask the operating system whether it saves the wider registers.
InstructionSet detectWidest() noexcept
{
#if defined(__GNUC__)
    __builtin_cpu_init();
    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        return InstructionSet::sse2;
    // Reached only with AVX2 and FMA present, so each level implies the lower ones, which cpuRuns
    // relies on.
    return __builtin_cpu_supports ("avx512f") ? InstructionSet::avx512 : InstructionSet::avx2;
#else
    return InstructionSet::sse2;
#endif
}
} // namespace

bool cpuRuns (InstructionSet set) noexcept
{
    // Needs the enumerators in ascending order: with avx2 (1) as best, sse2 (0) passes and avx512
    // (2) fails.
    return static_cast<int> (set) <= static_cast<int> (bestInstructionSet());
}

InstructionSet bestInstructionSet() noexcept
{
    static const InstructionSet best = detectWidest();
    return best;
}

const char* instructionSetName (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::avx512: return "AVX-512";
        case InstructionSet::avx2: return "AVX2+FMA";
        case InstructionSet::sse2: break;
    }
    return "SSE2";
}
} // namespace quillotone
