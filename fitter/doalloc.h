// doalloc.h: the product-term steering allocator of architecture 3.
//
// Devices of architecture 3 give each macrocell two groups of four product
// terms, an UP group and a LOW group, and let a macrocell's equation borrow
// the LOW group of one neighbour and the UP group of the other. The
// macrocells form two rings (the allocation map names each macrocell's two
// neighbours); the first half and the second half of the macrocells are
// allocated apart. doalloc turns the placed cells into allocation requests,
// steer_alloc chooses a macrocell and a set of groups for every request, and
// doalloc writes the result back into the cells and the pins' product-term
// capacities. The search is bounded: at most 2000 orders per ring and
// search, four searches per ring, 100 balancing steps per split.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/msgdef.h"

struct FitterState;
struct FitterOptions;

// The working arrays of one allocation hold at most this many records.
inline constexpr int ALLOC_RECORDS = 49;
// Orders one search of a ring may try.
inline constexpr int ALLOC_ORDERS = 2000;

// One request: a cell that needs a macrocell and `size` groups of terms.
struct AllocRequest {
    int16_t cell = 0;     // net number
    int16_t size = 0;     // groups of product terms needed
    int16_t position = 0; // macrocell; 0 = free (in: the fixed one, out: the chosen one)
    uint8_t pin_user = 0; // the kind drives an output pin or is an input kind
    uint8_t mc_user = 0;  // the kind needs a macrocell (neither input nor clock kind)
    // Groups received: UP(next(j)), UP(j), LOW(j), LOW(prev(j)).
    uint8_t nu = 0, u = 0, l = 0, nl = 0;
};

// The rings as the allocator sees them: macrocells 1..M with their two
// neighbours, and the macrocells whose pin no pin user may take.
struct AllocMap {
    int M = 0;
    std::vector<int16_t> prev, next;  // 0..M, entry 0 unused
    std::vector<uint8_t> pin_blocked; // 0..M
};

// Failure reasons of an allocation (the report prints them).
enum AllocReason : int {
    ALLOC_NO_MEMORY = 1,
    ALLOC_RING_FULL = 3,   // too many pin users, or a ring does not fit
    ALLOC_MOVED = 4,       // no macrocells, or a fixed request moved
    ALLOC_LEFT_OVER = 5,   // sums left over after splitting (the placer's)
    ALLOC_NO_SPLIT = 6,    // no usable split of the requests over the rings
    ALLOC_NOT_PLACED = 9,  // a request without macrocell, or a split repeated
    ALLOC_OVER_BASE = 100, // 100 + by how many groups the total size exceeds 2M
    ALLOC_OVER_LAST = 199, // the highest such reason (the excess is cut to 99)
};

// Messages of the allocator.
inline constexpr MsgDef MSG_ALC_FAILED{-353, ""};
inline constexpr MsgDef MSG_ALC_REASON2{-354, ""};
inline constexpr MsgDef MSG_ALC_NO_MEMORY{-355, ""};
inline constexpr MsgDef MSG_ALC_RING_FULL{-356, ""};
inline constexpr MsgDef MSG_ALC_MOVED{-357, ""};
inline constexpr MsgDef MSG_ALC_LEFT_OVER{-358, ""};
inline constexpr MsgDef MSG_ALC_CANNOT{-359, "s"}; // "assign" or "place"
inline constexpr MsgDef MSG_ALC_OTHER{-360, "d"};  // reason
inline constexpr MsgDef MSG_ALC_CODE2{-361, "d"};  // reason - 200
inline constexpr MsgDef MSG_ALC_CODE3{-362, "d"};  // reason
inline constexpr MsgDef MSG_ALC_HINT_PINS{-363, ""};
inline constexpr MsgDef MSG_ALC_HINT_TERMS{-364, ""};
inline constexpr MsgDef MSG_ALC_TERMS_LEFT{-314, "s"}; // cell
inline constexpr MsgDef MSG_ALC_TOO_MANY{-316, "dd"};  // 2M, requests
inline constexpr MsgDef MSG_ALC_NO_DUMP{-317, "s"};    // path

// The rings of the device in fs (its allocation map and pins).
AllocMap alloc_map_of(const FitterState &fs);

// Builds the requests of the placed cells, allocates them, and writes the
// groups back. Returns PLACE_FITTED, or the placer's result of fail_reasons
// (PLACE_STOP or PLACE_PASS_FAILED) with `reason` set.
int doalloc(FitterState &fs, int M, int terms_per_group, int &reason, const FitterOptions &opt);

// Chooses a macrocell and groups for every request. Returns 1 when every
// request got a macrocell; otherwise 0 with `reason` set.
int steer_alloc(const AllocMap &map, std::vector<AllocRequest> &requests, int &reason);

// Prints the reason lines on `vector` (none when 0). Returns PLACE_STOP
// when a new pass with free pins cannot help, PLACE_PASS_FAILED when it may.
int fail_reasons(int vector, int reason);

// Writes <name>.alc: the part, the requests and their groups.
void AllocDump(FitterState &fs, const std::string &name, const std::vector<AllocRequest> &requests);
