#pragma once
// What the processor offers beyond the build's baseline, checked at run time, for the matcher's
// wide forms (each gives the same results as its narrow form, or says where it does not).

#if defined(__x86_64__) && defined(__GNUC__)
#define FPENGINE_AVX512 1  // AVX-512 forms are built, and chosen where HasAvx512()

namespace fpengine {

inline bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0;
}

}  // namespace fpengine
#endif
