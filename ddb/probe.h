// probe.h: taking a slot out of a table of linear probing, which the
// store's name table and the index of a long relative list share.
#pragma once
#include <cstddef>
#include <vector>

// Frees the slot at `hole` and moves back the slots after it that their
// home slot would no longer reach. A slot converts to true when it is full;
// home(j) gives the home slot of the full slot j.
template <class Slot, class Home> void probeRemove(std::vector<Slot> &slots, size_t hole, Home home)
{
    size_t mask = slots.size() - 1;
    for (size_t j = (hole + 1) & mask; static_cast<bool>(slots[j]); j = (j + 1) & mask) {
        size_t at = home(j) & mask;
        // The slot at j stays when its home lies cyclically in (hole, j].
        bool stays = hole < j ? at > hole && at <= j : at > hole || at <= j;
        if (!stays) {
            slots[hole] = slots[j];
            hole = j;
        }
    }
    slots[hole] = Slot{};
}
