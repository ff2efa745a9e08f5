// SSE2 row loops of the blitter: the baseline every x86-64 processor runs.
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "render_soft/internal/DGSoftwareBlitJob.h"
#include "render_soft/internal/DGSoftwareBlitKernels.h"

void DGBlitRowsSse2(DGBlitJob const &job) {
    DispatchBlit<V128>(job);
}
