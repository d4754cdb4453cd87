// families.cpp: the built-in table of device families and whether their
// parts have toggle flip-flops, for parts whose toggle flag the parts
// database cannot give (no record, or no readable chip file). Names are
// compared exactly, as the PART: line gives them in upper case.
#include "smconv/morlat.h"

namespace {

// Standard PAL parts: registered outputs are D flip-flops.
const char *const kPal[] = {"PAL16L8", "PAL16R4", "PAL16R6", "PAL16R8", "PAL20L8", "PAL20R4", "PAL20R6",
                            "PAL20R8", "P16L8",   "P16R4",   "P16R6",   "P16R8",   "P20L8",   "P20R4",
                            "P20R6",   "P20R8",   "16L8",    "16R4",    "16R6",    "16R8",    "20L8",
                            "20R4",    "20R6",    "20R8",    nullptr};

// Versatile-macrocell parts (22V10, GAL16V8, GAL20V8): D flip-flops, and the
// devices of our own without toggle flip-flops: the reference device and
// AUTO, the part of a design that names none.
const char *const kVersatile[] = {"PAL22V10", "GAL22V10", "P22V10", "22V10", "GAL16V8", "GAL20V8", "G16V8",
                                  "G20V8",    "16V8",     "20V8",   "REF16", "AUTO",    nullptr};

// The KVT20 family (device kvt20): toggle flip-flops.
const char *const kKvt20[] = {"KVT20", "KVT20C", "KVT20E", "KVT20J", "KVT20N", nullptr};

// The KVT24 family (device kvt24): toggle flip-flops.
const char *const kKvt24[] = {"KVT24", "KVT24S", "KVT24X", "KVT24Z", nullptr};

// The larger families of our erasable parts, which the parts database does
// not describe yet: all with toggle flip-flops.
const char *const kKvt28[] = {"KVT28", "KVT28C", "KVT28E", nullptr};
const char *const kKvt40[] = {"KVT40", "KVT40C", "KVT40E", nullptr};
const char *const kKvt44[] = {"KVT44", "KVT44C", "KVT44J", nullptr};
const char *const kKvt68[] = {"KVT68", "KVT68C", "KVT68J", nullptr};
const char *const kKvt84[] = {"KVT84", "KVT84C", "KVT84J", "KVT84N", nullptr};

} // namespace

const ToggleFamily builtin_families[] = {
    {0, kPal},   {0, kVersatile}, {1, kKvt20}, {1, kKvt24}, {1, kKvt28},
    {1, kKvt40}, {1, kKvt44},     {1, kKvt68}, {1, kKvt84}, {-1, nullptr},
};

int builtin_toggle_family(const std::string &part)
{
    for (const ToggleFamily *f = builtin_families; f->toggle >= 0; ++f)
        for (const char *const *p = f->parts; *p; ++p)
            if (part == *p)
                return f->toggle;
    return -1;
}
