// quad.cpp: the quadrant records' reset.
#include "fitter/quad.h"

#include "fitter/fitter.h"

void quad_reset(FitterState &fs)
{
    const DeviceBlock &b = fs.dev.block;
    for (int q = 0; q <= b.quadrants && q < QUAD_RECORDS; ++q) {
        QuadRecord &r = fs.quad[q];
        int16_t group = r.input_group;
        int16_t marked = r.marked;
        r = QuadRecord{};
        r.input_group = group;
        r.marked = marked;
        r.capacity = q == 0 ? b.quad_limit_a : b.quad_limit_b;
    }
}
