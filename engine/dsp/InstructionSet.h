#pragma once

namespace quillotone
{
// The vector instruction sets the engine's kernels are built for. Every x86-64 CPU has SSE2; the
// AVX2 kernels also use FMA and run only where the CPU (and the operating system) has both; the
// AVX-512 ones need AVX-512F besides.
enum class InstructionSet : int
{
    sse2 = 0,
    avx2 = 1,
    avx512 = 2
};

// The best instruction set this CPU runs (the widest: each measured faster than the one before),
// decided by one CPU check on the first call and the same for the whole run, so that a render gives
// the same bits every time on one machine.
InstructionSet bestInstructionSet() noexcept;

// Whether this CPU runs the kernels of an instruction set (SSE2 always).
bool cpuRuns (InstructionSet set) noexcept;

// What a CPU query reports, bit by bit: the CPUID feature flags and the register state that the
// operating system saves on a task switch (XCR0).
struct CpuFeatures
{
    bool avx = false, fma = false, osSavesState = false; // CPUID leaf 1, ECX bits 28, 12 and 27 (OSXSAVE)
    bool avx2 = false, avx512f = false;                 // CPUID leaf 7, EBX bits 5 and 16
    unsigned long long xcr0 = 0;                        // read only when osSavesState
};

// The widest instruction set those features run: the wider registers count only when the
// operating system saves them (XCR0 bits 1-2 for AVX, and 5-7 besides for AVX-512).
InstructionSet widestInstructionSet (const CpuFeatures& cpu) noexcept;

const char* instructionSetName (InstructionSet set) noexcept;
} // namespace quillotone
