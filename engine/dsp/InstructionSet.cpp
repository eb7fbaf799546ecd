/*
 * Picks the widest kernels the CPU can run. The first call of bestInstructionSet runs
 * detectWidest, which asks the compiler's CPU builtins or, with MSVC and clang-cl, passes the raw
 * bits from queryCpu to widestInstructionSet. The result is cached, and cpuRuns compares against
 * it.
 */
#include "engine/dsp/InstructionSet.h"

#if defined(_MSC_VER) && ! defined(__GNUC__)
 #include <intrin.h>
#endif

namespace quillotone
{
namespace
{
#if defined(_MSC_VER) && ! defined(__GNUC__)
// MSVC and clang-cl: the compiler's CPUID and XGETBV intrinsics.
CpuFeatures queryCpu() noexcept
{
    int registers[4] {};
    __cpuid (registers, 0);
    const int highestLeaf = registers[0];
    CpuFeatures cpu;
    // All flags stay false here, which widestInstructionSet turns into SSE2.
    if (highestLeaf < 1)
        return cpu;
    __cpuid (registers, 1);
    const auto ecx = static_cast<unsigned> (registers[2]);
    cpu.fma = ((ecx >> 12) & 1u) != 0;
    cpu.osSavesState = ((ecx >> 27) & 1u) != 0;
    cpu.avx = ((ecx >> 28) & 1u) != 0;
    // Intel CPUs answer a leaf above the highest with another leaf's data, whose bits would pass
    // for features.
    if (highestLeaf >= 7)
    {
        __cpuidex (registers, 7, 0);
        const auto ebx = static_cast<unsigned> (registers[1]);
        cpu.avx2 = ((ebx >> 5) & 1u) != 0;
        cpu.avx512f = ((ebx >> 16) & 1u) != 0;
    }
    // XGETBV raises an illegal-instruction fault unless the OSXSAVE bit is set.
    if (cpu.osSavesState)
        cpu.xcr0 = _xgetbv (0);
    return cpu;
}
#endif

// The checks also ask the operating system whether it saves the wider registers.
InstructionSet detectWidest() noexcept
{
#if defined(__GNUC__)
    __builtin_cpu_init();
    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        return InstructionSet::sse2;
    return __builtin_cpu_supports ("avx512f") ? InstructionSet::avx512 : InstructionSet::avx2;
#elif defined(_MSC_VER)
    return widestInstructionSet (queryCpu());
#else
    return InstructionSet::sse2;
#endif
}
} // namespace

InstructionSet widestInstructionSet (const CpuFeatures& cpu) noexcept
{
    constexpr unsigned long long vectorState = 0x6;      // SSE and AVX registers
    constexpr unsigned long long avx512State = 0xE0;     // opmask and upper ZMM registers
    const bool osSavesAvx = cpu.osSavesState && (cpu.xcr0 & vectorState) == vectorState;
    if (! (osSavesAvx && cpu.avx && cpu.avx2 && cpu.fma))
        return InstructionSet::sse2;
    // With every CPU flag set, an XCR0 of 0xE7 gives AVX-512, but 0x07 gives AVX2.
    const bool osSavesAvx512 = (cpu.xcr0 & avx512State) == avx512State;
    return cpu.avx512f && osSavesAvx512 ? InstructionSet::avx512 : InstructionSet::avx2;
}

bool cpuRuns (InstructionSet set) noexcept
{
    // Relies on the enumerators rising from narrowest to widest.
    return static_cast<int> (set) <= static_cast<int> (bestInstructionSet());
}

InstructionSet bestInstructionSet() noexcept
{
    // Concurrent first calls wait for a single detection.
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
    // Values outside the enumerators also end here, so the result is never null.
    return "SSE2";
}
} // namespace quillotone
