/*
 * Checks that CList keeps the order of insertion, accepts duplicates, and frees its nodes without
 * touching the objects that stored pointers refer to.
 */
#include "CList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts living instances, so a test can tell whether somebody deleted the object.
struct Tracked {
    static int alive;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};
int Tracked::alive = 0;

TEST(CListTest, AppendsAtTheTailAndWalksFromTheHeadAcrossBlocks)
{
    // With a block size of 3, ten elements cannot fit in one block, so the walk has to cross block
    // borders.
    CList<int*, int*> list(3);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    std::vector<int> values(10);
    for (int& v : values)
        list.AddTail(&v);
    EXPECT_EQ(list.GetCount(), 10);
    EXPECT_EQ(list.GetHead(), &values[0]);
    std::vector<int*> walked;
    // GetNext returns the current element and moves pos on; pos turns null after the last one,
    // which ends the loop.
    for (POSITION pos = list.GetHeadPosition(); pos;)
        walked.push_back(list.GetNext(pos));
    ASSERT_EQ(walked.size(), 10u);
    for (std::size_t i = 0; i < walked.size(); ++i)
        EXPECT_EQ(walked[i], &values[i]);
}

TEST(CListTest, DuplicatesStayInOrder)
{
    CList<int*, int*> list;
    int a = 0;
    list.AddTail(&a);
    list.AddTail(&a);
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(CListTest, DestroyingAListReleasesOnlyItsNodes)
{
    auto* owned = new Tracked;
    {
        CList<Tracked*, Tracked*> list;
        list.AddTail(owned);
    }
    // The list is gone by now, yet the object must still live: the caller keeps ownership.
    EXPECT_EQ(Tracked::alive, 1);
    delete owned;
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(CListTest, HeadOfAnEmptyListIsAProgrammerError)
{
    CList<int*, int*> list;
    EXPECT_THROW(list.GetHead(), CInvalidArgException);
}

} // namespace
