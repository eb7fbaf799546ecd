/*
 * Feeds hand-built CPU descriptions to the instruction set choice and checks that it falls back
 * from AVX-512 to AVX2 or SSE2 as flags and saved register state are taken away.
 */
#include "engine/dsp/InstructionSet.h"

#include <gtest/gtest.h>

namespace quillotone
{
namespace
{
// What a CPU query reports decides the widest kernels: the wider registers count only when the
// operating system saves them.
TEST (InstructionSet, TheWidestSetNeedsTheCpuFlagsAndTheOperatingSystemsRegisterState)
{
    // The wider mask contains the narrower: 0xE6 is 0x6 plus 0xE0, so losing those upper three
    // bits still leaves AVX2 usable.
    constexpr unsigned long long sseAndAvx = 0x6, avx512 = 0xE6;
    const CpuFeatures all { true, true, true, true, true, avx512 };
    // Works on a copy, so a case shows just its own change. The no-AVX case leaves the AVX2 and
    // AVX-512F flags set and must still drop to sse2.
    const auto without = [all] (auto change)
    {
        CpuFeatures cpu = all;
        change (cpu);
        return cpu;
    };
    const struct { const char* what; CpuFeatures cpu; InstructionSet widest; } cases[] {
        { "everything", all, InstructionSet::avx512 },
        { "no AVX-512F", without ([] (CpuFeatures& c) { c.avx512f = false; }), InstructionSet::avx2 },
        { "ZMM state not saved", without ([=] (CpuFeatures& c) { c.xcr0 = sseAndAvx; }), InstructionSet::avx2 },
        { "no FMA", without ([] (CpuFeatures& c) { c.fma = false; }), InstructionSet::sse2 },
        { "no AVX2", without ([] (CpuFeatures& c) { c.avx2 = false; c.avx512f = false; }), InstructionSet::sse2 },
        { "no AVX", without ([] (CpuFeatures& c) { c.avx = false; }), InstructionSet::sse2 },
        { "no OSXSAVE", without ([] (CpuFeatures& c) { c.osSavesState = false; }), InstructionSet::sse2 },
        { "YMM state not saved", without ([] (CpuFeatures& c) { c.xcr0 = 0x2; }), InstructionSet::sse2 },
        { "nothing", CpuFeatures {}, InstructionSet::sse2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (widestInstructionSet (c.cpu), c.widest) << c.what;
}
} // namespace
} // namespace quillotone
