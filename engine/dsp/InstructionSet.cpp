#include "engine/dsp/InstructionSet.h"

namespace quillotone
{
namespace
{
bool detectAvx2AndFma() noexcept
{
#if defined(__GNUC__)
    // The check also asks the operating system whether it saves the 256-bit registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}
} // namespace

bool cpuRuns (InstructionSet set) noexcept
{
    static const bool avx2 = detectAvx2AndFma();
    return set == InstructionSet::sse2 || avx2;
}

InstructionSet bestInstructionSet() noexcept
{
    static const InstructionSet best = cpuRuns (InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::sse2;
    return best;
}

const char* instructionSetName (InstructionSet set) noexcept
{
    return set == InstructionSet::avx2 ? "AVX2+FMA" : "SSE2";
}
} // namespace quillotone
