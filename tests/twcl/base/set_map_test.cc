// Tests of the sets (sorted sets, object sets, integer sets), the set iterator, the maps
// with their named forms, and the map iterator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base_test_util.h"
#include "container_test_util.h"
#include "twcl/base/client_set.h"
#include "twcl/base/map.h"
#include "twcl/base/set.h"

namespace twcl_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

std::vector<CL_Long> Members(const CL_Set<CL_Long>& set) {
  std::vector<CL_Long> members;
  for (CL_Long i = 0; i < set.Size(); ++i) members.push_back(set.ItemWithRank(i));
  return members;
}

CL_IntegerSet Of(std::initializer_list<CL_Long> members) {
  CL_IntegerSet set;
  for (const CL_Long m : members) set.Add(m);
  return set;
}

// ---------------------------------------------------------------------------------------
// Sorted sets

TEST(IntegerSet, MembersStayUniqueAndInSignedOrder) {
  CL_IntegerSet set;
  for (const CL_Long m : {5, -3, 0, 12, -40, 5}) set.Add(m);
  EXPECT_FALSE(set.Add(0));
  EXPECT_THAT(Members(set), ElementsAre(-40, -3, 0, 5, 12));
  EXPECT_TRUE(set.Includes(-3));
  EXPECT_FALSE(set.Includes(4));
  // Remove returns the removed value; the second call finds no 5 and returns 0, the set's null
  // element.
  EXPECT_EQ(set.Remove(5), 5);
  EXPECT_EQ(set.Remove(5), 0);  // absent: the null element
  EXPECT_THAT(Members(set), ElementsAre(-40, -3, 0, 12));
  // The two-argument constructor fills an inclusive range, so -2 to 2 gives five members.
  EXPECT_THAT(Members(CL_IntegerSet(-2, 2)), ElementsAre(-2, -1, 0, 1, 2));
  // A range whose low end is above its high end gives an empty set instead of failing.
  EXPECT_EQ(CL_IntegerSet(3, 2).Size(), 0);
}

// Orders integers by their distance from 0, the nearer first (a tie: the negative first).
struct ByMagnitude : CL_ElementComparator {
  // Elements arrive as void* holding integers stored through intptr_t, so both are cast back to
  // CL_Long before they are compared.
  short Compare(void* a, void* b) const override {
    const auto x = static_cast<CL_Long>(reinterpret_cast<std::intptr_t>(a));
    const auto y = static_cast<CL_Long>(reinterpret_cast<std::intptr_t>(b));
    // The key is the pair (magnitude, value). For -2 and 2 the keys are (2,-2) and (2,2), so the
    // negative value sorts first.
    const auto key = [](CL_Long v) { return std::pair(v < 0 ? -v : v, v); };
    // Gives -1, 0 or 1 from two comparisons rather than a subtraction, which could overflow a
    // short.
    return static_cast<short>((key(x) > key(y)) - (key(x) < key(y)));
  }
};

TEST(GivenStorage, ASetOrdersAndFindsByTheGenericSequencesComparator) {
  ByMagnitude by_magnitude;
  // The sequence is filled with -1, 2, -4, already in ByMagnitude order, before the set wraps it.
  CL_GenericSequence* storage = new CL_GenericSequence(0, &by_magnitude);
  for (const CL_Long m : {-1, 2, -4}) storage->Add(reinterpret_cast<void*>(std::intptr_t{m}));
  CL_Set<CL_Long> set(storage);
  // Members come back exactly as the sequence held them, so wrapping the storage does not reorder
  // it.
  EXPECT_THAT(Members(set), ElementsAre(-1, 2, -4));
  for (const CL_Long m : {8, -3, 0, 2}) set.Add(m);
  // The resulting ByMagnitude order is 0, -1, 2, -3, -4, 8. The second 2 is refused as a
  // duplicate.
  EXPECT_THAT(Members(set), ElementsAre(0, -1, 2, -3, -4, 8));
  EXPECT_TRUE(set.Includes(-3));
  EXPECT_FALSE(set.Includes(3));
  // 3 is absent. Its key (3,3) falls after -3's key (3,-3) and before -4's, so it would be
  // inserted at rank 4.
  EXPECT_EQ(set.RankOf(3), 4);
  EXPECT_EQ(set.Remove(-4), -4);

  // Copies, value forms and stored forms keep the comparator's order.
  const CL_Set<CL_Long> copy(set);
  // The copy was taken after -4 was removed, so it holds five members.
  EXPECT_THAT(Members(copy), ElementsAre(0, -1, 2, -3, 8));
  CL_Set<CL_Long> others(new CL_GenericSequence(0, &by_magnitude));
  for (const CL_Long m : {5, -1, -6}) others.Add(m);
  // Results keep the comparator's order. -6 has magnitude 6, so it goes after 5 and before 8.
  EXPECT_THAT(Members(set + others), ElementsAre(0, -1, 2, -3, 5, -6, 8));
  // -1 is the only value present in both operands.
  EXPECT_THAT(Members(set * others), ElementsAre(-1));
  EXPECT_THAT(Members(set ^ others), ElementsAre(0, 2, -3, 5, -6, 8));
  set -= others;
  // Subtracting {5, -1, -6} removes only -1, the one value the set shares with others.
  EXPECT_THAT(Members(set), ElementsAre(0, 2, -3, 8));
  // copy still holds -1 as well, so it includes every remaining member of set.
  EXPECT_TRUE(copy.IncludesAll(set));
  VectorStream out;
  ASSERT_TRUE(set.WriteTo(out));
  // The reading set gets its own storage with the same comparator, so the members it reads are
  // ordered and checked the same way.
  CL_Set<CL_Long> back(new CL_GenericSequence(0, &by_magnitude));
  VectorStream in(out.bytes);
  ASSERT_TRUE(back.ReadFrom(in));
  EXPECT_TRUE(back.IsEqual(set));

  // Without a comparator the members order as unsigned values; without a storage the set
  // answers nothing.
  CL_Set<CL_Long> plain(new CL_GenericSequence);
  for (const CL_Long m : {-1, 1}) plain.Add(m);
  // With no comparator, -1 is compared as its unsigned bit pattern, which is the largest value, so
  // it sorts after 1.
  EXPECT_THAT(Members(plain), ElementsAre(1, -1));
  CL_Set<CL_Long> none(static_cast<CL_GenericSequence*>(nullptr));
  // A set with a null storage refuses Add and reports a size of 0.
  EXPECT_FALSE(none.Add(1));
  EXPECT_EQ(none.Size(), 0);
}

TEST(IntegerSet, RanksClampAndAbsentMembersRankWhereTheyWouldGo) {
  // Ten members, so the search is binary, not linear.
  const CL_IntegerSet set = Of({10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
  // 30 is the third member, so its rank is 2.
  EXPECT_EQ(set.RankOf(30), 2);
  // 35 is absent; it would go right after 30, at rank 3.
  EXPECT_EQ(set.RankOf(35), 3);
  // A value below every member ranks 0, and one above every member ranks at Size, which is 10.
  EXPECT_EQ(set.RankOf(5), 0);
  EXPECT_EQ(set.RankOf(500), 10);
  // The same rule holds in a two-member set: 2 falls between 1 and 4.
  EXPECT_EQ(Of({1, 4}).RankOf(2), 1);
  // Ranks out of range clamp to the ends: a negative rank gives the first member, 10, and rank 15
  // gives the last, 100.
  EXPECT_EQ(set.ItemWithRank(-3), 10);
  EXPECT_EQ(set.ItemWithRank(15), 100);
  // An empty set has no member to clamp to and returns 0.
  EXPECT_EQ(CL_IntegerSet().ItemWithRank(0), 0);
}

TEST(IntegerSet, TextFormAndNextNonMember) {
  // Members are listed in ascending order, separated by a comma and a space, inside braces.
  EXPECT_EQ(Of({10, 2, 1}).AsString(), "{1, 2, 10}");
  EXPECT_EQ(Of({-3, 0}).AsString(), "{-3, 0}");
  EXPECT_EQ(CL_IntegerSet().AsString(), "{}");
  const CL_IntegerSet set = Of({5, 6, 8});
  // NextNonMember gives the smallest value above its argument that is not a member. From 4, both 5
  // and 6 are members, so the answer is 7.
  EXPECT_EQ(set.NextNonMember(4), 7);
  // From 6, the value 7 is already free. From 8 the answer is 9; from 0 it is 1; in an empty set,
  // 4 gives 5.
  EXPECT_EQ(set.NextNonMember(6), 7);
  EXPECT_EQ(set.NextNonMember(8), 9);
  EXPECT_EQ(set.NextNonMember(0), 1);
  EXPECT_EQ(CL_IntegerSet().NextNonMember(4), 5);
}

TEST(IntegerSet, AlgebraMatchesTheStandardAlgorithms) {
  // The overlapping ranges {3..6} and {5..9} share 5 and 6, which drop out.
  EXPECT_THAT(Members(CL_IntegerSet(3, 6) ^ CL_IntegerSet(5, 9)), ElementsAre(3, 4, 7, 8, 9));
  // For disjoint ranges the result is the union, with the right operand's smaller values sorted
  // first.
  EXPECT_THAT(Members(CL_IntegerSet(7, 9) ^ CL_IntegerSet(1, 2)), ElementsAre(1, 2, 7, 8, 9));

  using Op = std::function<CL_Set<CL_Long>(const CL_IntegerSet&, const CL_IntegerSet&)>;
  using Reference = std::function<void(const std::set<CL_Long>&, const std::set<CL_Long>&,
                                       std::insert_iterator<std::set<CL_Long>>)>;
  // Each row pairs an operator, its compound-assignment form and the standard algorithm that gives
  // the same result on std::set, so one loop checks all four operations.
  const struct {
    const char* name;
    Op op;
    std::function<void(CL_IntegerSet&, const CL_IntegerSet&)> in_place;
    Reference reference;
  } ops[] = {
      {"union", [](auto& a, auto& b) { return a + b; }, [](auto& a, auto& b) { a += b; },
       [](auto& a, auto& b, auto out) {
         std::set_union(a.begin(), a.end(), b.begin(), b.end(), out);
       }},
      {"intersection", [](auto& a, auto& b) { return a * b; }, [](auto& a, auto& b) { a *= b; },
       [](auto& a, auto& b, auto out) {
         std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), out);
       }},
      {"difference", [](auto& a, auto& b) { return a - b; }, [](auto& a, auto& b) { a -= b; },
       [](auto& a, auto& b, auto out) {
         std::set_difference(a.begin(), a.end(), b.begin(), b.end(), out);
       }},
      {"symmetric difference", [](auto& a, auto& b) { return a ^ b; },
       [](auto& a, auto& b) { a ^= b; },
       [](auto& a, auto& b, auto out) {
         std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), out);
       }},
  };
  // A fixed seed keeps the 60 rounds the same on every run.
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    // Sizes from empty to beyond the linear-search limit; values overlapping, negative too.
    std::set<CL_Long> a, b;
    // Up to 24 draws from -10 to 29. std::set drops repeats, so sizes vary, and zero draws gives
    // an empty set.
    for (int i = static_cast<int>(random() % 25); i > 0; --i) a.insert(random() % 40 - 10);
    for (int i = static_cast<int>(random() % 25); i > 0; --i) b.insert(random() % 40 - 10);
    CL_IntegerSet x, y;
    for (const CL_Long m : a) x.Add(m);
    for (const CL_Long m : b) y.Add(m);
    for (const auto& op : ops) {
      std::set<CL_Long> expected;
      // The reference result is computed on std::set, which iterates in ascending order, as
      // CL_IntegerSet ranks its members.
      op.reference(a, b, std::inserter(expected, expected.end()));
      EXPECT_THAT(Members(op.op(x, y)), ::testing::ElementsAreArray(expected)) << op.name;
      // The in-place form runs on a copy so that x stays unchanged for the next operation.
      CL_IntegerSet z(x);
      Recorder recorder;
      recorder.Watch(z);
      op.in_place(z, y);
      EXPECT_THAT(Members(z), ::testing::ElementsAreArray(expected)) << op.name;
      // A compound assignment notifies its post-change dependents exactly once, however many
      // members it changes.
      EXPECT_EQ(recorder.post, 1) << op.name;
    }
    // std::includes needs sorted ranges, which std::set provides. It is true when every value of b
    // is also in a.
    const bool subset = std::includes(a.begin(), a.end(), b.begin(), b.end());
    EXPECT_EQ(x.IncludesAll(y), subset);
  }
}

TEST(IntegerSet, InPlaceAlgebraWithItself) {
  const CL_IntegerSet original = Of({1, 2, 3});
  CL_IntegerSet s = original;
  // Union and intersection of a set with itself leave it unchanged; symmetric difference and
  // difference empty it.
  s += s;
  EXPECT_THAT(Members(s), ElementsAre(1, 2, 3));
  s *= s;
  EXPECT_THAT(Members(s), ElementsAre(1, 2, 3));
  s ^= s;
  EXPECT_EQ(s.Size(), 0);
  // s was reset to the original because the symmetric difference left it empty.
  s = original;
  s -= s;
  EXPECT_EQ(s.Size(), 0);
}

TEST(IntegerSet, EqualityCopyAndAssignmentFromObjects) {
  const CL_IntegerSet a = Of({1, 2});
  // Equality ignores the order in which members were added.
  EXPECT_TRUE(a.IsEqual(Of({2, 1})));
  EXPECT_FALSE(a.IsEqual(Of({1, 3})));
  EXPECT_FALSE(a.IsEqual(Of({1})));
  CL_Set<CL_Long> plain;
  plain.Add(1);
  plain.Add(2);
  // The members match, but the class id differs, so IsEqual is false.
  EXPECT_FALSE(a.IsEqual(plain));  // another class id
  EXPECT_STREQ(plain.ClassName(), "CL_Set");
  EXPECT_EQ(plain.ClassId(), 26);
  EXPECT_STREQ(a.ClassName(), "CL_IntegerSet");
  EXPECT_EQ(a.ClassId(), 27);
  std::unique_ptr<CL_Object> clone(a.Clone());
  EXPECT_TRUE(a.IsEqual(*clone));

  WarningCapture warnings;
  // Assigning through the CL_Object interface checks the class. A CL_Set refuses a CL_IntegerSet
  // and emits the warning below.
  plain = static_cast<const CL_Object&>(a);
  EXPECT_THAT(warnings.texts(), ElementsAre("CL_Set::op=: Invalid class 'CL_IntegerSet'"));
  warnings.clear();
  CL_IntegerSet target = Of({9});
  // The reverse case, a plain set assigned to an integer set, is also refused, and target keeps 9.
  target = static_cast<const CL_Object&>(plain);  // ignored silently
  EXPECT_THAT(Members(target), ElementsAre(9));
  // Assignment from the same class replaces the contents.
  target = static_cast<const CL_Object&>(a);
  EXPECT_THAT(Members(target), ElementsAre(1, 2));
  EXPECT_THAT(warnings.texts(), IsEmpty());
  // A value-form result becomes an integer set.
  const CL_IntegerSet converted(a + Of({5}));
  EXPECT_THAT(Members(converted), ElementsAre(1, 2, 5));
}

TEST(IntegerSet, EveryMutatorAsksFirstAndTellsOnce) {
  // Each case mutates a fresh {1, 2, 3} and returns whether the change took effect. The shared
  // helper checks the notifications for each case.
  const Mutation<CL_IntegerSet> cases[] = {
      {"Add", [](auto& s) { return s.Add(7); }},
      {"Remove", [](auto& s) { return s.Remove(2) == 2; }},
      {"MakeEmpty", [](auto& s) { return s.MakeEmpty(); }},
      {"operator=",
       [](auto& s) {
         s = Of({8});
         return s.Size() == 1;
       }},
      {"operator+=",
       [](auto& s) {
         s += Of({8});
         // {1,2,3} plus {8} leaves four members.
         return s.Size() == 4;
       }},
      {"operator*=",
       [](auto& s) {
         // Intersecting with {1} leaves one member.
         s *= Of({1});
         return s.Size() == 1;
       }},
      {"operator-=",
       [](auto& s) {
         // Subtracting {1} leaves {2,3}.
         s -= Of({1});
         return s.Size() == 2;
       }},
      {"operator^=",
       [](auto& s) {
         // {1,2,3} ^ {1,9} drops 1 and adds 9, giving {2,3,9}.
         s ^= Of({1, 9});
         return s.Size() == 3 && s.Includes(9);
       }},
      {"ReadFrom",
       [](auto& s) {
         // Reading the stored form of {4} replaces the current contents.
         VectorStream stream(Stored(Of({4})));
         return s.ReadFrom(stream);
       }},
  };
  const auto fresh = [] { return Of({1, 2, 3}); };
  ExpectEveryMutatorAsksFirstAndTellsOnce(cases, fresh,
                                          [](const CL_IntegerSet& s) { return Members(s); });
  CL_IntegerSet s = Of({1});
  Recorder recorder;
  recorder.Watch(s);
  // Changes that do nothing notify no dependent: adding a member already present, and removing an
  // absent one.
  EXPECT_FALSE(s.Add(1));
  EXPECT_EQ(s.Remove(5), 0);
  EXPECT_EQ(recorder.pre + recorder.post, 0);
}

// ---------------------------------------------------------------------------------------
// Set iterators

TEST(SetIterator, WalksInOrderAndRegistersWhileAlive) {
  const CL_IntegerSet set = Of({30, 10, 20});
  {
    // Constructing an iterator registers it as a pre-change dependent of the set. Here it is the
    // only one.
    CL_SetIterator<CL_Long> it(set);
    EXPECT_STREQ(it.ClassName(), "CL_SetIterator");
    ASSERT_NE(set.PreChangeDependents(), nullptr);
    EXPECT_EQ(set.PreChangeDependents()->Size(), 1);
    std::vector<CL_Long> walked;
    while (it.More()) walked.push_back(it.Next());
    EXPECT_THAT(walked, ElementsAre(10, 20, 30));
    // Past the last member, Next returns 0.
    EXPECT_EQ(it.Next(), 0);
    // BeginFromRank(2) starts at the third member. The negative rank below clamps to the first.
    it.BeginFromRank(2);
    EXPECT_EQ(it.Next(), 30);
    it.BeginFromRank(-5);
    EXPECT_EQ(it.Next(), 10);
    it.Reset();
    EXPECT_EQ(it.Next(), 10);
    // A second iterator registers separately, which makes two dependents.
    CL_SetIterator<CL_Long> second(set);
    EXPECT_EQ(set.PreChangeDependents()->Size(), 2);
  }
  // Both iterators were destroyed at the closing brace, and the set's dependent list is empty
  // again.
  EXPECT_EQ(set.PreChangeDependents()->Size(), 0);
}

TEST(SetIterator, ChangingTheSetUnderAnActiveIteratorWarnsButGoesOn) {
  WarningCapture warnings;
  CL_IntegerSet set = Of({1, 2, 3});
  CL_SetIterator<CL_Long> it(set);
  EXPECT_EQ(it.Next(), 1);
  // The iterator is part-way through its walk. Add still succeeds, and only a warning results.
  EXPECT_TRUE(set.Add(0));  // permitted; the walk continues over the changed members
  // The set is now {0,1,2,3}. Its second member is 1, so 1 comes out again.
  EXPECT_EQ(it.Next(), 1);
  // The warning names both objects by hexadecimal address, hence the regex. The expected text has
  // a double space before "while".
  EXPECT_THAT(warnings.texts(),
              ElementsAre(MatchesRegex("SetIterator [0-9a-f]{8,}: Attempt to modify Set "
                                       "[0-9a-f]{8,}  while iterator active")));
  while (it.More()) it.Next();
  warnings.clear();
  // Once the walk is finished, a change gives no warning, even though the iterator is still
  // registered.
  EXPECT_TRUE(set.Add(9));  // the walk is over: no warning
  EXPECT_THAT(warnings.texts(), IsEmpty());
}

// ---------------------------------------------------------------------------------------
// Sets of object pointers

TEST(ObjectPointerSet, OrdersByObjectComparisonWithinAClassElseByAddress) {
  // one and other_one are distinct objects holding the same value.
  Tag five(5), one(1), other_one(1);
  CL_Set<CL_ObjectPtr> set;
  EXPECT_TRUE(set.Add(&five));
  EXPECT_TRUE(set.Add(&one));
  // other_one compares equal to one, so the set treats it as a duplicate.
  EXPECT_FALSE(set.Add(&other_one));  // equal by comparison
  EXPECT_EQ(set.ItemWithRank(0), &one);
  // Removing by an equal object returns the stored pointer, &one, not the argument.
  EXPECT_EQ(set.Remove(&other_one), &one);  // the stored member comes back
  EXPECT_EQ(set.Size(), 1);
  Plain a(1), b(1);
  EXPECT_TRUE(set.Add(&a));
  // a and b hold the same value, yet both are added, so Plain objects are not told apart by
  // comparison.
  EXPECT_TRUE(set.Add(&b));
  EXPECT_EQ(set.Size(), 3);
}

TEST(ObjectSet, KeepsInsertionOrderAndFindsByComparison) {
  Tag t3(3), t1(1), t2(2), t1b(1), t4(4);
  CL_ObjectSet set;
  EXPECT_STREQ(set.ClassName(), "CL_ObjectSet");
  EXPECT_EQ(set.ClassId(), 28);
  for (Tag* t : {&t3, &t1, &t2}) ASSERT_TRUE(set.Add(t));
  // t1b compares equal to t1 and is refused.
  EXPECT_FALSE(set.Add(&t1b));
  // Find returns the stored member equal to its argument, or null when there is none.
  EXPECT_EQ(set.Find(&t1b), &t1);
  EXPECT_EQ(set.Find(&t4), nullptr);
  // Rank 0 is the first member added, t3, not the smallest value.
  EXPECT_EQ(set.ItemWithRank(0), &t3);
  // An absent object ranks at Size, which is 3, rather than at a sorted position.
  EXPECT_EQ(set.RankOf(&t4), 3);

  // Reads the Tag values in rank order, to show each result's order.
  auto order = [](const CL_Set<CL_ObjectPtr>& s) {
    std::vector<CL_Long> values;
    for (CL_Long i = 0; i < s.Size(); ++i)
      values.push_back(static_cast<Tag*>(s.ItemWithRank(i))->value);
    return values;
  };
  CL_ObjectSet other;
  for (Tag* t : {&t4, &t2}) other.Add(t);
  // The union keeps the left operand's order and appends the right operand's new members. 2 is not
  // repeated.
  EXPECT_THAT(order(set + other), ElementsAre(3, 1, 2, 4));
  // The intersection keeps the left operand's order.
  EXPECT_THAT(order(set * other), ElementsAre(2));
  EXPECT_THAT(order(set - other), ElementsAre(3, 1));
  // The symmetric difference lists the left operand's unshared members, then the right operand's.
  EXPECT_THAT(order(set ^ other), ElementsAre(3, 1, 4));
  CL_ObjectSet copy(set);
  copy -= copy;
  EXPECT_EQ(copy.Size(), 0);
  copy = set;
  copy *= other;
  EXPECT_THAT(order(copy), ElementsAre(2));
  copy += set;
  // The union of {2} and set keeps 2 first, then appends 3 and 1 in set's order.
  EXPECT_THAT(order(copy), ElementsAre(2, 3, 1));
}

TEST(ObjectSet, DestroyContentsDeletesEveryMember) {
  // Tag::live counts the Tag objects alive, so it shows whether the three heap Tags were deleted.
  const int live = Tag::live;
  CL_ObjectSet set;
  for (CL_Long v : {1, 2, 3}) set.Add(new Tag(v));
  Recorder recorder;
  recorder.Watch(set);
  // DestroyContents deletes every member, empties the set and notifies post-change dependents
  // once.
  ASSERT_TRUE(set.DestroyContents());
  EXPECT_EQ(set.Size(), 0);
  EXPECT_EQ(Tag::live, live);
  EXPECT_EQ(recorder.post, 1);
}

// ---------------------------------------------------------------------------------------
// Stored forms of sets

TEST(SetStoredForm, GoldenBytesRoundTripAndRefusals) {
  // The leading 27 matches CL_IntegerSet's class id, checked above. Then come the count 2 and the
  // members in ascending order.
  const Bytes form = Cat({LE(27), LE(2), LE(-1), LE(2)});
  EXPECT_EQ(Stored(Of({2, -1})), form);
  // The width is 12 bytes: the count and two members, without the leading class id.
  EXPECT_EQ(Of({2, -1}).StorableFormWidth(), 12);
  // The target starts as {7}, and a successful read replaces that.
  CL_IntegerSet back = Of({7});
  VectorStream stream(form);
  ASSERT_TRUE(back.ReadFrom(stream));
  EXPECT_THAT(Members(back), ElementsAre(-1, 2));

  twcl_test::ExpectEveryTruncationRefused(back, form);
  // A corrupt count is checked at byte offset 4, just past the class id.
  twcl_test::ExpectCorruptCountsRefused(back, form, 4);
  const struct {
    const char* what;
    Bytes bytes;
  } refused[] = {
      {"unsorted", Cat({LE(27), LE(2), LE(3), LE(1)})},
      {"duplicate", Cat({LE(27), LE(2), LE(1), LE(1)})},
      {"another set class", Cat({LE(26), LE(1), LE(1)})},
  };
  // Each refused form must leave back as it was, {-1, 2}.
  for (const auto& r : refused) {
    VectorStream s(r.bytes);
    EXPECT_FALSE(back.ReadFrom(s)) << r.what;
    EXPECT_THAT(Members(back), ElementsAre(-1, 2)) << r.what;
  }
  // A wrong class id fails without moving the stream back.
  VectorStream wrong(Cat({LE(26), LE(0)}));
  EXPECT_FALSE(back.ReadFrom(wrong));
  // After the failed read the stream sits at 4, just past the class id it read.
  EXPECT_EQ(wrong.position, 4);
}

TEST(SetStoredForm, PointerSetsSortAfterReadingAndRefuseDuplicates) {
  // A baseline of live objects, so that anything a failed read leaves behind shows up.
  const int live = twcl_test::LiveObjects();
  // Objects ordered by address only come back in a new order; the set sorts them.
  Plain a(1), b(2), c(3);
  CL_Set<CL_ObjectPtr> plain_set;
  for (Plain* p : {&a, &b, &c}) plain_set.Add(p);
  VectorStream out;
  // Plain objects order by address. Reading creates new objects at new addresses, so the read set
  // must sort them again.
  ASSERT_TRUE(plain_set.WriteTo(out));
  CL_Set<CL_ObjectPtr> back;
  VectorStream in(out.bytes);
  ASSERT_TRUE(back.ReadFrom(in));
  ASSERT_EQ(back.Size(), 3);
  std::set<CL_Long> values;
  for (CL_Long i = 0; i < 3; ++i) {
    values.insert(static_cast<Plain*>(back.ItemWithRank(i))->value);
    if (i > 0) {
      // Consecutive ranks are in ascending address order; std::less gives a total order on
      // pointers.
      EXPECT_TRUE(std::less<CL_Object*>{}(back.ItemWithRank(i - 1), back.ItemWithRank(i)));
    }
  }
  EXPECT_THAT(values, ElementsAre(1, 2, 3));
  // The objects the read created are the test's to delete.
  for (CL_Long i = 0; i < 3; ++i) delete back.ItemWithRank(i);

  // The same object twice (by back reference), or two equal objects: refused, nothing kept.
  // The back reference names the first object's body: behind id, count, flag and class id.
  const Bytes twice = Cat({LE(26), LE(2), TagForm(5), Flag('R'), LE(14)});
  const Bytes equal = Cat({LE(26), LE(2), TagForm(5), TagForm(5)});
  {
    // The same bytes under a sequence's class id read fine: one object, twice.
    Bytes as_sequence = twice;
    as_sequence[0] = 24;
    CL_ObjectSequence sequence;
    VectorStream s(as_sequence);
    ASSERT_TRUE(sequence.ReadFrom(s));
    // The back reference resolves to the first object, so both entries are one pointer.
    EXPECT_EQ(sequence[0], sequence[1]);
    sequence.DestroyContents();
  }
  for (const Bytes& bytes : {twice, equal}) {
    CL_Set<CL_ObjectPtr> target;
    VectorStream s(bytes);
    EXPECT_FALSE(target.ReadFrom(s));
    EXPECT_EQ(target.Size(), 0);
    // live was taken before a, b and c existed, so live + 3 counts just those three. The refused
    // read left none of its own objects alive.
    EXPECT_EQ(twcl_test::LiveObjects(), live + 3);
  }
  Tag kept(1);
  CL_Set<CL_ObjectPtr> target;
  target.Add(&kept);
  // Every truncation of a two-object form is checked against a set that already holds a member.
  twcl_test::ExpectEveryTruncationRefused(target, Cat({LE(26), LE(2), TagForm(5), TagForm(6)}));
}

// Reads a 4-byte value and makes a Tag of it; refuses a negative value.
struct TagReader : CL_ObjectReader {
  // Returns null for a short stream or a negative value; the reading set treats that as a failed
  // read.
  CL_Object* ReadObject(CL_Stream& s) override {
    CL_Long v;
    if (!s.ReadLong(v) || v < 0) return nullptr;
    return new Tag(v);
  }
};

TEST(SetStoredForm, ObjectSetsReadWithoutTellingSortAndRefuseDuplicates) {
  const int live = Tag::live;
  CL_ObjectSet set;
  Recorder recorder;
  recorder.Watch(set);
  // The Tags arrive as 9, 2, 5; after reading, ranks 0 and 2 hold 2 and 9.
  VectorStream good(Cat({LE(28), LE(3), TagForm(9), TagForm(2), TagForm(5)}));
  ASSERT_TRUE(set.ReadFrom(good));
  // This read notifies neither pre-change nor post-change dependents.
  EXPECT_EQ(recorder.pre + recorder.post, 0);
  ASSERT_EQ(set.Size(), 3);
  EXPECT_EQ(static_cast<Tag*>(set.ItemWithRank(0))->value, 2);
  EXPECT_EQ(static_cast<Tag*>(set.ItemWithRank(2))->value, 9);
  twcl_test::ExpectEveryTruncationRefused(set, Stored(set));
  VectorStream duplicate(Cat({LE(28), LE(2), TagForm(4), TagForm(4)}));
  EXPECT_FALSE(set.ReadFrom(duplicate));
  // The refused duplicate read left the set's three Tags alive and none of its own.
  EXPECT_EQ(Tag::live, live + 3);
  set.DestroyContents();

  TagReader reader;
  CL_ObjectSet read_by_reader(&reader);
  // With a reader, each element is a bare 4-byte value passed to TagReader instead of a full
  // object form.
  VectorStream by_reader(Cat({LE(28), LE(2), LE(8), LE(3)}));
  ASSERT_TRUE(read_by_reader.ReadFrom(by_reader));
  // 8 and 3 were read, and rank 0 holds 3.
  EXPECT_EQ(static_cast<Tag*>(read_by_reader.ItemWithRank(0))->value, 3);
  read_by_reader.DestroyContents();
  // In the first form the third value, -1, makes the reader return null. In the second, two 8s are
  // duplicates. Both are refused, and no Tag is left alive.
  for (const Bytes& bytes :
       {Cat({LE(28), LE(3), LE(8), LE(3), LE(-1)}), Cat({LE(28), LE(2), LE(8), LE(8)})}) {
    VectorStream s(bytes);
    EXPECT_FALSE(read_by_reader.ReadFrom(s));
    EXPECT_EQ(Tag::live, live);
  }
}

// ---------------------------------------------------------------------------------------
// Maps

TEST(Map, KeepsKeysInOrderAndLooksThemUp) {
  CL_IntStringMap map;
  EXPECT_TRUE(map.Add(5, "five"));
  EXPECT_TRUE(map.Add(1, "one"));
  EXPECT_TRUE(map.Add(3, "three"));
  // A repeated key is refused, and the stored value stays "three".
  EXPECT_FALSE(map.Add(3, "again"));
  EXPECT_EQ(map[3], "three");
  std::vector<CL_Long> keys;
  CL_MapIterator<CL_Long, CL_String> it(map);
  while (it.More()) keys.push_back(it.Next().key);
  EXPECT_THAT(keys, ElementsAre(1, 3, 5));
  // Past the end, Next returns a default association: key 0 and an empty value.
  EXPECT_EQ(it.Next().key, 0);  // past the end: the default association
  EXPECT_EQ(it.Next().value, "");
  // A negative rank clamps to the first key; rank 2 is the last.
  it.BeginFromRank(-4);
  EXPECT_EQ(it.Next().key, 1);
  it.BeginFromRank(2);
  EXPECT_EQ(it.Next().key, 5);

  EXPECT_EQ(map.RankOf(3), 1);
  // The absent key 4 ranks where it would be inserted, after 3.
  EXPECT_EQ(map.RankOf(4), 2);
  EXPECT_TRUE(map.IncludesKey(5));
  // ItemWithRank clamps as it does for sets but returns a pointer, which is null for an empty map.
  EXPECT_EQ(map.ItemWithRank(-1)->key, 1);
  EXPECT_EQ(map.ItemWithRank(9)->key, 5);
  EXPECT_EQ(CL_IntStringMap().ItemWithRank(0), nullptr);
  // Remove returns the association by value. Removing again gives a default one with an empty
  // value.
  const CL_MapAssoc<CL_Long, CL_String> removed = map.Remove(1);
  EXPECT_EQ(removed.key, 1);
  EXPECT_EQ(removed.value, "one");
  EXPECT_EQ(map.Remove(1).value, "");
  EXPECT_EQ(map.Size(), 2);
}

TEST(Map, AnAbsentKeyGivesAFreshNullValueAndInsertsNothing) {
  CL_StringIntMap map;
  map.Add("a", 1);
  // For an absent key, operator[] returns a reference to a value that is not stored in the map.
  CL_Long& missing = map["zz"];
  EXPECT_EQ(missing, 0);
  missing = 42;
  // The 42 written above was not kept: another absent key still reads 0, and Size is unchanged.
  EXPECT_EQ(map["yy"], 0);
  EXPECT_EQ(map.Size(), 1);
  EXPECT_FALSE(map.IncludesKey("zz"));
  // For a present key, the reference writes through to the stored value.
  map["a"] = 7;
  EXPECT_EQ(map["a"], 7);
}

TEST(Map, TextForms) {
  EXPECT_EQ((CL_MapAssoc<CL_Long, CL_String>(7, "abc").AsString()), "7 --> abc");
  // A null pointer value is printed as 0x0.
  EXPECT_EQ((CL_MapAssoc<CL_Word, CL_ObjectPtr>(3, nullptr).AsString()), "3 --> 0x0");
  Tag tag(12);
  EXPECT_THAT((CL_MapAssoc<CL_String, CL_ObjectPtr>("k", &tag).AsString().AsPtr()),
              MatchesRegex("k --> +[0-9a-f]{8,} -> 12"));
  CL_IntIntMap map;
  map.Add(2, 20);
  map.Add(1, 10);
  std::ostringstream out;
  // Streaming a map writes one association per line, in key order.
  out << map;
  EXPECT_EQ(out.str(), "1 --> 10\n2 --> 20\n");
}

TEST(Map, CopiesAreDeepAndAssignmentChecksTheClass) {
  CL_StringStringMap map;
  map.Add("k", "v");
  CL_StringStringMap copy(map);
  // The copy is deep, so changing its value leaves the original alone.
  copy["k"] = "changed";
  EXPECT_EQ(map["k"], "v");
  copy = map;
  EXPECT_EQ(copy["k"], "v");
  std::unique_ptr<CL_Object> clone(map.Clone());
  EXPECT_STREQ(clone->ClassName(), "CL_StringStringMap");
  EXPECT_EQ(Stored(*clone), Stored(map));

  WarningCapture warnings;
  CL_IntIntMap ints;
  ints.Add(1, 1);
  // Assigning across classes through CL_Object is refused with a warning, and ints keeps its one
  // entry.
  ints = static_cast<const CL_Object&>(map);
  EXPECT_EQ(ints.Size(), 1);
  CL_MapAssoc<CL_Long, CL_Long> assoc(1, 2);
  // An association refuses a string. This is the second warning.
  assoc = static_cast<const CL_Object&>(CL_String("x"));
  EXPECT_THAT(warnings.texts(), ElementsAre("CL_Map::op=: Invalid class 'CL_StringStringMap'",
                                            "CL_MapAssoc::op=: Invalid class 'CL_String'"));
  // Assigning an association of the same class copies both key and value.
  assoc = static_cast<const CL_Object&>(CL_MapAssoc<CL_Long, CL_Long>(3, 4));
  EXPECT_EQ(assoc.key, 3);
  EXPECT_EQ(assoc.value, 4);
}

TEST(Map, ClassNamesAndIds) {
  const struct {
    std::unique_ptr<CL_Object> map;
    const char* name;
    CL_Long id;
  } cases[] = {
      {std::make_unique<CL_Map<CL_Long, CL_Long>>(), "CL_Map", 11},
      {std::make_unique<CL_IntStringMap>(), "CL_IntStringMap", 12},
      {std::make_unique<CL_IntIntMap>(), "CL_IntIntMap", 13},
      {std::make_unique<CL_IntPtrMap>(), "CL_IntPtrMap", 14},
      {std::make_unique<CL_StringStringMap>(), "CL_StringStringMap", 15},
      {std::make_unique<CL_StringIntMap>(), "CL_StringIntMap", 16},
      {std::make_unique<CL_StringPtrMap>(), "CL_StringPtrMap", 17},
      {std::make_unique<CL_PtrIntMap>(), "CL_PtrIntMap", 19},
  };
  // Each map class reports its own name and id, and Clone keeps the class.
  for (const auto& c : cases) {
    EXPECT_STREQ(c.map->ClassName(), c.name);
    EXPECT_EQ(c.map->ClassId(), c.id) << c.name;
    std::unique_ptr<CL_Object> clone(c.map->Clone());
    EXPECT_STREQ(clone->ClassName(), c.name);
  }
  EXPECT_STREQ((CL_MapAssoc<CL_Long, CL_Long>().ClassName()), "CL_MapAssoc");
  EXPECT_EQ((CL_MapAssoc<CL_Long, CL_Long>().ClassId()), CL_Long{1});
  CL_IntIntMap map;
  EXPECT_STREQ((CL_MapIterator<CL_Long, CL_Long>(map).ClassName()), "CL_MapIterator");
}

TEST(Map, DestroyContentsDeletesEveryObjectOnce) {
  const int live = Tag::live;
  CL_StringPtrMap map;
  // One Tag sits under two keys, next to a null value. DestroyContents deletes each distinct
  // object once and skips null, so live ends where it started.
  auto* shared = new Tag(1);
  map.Add("a", shared);
  map.Add("b", shared);
  map.Add("c", new Tag(2));
  map.Add("d", nullptr);
  ASSERT_TRUE(map.DestroyContents());
  EXPECT_EQ(map.Size(), 0);
  EXPECT_EQ(Tag::live, live);

  CL_PtrIntMap keys;
  // In a pointer-keyed map, DestroyContents deletes the keys.
  keys.Add(new Tag(1), 1);
  keys.Add(new Tag(2), 2);
  ASSERT_TRUE(keys.DestroyContents());
  EXPECT_EQ(Tag::live, live);
}

TEST(Map, EveryMutatorAsksFirstAndTellsOnce) {
  // Each case changes the map {1:10, 2:20}, and the helper compares states by their stored bytes.
  const Mutation<CL_IntIntMap> cases[] = {
      {"Add", [](auto& m) { return m.Add(5, 50); }},
      {"Remove", [](auto& m) { return m.Remove(1).value == 10; }},
      {"MakeEmpty", [](auto& m) { return m.MakeEmpty(); }},
      {"DestroyContents", [](auto& m) { return m.DestroyContents(); }},
      {"operator=",
       [](auto& m) {
         m = CL_IntIntMap();
         return m.Size() == 0;
       }},
      {"ReadFrom",
       [](auto& m) {
         // Count 1, key 4, value 40. A map's stored form starts with its count, not a class id.
         VectorStream stream(Cat({LE(1), LE(4), LE(40)}));
         return m.ReadFrom(stream);
       }},
  };
  const auto make = [] {
    CL_IntIntMap map;
    map.Add(1, 10);
    map.Add(2, 20);
    return map;
  };
  ExpectEveryMutatorAsksFirstAndTellsOnce(cases, make,
                                          [](const CL_IntIntMap& m) { return Stored(m); });
}

// A container asks its pre-change dependents before it reads anything: a veto leaves the
// stream where it was for another reader, and a read that then fails was still asked.
TEST(StoredContainers, ReadingAsksBeforeTouchingTheStream) {
  CL_IntegerSequence sequence;
  CL_IntegerSet set;
  CL_IntIntMap map;
  CL_IntegerSequence sequence_form;
  sequence_form.Add(7);
  CL_IntIntMap map_form;
  map_form.Add(1, 10);
  struct Case {
    const char* what;
    CL_Object* target;
    Bytes form;
  };
  const Case cases[] = {
      {"sequence", &sequence, Stored(sequence_form)},
      {"set", &set, Stored(Of({4, 5}))},
      {"map", &map, Stored(map_form)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = Stored(*c.target);
    Recorder recorder;
    recorder.Watch(*c.target);
    // With permit false, the recorder vetoes the change.
    recorder.permit = false;
    VectorStream vetoed(c.form);
    EXPECT_FALSE(c.target->ReadFrom(vetoed));
    // A vetoed read consumes nothing from the stream.
    EXPECT_EQ(vetoed.position, 0);
    EXPECT_EQ(recorder.pre, 1);

    recorder.permit = true;
    Bytes cut = c.form;
    // Dropping the last byte makes the read fail part-way after permission is given.
    cut.pop_back();
    VectorStream failing(cut);
    EXPECT_FALSE(c.target->ReadFrom(failing));
    // The failed read still asked first (pre is 2), but it told no one and left the contents
    // unchanged.
    EXPECT_EQ(recorder.pre, 2);
    EXPECT_EQ(recorder.post, 0);
    EXPECT_EQ(Stored(*c.target), before);

    VectorStream good(c.form);
    // The good read is the third ask and the first tell, and the contents now match the form.
    EXPECT_TRUE(c.target->ReadFrom(good));
    EXPECT_EQ(recorder.pre, 3);
    EXPECT_EQ(recorder.post, 1);
    EXPECT_EQ(Stored(*c.target), c.form);
  }
}

// ---------------------------------------------------------------------------------------
// Stored forms of maps

// The stored string "text" (with its class id and terminator).
Bytes StringForm(const std::string& text) {
  // Class id 6, then the length including the terminating zero, then the characters and the zero.
  // "a" takes 4 + 4 + 1 + 1 = 10 bytes.
  Bytes bytes = Cat({LE(6), LE(static_cast<std::int32_t>(text.size()) + 1)});
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

TEST(MapStoredForm, GoldenBytesCarryNoClassId) {
  CL_IntStringMap map;
  map.Add(2, "b");
  map.Add(1, "a");
  // Count 2, then key/value pairs in key order: key 1 comes first, though it was added second.
  const Bytes form = Cat({LE(2), LE(1), StringForm("a"), LE(2), StringForm("b")});
  EXPECT_EQ(Stored(map), form);
  // 4 bytes for the count, and per pair 4 for the key plus 10 for a one-letter StringForm.
  EXPECT_EQ(map.StorableFormWidth(), 4 + 2 * (4 + 10));
  // Written by pointer, the class id is the object form's.
  EXPECT_EQ(ByPointer(map), Cat({Flag('O'), LE(12), form}));
  VectorStream stream(ByPointer(map));
  CL_Object* read = nullptr;
  // Reading by pointer creates a new object of the stored class, and the test owns it.
  ASSERT_TRUE(stream.Read(read));
  std::unique_ptr<CL_Object> owned(read);
  EXPECT_STREQ(read->ClassName(), "CL_IntStringMap");
  EXPECT_EQ(Stored(*read), form);
}

TEST(MapStoredForm, EveryKindRoundTripsAndRefusesEveryTruncation) {
  Tag t1(1), t2(2);
  CL_IntStringMap int_string;
  int_string.Add(-5, "minus");
  int_string.Add(9, "");
  CL_IntIntMap int_int;
  int_int.Add(3, 30);
  int_int.Add(-4, 40);
  CL_IntPtrMap int_ptr;
  int_ptr.Add(7, &t1);
  int_ptr.Add(8, nullptr);
  CL_StringStringMap string_string;
  string_string.Add("b", "2");
  string_string.Add("a", "1");
  CL_StringIntMap string_int;
  string_int.Add("x", 1);
  CL_StringPtrMap string_ptr;
  string_ptr.Add("p", &t2);
  CL_PtrIntMap ptr_int;
  ptr_int.Add(&t2, 20);
  ptr_int.Add(&t1, 10);
  const CL_Object* maps[] = {&int_string, &int_int,    &int_ptr, &string_string,
                             &string_int, &string_ptr, &ptr_int};
  for (const CL_Object* map : maps) {
    SCOPED_TRACE(map->ClassName());
    const int live = twcl_test::LiveObjects();
    const Bytes form = Stored(*map);
    // For every kind, the reported width equals the number of bytes actually written.
    EXPECT_EQ(map->StorableFormWidth(), static_cast<CL_Long>(form.size()));
    std::unique_ptr<CL_Object> back(map->Clone());
    // Reading into a clone must give back identical bytes.
    ASSERT_TRUE(back->ReadFrom(*std::make_unique<VectorStream>(form)));
    EXPECT_EQ(Stored(*back), form);
    twcl_test::ExpectEveryTruncationRefused(*back, form);
    // The offset is 0 because a map form starts with its count.
    twcl_test::ExpectCorruptCountsRefused(*back, form, 0);
    // Objects read by pointer belong to the reader of the map.
    if (auto* objects = dynamic_cast<CL_Map<CL_Word, CL_ObjectPtr>*>(back.get()))
      objects->DestroyContents();
    if (auto* objects = dynamic_cast<CL_Map<CL_String, CL_ObjectPtr>*>(back.get()))
      objects->DestroyContents();
    if (auto* objects = dynamic_cast<CL_Map<CL_ObjectPtr, CL_Long>*>(back.get()))
      objects->DestroyContents();
    // After the read objects are destroyed, the live count is back to its baseline.
    EXPECT_EQ(twcl_test::LiveObjects(), live);
  }
}

TEST(MapStoredForm, KeysOutOfOrderOrRepeatedAreRefused) {
  const int live = twcl_test::LiveObjects();
  const struct {
    const char* what;
    std::unique_ptr<CL_Object> map;
    Bytes bytes;
  } cases[] = {
      {"string keys unsorted", std::make_unique<CL_StringIntMap>(),
       Cat({LE(2), StringForm("b"), LE(1), StringForm("a"), LE(2)})},
      {"string keys repeated", std::make_unique<CL_StringIntMap>(),
       Cat({LE(2), StringForm("a"), LE(1), StringForm("a"), LE(2)})},
      {"integer keys repeated", std::make_unique<CL_IntIntMap>(),
       Cat({LE(2), LE(4), LE(1), LE(4), LE(2)})},
      {"integer keys unsorted", std::make_unique<CL_IntStringMap>(),
       Cat({LE(2), LE(4), StringForm("x"), LE(-4), StringForm("y")})},
      {"equal object keys", std::make_unique<CL_PtrIntMap>(),
       Cat({LE(2), TagForm(3), LE(1), TagForm(3), LE(2)})},
      {"one object key twice", std::make_unique<CL_PtrIntMap>(),
       Cat({LE(2), TagForm(3), LE(1), Flag('R'), LE(10), LE(2)})},
      {"a failing value", std::make_unique<CL_IntPtrMap>(),
       Cat({LE(2), LE(1), TagForm(3), LE(2), TagForm(-3)})},
  };
  {
    // The back reference of "one object key twice" does name the first key.
    VectorStream s(cases[5].bytes);
    // Reads the form by hand: count, first key object, its value, then the back reference as the
    // second key.
    CL_Long count, value;
    CL_Object *first = nullptr, *second = nullptr;
    ASSERT_TRUE(s.ReadLong(count) && s.Read(first) && s.ReadLong(value) && s.Read(second));
    EXPECT_EQ(first, second);
    // Only one object was created, so there is one delete.
    delete first;
  }
  for (const auto& c : cases) {
    const Bytes before = Stored(*c.map);
    VectorStream s(c.bytes);
    EXPECT_FALSE(c.map->ReadFrom(s)) << c.what;
    // Each refused read leaves the map's bytes unchanged and leaves no object it created alive.
    EXPECT_EQ(Stored(*c.map), before) << c.what;
    EXPECT_EQ(twcl_test::LiveObjects(), live) << c.what;
  }
}

TEST(MapStoredForm, ObjectKeysAreSortedAfterReading) {
  // Keys with a real comparison come back in key order and equal.
  Tag t1(1), t2(2);
  CL_PtrIntMap tags;
  tags.Add(&t2, 20);
  tags.Add(&t1, 10);
  CL_PtrIntMap tags_back;
  VectorStream tag_stream(Stored(tags));
  ASSERT_TRUE(tags_back.ReadFrom(tag_stream));
  EXPECT_EQ(Stored(tags_back), Stored(tags));
  // The key was read as a new Tag, yet lookup through t2, which is equal to it, still finds 20.
  EXPECT_EQ(tags_back[&t2], 20);
  // The keys that were read are new Tags and are deleted here.
  tags_back.DestroyContents();

  // The same pairs stored the other way round are put in key order.
  const auto pair_of = [](Tag& key, CL_Long value) {
    CL_PtrIntMap one;
    one.Add(&key, value);
    const Bytes form = Stored(one);
    // Drops the first 4 bytes, the count, leaving one key/value pair to splice in.
    return Bytes(form.begin() + 4, form.end());  // without the count
  };
  CL_PtrIntMap reversed;
  VectorStream reversed_stream(Cat({LE(2), pair_of(t2, 20), pair_of(t1, 10)}));
  ASSERT_TRUE(reversed.ReadFrom(reversed_stream));
  // The reversed pairs are sorted on reading, so the bytes match the original map.
  EXPECT_EQ(Stored(reversed), Stored(tags));
  EXPECT_EQ(reversed[&t1], 10);
  reversed.DestroyContents();

  // Keys ordered by address come back at other addresses: every map of them reads back,
  // in address order, and finds each of its keys.
  for (int round = 0; round < 20; ++round) {
    const int live = twcl_test::LiveObjects();
    CL_PtrIntMap plain;
    // Five heap Plain keys. Reading makes five more at other addresses.
    for (CL_Long v = 1; v <= 5; ++v) plain.Add(new Plain(v), v * 10);
    CL_PtrIntMap back;
    VectorStream in(Stored(plain));
    ASSERT_TRUE(back.ReadFrom(in)) << "round " << round;
    std::set<CL_Long> values;
    for (CL_Long i = 0; i < back.Size(); ++i) {
      CL_MapAssoc<CL_ObjectPtr, CL_Long>* assoc = back.ItemWithRank(i);
      values.insert(assoc->value);
      EXPECT_EQ(static_cast<Plain*>(assoc->key)->value * 10, assoc->value);
      EXPECT_TRUE(back.IncludesKey(assoc->key));
      // Keys that were read sit in ascending address order.
      if (i > 0) EXPECT_TRUE(std::less<CL_Object*>{}(back.ItemWithRank(i - 1)->key, assoc->key));
    }
    EXPECT_THAT(values, ElementsAre(10, 20, 30, 40, 50));
    back.DestroyContents();
    // Both maps' keys are heap objects: back's were made by reading and plain's by new.
    plain.DestroyContents();
    EXPECT_EQ(twcl_test::LiveObjects(), live);
  }
}

TEST(MapStoredForm, HandleKeysBeyond32BitsAreNotWritten) {
  CL_IntPtrMap map;
  map.Add(CL_Word{1} << 40, nullptr);
  VectorStream stream;
  // A key needing more than 32 bits makes WriteTo fail.
  EXPECT_FALSE(map.WriteTo(stream));
  CL_IntPtrMap negative;
  negative.Add(-7, nullptr);
  VectorStream out;
  // A negative key, -7, is accepted by WriteTo and is found again after reading back.
  ASSERT_TRUE(negative.WriteTo(out));
  CL_IntPtrMap back;
  // Rewinds the same stream so it reads back what was just written.
  out.position = 0;
  ASSERT_TRUE(back.ReadFrom(out));
  EXPECT_TRUE(back.IncludesKey(-7));
}

}  // namespace
}  // namespace twcl_test
