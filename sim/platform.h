#pragma once

// What the simulation needs of the compiler and the processor, decided in this one place.

#include <cfloat>

// Every float the simulation stores is a double rounded once, and every double operation is
// rounded to double. Where the compiler keeps intermediates wider (x87 arithmetic on 32-bit
// x86, FLT_EVAL_METHOD 2), long runs drift from every other machine.
static_assert(FLT_EVAL_METHOD == 0,
              "the simulation computes the same bits everywhere only with FLT_EVAL_METHOD 0: on 32-bit x86 "
              "compile with -msse2 -mfpmath=sse");

// The fast update picks AVX2 kernels at run time only on x86, where GCC and clang offer
// target attributes and __builtin_cpu_supports; every other processor (ARM, WebAssembly), and
// a build that asks for FLUID_BASELINE_KERNELS_ONLY, has the portable vector kernels alone.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(FLUID_BASELINE_KERNELS_ONLY)
#define FLUID_X86_KERNEL_DISPATCH 1
#else
#define FLUID_X86_KERNEL_DISPATCH 0
#endif
