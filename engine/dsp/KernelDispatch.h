#pragma once

#include "engine/dsp/InstructionSet.h"

// The engine's vector kernels follow one pattern, whichever unit they serve (X = Filter, the
// filters of several voices side by side; Unison, the voices of a wavetable oscillator; Effect,
// the chorus and reverb loops):
//  - XKernels.h: the table of one instruction set's kernels (struct XKernels, function pointers)
//    and the records they take;
//  - XKernelsTemplate.h: the kernels, written once over a Lanes description (the vectors of one
//    instruction set, engine/dsp/Float4.h, Float8.h, Float16.h or the unit's own, and what the
//    template needs besides their operators);
//  - XKernelsSse2.cpp, XKernelsAvx2.cpp, XKernelsAvx512.cpp: each defines its set's Lanes and fills
//    the table (XKernels::sse2(), avx2(), avx512(); a unit with no kernels for a wider set gives
//    the narrower table there, as the effects do for AVX-512). CMakeLists.txt builds the *Avx2.cpp
//    and *Avx512.cpp files with those instruction sets; nothing in them runs unless chosen below.
// A unit takes its table from kernelsFor, the one place where an instruction set is chosen.

namespace quillotone
{
// The instruction set whose kernels run when a unit asks for set: set itself when this CPU runs
// it, SSE2 otherwise.
inline InstructionSet runnableInstructionSet (InstructionSet set) noexcept
{
    return cpuRuns (set) ? set : InstructionSet::sse2;
}

// A unit's kernel table for an instruction set, by default the best this CPU runs (units keep that
// one; tests and benchmarks ask for others to compare them).
template <typename Kernels>
const Kernels& kernelsFor (InstructionSet set = bestInstructionSet()) noexcept
{
    switch (runnableInstructionSet (set))
    {
        case InstructionSet::avx512: return Kernels::avx512();
        case InstructionSet::avx2: return Kernels::avx2();
        case InstructionSet::sse2: break;
    }
    return Kernels::sse2();
}
} // namespace quillotone
