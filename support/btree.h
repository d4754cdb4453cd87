// btree.h: an order-4 B-tree of records under ordered keys (Wirth's
// algorithm): pages of at most 8 items, at least 4 except the root, items
// 1..m of a page in key order, a leftmost subtree and one right subtree per
// item. The design database indexes its objects by id with it, the
// simulator its names and signal states.
//
// The tree holds pointers to records it does not own. Its walk order (a
// page's items, then its leftmost subtree, then each right subtree) is the
// order in which the DDB file lists objects and the simulator visits its
// processes, so it is part of what those programs write.
//
// PageCount is told of every page made and freed (the store counts its
// memory); its default counts nothing.
#pragma once
#include <cstddef>
#include <functional>
#include <utility>

struct NoPageCount {
    static void made(std::size_t) {}
    static void freed(std::size_t) {}
};

template <class Key, class T, class PageCount = NoPageCount> class BTree {
public:
    static constexpr int N = 4;

    BTree() = default;
    ~BTree() { clear(); }
    BTree(const BTree &) = delete;
    BTree &operator=(const BTree &) = delete;
    BTree(BTree &&o) noexcept : root_(std::exchange(o.root_, nullptr)), count_(std::exchange(o.count_, 0)) {}
    BTree &operator=(BTree &&o) noexcept
    {
        if (this != &o) {
            clear();
            root_ = std::exchange(o.root_, nullptr);
            count_ = std::exchange(o.count_, 0);
        }
        return *this;
    }

    // The record stored under `x`, or null.
    T *find(const Key &x) const
    {
        for (const Page *a = root_; a;) {
            int k, l, r;
            search(a, x, k, l, r);
            if (l - r > 1)
                return a->e[k].data;
            a = child(a, r);
        }
        return nullptr;
    }

    // Enters `data` under `x`. Returns false, changing nothing, when the
    // key is there already.
    bool insert(const Key &x, T *data)
    {
        Item v;
        bool present = false;
        if (insert_below(x, data, root_, v, present)) {
            Page *q = root_;
            root_ = new_page();
            root_->m = 1;
            root_->p0 = q;
            root_->e[1] = std::move(v);
        }
        if (!present)
            ++count_;
        return !present;
    }

    // Removes the item under `x`. Returns false when there is none.
    bool erase(const Key &x)
    {
        bool found = false;
        if (erase_below(x, root_, found) && root_->m == 0) {
            Page *q = root_;
            root_ = q->p0;
            free_page(q);
        }
        if (found)
            --count_;
        return found;
    }

    // Visits every record in walk order; stops at the first nonzero result
    // of `fn` and returns it.
    int walk(const std::function<int(T *)> &fn) const { return walk_page(root_, fn); }

    // Calls `item` for every item with its page's depth (the root 1), page
    // by page in walk order, and `page_end` after each page's items.
    void visit_pages(const std::function<void(const Key &, const T *, int)> &item,
                     const std::function<void(int)> &page_end) const
    {
        visit_page(root_, 1, item, page_end);
    }

    // Frees every page; the records are left alone.
    void clear()
    {
        free_pages(root_);
        root_ = nullptr;
        count_ = 0;
    }

    int size() const { return count_; }

private:
    struct Page;
    struct Item {
        Key key{};
        T *data = nullptr;
        Page *p = nullptr; // right subtree
    };
    struct Page {
        int m = 0;
        Page *p0 = nullptr;
        Item e[2 * N + 1]; // items 1..m; e[0] unused
    };

    static Page *new_page()
    {
        PageCount::made(sizeof(Page));
        return new Page();
    }

    static void free_page(Page *p)
    {
        PageCount::freed(sizeof(Page));
        delete p;
    }

    // Binary search of one page; l - r > 1 when found at k.
    static void search(const Page *a, const Key &x, int &k, int &l, int &r)
    {
        l = 1;
        r = a->m;
        k = 0;
        while (l <= r) {
            k = (l + r) / 2;
            auto c = x <=> a->e[k].key;
            if (c <= 0)
                r = k - 1;
            if (c >= 0)
                l = k + 1;
        }
    }

    static Page *child(const Page *a, int r) { return r == 0 ? a->p0 : a->e[r].p; }

    // Puts u into page a behind item r; a full page splits and the middle
    // item rises in v. Returns true when an item rises. Items move, so that
    // text keys are not copied on the way.
    static bool page_insert(Page *a, int r, Item &u, Item &v)
    {
        if (a->m < 2 * N) {
            a->m++;
            for (int i = a->m; i >= r + 2; i--)
                a->e[i] = std::move(a->e[i - 1]);
            a->e[r + 1] = std::move(u);
            return false;
        }
        Page *b = new_page();
        if (r <= N) {
            if (r == N) {
                v = std::move(u);
            } else {
                v = std::move(a->e[N]);
                for (int i = N; i >= r + 2; i--)
                    a->e[i] = std::move(a->e[i - 1]);
                a->e[r + 1] = std::move(u);
            }
            for (int i = 1; i <= N; i++)
                b->e[i] = std::move(a->e[i + N]);
        } else {
            r -= N;
            v = std::move(a->e[N + 1]);
            for (int i = 1; i <= r - 1; i++)
                b->e[i] = std::move(a->e[i + N + 1]);
            b->e[r] = std::move(u);
            for (int i = r + 1; i <= N; i++)
                b->e[i] = std::move(a->e[i + N]);
        }
        a->m = N;
        b->m = N;
        b->p0 = v.p;
        v.p = b;
        return true;
    }

    // Inserts x below page a; true when an item rises out of a (in v).
    static bool insert_below(const Key &x, T *data, Page *a, Item &v, bool &present)
    {
        if (!a) {
            v = Item{x, data, nullptr};
            return true;
        }
        int k, l, r;
        search(a, x, k, l, r);
        if (l - r > 1) {
            present = true;
            return false;
        }
        Item u;
        if (!insert_below(x, data, child(a, r), u, present))
            return false;
        return page_insert(a, r, u, v);
    }

    // Page a (child s of c, 0 for the leftmost) holds fewer than N items:
    // borrow from a neighbour or merge with it. True when c underflows in
    // turn.
    static bool underflow(Page *c, Page *a, int s)
    {
        int mc = c->m;
        if (s < mc) {
            s++;
            Page *b = c->e[s].p;
            int mb = b->m;
            int k = (mb - N + 1) / 2;
            a->e[N] = c->e[s];
            a->e[N].p = b->p0;
            if (k > 0) {
                for (int i = 1; i <= k - 1; i++)
                    a->e[i + N] = b->e[i];
                c->e[s] = b->e[k];
                c->e[s].p = b;
                b->p0 = b->e[k].p;
                mb -= k;
                for (int i = 1; i <= mb; i++)
                    b->e[i] = b->e[i + k];
                b->m = mb;
                a->m = N - 1 + k;
                return false;
            }
            for (int i = 1; i <= N; i++)
                a->e[i + N] = b->e[i];
            for (int i = s; i <= mc - 1; i++)
                c->e[i] = c->e[i + 1];
            a->m = 2 * N;
            c->m = mc - 1;
            free_page(b);
            return c->m < N;
        }
        Page *b = s == 1 ? c->p0 : c->e[s - 1].p;
        int mb = b->m + 1;
        int k = (mb - N) / 2;
        if (k > 0) {
            for (int i = N - 1; i >= 1; i--)
                a->e[i + k] = a->e[i];
            a->e[k] = c->e[s];
            a->e[k].p = a->p0;
            mb -= k;
            for (int i = k - 1; i >= 1; i--)
                a->e[i] = b->e[i + mb];
            a->p0 = b->e[mb].p;
            c->e[s] = b->e[mb];
            c->e[s].p = a;
            b->m = mb - 1;
            a->m = N - 1 + k;
            return false;
        }
        b->e[mb] = c->e[s];
        b->e[mb].p = a->p0;
        for (int i = 1; i <= N - 1; i++)
            b->e[i + mb] = a->e[i];
        b->m = 2 * N;
        c->m = mc - 1;
        free_page(a);
        return c->m < N;
    }

    // Moves the last item of the rightmost leaf below p into a's item k.
    static bool del_rightmost(Page *p, Page *a, int k)
    {
        Page *q = p->e[p->m].p;
        if (q) {
            bool h = del_rightmost(q, a, k);
            return h ? underflow(p, q, p->m) : false;
        }
        p->e[p->m].p = a->e[k].p;
        a->e[k] = p->e[p->m];
        p->m--;
        return p->m < N;
    }

    // Deletes x below page a; true when a underflows.
    static bool erase_below(const Key &x, Page *a, bool &found)
    {
        if (!a)
            return false;
        int k, l, r;
        search(a, x, k, l, r);
        Page *q = child(a, r);
        bool h;
        if (l - r > 1) {
            found = true;
            if (!q) {
                a->m--;
                for (int i = k; i <= a->m; i++)
                    a->e[i] = a->e[i + 1];
                return a->m < N;
            }
            h = del_rightmost(q, a, k);
        } else {
            h = erase_below(x, q, found);
        }
        return h ? underflow(a, q, r) : false;
    }

    static int walk_page(const Page *a, const std::function<int(T *)> &fn)
    {
        if (!a)
            return 0;
        for (int i = 1; i <= a->m; i++)
            if (int rc = fn(a->e[i].data))
                return rc;
        if (int rc = walk_page(a->p0, fn))
            return rc;
        for (int i = 1; i <= a->m; i++)
            if (int rc = walk_page(a->e[i].p, fn))
                return rc;
        return 0;
    }

    static void visit_page(const Page *a, int depth,
                           const std::function<void(const Key &, const T *, int)> &item,
                           const std::function<void(int)> &page_end)
    {
        if (!a)
            return;
        for (int i = 1; i <= a->m; i++)
            item(a->e[i].key, a->e[i].data, depth);
        page_end(depth);
        visit_page(a->p0, depth + 1, item, page_end);
        for (int i = 1; i <= a->m; i++)
            visit_page(a->e[i].p, depth + 1, item, page_end);
    }

    static void free_pages(Page *a)
    {
        if (!a)
            return;
        free_pages(a->p0);
        for (int i = 1; i <= a->m; i++)
            free_pages(a->e[i].p);
        free_page(a);
    }

    Page *root_ = nullptr;
    int count_ = 0;
};
