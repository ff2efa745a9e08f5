/*
 * Tests the base containers and the DFunc call handle. DFunc wraps either a free function or an
 * object with a member. DTVector is a growable array with block-sized capacity, optional ascending
 * or descending order, and range moves and copies. DTVectorP adds ownership of the pointed-to
 * elements and a comparator on the pointees. DTLinkedP is a linked list ordered by callbacks, with
 * a cursor and a callback for when it becomes empty.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/DFunc.h"
#include "base/DTLinkedP.h"
#include "base/DTVector.h"
#include "base/DTVectorP.h"

namespace {

// Copies the items out so the whole contents compare in one EXPECT_EQ.
std::vector<int> Items(DTVector<int> &v) {
    std::vector<int> out;
    for (int i = 0; i < v.GetCount(); i++)
        out.push_back(v[i]);
    return out;
}

int Twice(int x) {
    return 2 * x;
}

struct Counter {
    int base = 10;
    int Add(int x) { return base + x; }
};

} // namespace

TEST(DFunc, FreeMemberEmptyAndCopies) {
    DFunc<int, DArgList<int, DNullArg>> f(&Twice);
    EXPECT_EQ(f(4), 8);
    Counter c;
    DFunc<int, DArgList<int, DNullArg>> m(&c, &Counter::Add);
    // The copy calls through the same object pointer, so the later change to base shows: 20 + 1 =
    // 21.
    DFunc<int, DArgList<int, DNullArg>> copy(m);
    c.base = 20;
    EXPECT_EQ(copy(1), 21);
    DFunc<int, DArgList<int, DNullArg>> empty;
    EXPECT_TRUE(empty.IsNull());
    // An empty int handle returns 0 instead of calling anything.
    EXPECT_EQ(empty(3), 0);
    empty = f;
    EXPECT_EQ(empty(3), 6);
    DFunc<void, DNullArg> nothing;
    nothing(); // an empty void handle does nothing
}

TEST(DTVector, GrowsAndShrinksInBlocks) {
    DTVector<int> v(10);
    for (int i = 0; i < 10; i++)
        v.Add(i);
    EXPECT_EQ(v.GetCapacity(), 10);
    v.Add(10);
    // Capacity moves in whole blocks of 10: the 11th item takes it to 20, and removing that item
    // brings it back to 10.
    EXPECT_EQ(v.GetCapacity(), 20);
    EXPECT_TRUE(v.RemoveLast());
    EXPECT_EQ(v.GetCapacity(), 10);
    // Range ends are inclusive and a start after the end is refused; 0 to 9 removes all ten items
    // and frees the storage.
    EXPECT_FALSE(v.RemoveRange(2, 1));
    EXPECT_EQ(v.GetCount(), 10);
    EXPECT_TRUE(v.RemoveRange(0, 9));
    EXPECT_EQ(v.GetCapacity(), 0);
    EXPECT_EQ(v.GetItems(), nullptr);
}

TEST(DTVector, SortedSearchAndStableInsert) {
    // Sort mode 1 keeps items ascending and mode 2 descending, whatever order they are added in.
    DTVector<int> v(4, 1);
    for (int x : {3, 2, 1, 2})
        v.Add(x);
    EXPECT_EQ(Items(v), (std::vector<int>{1, 2, 2, 3}));
    v.Add(2);
    // A new 2 goes after the 2s already there, at index 3, while Find reports the first match at
    // 1.
    EXPECT_EQ(v.GetLastIndex(), 3);
    bool found = false;
    EXPECT_EQ(v.Find(2, &found), 1);
    EXPECT_TRUE(found);
    EXPECT_EQ(v.IndexOf(5), -1);
    // Out of range, Get returns the null item's address rather than nullptr.
    EXPECT_EQ(v.Get(5), v.GetNullItem());
    EXPECT_NE(v.Get(5), nullptr);

    DTVector<int> d(4, 2);
    for (int x : {1, 3, 2})
        d.Add(x);
    EXPECT_EQ(Items(d), (std::vector<int>{3, 2, 1}));
    // A missing value yields the index where it would go, here 3, after the 1 in descending order.
    EXPECT_EQ(d.Find(0, &found), 3);
    EXPECT_FALSE(found);
}

TEST(DTVector, InsertMoveCopyAndSort) {
    DTVector<int> v(4);
    for (int x : {0, 1, 2, 3, 4, 5})
        v.Add(x);
    // Index 9 is past the six items, so nothing is inserted.
    EXPECT_EQ(v.InsertAt(9, 7), v.GetNullItem());
    struct Case {
        int from, to, n;
        bool ok;
        std::vector<int> want;
    } moves[] = {
        {4, 1, 2, true, {0, 4, 5, 1, 2, 3}},
        {0, 6, 2, true, {2, 3, 4, 5, 0, 1}},
        {1, 2, 2, false, {0, 1, 2, 3, 4, 5}},
        {5, 0, 2, false, {0, 1, 2, 3, 4, 5}},
    };
    // Each case starts from 0 to 5. Moving 4 and 5 to index 1 works, and so does moving 0 and 1 to
    // the end at index 6. A target inside the moved range, or a range running past the end, is
    // refused and leaves the items as they were.
    for (auto const &c : moves) {
        DTVector<int> m(4);
        for (int x : {0, 1, 2, 3, 4, 5})
            m.Add(x);
        EXPECT_EQ(m.MoveItems(c.from, c.to, c.n, false), c.ok);
        EXPECT_EQ(Items(m), c.want) << c.from << "->" << c.to;
    }
    // With true the two items overwrite their targets instead of being shifted in, so 2 and 3
    // appear twice.
    EXPECT_TRUE(v.MoveItems(2, 0, 2, true));
    EXPECT_EQ(Items(v), (std::vector<int>{2, 3, 2, 3, 4, 5}));

    DTVector<int> c(4);
    for (int x : {0, 1, 2})
        c.Add(x);
    EXPECT_FALSE(c.CopyItems(0, 1, 2));
    // Copies of items 1 and 2 are inserted at 0, whereas the target 1 inside the source range 0 to
    // 1 was refused above.
    EXPECT_TRUE(c.CopyItems(1, 0, 2));
    EXPECT_EQ(Items(c), (std::vector<int>{1, 2, 0, 1, 2}));
    EXPECT_TRUE(c.CopyItems(0, 5, 1));
    EXPECT_EQ(Items(c), (std::vector<int>{1, 2, 0, 1, 2, 1}));

    c.SetSortMode(1);
    c.Sort();
    EXPECT_EQ(Items(c), (std::vector<int>{0, 1, 1, 1, 2, 2}));
    EXPECT_TRUE(c.SetCount(2));
    EXPECT_EQ(Items(c), (std::vector<int>{0, 1}));
    EXPECT_TRUE(c.SetCount(5));
    // Growing the count fills the new places with 0.
    EXPECT_EQ(Items(c), (std::vector<int>{0, 1, 0, 0, 0}));
}

namespace {
struct Tracked {
    static int alive;
    // Set only for the first vector, whose elements check its clearing from inside their
    // destructors.
    DTVectorP<Tracked *> *home = nullptr;
    Tracked() { alive++; }
    ~Tracked() {
        alive--;
        // A destructor that looks into its vector sees it empty and cannot
        // start a second clear.
        if (home) {
            EXPECT_EQ(home->GetCount(), 0);
            home->Clear();
        }
    }
};
int Tracked::alive = 0;
} // namespace

TEST(DTVectorP, OwningVectorDeletesEachElementOnce) {
    {
        auto *v = new DTVectorP<Tracked *>(4, 1);
        for (int i = 0; i < 6; i++) {
            auto *t = new Tracked;
            t->home = v;
            v->Add(t);
        }
        EXPECT_EQ(Tracked::alive, 6);
        v->Clear();
        EXPECT_EQ(Tracked::alive, 0);
        delete v;
    }
    DTVectorP<Tracked *> v(4, 1);
    for (int i = 0; i < 5; i++)
        v.Add(new Tracked);
    // RemoveAt deletes the element by default; with false it only takes it out, so the test
    // deletes kept itself.
    EXPECT_TRUE(v.RemoveAt(0));
    EXPECT_EQ(Tracked::alive, 4);
    Tracked *kept = v[0];
    EXPECT_TRUE(v.RemoveAt(0, false));
    EXPECT_EQ(Tracked::alive, 4);
    delete kept;
    EXPECT_TRUE(v.Replace(0, new Tracked));
    // Replace deletes the old element: one is made and one is gone, leaving 3.
    EXPECT_EQ(Tracked::alive, 3);
    EXPECT_FALSE(v.CopyItems(0, 1, 1)); // no copier: would own one element twice
    EXPECT_TRUE(v.SetCount(1));
    // Shrinking to 1 deletes the two dropped elements.
    EXPECT_EQ(Tracked::alive, 1);
    v.Clear();
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(DTVectorP, ComparatorOrdersPointees) {
    int a = 3, b = 1, c = 2;
    DTVectorP<int *> v(4, 0, 1);
    v.SetComparator(DTCompareFunc(
        [](void *x, void *y) { return *static_cast<int *>(x) - *static_cast<int *>(y); }));
    v.Add(&a);
    v.Add(&b);
    v.Add(&c);
    EXPECT_EQ(*v[0], 1);
    EXPECT_EQ(*v[2], 3);
    int key = 2;
    // key has a different address but the value 2 and is found at index 1, so the search goes by
    // the comparator, not by address.
    EXPECT_EQ(v.IndexOf(&key), 1);
}

TEST(DTLinkedP, OrderCursorAndOnEmpty) {
    int x[5] = {0, 1, 2, 3, 4};
    DTLinkedP<int *> l(0, true, false);
    l.SetLessThan(DTTestFunc(
        [](void *a, void *b) { return *static_cast<int *>(a) < *static_cast<int *>(b); }));
    l.SetEquals(DTTestFunc(
        [](void *a, void *b) { return *static_cast<int *>(a) == *static_cast<int *>(b); }));
    int empties = 0;
    l.SetOnEmpty(DTVoidFunc([&empties] { empties++; }));
    int two = 2;
    l.Add(&x[3]);
    l.Add(&x[1]);
    l.Add(&x[2]);
    int *newTwo = &two;
    l.Add(newTwo); // an equal item goes before the existing one
    // GetAt gives the address of the item held inside the node.
    EXPECT_EQ(l.GetAt(1), &l.GetNodeAt(1)->GetItem());
    EXPECT_EQ(*l.GetAt(1), &two);
    // After First, Next yields the second item, the newer 2.
    EXPECT_EQ(**l.First(), 1);
    EXPECT_EQ(**l.Next(), 2);
    EXPECT_EQ(l.IndexOf(&x[3]), 3);
    EXPECT_EQ(l.Find(&x[4]), l.GetNullItem());
    EXPECT_TRUE(l.Remove(&x[1]));
    EXPECT_FALSE(l.Remove(&x[0]));
    EXPECT_EQ(l.GetCount(), 3);
    // Deleting a node takes it out of the list; the callback fires only when the third delete
    // leaves the list empty.
    delete l.GetNodeAt(0);
    delete l.GetNodeAt(0);
    EXPECT_EQ(empties, 0);
    delete l.GetNodeAt(0);
    EXPECT_EQ(empties, 1);
    EXPECT_EQ(l.GetHead(), nullptr);

    DTLinkedP<int *> r(0, true, true);
    for (int i : {2, 0, 4})
        r.Add(&x[i]);
    // r has no callbacks; added as 2, 0, 4, it holds &x[0] first and &x[4] last, matching
    // ascending addresses within x.
    EXPECT_EQ(*r.GetAt(0), &x[0]);
    EXPECT_EQ(*r.GetAt(2), &x[4]);
}
