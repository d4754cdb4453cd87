// store_test.cpp: the object store: kind rule, list positions, insert and
// replace, cascading deletion, attributes, generated names, the id index's
// shape and walk order, memory counts and the link check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "ddb/ddb.h"
#include "ddbfixture.h"

namespace {

// The kind rule written out as its table: allowed parent kinds per child kind.
const std::map<int, std::vector<int>> allowedParents = {
    {1, {0}},
    {2, {0}},
    {9, {0}},
    {13, {0}},
    {17, {0}},
    {27, {0}},
    {3, {2}},
    {4, {2}},
    {5, {2}},
    {8, {2}},
    {6, {4, 5}},
    {7, {-1, 6, 7, 13, 14, 16, 19, 20, 23, 24, 25, 26, 28, 29, 30, 31}},
    {10, {9}},
    {11, {10}},
    {12, {10}},
    {15, {10}},
    {14, {7, 14, 19, 26, 28, 29, 30, 31}},
    {16, {11, 15}},
    {18, {17}},
    {19, {18}},
    {20, {18}},
    {21, {18}},
    {22, {18}},
    {23, {21, 22}},
    {24, {23}},
    {25, {24}},
    {26, {24}},
    {28, {27, 28}},
    {29, {7, 14, 28, 29, 30, 31}},
    {30, {7, 14, 28, 29, 30, 31}},
    {31, {28}},
};

int expectedRule(int child, int parent)
{
    if (child == -1)
        return 0;
    auto it = allowedParents.find(child);
    if (it == allowedParents.end())
        return DDB_E_NEVER_CHILD;
    const auto &ps = it->second;
    return std::find(ps.begin(), ps.end(), parent) != ps.end() ? 0 : DDB_E_KIND_RULE;
}

// One page of the index as the dump shows it.
struct DumpPage {
    int depth;
    std::vector<long> keys;
    std::vector<int> children; // indices into the page list
};

std::string dumpText()
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    ddbDumpIndex(f);
    fclose(f);
    std::string text(buf, len);
    free(buf);
    return text;
}

// Rebuilds the index from ddbDumpIndex: pages in preorder with their depth.
std::vector<DumpPage> readDump()
{
    std::string text = dumpText();
    std::vector<DumpPage> pages;
    std::istringstream in(text);
    std::string line;
    DumpPage cur{-1, {}, {}};
    while (std::getline(in, line)) {
        if (line.empty()) {
            pages.push_back(cur);
            cur = DumpPage{-1, {}, {}};
            continue;
        }
        size_t blanks = line.find_first_not_of(' ');
        cur.depth = static_cast<int>(blanks / 2);
        EXPECT_EQ(line.compare(blanks, 3, "[K]"), 0) << line;
        cur.keys.push_back(std::stol(line.substr(blanks + 3)));
        EXPECT_NE(line.find("\t\t[D](valid)"), std::string::npos) << line;
    }
    // Children of a page: the following pages one level deeper, until a
    // page at its own depth or above.
    for (size_t i = 0; i < pages.size(); i++)
        for (size_t j = i + 1; j < pages.size() && pages[j].depth > pages[i].depth; j++)
            if (pages[j].depth == pages[i].depth + 1)
                pages[i].children.push_back(static_cast<int>(j));
    return pages;
}

// In-order keys of the rebuilt tree; checks the B-tree's shape on the way.
void inorder(const std::vector<DumpPage> &pages, int p, int leafDepth, std::vector<long> &out)
{
    const DumpPage &pg = pages[p];
    if (p != 0) {
        EXPECT_GE(pg.keys.size(), 4u);
    }
    EXPECT_LE(pg.keys.size(), 8u);
    if (pg.children.empty()) {
        EXPECT_EQ(pg.depth, leafDepth) << "leaves at different depths";
        out.insert(out.end(), pg.keys.begin(), pg.keys.end());
        return;
    }
    ASSERT_EQ(pg.children.size(), pg.keys.size() + 1);
    for (size_t i = 0; i < pg.keys.size(); i++) {
        inorder(pages, pg.children[i], leafDepth, out);
        out.push_back(pg.keys[i]);
    }
    inorder(pages, pg.children.back(), leafDepth, out);
}

std::vector<long> walkIds()
{
    std::vector<long> ids;
    ddbForEachObj([&](DdbObjectId id, DdbObject *) {
        ids.push_back(id);
        return 0;
    });
    return ids;
}

// Checks the index against the set of live ids: a valid order-4 B-tree
// holding exactly those ids, walked page items first.
void checkIndex(const std::set<long> &model)
{
    std::vector<DumpPage> pages = readDump();
    if (model.empty()) {
        EXPECT_TRUE(pages.empty());
        EXPECT_TRUE(walkIds().empty());
        return;
    }
    ASSERT_FALSE(pages.empty());
    int leafDepth = 0;
    for (const DumpPage &pg : pages)
        if (pg.children.empty())
            leafDepth = std::max(leafDepth, pg.depth);
    std::vector<long> keys;
    inorder(pages, 0, leafDepth, keys);
    EXPECT_EQ(keys, std::vector<long>(model.begin(), model.end()));
    std::vector<long> preorder;
    for (const DumpPage &pg : pages)
        preorder.insert(preorder.end(), pg.keys.begin(), pg.keys.end());
    EXPECT_EQ(walkIds(), preorder);
}

} // namespace

TEST_F(DdbTest, KindRuleWholeTable)
{
    for (int child = -3; child <= 33; child++)
        for (int parent = -3; parent <= 33; parent++)
            EXPECT_EQ(ddbKindRule(child, parent), expectedRule(child, parent))
                << "child " << child << " parent " << parent;
    // The same through real links of objects of every kind.
    for (int child = -1; child <= 31; child++)
        for (int parent = -1; parent <= 31; parent++) {
            DdbObject *p = obj("P" + std::to_string(parent), parent);
            DdbObject *c = obj("C" + std::to_string(child) + "_" + std::to_string(parent), child);
            int want = expectedRule(child, parent);
            EXPECT_EQ(ddbLink(c, p), want ? -1 : 0);
            EXPECT_EQ(ddbStatus(), want);
            EXPECT_EQ(c->parentCount, want ? 0 : 1);
        }
    EXPECT_EQ(ddbCheckLinks(), 0);
}

TEST_F(DdbTest, ExistingLinkNeedsNoKindCheck)
{
    DdbObject *n = obj("N", DDB_NODE);
    DdbObject *e = obj("E", DDB_EQUATION);
    ASSERT_EQ(ddbLink(n, e), 0);
    n->kind = DDB_HEADER; // now the rule would refuse the pair
    EXPECT_EQ(ddbLink(n, e), 0);
    EXPECT_EQ(e->childCount, 1);
    EXPECT_EQ(n->parentCount, 1);
    n->kind = DDB_NODE;
}

TEST_F(DdbTest, CreateIsGetOrCreate)
{
    DdbObject *a = obj("A", DDB_NODE);
    DdbObject *again = nullptr;
    EXPECT_EQ(ddbCreateObj("A", DDB_HEADER, again), 0);
    EXPECT_EQ(again, a);
    EXPECT_EQ(a->kind, DDB_NODE);
    EXPECT_EQ(ddbStatus(), 0);
    // Kinds are taken as signed bytes.
    EXPECT_EQ(obj("K", 200)->kind, -56);
    DdbObject *missing = a;
    EXPECT_EQ(ddbGetObj("nothing", missing), -1);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(ddbStatus(), 0);
    EXPECT_STREQ(ddbKindName(DDB_SM_OUTPUT_LIST), "sm output list");
    EXPECT_STREQ(ddbKindName(-1), "(undefined)");
}

TEST_F(DdbTest, ListPositionsNewestFirst)
{
    DdbObject *p = obj("P", DDB_NODE);
    DdbObject *a = obj("A", DDB_NODE), *b = obj("B", DDB_NODE), *c = obj("C", DDB_NODE);
    for (DdbObject *x : {a, b, c})
        ASSERT_EQ(ddbLink(x, p), 0);
    EXPECT_EQ(ddbGetNth(p, 1, DDB_CHILDREN), c);
    EXPECT_EQ(ddbGetNth(p, 3, DDB_CHILDREN), a);
    EXPECT_EQ(ddbGetNth(p, 4, DDB_CHILDREN), nullptr);
    EXPECT_EQ(ddbStatus(), DDB_E_POSITION);
    EXPECT_EQ(ddbGetNth(p, 0, DDB_CHILDREN), nullptr);
    EXPECT_EQ(ddbStatus(), DDB_E_POSITION);
    EXPECT_EQ(ddbGetNth(p, 1, 3), nullptr);
    EXPECT_EQ(ddbStatus(), DDB_E_BAD_ARG);
    EXPECT_EQ(ddbGetNth(a, 1, DDB_PARENTS), p);
    EXPECT_EQ(p->childIdSum, a->id + b->id + c->id);
    std::string order;
    EXPECT_EQ(ddbForEachRelative(p, DDB_CHILDREN,
                                 [&](DdbObjectId, DdbObject *o) {
                                     order += o->name;
                                     return o == b ? 7 : 0;
                                 }),
              7);
    EXPECT_EQ(order, "CB");
    EXPECT_EQ(ddbHasRelativeNamed(p, "B", DDB_CHILDREN), 1);
    EXPECT_EQ(ddbHasRelativeNamed(p, "P", DDB_CHILDREN), 0);
    EXPECT_EQ(ddbHasRelative(b, p, DDB_PARENTS), 1);
    EXPECT_EQ(ddbHasRelative(b, p, 0), 0);
    EXPECT_EQ(ddbStatus(), DDB_E_BAD_ARG);
}

TEST_F(DdbTest, InsertAndReplaceKeepPositions)
{
    DdbObject *p = obj("P", DDB_NODE);
    DdbObject *a = obj("A", DDB_NODE), *b = obj("B", DDB_NODE), *c = obj("C", DDB_NODE);
    for (DdbObject *x : {a, b, c})
        ddbLink(x, p);
    DdbObject *x = obj("X", DDB_NODE);
    ASSERT_EQ(ddbInsertChild(p, b, x), 0);
    EXPECT_EQ(childNames(p), "A,X,B,C");
    EXPECT_EQ(ddbInsertChild(p, b, x), 0); // already a child
    EXPECT_EQ(childNames(p), "A,X,B,C");
    EXPECT_EQ(ddbInsertChild(p, obj("Z", DDB_NODE), obj("W", DDB_NODE)), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_INCONSISTENT);
    EXPECT_EQ(ddbInsertChild(p, b, obj("H", DDB_HEADER)), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_KIND_RULE);

    DdbObject *y = obj("Y", DDB_NODE);
    ASSERT_EQ(ddbReplaceChild(p, b, y), 0);
    EXPECT_EQ(childNames(p), "A,X,Y,C");
    EXPECT_TRUE(b->deleted); // B had no other parent
    EXPECT_EQ(ddbGetObj("B"), nullptr);
    EXPECT_EQ(p->childIdSum, a->id + x->id + y->id + c->id);
    EXPECT_EQ(ddbGetNth(y, 1, DDB_PARENTS), p);

    // A replaced child with another parent survives.
    DdbObject *q = obj("Q", DDB_NODE);
    ddbLink(c, q);
    ASSERT_EQ(ddbReplaceChild(p, c, obj("V", DDB_NODE)), 0);
    EXPECT_FALSE(c->deleted);
    EXPECT_EQ(c->parentCount, 1);
    EXPECT_EQ(ddbReplaceChild(p, c, obj("U", DDB_NODE)), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_INCONSISTENT);
    EXPECT_EQ(ddbCheckLinks(), 0);
}

// Two children trade places; every link stays, and a child of another
// object is refused.
TEST_F(DdbTest, SwapKeepsTheLinks)
{
    DdbObject *p = obj("P", DDB_NODE);
    DdbObject *a = obj("A", DDB_NODE), *b = obj("B", DDB_NODE), *c = obj("C", DDB_NODE);
    for (DdbObject *x : {a, b, c})
        ddbLink(x, p);
    ASSERT_EQ(ddbSwapChildren(p, a, c), 0);
    EXPECT_EQ(childNames(p), "C,B,A");
    ASSERT_EQ(ddbSwapChildren(p, b, b), 0);
    EXPECT_EQ(childNames(p), "C,B,A");
    EXPECT_EQ(p->childIdSum, a->id + b->id + c->id);
    EXPECT_EQ(ddbGetNth(a, 1, DDB_PARENTS), p);
    EXPECT_EQ(ddbSwapChildren(p, a, obj("Z", DDB_NODE)), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_INCONSISTENT);
    EXPECT_EQ(childNames(p), "C,B,A");
    EXPECT_EQ(ddbSwapChildren(nullptr, a, b), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_BAD_ARG);
    EXPECT_EQ(ddbCheckLinks(), 0);
}

TEST_F(DdbTest, DeletionCascadesToOrphans)
{
    DdbObject *root = obj("R", DDB_NODE);
    DdbObject *n = obj("N", DDB_NODE);
    DdbObject *m1 = obj("M1", DDB_NODE), *m2 = obj("M2", DDB_NODE), *g = obj("G", DDB_NODE);
    DdbObject *other = obj("O", DDB_NODE);
    ddbLink(n, root);
    ddbLink(m1, n);
    ddbLink(m2, n);
    ddbLink(g, m1);
    ddbLink(m2, other);
    ASSERT_EQ(ddbUnlink(n, root), 0);
    EXPECT_TRUE(n->deleted);
    EXPECT_TRUE(m1->deleted);
    EXPECT_TRUE(g->deleted);
    EXPECT_FALSE(m2->deleted);
    EXPECT_EQ(m2->parentCount, 1);
    EXPECT_EQ(ddbGetNth(m2, 1, DDB_PARENTS), other);
    EXPECT_EQ(root->childCount, 0);
    EXPECT_EQ(root->childIdSum, 0u);
    EXPECT_EQ(ddbObjCount(), 3);
    EXPECT_EQ(ddbUnlink(n, root), -1);
    EXPECT_EQ(ddbCheckLinks(), 0);

    // Deleted records stay readable, and links to them are refused.
    EXPECT_EQ(n->name, "N");
    EXPECT_EQ(ddbLink(n, other), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_INCONSISTENT);
    // The name is free again.
    DdbObject *fresh = obj("N", DDB_NODE);
    EXPECT_NE(fresh, n);
    EXPECT_FALSE(fresh->deleted);
}

TEST_F(DdbTest, WalkSurvivesDeletionOfObjectsAhead)
{
    std::vector<DdbObject *> all;
    for (int i = 0; i < 60; i++)
        all.push_back(obj("S" + std::to_string(i), DDB_NODE));
    std::set<DdbObject *> visited;
    ddbForEachObj([&](DdbObjectId, DdbObject *o) {
        EXPECT_FALSE(o->deleted);
        visited.insert(o);
        for (DdbObject *x : all)
            if (!x->deleted && x->id > o->id && x->id % 2 == 0)
                ddbDeleteObj(x);
        return 0;
    });
    for (DdbObject *x : all) {
        if (!x->deleted) {
            EXPECT_TRUE(visited.count(x)) << x->name;
        }
    }
    EXPECT_EQ(ddbObjCount(), static_cast<long>(std::count_if(all.begin(), all.end(),
                                                             [](DdbObject *x) { return !x->deleted; })));
}

TEST_F(DdbTest, AttributesInOrder)
{
    DdbObject *o = obj("O", DDB_NODE);
    ddbSetAttr(o, "alloc", "1");
    ddbSetAttr(o, "alloc", "2");
    ASSERT_EQ(o->attributes.size(), 1u);
    EXPECT_STREQ(ddbGetAttr(o, "alloc"), "2");
    ddbSetAttr(o, "b", "x");
    ddbSetAttr(o, "c", "y");
    ddbSetAttr(o, "c", "z");
    EXPECT_EQ(o->attributes[1].name, "b");
    EXPECT_EQ(o->attributes[2].value, "z");
    EXPECT_EQ(ddbDeleteAttr(o, "b"), 0);
    EXPECT_EQ(ddbDeleteAttr(o, "b"), -1);
    EXPECT_EQ(ddbGetAttr(o, "b"), nullptr);
    EXPECT_EQ(o->attributes.size(), 2u);
}

TEST_F(DdbTest, SpecsByKind)
{
    DdbObject *op = obj("OP", DDB_OPERATOR);
    auto *s = ddbSpec<DdbOperatorSpec>(op);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->code, 0);
    EXPECT_EQ(s->invert, 0);
    EXPECT_EQ(ddbSetOperatorSpec(op, OP_XOR, 1), 0);
    EXPECT_EQ(s->code, OP_XOR);
    DdbObject *opt = obj("OPT", DDB_OPTIONS);
    ddbSetOptionSpec(opt, "TURBO", "ON");
    ddbSetOptionSpec(opt, nullptr, "OFF");
    EXPECT_EQ(ddbSpec<DdbOptionSpec>(opt)->name, "TURBO");
    EXPECT_EQ(ddbSpec<DdbOptionSpec>(opt)->value, "OFF");
    EXPECT_STREQ(ddbSpecText(opt), "TURBO");
    // A setter on an object without that record is refused, not a crash.
    DdbObject *node = obj("N", DDB_NODE);
    EXPECT_EQ(ddbSetHeaderSpec(node, "x"), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_BAD_ARG);
    EXPECT_EQ(ddbSpecText(node), nullptr);
    for (int k = -1; k <= 31; k++) {
        bool has =
            k == 1 || k == 3 || k == 6 || k == 8 || k == 12 || k == 14 || k == 18 || k == 19 || k == 28;
        EXPECT_EQ(ddbSpecSize(k) != 0, has) << k;
        EXPECT_EQ(!std::holds_alternative<std::monostate>(obj("K" + std::to_string(k), k)->spec), has) << k;
    }
}

TEST_F(DdbTest, ComplementTwin)
{
    DdbObject *a = obj("A", DDB_NODE);
    DdbObject *twin = ddbGetComplementObj(a);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->name, "@!A");
    EXPECT_EQ(twin->kind, DDB_NODE);
    EXPECT_EQ(twin->parentCount, 0);
    EXPECT_EQ(ddbGetComplementObj(twin), a);
    EXPECT_TRUE(ddbIsComplementName("@!A"));
    EXPECT_FALSE(ddbIsComplementName("@A"));
    EXPECT_EQ(ddbGetComplementObj(obj("H", DDB_HEADER)), nullptr);
    EXPECT_EQ(ddbStatus(), DDB_E_BAD_ARG);
}

TEST_F(DdbTest, GeneratedNamesSkipTakenOnes)
{
    obj("@N0", DDB_NODE);
    obj("@N1", DDB_NODE);
    std::string name;
    ASSERT_EQ(ddbMakeUniqueName(name), 0);
    EXPECT_EQ(name, "@N2");
    EXPECT_EQ(ddbGetUniq(), 3u);
    ddbSetUniq(65535);
    ASSERT_EQ(ddbMakeUniqueName(name), 0);
    EXPECT_EQ(name, "@N65535");
    EXPECT_EQ(ddbGetUniq(), 65536u); // the counter is wider than 16 bits
    ddbSetUniq(DDB_UNIQ_MAX);
    ASSERT_EQ(ddbMakeUniqueName(name), 0);
    EXPECT_EQ(name, "@N4294967295");
    EXPECT_EQ(ddbGetUniq(), 0u); // and wraps at its width
    ASSERT_EQ(ddbMakeUniqueName(name), 0);
    EXPECT_EQ(name, "@N2"); // a generated name is taken only once an object has it
}

// A counter set behind a long run of names in use (a design loaded from a
// file whose counter had wrapped) goes past all of them, and stays past them.
TEST_F(DdbTest, GeneratedNamesGoPastEveryTakenOne)
{
    for (int i = 0; i < 40000; i++)
        obj("@N" + std::to_string(i), DDB_NODE);
    ddbSetUniq(0);
    std::string name;
    ASSERT_EQ(ddbMakeUniqueName(name), 0);
    EXPECT_EQ(name, "@N40000");
    ASSERT_EQ(ddbMakeUniqueName(name), 0);
    EXPECT_EQ(name, "@N40001");
}

// A signal linked under many parents loses them in any order: its parent
// list and every parent's child list keep the order of the links that stay,
// with ddbGetNth and ddbInsertChild as before (the lists take out a link by
// moving the shorter side).
TEST_F(DdbTest, ManyLinksTakenOutInAnyOrderKeepTheirOrder)
{
    DdbObject *sig = obj("SIG", DDB_NODE);
    DdbObject *holder = obj("HOLDER", DDB_OPERATOR);
    std::vector<DdbObject *> parents, kids;
    for (int i = 0; i < 300; i++) {
        parents.push_back(obj("P" + std::to_string(i), DDB_OPERATOR));
        ASSERT_EQ(ddbLink(sig, parents.back()), 0);
        kids.push_back(obj("K" + std::to_string(i), DDB_NODE));
        ASSERT_EQ(ddbLink(kids.back(), holder), 0);
    }
    std::mt19937 rng(5);
    for (int round = 0; round < 250; round++) {
        // From the front, from the back and from anywhere in between.
        size_t at = round % 3 == 0 ? 0 : round % 3 == 1 ? parents.size() - 1 : rng() % parents.size();
        ASSERT_EQ(ddbUnlink(sig, parents[at]), 0);
        parents.erase(parents.begin() + static_cast<long>(at));
        ASSERT_EQ(ddbReplaceChild(holder, kids[at], obj("R" + std::to_string(round), DDB_NODE)), 0);
        kids[at] = ddbGetObj("R" + std::to_string(round));
        if (round % 50 == 0) {
            ASSERT_EQ(ddbInsertChild(holder, kids.front(), obj("I" + std::to_string(round), DDB_NODE)), 0);
            kids.insert(kids.begin(), ddbGetObj("I" + std::to_string(round)));
        }
        ASSERT_EQ(std::vector<DdbObject *>(sig->parents), parents);
        ASSERT_EQ(std::vector<DdbObject *>(holder->children), kids);
    }
    EXPECT_EQ(sig->parentCount, static_cast<int>(parents.size()));
    EXPECT_EQ(ddbGetNth(sig, 1, DDB_PARENTS), parents.back());
    EXPECT_EQ(ddbGetNth(sig, static_cast<int>(parents.size()), DDB_PARENTS), parents.front());
    EXPECT_EQ(ddbGetNth(holder, static_cast<int>(kids.size()), DDB_CHILDREN), kids.front());
    EXPECT_EQ(ddbCheckLinks(), 0);
}

// A list from its own cell onto the heap and back: inserts before the first
// link and in the middle, links taken out from both ends, copies of either
// form, and the release to its own cell.
TEST(DdbLinkListTest, OwnCellAndHeapCellsKeepTheOrder)
{
    std::vector<DdbObject> records(8);
    DdbObject *r = records.data();
    DdbLinkList list;
    std::vector<DdbObject *> model;
    auto same = [&] { return std::vector<DdbObject *>(list) == model; };
    list.push_back(&r[0]);
    model.push_back(&r[0]);
    DdbLinkList one = list;
    EXPECT_EQ(std::vector<DdbObject *>(one), model);
    list.insert(list.begin(), &r[1]);
    model.insert(model.begin(), &r[1]);
    EXPECT_TRUE(same());
    for (int i = 2; i < 7; i++) {
        list.insert(list.begin() + 1, &r[i]);
        model.insert(model.begin() + 1, &r[i]);
        EXPECT_TRUE(same());
    }
    list.erase(list.begin() + 1);
    model.erase(model.begin() + 1);
    EXPECT_TRUE(same());
    list.insert(list.begin(), &r[7]); // into the free front cell
    model.insert(model.begin(), &r[7]);
    EXPECT_TRUE(same());
    DdbLinkList copy = list;
    one = list;
    while (!list.empty()) {
        list.erase(list.end() - 1);
        model.pop_back();
        EXPECT_TRUE(same());
    }
    EXPECT_EQ(std::vector<DdbObject *>(copy), std::vector<DdbObject *>(one));
    EXPECT_EQ(copy.size(), 7u);
    EXPECT_EQ(copy.front(), &r[7]);
    EXPECT_EQ(copy.back(), &r[0]);
    copy.release();
    EXPECT_TRUE(copy.empty());
    copy.push_back(&r[3]);
    EXPECT_EQ(copy[0], &r[3]);
}

// Deleted records stay readable until enough of them wait; a reclamation
// then sets the pointers to deleted objects among those still to visit to
// null and keeps every live object as it was.
TEST_F(DdbTest, ReclaimedRecordsLeaveTheLiveObjectsAlone)
{
    DdbObject *root = obj("ROOT", DDB_NRM);
    std::vector<DdbObject *> pending;
    for (int i = 0; i < 600; i++) {
        DdbObject *o = obj("O" + std::to_string(i), DDB_HEADER);
        ASSERT_EQ(ddbLink(o, root), 0);
        pending.push_back(o);
    }
    for (int i = 0; i < 600; i += 2)
        ASSERT_EQ(ddbDeleteObj(pending[static_cast<size_t>(i)]), 0);

    // 300 deleted records: too few to reclaim for 3000 pointers to look at.
    std::vector<DdbObject *> many = pending;
    many.resize(3000, root);
    ddbReclaimDeleted(many);
    EXPECT_TRUE(many[0] && many[0]->deleted) << "a deleted record stays readable until reclaimed";
    EXPECT_EQ(many[1], pending[1]);

    ddbReclaimDeleted(pending);
    for (size_t i = 0; i < pending.size(); i++) {
        if (i % 2 == 0) {
            EXPECT_EQ(pending[i], nullptr) << i;
        } else {
            ASSERT_NE(pending[i], nullptr) << i;
            EXPECT_EQ(pending[i]->name, "O" + std::to_string(i));
            EXPECT_FALSE(pending[i]->deleted);
        }
    }
    // New objects take the records back; the store stays whole.
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(ddbLink(obj("N" + std::to_string(i), DDB_HEADER), root), 0);
    EXPECT_EQ(root->childCount, 300 + 300);
    EXPECT_EQ(ddbObjCount(), 1 + 300 + 300);
    EXPECT_EQ(ddbGetObj("O1"), pending[1]);
    EXPECT_EQ(ddbGetObj("O0"), nullptr);
    EXPECT_EQ(ddbCheckLinks(), 0);
}

TEST_F(DdbTest, NineInsertsSplitTheRoot)
{
    for (int i = 0; i < 9; i++)
        obj("O" + std::to_string(i), DDB_NODE);
    EXPECT_EQ(walkIds(), (std::vector<long>{4, 0, 1, 2, 3, 5, 6, 7, 8}));
    checkIndex({0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(dumpText().substr(0, 24), "  [K]4\t\t[D](valid)\n\n    ");
}

TEST_F(DdbTest, RootCollapseReleasesItsPage)
{
    std::vector<DdbObject *> objs;
    for (int i = 0; i < 9; i++)
        objs.push_back(obj("O" + std::to_string(i), DDB_NODE));
    long before = ddbMemInUse();
    ddbDeleteObj(objs[8]); // right page 5,6,7 short: merge into one page
    std::set<long> model{0, 1, 2, 3, 4, 5, 6, 7};
    checkIndex(model);
    EXPECT_EQ(walkIds(), (std::vector<long>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_LT(ddbMemInUse(), before);
    for (int i = 0; i < 8; i++)
        ddbDeleteObj(objs[i]);
    checkIndex({});
    ddbReleaseStore();
    EXPECT_EQ(ddbMemInUse(), 0);
    EXPECT_GT(ddbMemPeak(), 0);
}

TEST_F(DdbTest, IndexMatchesModelAfterRandomInsertsAndDeletes)
{
    std::mt19937 rng(4711);
    for (int round = 0; round < 4; round++) {
        ddbResetStore();
        std::map<long, DdbObject *> live;
        std::set<long> model;
        int serial = 0;
        for (int step = 0; step < 1500; step++) {
            bool insert = live.empty() || rng() % 100 < 55;
            if (insert) {
                DdbObject *o = obj("X" + std::to_string(serial++), DDB_NODE);
                live[o->id] = o;
                model.insert(o->id);
            } else {
                auto it = live.begin();
                std::advance(it, rng() % live.size());
                ddbDeleteObj(it->second);
                model.erase(it->first);
                live.erase(it);
            }
            if (step % 97 == 0)
                checkIndex(model);
        }
        checkIndex(model);
        for (auto &[id, o] : live)
            EXPECT_EQ(ddbGetObj(o->name), o);
        EXPECT_EQ(ddbObjCount(), static_cast<long>(model.size()));
    }
}

// Names entered and taken out in any order while the table grows several
// times: every live name finds its object, a deleted one finds nothing until
// an object of that name is made again.
TEST_F(DdbTest, NameTableAfterRandomCreatesAndDeletes)
{
    std::mt19937 rng(1213);
    std::map<std::string, DdbObject *> live;
    std::set<std::string> gone;
    for (int step = 0; step < 30000; step++) {
        std::string name = (rng() % 2 ? "@N" : "S") + std::to_string(rng() % 20000);
        if (live.count(name) && rng() % 3 == 0) {
            ddbDeleteObj(live[name]);
            live.erase(name);
            gone.insert(name);
        } else if (!live.count(name)) {
            live[name] = obj(name, DDB_NODE);
            gone.erase(name);
        }
    }
    for (const auto &[name, o] : live)
        ASSERT_EQ(ddbGetObj(name), o) << name;
    for (const std::string &name : gone)
        ASSERT_EQ(ddbGetObj(name), nullptr) << name;
    EXPECT_EQ(ddbObjCount(), static_cast<long>(live.size()));
    ddbReleaseStore();
    EXPECT_EQ(ddbMemInUse(), 0);
}
TEST_F(DdbTest, MemoryCountsReturnToZero)
{
    EXPECT_EQ(ddbMemInUse(), 0);
    DdbObject *p = obj("P", DDB_NODE);
    long one = ddbMemInUse();
    EXPECT_GT(one, 0);
    DdbObject *c = obj("C", DDB_OPERATOR);
    ddbLink(c, p);
    ddbSetAttr(c, "note", "some text");
    long peak = ddbMemInUse();
    ddbDeleteObj(p);
    EXPECT_TRUE(c->deleted);
    EXPECT_LT(ddbMemInUse(), one); // only the name table's buckets remain
    EXPECT_GE(ddbMemPeak(), peak);
    ddbReleaseStore();
    EXPECT_EQ(ddbMemInUse(), 0);
    void *block = ddbAlloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ddbMemInUse(), 100);
    ddbFree(block, 100);
    EXPECT_EQ(ddbMemInUse(), 0);
}

TEST_F(DdbTest, CheckLinksFindsDamage)
{
    DdbObject *p = obj("P", DDB_NODE);
    DdbObject *c = obj("C", DDB_NODE);
    ddbLink(c, p);
    EXPECT_EQ(ddbCheckLinks(), 0);
    p->childCount++;
    EXPECT_EQ(ddbCheckLinks(), DDB_E_LINKS);
    EXPECT_EQ(ddbStatus(), DDB_E_LINKS);
    p->childCount--;
    c->kind = DDB_HEADER;
    EXPECT_EQ(ddbCheckLinks(), DDB_E_BAD_ARG);
    c->kind = DDB_NODE;
    EXPECT_EQ(ddbCheckLinks(), 0);
}

TEST_F(DdbTest, IdsAreNotReusedWhileHeld)
{
    DdbObject *a = obj("A", DDB_NODE);
    DdbObject *b = obj("B", DDB_NODE);
    EXPECT_EQ(a->id, 0u);
    EXPECT_EQ(b->id, 1u);
    ddbDeleteObj(a);
    EXPECT_EQ(obj("C", DDB_NODE)->id, 2u);
    EXPECT_EQ(ddbNextId(), 3u);
}

// Exact shapes after borrowing, worked out by hand from the algorithm.
TEST_F(DdbTest, IndexBorrowsFromItsNeighbours)
{
    std::vector<DdbObject *> o;
    for (int i = 0; i < 13; i++)
        o.push_back(obj("B" + std::to_string(i), DDB_NODE));
    // Root [4] over [0..3] and [5..12]: deleting 0 takes two items from the
    // right: 4 comes down with 5, and 6 goes up.
    ddbDeleteObj(o[0]);
    EXPECT_EQ(walkIds(), (std::vector<long>{6, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}));

    ddbResetStore();
    o.clear();
    for (int i = 0; i < 18; i++)
        o.push_back(obj("B" + std::to_string(i), DDB_NODE));
    // Root [4, 9] over [0..3], [5..8], [10..17]. Deleting the inner item 9
    // puts 8 in its place; the short page borrows 9's successor 10 through
    // the separator 8, and 11 goes up.
    ddbDeleteObj(o[9]);
    EXPECT_EQ(walkIds(), (std::vector<long>{4, 11, 0, 1, 2, 3, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17}));
    // The last page [12..17] shrinks to three items and borrows one item
    // from its left neighbour [5, 6, 7, 8, 10]: 11 comes down, 10 goes up.
    for (int id : {17, 16, 15})
        ddbDeleteObj(o[id]);
    EXPECT_EQ(walkIds(), (std::vector<long>{4, 10, 0, 1, 2, 3, 5, 6, 7, 8, 11, 12, 13, 14}));
    std::set<long> model{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14};
    checkIndex(model);
}
