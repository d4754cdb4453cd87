// linklist_test.cpp: the relative lists against a plain vector as their
// model, through every change a list takes, at lengths on both sides of the
// one from which a list keeps its index.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "ddb/ddb.h"

namespace {

// The cell of every object in the list holds it; no object outside it has
// a cell.
void expectCells(const DdbLinkList &list, const std::vector<DdbObject *> &model,
                 const std::vector<DdbObject> &records, int step)
{
    for (const DdbObject &r : records) {
        bool in = std::find(model.begin(), model.end(), &r) != model.end();
        DdbLinkList::Cell at = list.find(&r);
        ASSERT_EQ(at != nullptr, in) << "step " << step;
        if (at) {
            ASSERT_EQ(*at, &r) << "step " << step;
        }
    }
}

// Every way of reading the list gives the model: its size and ends, a walk
// each way, a copy and reads by position.
void expectSame(const DdbLinkList &list, const std::vector<DdbObject *> &model, int step)
{
    ASSERT_EQ(list.size(), model.size()) << "step " << step;
    ASSERT_EQ(list.empty(), model.empty()) << "step " << step;
    ASSERT_EQ(std::vector<DdbObject *>(list.begin(), list.end()), model) << "step " << step;
    ASSERT_EQ(std::vector<DdbObject *>(list.rbegin(), list.rend()),
              std::vector<DdbObject *>(model.rbegin(), model.rend()))
        << "step " << step;
    if (model.empty())
        return;
    ASSERT_EQ(list.front(), model.front()) << "step " << step;
    ASSERT_EQ(list.back(), model.back()) << "step " << step;
    ASSERT_EQ(std::vector<DdbObject *>(list), model) << "step " << step;
    for (size_t i = 0; i < model.size(); i += 7)
        ASSERT_EQ(list[i], model[i]) << "step " << step << " position " << i;
}

// A list grows well past the length of its index, loses its links from the
// front, the back and anywhere between down to none, and grows again, with
// inserts, replacements, reads by position between the changes and copies
// on the way; it gives what its model gives at every step.
TEST(DdbLinkListTest, FollowsItsModelThroughEveryChange)
{
    std::vector<DdbObject> records(300);
    std::vector<DdbObject *> outside;
    for (DdbObject &r : records)
        outside.push_back(&r);
    DdbLinkList list;
    std::vector<DdbObject *> model;
    std::mt19937 rng(11);
    auto takeOutside = [&] {
        size_t k = rng() % outside.size();
        DdbObject *r = outside[k];
        outside.erase(outside.begin() + static_cast<long>(k));
        return r;
    };
    // Phases: mostly adding, mostly taking out, then either.
    const int phases[][2] = {{600, 85}, {900, 10}, {600, 70}, {1500, 50}};
    int step = 0;
    for (const auto &phase : phases)
        for (int i = 0; i < phase[0]; i++, step++) {
            int roll = static_cast<int>(rng() % 100);
            bool add = !model.empty() ? roll < phase[1] && !outside.empty() : true;
            if (add) {
                DdbObject *r = takeOutside();
                size_t at = rng() % (model.size() + 1);
                if (rng() % 3 == 0 && at < model.size()) {
                    list.insert(list.find(model[at]), r);
                    model.insert(model.begin() + static_cast<long>(at), r);
                } else {
                    list.push_back(r);
                    model.push_back(r);
                }
            } else {
                int where = static_cast<int>(rng() % 4);
                size_t at = where == 0 ? 0 : where == 1 ? model.size() - 1 : rng() % model.size();
                if (where == 3 && !outside.empty()) {
                    DdbObject *r = takeOutside();
                    list.replace(list.find(model[at]), r);
                    outside.push_back(model[at]);
                    model[at] = r;
                } else {
                    list.erase(list.find(model[at]));
                    outside.push_back(model[at]);
                    model.erase(model.begin() + static_cast<long>(at));
                }
            }
            if (step % 5 == 0 && !model.empty()) {
                ASSERT_EQ(list[model.size() / 2], model[model.size() / 2]) << "step " << step;
            }
            if (step % 97 == 0) {
                DdbLinkList copy = list;
                expectSame(copy, model, step);
                list = copy;
            }
            if (step % 4 == 0)
                expectCells(list, model, records, step);
            expectSame(list, model, step);
        }
    list.release();
    EXPECT_TRUE(list.empty());
    list.push_back(&records[0]);
    EXPECT_EQ(list[0], &records[0]);
}

// A walk steps over the cells that links taken out of the middle left,
// forward and back, and a walk that stops early reads only what it passed.
TEST(DdbLinkListTest, WalksStepOverTakenOutLinks)
{
    std::vector<DdbObject> records(40);
    DdbLinkList list;
    for (DdbObject &r : records)
        list.push_back(&r);
    std::vector<DdbObject *> model;
    for (size_t i = 0; i < records.size(); i++) {
        if (i % 3 == 1 || (i > 10 && i < 20))
            list.erase(list.find(&records[i]));
        else
            model.push_back(&records[i]);
    }
    DdbLinkList::const_iterator it = list.begin();
    for (DdbObject *want : model)
        ASSERT_EQ(*it++, want);
    EXPECT_TRUE(it == list.end());
    EXPECT_EQ(*(list.end() - 1), model.back());
    EXPECT_EQ(*(list.begin() + 3), model[3]);
    EXPECT_EQ(std::vector<DdbObject *>(list.begin() + 1, list.end()),
              std::vector<DdbObject *>(model.begin() + 1, model.end()));
    EXPECT_EQ(list[4], model[4]);
}

// Two links trade places in a short list and in one with its index and
// empty cells; every link is found in its new cell.
TEST(DdbLinkListTest, SwapTradesTwoPlaces)
{
    for (size_t length : {3, 40}) {
        SCOPED_TRACE(length);
        std::vector<DdbObject> records(length + 1);
        DdbLinkList list;
        std::vector<DdbObject *> model;
        for (size_t i = 0; i < length; i++) {
            list.push_back(&records[i]);
            model.push_back(&records[i]);
        }
        if (length > 10) {
            list.erase(list.find(model[5]));
            model.erase(model.begin() + 5);
        }
        for (auto [a, b] : {std::pair<size_t, size_t>{0, model.size() - 1}, {1, 1}, {model.size() - 2, 1}}) {
            list.swap(list.find(model[a]), list.find(model[b]));
            std::swap(model[a], model[b]);
            expectCells(list, model, records, static_cast<int>(a));
            expectSame(list, model, static_cast<int>(a));
        }
    }
}

} // namespace
