// The forms of the encoder's inner loops, which give the same bytes: plain C++ (every processor),
// and on x86 SSE2 vectors and the same code compiled for AVX2 registers. The fastest form the
// processor has is chosen once; ZMX_PLAIN_KERNELS set in the environment keeps the plain one.
#pragma once

#include <cstdint>
#include <cstdlib>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define ENCODE_X86 1
// a function compiled for AVX2 registers (it runs only where encode_Kernel() says Avx2)
#define ENCODE_AVX2 __attribute__((target("avx2")))
#endif

enum class EncodeKernel : uint8_t { Plain, Sse2, Avx2 };

// whether this processor runs the form
inline bool encode_HasKernel(EncodeKernel kernel) {
#if ENCODE_X86
    return kernel != EncodeKernel::Avx2 || __builtin_cpu_supports("avx2");
#else
    return kernel == EncodeKernel::Plain;
#endif
}

// the form in use
inline EncodeKernel& encode_Kernel() {
    static EncodeKernel kernel = std::getenv("ZMX_PLAIN_KERNELS")         ? EncodeKernel::Plain
                                 : encode_HasKernel(EncodeKernel::Avx2) ? EncodeKernel::Avx2
                                 : encode_HasKernel(EncodeKernel::Sse2) ? EncodeKernel::Sse2
                                                                        : EncodeKernel::Plain;
    return kernel;
}

// picks the form; false, with nothing changed, when the processor lacks it
inline bool encode_UseKernelForTest(EncodeKernel kernel) {
    if (!encode_HasKernel(kernel)) return false;
    encode_Kernel() = kernel;
    return true;
}
