// linkrules_test.cpp: the object store's rules asserted where they are
// stated, in a build with assertions (the sanitizer build runs every test
// so): a store damaged behind its back stops at the first operation that
// meets the damage, and a whole store is checked as it is written and
// released.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "ddb/ddb.h"
#include "ddb/ddbfile.h"
#include "ddbfixture.h"

namespace {

class DdbRulesDeathTest : public DdbTest {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        DdbTest::SetUp();
    }
};

// Writes the store to nowhere, as a program writes its design file.
void writeStore()
{
    FILE *f = std::fopen("/dev/null", "w");
    ddbWriteFile(f);
    std::fclose(f);
}

struct Damage {
    const char *what;
    std::function<void(DdbObject *parent, DdbObject *child)> act; // damages, then meets the damage
};

// P (a node) holds the node C; each case damages the pair and then runs the
// operation that meets the damage first.
const Damage damages[] = {
    {"a count that disagrees with its list, met by a new link",
     [](DdbObject *p, DdbObject *) {
         p->childCount++;
         DdbObject *d = nullptr;
         ddbCreateObj("D", DDB_NODE, d);
         ddbLink(d, p);
     }},
    {"a link without the parent's cell, met by the deletion of the parent",
     [](DdbObject *p, DdbObject *c) {
         c->parents.erase(c->parents.find(p));
         c->parentCount--;
         ddbDeleteObj(p);
     }},
    {"a link without the child's cell, met by the deletion of the child",
     [](DdbObject *p, DdbObject *c) {
         p->children.erase(p->children.find(c));
         p->childCount--;
         p->childIdSum -= c->id;
         ddbDeleteObj(c);
     }},
    {"a link without the parent's cell, met by a replacement of the child",
     [](DdbObject *p, DdbObject *c) {
         c->parents.erase(c->parents.find(p));
         c->parentCount--;
         DdbObject *d = nullptr;
         ddbCreateObj("D", DDB_NODE, d);
         ddbReplaceChild(p, c, d);
     }},
    {"an object twice in one list", [](DdbObject *p, DdbObject *c) { p->children.push_back(c); }},
    {"a child-id sum that disagrees, met by the writer",
     [](DdbObject *p, DdbObject *) {
         p->childIdSum++;
         writeStore();
     }},
    {"a link against the kind rule, met by the writer",
     [](DdbObject *, DdbObject *c) {
         c->kind = DDB_HEADER;
         writeStore();
     }},
    {"a deleted object still linked, met by the writer",
     [](DdbObject *, DdbObject *c) {
         c->deleted = true;
         writeStore();
     }},
    {"an object no longer under its name, met by the release",
     [](DdbObject *, DdbObject *c) {
         c->name = "OTHER";
         ddbReleaseStore();
     }},
};

TEST_F(DdbRulesDeathTest, DamageStopsWhereTheRuleIsMet)
{
#ifdef NDEBUG
    GTEST_SKIP() << "a build without assertions checks no rules";
#endif
    for (const Damage &d : damages) {
        ddbResetStore();
        DdbObject *p = obj("P", DDB_NODE);
        DdbObject *c = obj("C", DDB_NODE);
        ASSERT_EQ(ddbLink(c, p), 0);
        EXPECT_DEATH(d.act(p, c), "Assertion") << d.what;
    }
}

// The same operations on a sound store pass every check, a long list of
// links with its index among them.
TEST_F(DdbRulesDeathTest, ASoundStorePassesEveryCheck)
{
    DdbObject *p = obj("P", DDB_NODE);
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(ddbLink(obj("C" + std::to_string(i), DDB_NODE), p), 0);
    DdbObject *d = obj("D", DDB_NODE);
    ASSERT_EQ(ddbReplaceChild(p, ddbGetObj("C7"), d), 0);
    ASSERT_EQ(ddbInsertChild(p, ddbGetObj("C9"), obj("E", DDB_NODE)), 0);
    ASSERT_EQ(ddbUnlink(ddbGetObj("C20"), p), 0);
    writeStore();
    ASSERT_EQ(ddbDeleteObj(p), 0);
    EXPECT_EQ(ddbObjCount(), 0);
    ddbReleaseStore();
}

} // namespace
