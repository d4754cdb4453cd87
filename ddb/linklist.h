// linklist.h: the relative lists of the design database's objects.
//
// Each object keeps its parents and its children as two lists of the linked
// objects, in the order the links were made, oldest first; that order is the
// order of the DDB file and of every writer. A signal read by thousands of
// product terms has thousands of parents and an OR of a wide sum thousands of
// children, and such objects gain and lose links all through a compilation,
// so every change of a list costs the same whatever its length:
//   - taking out a link leaves an empty cell where it stood and moves no
//     other link; a walk steps over the empty cells, and a list closes them
//     when it is read by position and when they come to outnumber its links;
//   - a list long enough for a search to cost keeps an index from object to
//     cell, so that the link of an object is found at once; a short one is
//     searched cell by cell.
// A list of one link (most objects have one parent) keeps it in a cell of
// its own, without an allocation.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

struct DdbObject;
struct DdbLinkIndex;

class DdbLinkList {
public:
    // A cell of the list: where find puts a link, and where erase, insert
    // and replace act.
    using Cell = DdbObject *const *;

    // Walks the links oldest first, over the empty cells.
    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = DdbObject *;
        using difference_type = std::ptrdiff_t;
        using pointer = Cell;
        using reference = DdbObject *const &;

        const_iterator() = default;
        reference operator*() const { return *at_; }
        const_iterator &operator++()
        {
            do
                ++at_;
            while (at_ != end_ && !*at_);
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        // The oldest cell is a link, so a step back stops there at the latest.
        const_iterator &operator--()
        {
            do
                --at_;
            while (!*at_);
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator was = *this;
            --*this;
            return was;
        }
        const_iterator operator+(difference_type n) const
        {
            const_iterator it = *this;
            for (; n > 0; n--)
                ++it;
            for (; n < 0; n++)
                --it;
            return it;
        }
        const_iterator operator-(difference_type n) const { return *this + -n; }
        bool operator==(const const_iterator &other) const { return at_ == other.at_; }
        Cell cell() const { return at_; }

    private:
        friend class DdbLinkList;
        const_iterator(Cell at, Cell end) : at_(at), end_(end) {}
        Cell at_ = nullptr;
        Cell end_ = nullptr;
    };
    using iterator = const_iterator;
    using value_type = DdbObject *;
    using reverse_iterator = std::reverse_iterator<const_iterator>;
    using const_reverse_iterator = reverse_iterator;

    // From this length on a list keeps its index.
    static constexpr size_t INDEX_MIN = 16;

    DdbLinkList() = default;
    DdbLinkList(const DdbLinkList &other) { *this = other; }
    DdbLinkList &operator=(const DdbLinkList &other);
    ~DdbLinkList() { release(); }

    // A walk is valid until the list changes.
    const_iterator begin() const { return const_iterator(cells_ + head_, cells_ + used_); }
    const_iterator end() const { return const_iterator(cells_ + used_, cells_ + used_); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    size_t size() const { return used_ - head_ - gaps_; }
    bool empty() const { return used_ == head_; }
    // The link at position i, oldest first: the empty cells close first.
    DdbObject *operator[](size_t i) const
    {
        if (gaps_)
            compact();
        return cells_[head_ + i];
    }
    // The oldest and the newest link are never empty cells.
    DdbObject *front() const { return cells_[head_]; }
    DdbObject *back() const { return cells_[used_ - 1]; }

    void push_back(DdbObject *obj)
    {
        // Most lists are short and have room for one more.
        if (used_ < capacity_ && !index_ && size() + 1 < INDEX_MIN) {
            assert(obj && !find(obj)); // an object stands in a list once
            cells_[used_++] = obj;
        } else {
            append(obj);
        }
    }
    // Puts obj just before the link in the cell `at` (end(): after the newest).
    void insert(Cell at, DdbObject *obj);
    void insert(const_iterator at, DdbObject *obj) { insert(at.cell(), obj); }
    void erase(Cell at)
    {
        // Most links are taken out of short lists at their newest end.
        if (at == cells_ + used_ - 1 && !index_ && !gaps_) {
            assert(*at);
            if (--used_ == head_)
                used_ = head_ = 0;
        } else {
            remove(at);
        }
    }
    void erase(const_iterator at) { erase(at.cell()); }
    void pop_back() { erase(cells_ + used_ - 1); }
    // The link in the cell `at` now holds obj, in the same place.
    void replace(Cell at, DdbObject *obj);
    // The links in the cells `a` and `b` trade places.
    void swap(Cell a, Cell b);
    // The cell that holds obj, or null; valid until the list changes or is
    // read by position.
    Cell find(const DdbObject *obj) const;
    void clear();
    // Gives back the list's memory (for an object that is gone).
    void release()
    {
        if (cells_ != &own_ || index_)
            releaseHeap();
        used_ = head_ = gaps_ = 0;
    }
    // A copy to keep while the list changes.
    operator std::vector<DdbObject *>() const;

private:
    void compact() const;
    void grow();
    void reindex() const;
    void append(DdbObject *obj);
    void remove(Cell at);
    void releaseHeap();
    void added(uint32_t pos);
    void afterRemoval();

    // Closing the empty cells is no change of the list: a reader may do it.
    mutable DdbObject **cells_ = &own_; // own_ or an array on the heap
    mutable uint32_t used_ = 0;         // cells in use, the free ones at the front included
    uint32_t capacity_ = 1;
    mutable uint32_t head_ = 0;             // free cells at the front
    mutable uint32_t gaps_ = 0;             // empty cells between head_ and used_
    mutable DdbLinkIndex *index_ = nullptr; // from INDEX_MIN links on
    DdbObject *own_ = nullptr;
};
