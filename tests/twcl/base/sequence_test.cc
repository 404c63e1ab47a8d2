// Tests of the segmented slot store, CL_Sequence and its named forms, and the two splitting
// operations of CL_String that answer sequences.
#include "twcl/base/sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "base_test_util.h"
#include "container_test_util.h"
#include "twcl/base/set.h"

namespace twcl_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---------------------------------------------------------------------------------------
// CL_PtrSegments

std::vector<CL_Long> Layout(const CL_PtrSegments& store) {
  // Lists the slot count of each segment in order, so a test can compare the whole segment layout
  // with a vector such as {8192, 2048}.
  std::vector<CL_Long> slots;
  for (short k = 0; k < store.SegmentCount(); ++k) slots.push_back(store.SegmentSlots(k));
  return slots;
}

TEST(PtrSegments, RoundUpGivesTheNextPowerOfTwo) {
  // RoundUp answers the least power of two not below n and keeps 0 as 0; for example 4097 goes to
  // 8192, while 8192 is already a power of two and stays.
  const std::vector<std::pair<short, short>> cases = {
      {0, 0}, {1, 1}, {2, 2}, {3, 4}, {8, 8}, {9, 16}, {4097, 8192}, {8191, 8192}, {8192, 8192}};
  for (const auto& [n, expected] : cases) EXPECT_EQ(CL_PtrSegments::RoundUp(n), expected) << n;
}

TEST(PtrSegments, ConstructorMakesFullSegmentsAndOneRoundedRemainder) {
  // Each case pairs a requested capacity with the expected layout: full 8192-slot segments, then
  // one segment for the rest rounded up by RoundUp, so 10000 gives 8192 plus 1808 rounded to 2048.
  const struct {
    CL_Long capacity;
    std::vector<CL_Long> layout;
  } cases[] = {
      {0, {}},
      {5, {8}},
      {8, {8}},
      {8192, {8192}},
      {8193, {8192, 1}},  // no minimum of 8 in the constructor
      {10000, {8192, 2048}},
      {3 * 8192, {8192, 8192, 8192}},
  };
  for (const auto& c : cases) {
    const CL_PtrSegments store(c.capacity);
    EXPECT_EQ(Layout(store), c.layout) << c.capacity;
    // Capacity is checked against the sum of the layout, so the store reports the slots its
    // segments hold, not the count it was asked for.
    CL_Long total = 0;
    for (const CL_Long slots : c.layout) total += slots;
    EXPECT_EQ(store.Capacity(), total) << c.capacity;
  }
}

TEST(PtrSegments, ChangeSizeFollowsTheSegmentRules) {
  // Each case builds a store of from slots, resizes it to to, and names the rule that the
  // resulting layout shows.
  const struct {
    const char* what;
    CL_Long from;
    CL_Long to;
    std::vector<CL_Long> layout;
  } cases[] = {
      {"partial last segment doubles", 8, 9, {16}},
      {"a full store gains a last segment of 8", 8192, 8200, {8192, 8}},
      {"growing over several segments", 8, 20000, {8192, 8192, 4096}},
      {"shrinking by less than a segment keeps everything", 16, 9, {16}},
      {"shrinking by less than a segment keeps everything",
       3 * 8192,
       2 * 8192 + 1,
       {8192, 8192, 8192}},
      {"shrinking frees whole segments", 3 * 8192, 8192 + 10, {8192, 16}},
      {"a last segment at most twice the need is kept", 3 * 8192, 8192 + 3000, {8192, 8192}},
      {"shrinking to less than one segment", 2 * 8192 + 64, 20, {32}},
      {"shrinking to a whole number of segments", 4 * 8192, 2 * 8192, {8192, 8192}},
  };
  // Besides the layout, every resize must leave at least the requested number of slots; as the
  // shrinking cases show, a store may keep more.
  for (const auto& c : cases) {
    CL_PtrSegments store(c.from);
    ASSERT_TRUE(store.ChangeSize(c.to)) << c.what;
    EXPECT_EQ(Layout(store), c.layout) << c.what;
    EXPECT_GE(store.Capacity(), c.to) << c.what;
  }
}

TEST(PtrSegments, ChangeSizeKeepsTheLeadingSlotsAndZeroesNewOnes) {
  // Each slot gets its own index written into its cell, so a later read tells whether that slot
  // kept its content across a resize.
  CL_PtrSegments store(8);
  auto mark = [&](CL_Long i) { std::memcpy(store[i]->cell, &i, sizeof i); };
  auto marked = [&](CL_Long i) {
    CL_Long v;
    std::memcpy(&v, store[i]->cell, sizeof v);
    return v == i;
  };
  // Growing from 8 to 20000 slots must keep the eight marked slots and leave every slot past them
  // all zero bytes, compared against a value-initialised CL_Slot.
  for (CL_Long i = 0; i < 8; ++i) mark(i);
  ASSERT_TRUE(store.ChangeSize(20000));
  for (CL_Long i = 0; i < 8; ++i) EXPECT_TRUE(marked(i)) << i;
  const CL_Slot zero{};
  for (CL_Long i = 8; i < store.Capacity(); ++i)
    ASSERT_EQ(std::memcmp(store[i], &zero, sizeof zero), 0) << i;
  // All 20000 slots are marked before shrinking to 9000, so the loop after the resize proves the
  // first 9000 survive when trailing segments go.
  for (CL_Long i = 0; i < 20000; ++i) mark(i);
  ASSERT_TRUE(store.ChangeSize(9000));
  for (CL_Long i = 0; i < 9000; ++i) ASSERT_TRUE(marked(i)) << i;
}

TEST(PtrSegments, RequestsForNoSegmentOrTooManyFailUnchanged) {
  // A store of three full segments; each refused request below must leave its capacity as it was.
  CL_PtrSegments store(3 * 8192);
  EXPECT_FALSE(store.ChangeSize(0));
  EXPECT_FALSE(store.ChangeSize(-5));
  EXPECT_FALSE(store.ChangeSize(INT32_MAX));  // more segments than a short counts
  EXPECT_EQ(store.Capacity(), 3 * 8192);
  // The constructor, given the same too-large count, yields a store with no slots at all.
  EXPECT_EQ(CL_PtrSegments(INT32_MAX).Capacity(), 0);
  // Free gives back every segment, leaving capacity and segment count at zero.
  store.Free();
  EXPECT_EQ(store.Capacity(), 0);
  EXPECT_EQ(store.SegmentCount(), 0);
}

// ---------------------------------------------------------------------------------------
// Element kinds: the same behaviour over integers (in the slot), strings (owned heap
// copies) and object pointers (not owned).

Tag* PooledTag(int value) {
  // The static pool keeps one Tag per value alive for the whole test run, so equal values give the
  // same pointer and no sequence element ever points at a deleted Tag.
  static std::map<int, std::unique_ptr<Tag>> pool;
  auto& tag = pool[value];
  if (!tag) tag = std::make_unique<Tag>(value);
  return tag.get();
}

// Kind maps an element type to its named sequence class, to a way of making an element from a test
// integer, and to a way of reading one back as an integer.
template <class T>
struct Kind;

template <>
struct Kind<CL_Long> {
  using Sequence = CL_IntegerSequence;
  static CL_Long Make(int v) { return v; }
  // The tests use positive values, so the null element 0 shows as -1 like the other kinds'.
  static int Value(const CL_Long& e) { return e == 0 ? -1 : e; }
};

template <>
struct Kind<CL_String> {
  using Sequence = CL_StringSequence;
  // Zero-padded, so the text order is the numeric order.
  static CL_String Make(int v) {
    char text[16];
    // "%05d" turns 99 into "00099"; every value up to 99999 gets five digits.
    std::snprintf(text, sizeof text, "%05d", v);
    return CL_String(text);
  }
  // An empty string is the null element; any other string is read back through AsLong, so "00099"
  // gives 99.
  static int Value(const CL_String& e) { return e.Size() == 0 ? -1 : static_cast<int>(e.AsLong()); }
};

template <>
struct Kind<CL_ObjectPtr> {
  using Sequence = CL_ObjectSequence;
  static CL_ObjectPtr Make(int v) { return PooledTag(v); }
  // The stored pointer is cast back to Tag, the type Make put in through PooledTag.
  static int Value(const CL_ObjectPtr& e) {
    return e == nullptr ? -1 : static_cast<int>(static_cast<Tag*>(e)->value);
  }
};

template <class T>
class SequenceKinds : public ::testing::Test {
 protected:
  using ElementKind = Kind<T>;
  using Sequence = typename ElementKind::Sequence;

  static void Fill(Sequence& s, const std::vector<int>& values) {
    // ASSERT_GE stops the test if Add answers a negative index for any value.
    for (const int v : values) ASSERT_GE(s.Add(ElementKind::Make(v)), 0);
  }
  static Sequence Of(const std::vector<int>& values) {
    Sequence s;
    Fill(s, values);
    return s;
  }
  // The values, -1 for a null element.
  static std::vector<int> Values(const CL_Sequence<T>& s) {
    // Values takes the base CL_Sequence<T>, so it also reads a clone seen through that base class.
    std::vector<int> values;
    for (CL_Long i = 0; i < s.Size(); ++i) values.push_back(ElementKind::Value(s[i]));
    return values;
  }
};

using ElementKinds = ::testing::Types<CL_Long, CL_String, CL_ObjectPtr>;
// Each TYPED_TEST below runs once for integers, once for strings and once for object pointers.
TYPED_TEST_SUITE(SequenceKinds, ElementKinds);

TYPED_TEST(SequenceKinds, InsertAtEveryPositionClass) {
  using K = typename TestFixture::ElementKind;
  // after is the index of the element the new one follows: -1 puts it first, Size()-1 appends, and
  // anything below -1 or at or past Size() is refused with the sequence unchanged.
  const struct {
    std::vector<int> start;
    CL_Long after;
    bool inserted;
    std::vector<int> result;
  } cases[] = {
      {{10, 20, 30}, -2, false, {10, 20, 30}},
      {{10, 20, 30}, -1, true, {99, 10, 20, 30}},
      {{10, 20, 30}, 0, true, {10, 99, 20, 30}},
      {{10, 20, 30}, 1, true, {10, 20, 99, 30}},
      {{10, 20, 30}, 2, true, {10, 20, 30, 99}},
      {{10, 20, 30}, 3, false, {10, 20, 30}},
      {{}, -1, true, {99}},
      {{}, 0, true, {99}},  // an empty sequence takes any position from -1 on, at 0
      {{}, -2, false, {}},
  };
  for (const auto& c : cases) {
    auto s = TestFixture::Of(c.start);
    // With {10, 20, 30}, after 1 puts 99 between 20 and 30 and Insert answers true.
    EXPECT_EQ(s.Insert(K::Make(99), c.after), c.inserted) << "after " << c.after;
    EXPECT_EQ(TestFixture::Values(s), c.result) << "after " << c.after;
  }
}

TYPED_TEST(SequenceKinds, RemoveAndExtractAtEveryPositionClass) {
  // Remove answers the removed element, or the null element (read as -1) for an index outside
  // 0..Size()-1, in which case the sequence stays as it was.
  const struct {
    CL_Long index;
    int removed;
    std::vector<int> result;
  } cases[] = {
      {-1, -1, {10, 20, 30}}, {0, 10, {20, 30}},     {1, 20, {10, 30}},
      {2, 30, {10, 20}},      {3, -1, {10, 20, 30}},
  };
  using K = typename TestFixture::ElementKind;
  for (const auto& c : cases) {
    auto s = TestFixture::Of({10, 20, 30});
    EXPECT_EQ(K::Value(s.Remove(c.index)), c.removed) << c.index;
    EXPECT_EQ(TestFixture::Values(s), c.result) << c.index;
  }
  // The ends of {10, 20, 30} are taken in turn; once the sequence is empty both Extract calls
  // answer the null element.
  auto s = TestFixture::Of({10, 20, 30});
  EXPECT_EQ(K::Value(s.ExtractLeftmost()), 10);
  EXPECT_EQ(K::Value(s.ExtractRightmost()), 30);
  EXPECT_EQ(K::Value(s.ExtractRightmost()), 20);
  EXPECT_EQ(K::Value(s.ExtractLeftmost()), -1);
  EXPECT_EQ(K::Value(s.ExtractRightmost()), -1);
}

TYPED_TEST(SequenceKinds, InsertingAnElementOfTheSameSequenceCopiesItFirst) {
  auto s = TestFixture::Of({1, 2, 3, 4, 5, 6, 7, 8});
  // Element 2 moves to position 3 while it is being inserted in front.
  ASSERT_TRUE(s.Insert(s[2], -1));
  EXPECT_EQ(TestFixture::Values(s), (std::vector<int>{3, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Growing past the capacity moves the slots while the argument is read.
  for (int i = 0; i < 40; ++i) ASSERT_GE(s.Add(s[0]), 0);
  // The 40 appends of the 3 at the front bring the size from 9 to 49, so the last element must be
  // 3.
  EXPECT_EQ(TestFixture::Values(s).back(), 3);
  // Appending the sequence to itself doubles it to 98; index 49 is the first element of the
  // appended copy, the 3 that was at the front.
  s += s;
  EXPECT_EQ(s.Size(), 2 * 49);
  EXPECT_EQ(TestFixture::Values(s)[49], 3);
}

TYPED_TEST(SequenceKinds, SortMatchesAReferenceSortAndKeepsOtherPositions) {
  // A fixed seed makes the 3000 values the same on each run; values 1..500 guarantee many
  // duplicates.
  std::mt19937 random(7);
  std::vector<int> values(3000);
  for (int& v : values) v = static_cast<int>(random() % 500) + 1;  // many equal elements
  auto s = TestFixture::Of(values);
  EXPECT_FALSE(s.IsSorted());
  // Sort(start, count) sorts only positions start..start+count-1, here 100..1099, and must leave
  // the 2000 others in place, which the std::sort over the same range checks.
  ASSERT_TRUE(s.Sort(100, 1000));
  std::vector<int> expected = values;
  std::sort(expected.begin() + 100, expected.begin() + 1100);
  EXPECT_EQ(TestFixture::Values(s), expected);
  ASSERT_TRUE(s.Sort());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TestFixture::Values(s), expected);
  EXPECT_TRUE(s.IsSorted());
  // Sort answers false when the elements are already in order.
  EXPECT_FALSE(s.Sort());  // already in order
  // Counts beyond the end stop at the end; a start outside the elements fails.
  auto t = TestFixture::Of({5, 4, 3, 2, 1});
  EXPECT_TRUE(t.Sort(2, 1000));
  // Sort(2, 1000) on {5, 4, 3, 2, 1} sorts only indices 2..4, turning 3, 2, 1 into 1, 2, 3 and
  // leaving 5 and 4 in front.
  EXPECT_EQ(TestFixture::Values(t), (std::vector<int>{5, 4, 1, 2, 3}));
  // Start 5 is past the last index 4, start -1 is before the first, and a count of 0 sorts
  // nothing; each answers false.
  EXPECT_FALSE(t.Sort(5, 1));
  EXPECT_FALSE(t.Sort(-1, 3));
  EXPECT_FALSE(t.Sort(0, 0));
}

TYPED_TEST(SequenceKinds, BinarySearchFindsTheFirstEqualOrTheLastLess) {
  using K = typename TestFixture::ElementKind;
  // Sizes below and above the linear-search limit of 8, with runs of equal elements.
  for (int size = 0; size <= 20; ++size) {
    std::vector<int> values;
    // Each value repeats three times: for size 7 the values are 1, 1, 1, 3, 3, 3, 5.
    for (int i = 0; i < size; ++i) values.push_back(2 * (i / 3) + 1);
    const auto s = TestFixture::Of(values);
    for (int probe = 0; probe <= 2 * size + 2; ++probe) {
      const auto first = std::lower_bound(values.begin(), values.end(), probe);
      const bool present = first != values.end() && *first == probe;
      // The expected index is the first equal element when the probe is present, else the one
      // before where it would go; with 1, 1, 1, 3, 3, 3, 5, probe 3 expects 3 and true, probe 2
      // expects 2 and false, probe 0 expects -1.
      const auto expected = static_cast<CL_Long>(first - values.begin()) - (present ? 0 : 1);
      // index starts at -7, so a search that never writes it cannot pass by chance.
      CL_Long index = -7;
      EXPECT_EQ(s.BinarySearch(K::Make(probe), index), present) << size << "/" << probe;
      EXPECT_EQ(index, expected) << size << "/" << probe;
    }
  }
}

TYPED_TEST(SequenceKinds, InsertByRankKeepsTheOrder) {
  using K = typename TestFixture::ElementKind;
  typename TestFixture::Sequence s;
  // InsertByRank answers the index the element went to: 5 into the empty sequence at 0, 9 after it
  // at 1, 1 before both at 0.
  EXPECT_EQ(s.InsertByRank(K::Make(5)), 0);
  EXPECT_EQ(s.InsertByRank(K::Make(9)), 1);
  EXPECT_EQ(s.InsertByRank(K::Make(1)), 0);
  EXPECT_EQ(s.InsertByRank(K::Make(5)), 1);  // before the equal one
  // With {1, 5, 5, 9}, 7 goes before 9 at index 3.
  EXPECT_EQ(s.InsertByRank(K::Make(7)), 3);
  EXPECT_EQ(TestFixture::Values(s), (std::vector<int>{1, 5, 5, 7, 9}));
}

TYPED_TEST(SequenceKinds, ExtractIntoMovesTheChosenPositionsInOrder) {
  // positions holds 5, 1, 99 and -3; only 1 and 5 name elements of the six, so just 10 and 50
  // move.
  auto s = TestFixture::Of({5, 10, 20, 30, 40, 50});
  auto target = TestFixture::Of({7});
  CL_IntegerSet positions;
  for (const CL_Long p : {5, 1, 99, -3}) positions.Add(p);
  // The moved elements are appended to target after its 7 in ascending position order, and
  // ExtractInto answers how many moved, here 2.
  EXPECT_EQ(s.ExtractInto(positions, target), 2);
  EXPECT_EQ(TestFixture::Values(s), (std::vector<int>{5, 20, 30, 40}));
  EXPECT_EQ(TestFixture::Values(target), (std::vector<int>{7, 10, 50}));
  // CL_IntegerSet(10, 20) names no position inside the four remaining elements, and a sequence
  // cannot extract into itself; both calls move nothing.
  EXPECT_EQ(s.ExtractInto(CL_IntegerSet(10, 20), target), 0);
  EXPECT_EQ(s.ExtractInto(positions, s), 0);

  // Extract answers a new sequence of the chosen elements; taking positions 0 and 1 from {5, 20,
  // 30, 40} leaves {30, 40}.
  const auto extracted = s.Extract(CL_IntegerSet(0, 1));
  EXPECT_EQ(TestFixture::Values(extracted), (std::vector<int>{5, 20}));
  // The remaining positions are 30 at 0 and 40 at 1; removing position 1 leaves only 30.
  EXPECT_TRUE(s.Remove(CL_IntegerSet(1, 1)));
  EXPECT_EQ(TestFixture::Values(s), (std::vector<int>{30}));
  EXPECT_TRUE(s.Remove(CL_IntegerSet(4, 8)));  // nothing in range: done, nothing removed
  EXPECT_EQ(s.Size(), 1);
}

TYPED_TEST(SequenceKinds, ChangeSizeCopyAndAssignment) {
  auto s = TestFixture::Of({1, 2, 3});
  // Growing appends null elements, read as -1, and shrinking drops elements from the end.
  ASSERT_TRUE(s.ChangeSize(5));
  EXPECT_EQ(TestFixture::Values(s), (std::vector<int>{1, 2, 3, -1, -1}));
  ASSERT_TRUE(s.ChangeSize(2));
  EXPECT_EQ(TestFixture::Values(s), (std::vector<int>{1, 2}));
  EXPECT_FALSE(s.ChangeSize(-1));
  // Slots given up by removals read as null elements when the sequence grows again.
  EXPECT_EQ(TestFixture::ElementKind::Value(s.Remove(0)), 1);
  ASSERT_TRUE(s.ChangeSize(3));
  EXPECT_EQ(TestFixture::Values(s), (std::vector<int>{2, -1, -1}));
  ASSERT_TRUE(s.ChangeSize(1));
  EXPECT_TRUE(s.Insert(TestFixture::ElementKind::Make(1), -1));

  typename TestFixture::Sequence copy(s);
  // Resizing the copy leaves s reading {1, 2}, so the copy's elements live apart from the
  // original's.
  ASSERT_TRUE(copy.ChangeSize(1));
  EXPECT_EQ(TestFixture::Values(s), (std::vector<int>{1, 2}));
  copy = s;
  EXPECT_EQ(TestFixture::Values(copy), (std::vector<int>{1, 2}));
  // Clone answers a new object of the same class and content, reached here through the CL_Object
  // base.
  std::unique_ptr<CL_Object> clone(s.Clone());
  EXPECT_STREQ(clone->ClassName(), s.ClassName());
  EXPECT_EQ(clone->ClassId(), s.ClassId());
  EXPECT_EQ(TestFixture::Values(dynamic_cast<CL_Sequence<TypeParam>&>(*clone)),
            (std::vector<int>{1, 2}));
  ASSERT_TRUE(s.MakeEmpty());
  EXPECT_EQ(s.Size(), 0);
  // MakeEmpty keeps a first segment of 8 slots instead of freeing all storage.
  EXPECT_EQ(s._Storage()->Capacity(), 8);
}

// ---------------------------------------------------------------------------------------
// Growth

TEST(Sequence, NewSequencesStartWithTheirFirstSegments) {
  // A default sequence starts at 8 slots; a requested size over 8192 splits as in the store
  // constructor, 8193 giving {8192, 1}.
  EXPECT_EQ(CL_IntegerSequence()._Storage()->Capacity(), 8);
  EXPECT_EQ(Layout(*CL_IntegerSequence(8193)._Storage()), (std::vector<CL_Long>{8192, 1}));
  EXPECT_EQ(Layout(*CL_IntegerSequence(8192)._Storage()), (std::vector<CL_Long>{8192}));
  CL_IntegerSequence grown(8192);
  // Resizing a full 8192-slot sequence to 8200 adds a second segment of 8, not of 1 as the
  // constructor would for 8193.
  ASSERT_TRUE(grown.ChangeSize(8200));
  EXPECT_EQ(Layout(*grown._Storage()), (std::vector<CL_Long>{8192, 8}));
}

TEST(Sequence, AppendingDoublesTheLastSegmentAndRemovingGivesSegmentsBack) {
  CL_StringSequence s;
  // Records every distinct capacity seen while 20000 strings are appended.
  std::vector<CL_Long> capacities{s._Storage()->Capacity()};
  const CL_Long n = 20000;
  for (CL_Long i = 0; i < n; ++i) {
    // Add answers each new index in turn, and the string built from i reads back as i through
    // AsLong in the spot checks below.
    ASSERT_EQ(s.Add(CL_String(i, 0, ' ')), i);
    if (s._Storage()->Capacity() != capacities.back())
      capacities.push_back(s._Storage()->Capacity());
  }
  // The first segment doubles from 8 to 8192 (11 capacities), a second does the same (11 more),
  // and a third grows from 8 only to 4096 because 20000 - 16384 = 3616: 32 capacities in all.
  std::vector<CL_Long> expected;
  for (CL_Long c = 8; c <= 8192; c *= 2) expected.push_back(c);
  for (CL_Long c = 8; c <= 8192; c *= 2) expected.push_back(8192 + c);
  for (CL_Long c = 8; c <= 4096; c *= 2) expected.push_back(2 * 8192 + c);
  EXPECT_EQ(capacities, expected);
  for (CL_Long i = 0; i < n; i += 997) ASSERT_EQ(s[i].AsLong(), i);

  // Removing from both ends: the store never keeps a whole segment more than it needs.
  while (s.Size() > 0) {
    const CL_Long before = s.Size();
    // Every 64th size takes from the front and the rest from the back, so both removal paths run.
    const CL_String removed = before % 64 == 0 ? s.ExtractLeftmost() : s.ExtractRightmost();
    ASSERT_EQ(s.Size(), before - 1);
    // At each step the capacity beyond the larger of the size and the 8-slot minimum must stay
    // below one full segment.
    ASSERT_LT(s._Storage()->Capacity() - std::max<CL_Long>(s.Size(), 8), 8192);
  }
  EXPECT_LE(s._Storage()->Capacity(), 8192);
}

// ---------------------------------------------------------------------------------------
// Element access, names, assignment between classes

TEST(Sequence, OutOfRangeIndexWarnsAndAnswersAFreshNullScratch) {
  // The warnings collected here show the bad index and the valid range 0..Size()-1.
  WarningCapture warnings;
  CL_StringSequence s;
  s.Add("a");
  s.Add("b");
  s.Add("c");
  // An index past the end answers a scratch string, not an element, and the sequence keeps its
  // size of 3.
  CL_String& scratch = s[3];
  EXPECT_EQ(scratch, "");
  scratch = "written";
  EXPECT_EQ(s[-1], "");  // reset on every such call
  const CL_StringSequence& view = s;
  EXPECT_EQ(view[7], "");
  EXPECT_THAT(warnings.texts(), ElementsAre("CL_Sequence::op[]: index 3 out of range 0..2",
                                            "CL_Sequence::op[]: index -1 out of range 0..2",
                                            "CL_Sequence::op[]: index 7 out of range 0..2"));
  EXPECT_EQ(s.Size(), 3);
  CL_IntegerSequence empty;
  warnings.clear();
  // For an integer sequence the scratch reads 0, and an empty sequence reports its range as 0..-1,
  // that is 0..Size()-1.
  EXPECT_EQ(empty[0], 0);
  EXPECT_THAT(warnings.texts(), ElementsAre("CL_Sequence::op[]: index 0 out of range 0..-1"));
}

TEST(Sequence, ClassNamesAndIds) {
  // Each case gives the expected class name and id and the name its clone must report, so Clone
  // keeps the most derived class.
  const struct {
    std::unique_ptr<CL_Object> object;
    const char* name;
    CL_Long id;
    const char* clone_name;
  } cases[] = {
      {std::make_unique<CL_Sequence<CL_String>>(), "CL_Sequence", 22, "CL_Sequence"},
      {std::make_unique<CL_Sequence<CL_Long>>(), "CL_Sequence", 22, "CL_Sequence"},
      {std::make_unique<CL_Sequence<CL_ObjectPtr>>(), "CL_Sequence", 22, "CL_Sequence"},
      {std::make_unique<CL_Sequence<void*>>(), "CL_Sequence", 22, "CL_Sequence"},
      {std::make_unique<CL_StringSequence>(), "CL_StringSequence", 25, "CL_StringSequence"},
      {std::make_unique<CL_ObjectSequence>(), "CL_ObjectSequence", 24, "CL_ObjectSequence"},
      {std::make_unique<CL_IntegerSequence>(), "CL_IntegerSequence", 23, "CL_IntegerSequence"},
      {std::make_unique<CL_GenericSequence>(), "CL_GenericSequence", 22, "CL_GenericSequence"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.object->ClassName(), c.name);
    EXPECT_EQ(c.object->ClassId(), c.id) << c.name;
    std::unique_ptr<CL_Object> clone(c.object->Clone());
    EXPECT_STREQ(clone->ClassName(), c.clone_name);
  }
}

TEST(Sequence, AssignmentFromAnObjectChecksTheClass) {
  WarningCapture warnings;
  // The plain template sequence warns when handed an object of another class, naming that class.
  CL_Sequence<CL_Long> plain;
  plain.Add(1);
  plain = static_cast<const CL_Object&>(CL_String("x"));
  EXPECT_THAT(warnings.texts(), ElementsAre("CL_Sequence::op=: Invalid class 'CL_String'"));
  // Same class id, other element kind: nothing happens.
  plain = static_cast<const CL_Object&>(CL_Sequence<CL_String>(3));
  EXPECT_EQ(plain.Size(), 1);
  CL_Sequence<CL_Long> other;
  other.Add(5);
  other.Add(6);
  // Same class and element kind: the content is taken over, giving size 2.
  plain = static_cast<const CL_Object&>(other);
  EXPECT_EQ(plain.Size(), 2);

  // The named sequences ignore another class silently.
  warnings.clear();
  // The two assignments below come from another class or another element kind and are dropped
  // without a warning; only a CL_StringSequence source replaces the content.
  CL_StringSequence strings;
  strings.Add("kept");
  strings = static_cast<const CL_Object&>(CL_IntegerSequence(4));
  strings = static_cast<const CL_Object&>(CL_Sequence<CL_String>(4));
  EXPECT_EQ(strings.Size(), 1);
  CL_StringSequence more;
  more.Add("a");
  more.Add("b");
  strings = static_cast<const CL_Object&>(more);
  EXPECT_EQ(strings.Size(), 2);
  CL_ObjectSequence objects;
  // An object sequence likewise ignores an integer sequence and stays empty.
  objects = static_cast<const CL_Object&>(CL_IntegerSequence(4));
  EXPECT_EQ(objects.Size(), 0);
  EXPECT_THAT(warnings.texts(), IsEmpty());
}

TEST(Sequence, StringSequenceFromCStrings) {
  const char* const words[] = {"alpha", "beta", nullptr, "delta"};
  // A count of -1 reads up to the first null pointer, so only "alpha" and "beta" are taken.
  const CL_StringSequence up_to_null(words, -1);
  ASSERT_EQ(up_to_null.Size(), 2);
  EXPECT_EQ(up_to_null[1], "beta");
  // With an explicit count the null pointer becomes an empty string and the entries after it still
  // count.
  const CL_StringSequence counted(words, 4);
  ASSERT_EQ(counted.Size(), 4);
  EXPECT_EQ(counted[2], "");
  EXPECT_EQ(counted[3], "delta");
  // A null array gives an empty sequence even with a positive count.
  EXPECT_EQ(CL_StringSequence(nullptr, 3).Size(), 0);
}

TEST(Sequence, GenericSequenceSortsByItsComparatorOrByUnsignedAddress) {
  struct ByPointee : CL_ElementComparator {
    // Answers -1, 0 or 1 from the ints the two pointers point at, not from the pointers
    // themselves.
    short Compare(void* a, void* b) const override {
      const int x = *static_cast<int*>(a), y = *static_cast<int*>(b);
      return static_cast<short>((x > y) - (x < y));
    }
  } by_pointee;
  int values[] = {30, 10, 20};
  CL_GenericSequence s(0, &by_pointee);
  // Stored from the highest address down, so that address order and value order differ.
  s.Add(&values[0]);
  s.Add(&values[2]);
  s.Add(&values[1]);
  // The comparator orders by pointee, 10, 20, 30, so values[1] comes first and values[0] last.
  ASSERT_TRUE(s.Sort());
  EXPECT_EQ(s[0], &values[1]);
  EXPECT_EQ(s[2], &values[0]);
  const CL_GenericSequence copy(s);
  // The copy holds the same comparator pointer.
  EXPECT_EQ(copy.Comparator(), &by_pointee);
  CL_GenericSequence plain;
  // plain has no comparator; after taking s's elements it sorts by address, which for one array is
  // index order.
  plain += s;
  ASSERT_TRUE(plain.Sort());
  EXPECT_THAT(std::vector<void*>({plain[0], plain[1], plain[2]}),
              ElementsAre(&values[0], &values[1], &values[2]));
}

TEST(Sequence, DestroyContentsDeletesEachObjectOnce) {
  const int live = Tag::live;
  CL_ObjectSequence s;
  // The same object is added twice and a null element once, so DestroyContents must delete shared
  // once and skip the null.
  auto* shared = new Tag(1);
  s.Add(shared);
  s.Add(new Tag(2));
  s.Add(nullptr);
  s.Add(shared);
  Recorder recorder;
  recorder.Watch(s);
  // DestroyContents also empties the sequence, and the recorder sees a single post-change notice
  // for the whole operation.
  ASSERT_TRUE(s.DestroyContents());
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(Tag::live, live);
  EXPECT_EQ(recorder.post, 1);
}

// ---------------------------------------------------------------------------------------
// Change protocol: every mutator asks first; a veto changes nothing and tells nobody.

TEST(Sequence, EveryMutatorAsksFirstAndTellsOnce) {
  // Each Mutation pairs a name with a change to a fresh {3, 1, 2}; the lambda answers whether the
  // change took effect as expected, e.g. Remove(1) answers the element 1 and ExtractRightmost the
  // 2.
  const Mutation<CL_IntegerSequence> cases[] = {
      {"Insert", [](auto& s) { return s.Insert(9, 0); }},
      {"InsertByRank", [](auto& s) { return s.InsertByRank(2) >= 0; }},
      {"Add", [](auto& s) { return s.Add(9) >= 0; }},
      {"Remove", [](auto& s) { return s.Remove(1) == 1; }},
      {"ExtractLeftmost", [](auto& s) { return s.ExtractLeftmost() == 3; }},
      {"ExtractRightmost", [](auto& s) { return s.ExtractRightmost() == 2; }},
      {"operator=",
       [](auto& s) {
         const CL_Long data[] = {4, 4};
         s = CL_IntegerSequence(data, 2);
         return s.Size() == 2;
       }},
      {"operator+=",
       [](auto& s) {
         // Appending a two-element sequence of null elements brings the size from 3 to 5.
         s += CL_IntegerSequence(2);
         return s.Size() == 5;
       }},
      {"Remove(positions)", [](auto& s) { return s.Remove(CL_IntegerSet(0, 1)) && s.Size() == 1; }},
      {"ExtractInto",
       [](auto& s) {
         CL_IntegerSequence target;
         return s.ExtractInto(CL_IntegerSet(0, 0), target) == 1;
       }},
      {"ChangeSize", [](auto& s) { return s.ChangeSize(10); }},
      {"MakeEmpty", [](auto& s) { return s.MakeEmpty(); }},
      {"Sort", [](auto& s) { return s.Sort(); }},
      {"ReadFrom",
       [](auto& s) {
         VectorStream stream(Stored(CL_IntegerSequence(2)));
         return s.ReadFrom(stream);
       }},
  };
  const CL_Long data[] = {3, 1, 2};
  // fresh rebuilds the same starting sequence for each case, and the last argument gives the
  // helper the stored form it compares contents by.
  const auto fresh = [&] { return CL_IntegerSequence(data, 3); };
  ExpectEveryMutatorAsksFirstAndTellsOnce(cases, fresh,
                                          [](const CL_IntegerSequence& s) { return Stored(s); });
}

TEST(Sequence, FailedPreconditionsAndOrderedSortsAskNobody) {
  const CL_Long data[] = {1, 2, 3};
  // Every call below is refused or changes nothing, so the recorder must count no pre-change or
  // post-change notice.
  CL_IntegerSequence s(data, 3);
  Recorder recorder;
  recorder.Watch(s);
  // After index 3 on three elements is out of range; Remove(3) answers the null element 0.
  EXPECT_FALSE(s.Insert(9, 3));
  EXPECT_EQ(s.Remove(3), 0);
  EXPECT_FALSE(s.ChangeSize(-1));
  EXPECT_FALSE(s.Sort());
  // Positions 5 and 6 lie outside the sequence and the target is the sequence itself.
  EXPECT_EQ(s.ExtractInto(CL_IntegerSet(5, 6), s), 0);
  s = s;
  EXPECT_EQ(recorder.pre, 0);
  EXPECT_EQ(recorder.post, 0);
}

TEST(Sequence, RawShiftsNeitherAskNorTell) {
  const CL_Long data[] = {1, 2, 3};
  CL_IntegerSequence s(data, 3);
  Recorder recorder;
  recorder.Watch(s);
  // ShiftRight(1, 2) opens two zero slots at index 1, growing {1, 2, 3} to {1, 0, 0, 2, 3}.
  ASSERT_TRUE(s.ShiftRight(1, 2));
  EXPECT_THAT(std::vector<CL_Long>({s[0], s[1], s[2], s[3], s[4]}), ElementsAre(1, 0, 0, 2, 3));
  // ShiftLeft(3, 2) moves the elements from index 3 on two places left over the zeros, giving back
  // {1, 2, 3}.
  ASSERT_TRUE(s.ShiftLeft(3, 2));
  EXPECT_THAT(std::vector<CL_Long>({s[0], s[1], s[2]}), ElementsAre(1, 2, 3));
  // Index 4 is past the three elements, a shift by 0 is refused, and shifting index 2 left by 3
  // would pass index 0.
  EXPECT_FALSE(s.ShiftRight(4, 1));
  EXPECT_FALSE(s.ShiftLeft(0, 0));
  EXPECT_FALSE(s.ShiftLeft(2, 3));
  EXPECT_EQ(recorder.pre + recorder.post, 0);
}

// ---------------------------------------------------------------------------------------
// Stored forms

CL_IntegerSequence Integers(std::initializer_list<CL_Long> values) {
  // Builds an integer sequence from a list by repeated Add.
  CL_IntegerSequence s;
  for (const CL_Long v : values) s.Add(v);
  return s;
}

TEST(SequenceStoredForm, GoldenBytesAndRoundTrips) {
  const CL_IntegerSequence integers = Integers({1, -2});
  // The integer form is the class id 23, the count and then each value, each written through LE;
  // four such fields make the width of 16.
  const Bytes integer_form = Cat({LE(23), LE(2), LE(1), LE(-2)});
  EXPECT_EQ(Stored(integers), integer_form);
  EXPECT_EQ(integers.StorableFormWidth(), 16);

  CL_StringSequence strings;
  strings.Add("ab");
  strings.Add("");
  // After the 8-byte header each string takes two fields and its bytes with the terminating 0, so
  // "ab" takes 8 + 3 = 11 and "" takes 8 + 1 = 9.
  const Bytes string_form = Cat({LE(25), LE(2), LE(6), LE(3), {'a', 'b', 0}, LE(6), LE(1), {0}});
  EXPECT_EQ(Stored(strings), string_form);
  EXPECT_EQ(strings.StorableFormWidth(), 8 + 11 + 9);

  Tag seven(7);
  CL_ObjectSequence objects;
  objects.Add(&seven);
  objects.Add(nullptr);
  // A null object element is written as Flag('N') in place of an object's form.
  const Bytes object_form = Cat({LE(24), LE(2), TagForm(7), Flag('N')});
  EXPECT_EQ(Stored(objects), object_form);
  EXPECT_EQ(objects.StorableFormWidth(), 8 + 8);

  // The target starts with other content, so the byte-for-byte match shows ReadFrom replaces it
  // rather than appending.
  CL_IntegerSequence integers_back = Integers({9, 9, 9});
  VectorStream a(integer_form);
  ASSERT_TRUE(integers_back.ReadFrom(a));
  EXPECT_EQ(Stored(integers_back), integer_form);
  CL_StringSequence strings_back;
  VectorStream b(string_form);
  ASSERT_TRUE(strings_back.ReadFrom(b));
  EXPECT_EQ(Stored(strings_back), string_form);
  CL_ObjectSequence objects_back;
  VectorStream c(object_form);
  ASSERT_TRUE(objects_back.ReadFrom(c));
  ASSERT_EQ(objects_back.Size(), 2);
  EXPECT_EQ(Stored(objects_back), object_form);
  EXPECT_EQ(objects_back[1], nullptr);
  // objects_back holds the Tag the read made, so it is deleted here.
  objects_back.DestroyContents();
}

TEST(SequenceStoredForm, EveryTruncationAndCorruptCountIsRefused) {
  CL_IntegerSequence integers = Integers({4, 5, 6});
  const Bytes integer_form = Stored(Integers({1, -2, 3}));
  twcl_test::ExpectEveryTruncationRefused(integers, integer_form);
  twcl_test::ExpectCorruptCountsRefused(integers, integer_form, 4);

  CL_StringSequence strings;
  strings.Add("old");
  CL_StringSequence written;
  written.Add("ab");
  written.Add("cde");
  twcl_test::ExpectEveryTruncationRefused(strings, Stored(written));
  twcl_test::ExpectCorruptCountsRefused(strings, Stored(written), 4);

  Tag kept(1);
  CL_ObjectSequence objects;
  objects.Add(&kept);
  // Three object elements with a null between two Tags, so truncations fall inside both element
  // forms.
  const Bytes object_form = Cat({LE(24), LE(3), TagForm(7), Flag('N'), TagForm(8)});
  twcl_test::ExpectEveryTruncationRefused(objects, object_form);
  twcl_test::ExpectCorruptCountsRefused(objects, object_form, 4);
}

TEST(SequenceStoredForm, AFailingElementFailsTheReadAndDeletesWhatItMade) {
  const int live = Tag::live;
  Tag kept(1);
  CL_ObjectSequence objects;
  objects.Add(&kept);
  // The third object's body is refused (negative value).
  VectorStream bad(Cat({LE(24), LE(3), TagForm(7), TagForm(8), TagForm(-1)}));
  // The read fails on -1; live + 1 accounts for kept alone, so the Tags 7 and 8 the read made were
  // deleted, and the sequence keeps its old element.
  EXPECT_FALSE(objects.ReadFrom(bad));
  EXPECT_EQ(Tag::live, live + 1);
  ASSERT_EQ(objects.Size(), 1);
  EXPECT_EQ(objects[0], &kept);

  // A string whose last byte is not the terminator.
  CL_StringSequence strings;
  // Count 1, then a string whose length field is 2 and whose bytes 'a', 'x' lack the terminating
  // 0.
  VectorStream unterminated(Cat({LE(25), LE(1), LE(6), LE(2), {'a', 'x'}}));
  EXPECT_FALSE(strings.ReadFrom(unterminated));
  EXPECT_EQ(strings.Size(), 0);
}

TEST(SequenceStoredForm, AWrongClassIdIsRefusedAndUnread) {
  CL_IntegerSequence s;
  VectorStream stream(Stored(CL_StringSequence(1)));
  // The class id in the stream is 25, not 23; the position stays at 0, so the refused id is not
  // consumed.
  EXPECT_FALSE(s.ReadFrom(stream));
  EXPECT_EQ(stream.position, 0);
}

TEST(SequenceStoredForm, AVetoDeletesTheObjectsTheReadMade) {
  const int live = Tag::live;
  CL_ObjectSequence objects;
  Recorder recorder;
  // permit false makes the recorder veto the change.
  recorder.permit = false;
  recorder.Watch(objects);
  VectorStream stream(Cat({LE(24), LE(2), TagForm(7), TagForm(8)}));
  // The vetoed read deletes the two Tags it made and leaves the sequence empty.
  EXPECT_FALSE(objects.ReadFrom(stream));
  EXPECT_EQ(Tag::live, live);
  EXPECT_EQ(objects.Size(), 0);
}

// Reads a 4-byte value and makes a Tag of it; refuses a negative value.
struct TagReader : CL_ObjectReader {
  CL_Object* ReadObject(CL_Stream& s) override {
    CL_Long v;
    // Answers null on a short read or a negative value, which is how the failing case below is
    // refused.
    if (!s.ReadLong(v) || v < 0) return nullptr;
    return new Tag(v);
  }
};

TEST(SequenceStoredForm, AReaderReadsTheElementsAndItsObjectsGoOnFailure) {
  const int live = Tag::live;
  TagReader reader;
  // With this reader each element is read by ReadObject, so elements are bare 4-byte values such
  // as LE(5) instead of TagForm.
  CL_ObjectSequence objects(nullptr, 0, &reader);
  VectorStream good(Cat({LE(24), LE(2), LE(5), LE(6)}));
  ASSERT_TRUE(objects.ReadFrom(good));
  ASSERT_EQ(objects.Size(), 2);
  EXPECT_EQ(static_cast<Tag*>(objects[1])->value, 6);
  // The Tags from the good read are deleted before the bad read, so the live count can be compared
  // afterwards.
  objects.DestroyContents();
  VectorStream bad(Cat({LE(24), LE(3), LE(5), LE(6), LE(-1)}));
  // The third value -1 is refused, and the Tags made from 5 and 6 go with it, bringing the live
  // count back.
  EXPECT_FALSE(objects.ReadFrom(bad));
  EXPECT_EQ(Tag::live, live);
  EXPECT_EQ(objects.Size(), 0);
}

TEST(SequenceStoredForm, UntypedSequencesCannotBeStored) {
  WarningCapture warnings;
  int x = 0;
  CL_GenericSequence s;
  s.Add(&x);
  VectorStream out;
  // A generic sequence has no element writer or reader, so both directions fail with the warnings
  // below and its one element stays.
  EXPECT_FALSE(s.WriteTo(out));
  VectorStream in(Cat({LE(22), LE(1), LE(0), LE(0)}));
  EXPECT_FALSE(s.ReadFrom(in));
  EXPECT_EQ(s.Size(), 1);
  EXPECT_THAT(warnings.texts(),
              ElementsAre("Class 'CL_GenericSequence' does not implement method '_WriteElement'\n",
                          "Class 'CL_GenericSequence' does not implement method '_ReadElement'\n"));
}

TEST(SequenceStoredForm, TheRegistryMakesEachStoredSequenceClass) {
  CL_StringSequence strings;
  strings.Add("s");
  // Binding the const reference keeps the temporary from Integers alive for the loop.
  const CL_Sequence<CL_Long>& integers = Integers({3});
  CL_ObjectSequence objects;
  for (const CL_Object* original :
       {static_cast<const CL_Object*>(&strings), static_cast<const CL_Object*>(&integers),
        static_cast<const CL_Object*>(&objects)}) {
    // stream.Read makes a new object of the stored class from ByPointer's bytes, and the test then
    // owns it.
    VectorStream stream(ByPointer(*original));
    CL_Object* read = nullptr;
    ASSERT_TRUE(stream.Read(read)) << original->ClassName();
    std::unique_ptr<CL_Object> owned(read);
    EXPECT_STREQ(read->ClassName(), original->ClassName());
    EXPECT_EQ(Stored(*read), Stored(*original));
  }
}

TEST(SequenceStoredForm, ObjectsWrittenTwiceComeBackAsOneObject) {
  Tag shared(4);
  Plain other(5);
  CL_ObjectSequence objects;
  objects.Add(&shared);
  objects.Add(&other);
  objects.Add(&shared);
  VectorStream stream;
  // With RememberPointers set, reading back gives one new object for both places that held shared,
  // distinct from &shared itself.
  stream.RememberPointers();
  ASSERT_TRUE(objects.WriteTo(stream));
  // Rewinds so the same stream is read back.
  stream.position = 0;
  CL_ObjectSequence back;
  ASSERT_TRUE(back.ReadFrom(stream));
  ASSERT_EQ(back.Size(), 3);
  EXPECT_EQ(back[0], back[2]);
  EXPECT_NE(back[0], &shared);
  back.DestroyContents();
}

// ---------------------------------------------------------------------------------------
// CL_String::Split and SplitOn

std::vector<std::string> Texts(const CL_StringSequence& fields) {
  std::vector<std::string> texts;
  // AsPtr gives the text up to the first NUL; the fields checked here contain none.
  for (CL_Long i = 0; i < fields.Size(); ++i) texts.emplace_back(fields[i].AsPtr());
  return texts;
}

TEST(StringSplit, SplitOnKeepsEmptyFieldsAndAlwaysAddsTheLast) {
  const struct {
    const char* text;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,,b", {"a", "", "b"}}, {"", {""}}, {"a,", {"a", ""}}, {",", {"", ""}}, {"abc", {"abc"}},
  };
  for (const auto& c : cases) {
    // SplitOn(',') makes a field between each pair of separators and one after the last, so "a,"
    // gives "a" and an empty field, and "" gives one empty field.
    const CL_StringSequence fields = CL_String(c.text).SplitOn(',');
    EXPECT_STREQ(fields.ClassName(), "CL_StringSequence");
    EXPECT_EQ(Texts(fields), c.fields) << c.text;
  }
  // Bytes after an embedded NUL still count.
  EXPECT_EQ(Texts(CL_String("x\0y", 3).SplitOn('\0')), (std::vector<std::string>{"x", "y"}));
}

TEST(StringSplit, SplitMakesNoEmptyFieldsFromRunsOfSeparators) {
  const struct {
    const char* text;
    std::vector<std::string> fields;
  } cases[] = {{" ,a,,b  c ", {"a", "b", "c"}}, {"", {}}, {" , ", {}}, {"word", {"word"}}};
  // Split treats each character of its argument as a separator and drops empty fields, so " ,a,,b
  // c " gives a, b, c and separators alone give none.
  for (const auto& c : cases) EXPECT_EQ(Texts(CL_String(c.text).Split(" ,")), c.fields) << c.text;
}

// ---------------------------------------------------------------------------------------
// Views attached to a string sequence

// Records the indices it is told of.
struct ItemLog : CL_SequenceView {
  std::vector<CL_Long> changed;
  bool ItemChanged(CL_Long index) override {
    changed.push_back(index);
    return true;
  }
};

TEST(StringSequenceViews, ViewsHearWhichElementChangedInPlace) {
  const char* const words[] = {"Äpfel", "pear", "plum", nullptr};
  // words ends with null, so count -1 builds three elements.
  CL_StringSequence s(words, -1);
  ItemLog log, other;
  ASSERT_TRUE(s.AttachView(&log));
  // Once viewed, each element carries a binding of its own index.
  const CL_Binding2<CL_StringSequence> watch(&s, &CL_StringSequence::_ElementChanged);
  for (CL_Long i = 0; i < s.Size(); ++i) EXPECT_TRUE(s[i].HasDependent(watch)) << i;
  EXPECT_FALSE(s.AttachView(&log));  // once only
  ASSERT_TRUE(s.AttachView(&other));

  // Writes into the elements themselves, not through a sequence method, still reach the view as
  // indices 2 and 0.
  s[2] = "Pflaume";
  s[0] += "!";
  EXPECT_THAT(log.changed, ElementsAre(2, 0));

  // Elements inserted or moved by a change of the sequence report their new index.
  ASSERT_TRUE(s.Insert(CL_String("fig"), -1));
  // "fig" in front moves the former index 2 to 3 and the former 0 to 1; the writes report 3, then
  // 0 for "fig", then 4 for the element Add put last.
  s[3] = "plum again";
  s[0] = "Feige";
  s.Add(CL_String("last"));
  s[4] = "";
  EXPECT_THAT(log.changed, ElementsAre(2, 0, 3, 0, 4));

  // A whole new content is watched as well; a copy has no views.
  s = CL_StringSequence(words, -1);
  // The assigned content replaces the elements, and a write to its element 1 reaches the view.
  s[1] = "Birne";
  CL_StringSequence copy(s);
  // Writes to a copy or a clone reach no view, so the log gains only the 1 from the original.
  copy[1] = "not told";
  std::unique_ptr<CL_Object> clone(s.Clone());
  dynamic_cast<CL_StringSequence&>(*clone)[1] = "nor this";
  EXPECT_THAT(log.changed, ElementsAre(2, 0, 3, 0, 4, 1));

  // A second detach fails; afterwards log hears nothing, while other also records the last write
  // to index 1.
  ASSERT_TRUE(s.DetachView(&log));
  EXPECT_FALSE(s.DetachView(&log));
  s[1] = "pear";
  EXPECT_THAT(log.changed, ElementsAre(2, 0, 3, 0, 4, 1));
  EXPECT_THAT(other.changed, ElementsAre(2, 0, 3, 0, 4, 1, 1));
}

}  // namespace
}  // namespace twcl_test
