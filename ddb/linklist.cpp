// linklist.cpp: the relative lists of the design database's objects: their
// cells with the empty cells that taken-out links leave, and the index of a
// long list, an open-addressing table of cell positions under a hash of the
// object each cell holds.
#include "ddb/linklist.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "ddb/probe.h"

// The index of a long list: slots of a cell's position + 1 (0: a free slot),
// at most half of them full, found by a hash of the cell's object. It holds
// no objects of its own: a slot's object is read from the list's cells, so
// the index is rebuilt whenever the cells move.
struct DdbLinkIndex {
    std::vector<uint32_t> slots;
    unsigned shift = 64; // 64 - log2 of the number of slots
    uint32_t count = 0;

    // The home slot of an object: the top bits of a Fibonacci hash of its
    // address, which is unique among the objects a list holds.
    size_t home(const DdbObject *obj) const
    {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(obj) * 0x9E3779B97F4A7C15ull) >> shift);
    }

    // The slot of obj, or the free slot where it would go.
    size_t slotOf(DdbObject *const *cells, const DdbObject *obj) const
    {
        size_t mask = slots.size() - 1;
        size_t i = home(obj);
        while (slots[i] && cells[slots[i] - 1] != obj)
            i = (i + 1) & mask;
        return i;
    }

    bool full() const { return 2 * (count + 1) > slots.size(); }

    // Enters the cell at pos; the table is not full.
    void enter(DdbObject *const *cells, uint32_t pos)
    {
        size_t i = slotOf(cells, cells[pos]);
        assert(!slots[i]); // an object stands in a list once
        slots[i] = pos + 1;
        count++;
    }

    // Takes out the slot of obj, which a cell still holds.
    void remove(DdbObject *const *cells, const DdbObject *obj)
    {
        size_t i = slotOf(cells, obj);
        assert(slots[i]);
        probeRemove(slots, i, [&](size_t j) { return home(cells[slots[j] - 1]); });
        count--;
    }

    // Enters every link of cells [from, to), in a table of room for four
    // times the links or more, so that the list can double before the table
    // is full.
    void rebuild(DdbObject *const *cells, uint32_t from, uint32_t to, size_t links)
    {
        size_t room = 64;
        unsigned bits = 6;
        while (room < 4 * links) {
            room *= 2;
            bits++;
        }
        slots.assign(room, 0);
        shift = 64 - bits;
        count = 0;
        for (uint32_t p = from; p < to; p++)
            if (cells[p])
                enter(cells, p);
    }
};

DdbLinkList &DdbLinkList::operator=(const DdbLinkList &other)
{
    if (this == &other)
        return *this;
    clear();
    for (uint32_t p = other.head_; p < other.used_; p++)
        if (other.cells_[p])
            push_back(other.cells_[p]);
    return *this;
}

DdbLinkList::operator std::vector<DdbObject *>() const
{
    if (!gaps_)
        return std::vector<DdbObject *>(cells_ + head_, cells_ + used_);
    std::vector<DdbObject *> out;
    out.reserve(size());
    for (uint32_t p = head_; p < used_; p++)
        if (cells_[p])
            out.push_back(cells_[p]);
    return out;
}

void DdbLinkList::clear()
{
    used_ = 0;
    head_ = 0;
    gaps_ = 0;
    delete index_;
    index_ = nullptr;
}

// Gives back the heap array and the index.
void DdbLinkList::releaseHeap()
{
    if (cells_ != &own_)
        delete[] cells_;
    cells_ = &own_;
    capacity_ = 1;
    clear();
}

void DdbLinkList::reindex() const
{
    index_->rebuild(cells_, head_, used_, size());
}

// Moves the links to the front of the cells, closing the free and the empty
// cells; a list that has become short gives up its index.
void DdbLinkList::compact() const
{
    if (index_ && size() < INDEX_MIN / 2) {
        delete index_;
        index_ = nullptr;
    }
    uint32_t w = 0;
    for (uint32_t r = head_; r < used_; r++)
        if (cells_[r])
            cells_[w++] = cells_[r];
    used_ = w;
    head_ = 0;
    gaps_ = 0;
    if (index_)
        reindex();
}

// Moves the links to a heap array of twice their room (at least four
// cells), the free and the empty cells dropped. The index stays as it is
// when no link changes its place.
void DdbLinkList::grow()
{
    uint32_t n = static_cast<uint32_t>(size());
    uint32_t room = std::max<uint32_t>(4, 2 * n);
    DdbObject **cells = new DdbObject *[room];
    bool moved = head_ || gaps_;
    std::copy_if(cells_ + head_, cells_ + used_, cells, [](const DdbObject *obj) { return obj != nullptr; });
    if (cells_ != &own_)
        delete[] cells_;
    cells_ = cells;
    capacity_ = room;
    used_ = n;
    head_ = 0;
    gaps_ = 0;
    if (index_ && moved)
        reindex();
}

// Enters a link just put in the cell at pos into the index, which a list
// that has grown long enough now makes.
void DdbLinkList::added(uint32_t pos)
{
    if (index_) {
        if (index_->full())
            reindex();
        else
            index_->enter(cells_, pos);
    } else if (size() >= INDEX_MIN) {
        index_ = new DdbLinkIndex;
        reindex();
    }
    assert(!index_ || index_->count == size()); // the index holds every link
}

// The push of a link that needs room or the index.
void DdbLinkList::append(DdbObject *obj)
{
    assert(obj && !find(obj)); // an object stands in a list once
    if (used_ == capacity_)
        grow();
    cells_[used_++] = obj;
    added(used_ - 1);
}

void DdbLinkList::insert(Cell at, DdbObject *obj)
{
    assert(obj && !find(obj));
    uint32_t p = static_cast<uint32_t>(at - cells_);
    assert(p >= head_ && p <= used_);
    if (p == used_) {
        push_back(obj);
        return;
    }
    if (p == head_ && head_ > 0) {
        cells_[--head_] = obj;
        added(head_);
        return;
    }
    uint32_t before = static_cast<uint32_t>(
        std::count_if(cells_ + head_, cells_ + p, [](const DdbObject *o) { return o != nullptr; }));
    if (gaps_)
        compact();
    if (used_ == capacity_)
        grow();
    DdbObject **pos = cells_ + head_ + before;
    std::move_backward(pos, cells_ + used_, cells_ + used_ + 1);
    *pos = obj;
    used_++;
    if (index_)
        reindex();
    else
        added(static_cast<uint32_t>(pos - cells_));
}

// Takes out a link of a list with an index or empty cells, or one that is
// not its newest.
void DdbLinkList::remove(Cell at)
{
    uint32_t p = static_cast<uint32_t>(at - cells_);
    assert(p >= head_ && p < used_ && cells_[p]);
    if (index_)
        index_->remove(cells_, cells_[p]);
    if (p == used_ - 1) {
        used_--;
        while (gaps_ && !cells_[used_ - 1]) {
            used_--;
            gaps_--;
        }
    } else if (p == head_) {
        head_++;
        while (gaps_ && !cells_[head_]) {
            head_++;
            gaps_--;
        }
    } else {
        cells_[p] = nullptr;
        gaps_++;
    }
    afterRemoval();
}

void DdbLinkList::replace(Cell at, DdbObject *obj)
{
    uint32_t p = static_cast<uint32_t>(at - cells_);
    assert(p >= head_ && p < used_ && cells_[p]);
    assert(obj && !find(obj));
    if (index_)
        index_->remove(cells_, cells_[p]);
    cells_[p] = obj;
    if (index_)
        index_->enter(cells_, p);
}

void DdbLinkList::swap(Cell a, Cell b)
{
    uint32_t pa = static_cast<uint32_t>(a - cells_);
    uint32_t pb = static_cast<uint32_t>(b - cells_);
    assert(pa >= head_ && pa < used_ && cells_[pa] && pb >= head_ && pb < used_ && cells_[pb]);
    if (pa == pb)
        return;
    if (index_) {
        index_->remove(cells_, cells_[pa]);
        index_->remove(cells_, cells_[pb]);
    }
    std::swap(cells_[pa], cells_[pb]);
    if (index_) {
        index_->enter(cells_, pa);
        index_->enter(cells_, pb);
    }
}

DdbLinkList::Cell DdbLinkList::find(const DdbObject *obj) const
{
    if (index_) {
        size_t i = index_->slotOf(cells_, obj);
        return index_->slots[i] ? cells_ + index_->slots[i] - 1 : nullptr;
    }
    for (uint32_t p = head_; p < used_; p++)
        if (cells_[p] == obj)
            return cells_ + p;
    return nullptr;
}

// Keeps the free and empty cells fewer than the links, once there are a few
// of them; an emptied list starts again at its first cell.
void DdbLinkList::afterRemoval()
{
    if (used_ == head_) {
        clear();
        return;
    }
    uint32_t idle = head_ + gaps_;
    if (idle > 32 && idle > size())
        compact();
    assert(!index_ || index_->count == size());
}
