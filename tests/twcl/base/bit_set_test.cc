// Tests of CL_BitSet and CL_BitSetIterator.
#include "twcl/base/bit_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "base_test_util.h"
#include "container_test_util.h"
#include "twcl/base/byte_string.h"

namespace twcl_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Walks the set in ascending order through the iterator, so these tests cover the iterator as
// well.
std::vector<CL_Long> Members(const CL_BitSet& set) {
  std::vector<CL_Long> members;
  CL_BitSetIterator it(set);
  while (it.More()) members.push_back(it.Next());
  return members;
}

// Members outside the bound are dropped without notice, since Add's result is ignored.
CL_BitSet Of(std::initializer_list<CL_Long> members, CL_Long bound = 128) {
  CL_BitSet set(bound);
  for (const CL_Long m : members) set.Add(m);
  return set;
}

TEST(BitSet, BoundsAreWholeWords) {
  // Bounds round up to 32-bit words: 100 needs 4 words, so the bound is 128. 33 needs 2 words, and
  // 0 or a negative bound gives none.
  CL_BitSet set(100);
  EXPECT_EQ(set.WordCount(), 4);
  EXPECT_EQ(set.Bound(), 128);
  EXPECT_TRUE(set.Add(127));
  EXPECT_FALSE(set.Add(128));
  // Add is false for a member out of range, below 0 or already present. Only 127 went in, so Size
  // is 1.
  EXPECT_FALSE(set.Add(-1));
  EXPECT_FALSE(set.Add(127));
  EXPECT_FALSE(set.Includes(128));
  EXPECT_FALSE(set.Includes(-1));
  EXPECT_EQ(set.Size(), 1);
  EXPECT_EQ(CL_BitSet(0).WordCount(), 0);
  EXPECT_EQ(CL_BitSet(-5).WordCount(), 0);
  EXPECT_EQ(CL_BitSet(33).WordCount(), 2);
  EXPECT_EQ(CL_BitSet().Bound(), 128);
  EXPECT_STREQ(set.ClassName(), "CL_BitSet");
  EXPECT_EQ(set.ClassId(), 21);
}

TEST(BitSet, RangeConstructorClipsToTheBound) {
  // The range constructor's members start at 0 even when the low end is negative. A bound of −1
  // gives the default bound of 128.
  EXPECT_THAT(Members(CL_BitSet(-5, 3, -1)), ElementsAre(0, 1, 2, 3));
  EXPECT_EQ(CL_BitSet(-5, 3, -1).Bound(), 128);
  // 120..200 clipped to bound 128 keeps 120..127, 8 members. A low end above the high end gives no
  // members.
  const CL_BitSet high(120, 200, 128);
  EXPECT_EQ(high.Size(), 8);
  EXPECT_EQ(high.Largest(), 127);
  EXPECT_EQ(CL_BitSet(5, 4, 64).Size(), 0);
  const std::uint32_t words[] = {0x80000001u, 0, 0x3u};
  // Bit b of word w is member 32·w + b, and the bound is 3 words × 32 = 96.
  const CL_BitSet from_words(3, words);
  EXPECT_THAT(Members(from_words), ElementsAre(0, 31, 64, 65));
  EXPECT_EQ(from_words.Bound(), 96);
}

TEST(BitSet, OrderQueriesOnAnExample) {
  const CL_BitSet set = Of({3, 40});
  // Successor gives the next larger member or −1. A negative argument gives the smallest member.
  EXPECT_EQ(set.Successor(3), 40);
  EXPECT_EQ(set.Successor(40), -1);
  EXPECT_EQ(set.Successor(-7), 3);
  EXPECT_EQ(set.Successor(127), -1);
  // RankOf counts the members below its argument: none below 0, one below 40, both below 1000.
  EXPECT_EQ(set.RankOf(40), 1);
  EXPECT_EQ(set.RankOf(0), 0);
  EXPECT_EQ(set.RankOf(1000), 2);
  // ItemWithRank clamps its rank, so 5 gives the largest member and −2 the smallest.
  EXPECT_EQ(set.ItemWithRank(5), 40);
  EXPECT_EQ(set.ItemWithRank(-2), 3);
  EXPECT_EQ(set.Smallest(), 3);
  EXPECT_EQ(set.Largest(), 40);
  EXPECT_EQ(set.SmallestNonMember(), 0);

  // The empty set answers −1 to every order query.
  const CL_BitSet empty(64);
  EXPECT_EQ(empty.Smallest(), -1);
  EXPECT_EQ(empty.Largest(), -1);
  EXPECT_EQ(empty.ItemWithRank(0), -1);
  EXPECT_EQ(empty.Successor(-1), -1);
  CL_BitSet full(64);
  ASSERT_TRUE(full.MakeUniversal());
  EXPECT_TRUE(full.IsUniversal());
  // When every bit is set, the smallest non-member is the bound itself, 64.
  EXPECT_EQ(full.SmallestNonMember(), 64);
  EXPECT_EQ(full.Size(), 64);
}

TEST(BitSet, QueriesMatchAReferenceSet) {
  std::mt19937 random(3);
  for (const CL_Long bound : {32, 64, 160}) {
    CL_BitSet set(bound);
    std::set<CL_Long> reference;
    for (int step = 0; step < 400; ++step) {
      // Draws from −2 to bound + 1, so both out-of-range sides are tried. Bound 160 spans 5 words,
      // which tests a partial last word at index 4.
      const auto i = static_cast<CL_Long>(random() % (bound + 4)) - 2;
      if (random() % 3 == 0) {
        // Remove gives the removed member or −1 when it was absent.
        EXPECT_EQ(set.Remove(i), reference.erase(i) ? i : -1);
      } else {
        // Add must be true only for an in-range index that was not yet present.
        EXPECT_EQ(set.Add(i), i >= 0 && i < bound && reference.insert(i).second);
      }
      ASSERT_EQ(set.Size(), static_cast<CL_Long>(reference.size()));
      const auto after = reference.upper_bound(i);
      EXPECT_EQ(set.Successor(i), after == reference.end() ? -1 : *after);
      // RankOf agrees with the number of reference members below i.
      EXPECT_EQ(set.RankOf(i), std::distance(reference.begin(), reference.lower_bound(i)));
      EXPECT_EQ(set.Includes(i), reference.count(i) == 1);
    }
    EXPECT_THAT(Members(set), ElementsAreArray(reference));
    CL_Long gap = 0;
    while (reference.count(gap)) ++gap;
    EXPECT_EQ(set.SmallestNonMember(), gap);
    for (CL_Long k = 0; k < set.Size(); ++k)
      EXPECT_EQ(set.ItemWithRank(k), *std::next(reference.begin(), k));
  }
}

TEST(BitSet, AlgebraTakesTheLongerOperandsWords) {
  // Operands of 2 and 4 words. Every result below has 4, so algebra takes the longer operand's
  // words in either order.
  const CL_BitSet small = Of({1, 33}, 64);
  const CL_BitSet large = Of({33, 100}, 128);
  const struct {
    const char* name;
    CL_BitSet result;
    std::vector<CL_Long> members;
  } cases[] = {
      {"union", small + large, {1, 33, 100}},
      {"difference", small - large, {1}},
      {"intersection", small * large, {33}},
      {"symmetric difference", small ^ large, {1, 100}},
      {"reversed difference", large - small, {100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.WordCount(), 4) << c.name;
    EXPECT_EQ(Members(c.result), c.members) << c.name;
    EXPECT_EQ(c.result.Size(), static_cast<CL_Long>(c.members.size())) << c.name;
  }
  // The complement stays within small's 2 words: 64 − 2 = 62 members, and 63 is in but 33 is out.
  const CL_BitSet complement = ~small;
  EXPECT_EQ(complement.Size(), 62);
  EXPECT_FALSE(complement.Includes(33));
  EXPECT_TRUE(complement.Includes(63));

  CL_BitSet in_place = small;
  in_place += large;
  EXPECT_EQ(Members(in_place), (std::vector<CL_Long>{1, 33, 100}));
  // {1, 33, 100} − {1} = {33, 100}. Then ∗ {33, 100, 120} keeps {33, 100}, and ^ {33, 7} gives {7,
  // 100}.
  in_place -= Of({1});
  in_place *= Of({33, 100, 120});
  in_place ^= Of({33, 7});
  EXPECT_EQ(Members(in_place), (std::vector<CL_Long>{7, 100}));
}

TEST(BitSet, EqualityInclusionAndIntegerSets) {
  const CL_BitSet a = Of({1, 33}, 64);
  // Equality ignores trailing zero words, so bounds of 64 and 128 compare equal.
  EXPECT_TRUE(a == Of({1, 33}, 128));  // extra zero words do not matter
  EXPECT_FALSE(a == Of({1, 34}, 64));
  EXPECT_FALSE(a == Of({1}, 64));
  // An object of another class is never equal.
  EXPECT_FALSE(a == static_cast<const CL_Object&>(CL_String("x")));
  EXPECT_TRUE(a != Of({1}, 64));
  EXPECT_TRUE(Of({1, 33, 90}).IncludesAll(a));
  // 90 lies in a word past a's 2, so a cannot include it.
  EXPECT_FALSE(a.IncludesAll(Of({1, 90})));  // a word beyond a's array
  EXPECT_TRUE(a.IncludesAll(Of({1})));

  CL_IntegerSet integers;
  integers.Add(33);
  integers.Add(1);
  // A CL_IntegerSet compares by its members, so {1, 33} added in any order matches. A negative
  // member breaks both equality and inclusion.
  EXPECT_TRUE(a == integers);
  EXPECT_TRUE(a.IncludesAll(integers));
  integers.Add(-4);
  EXPECT_FALSE(a == integers);
  EXPECT_FALSE(a.IncludesAll(integers));
  EXPECT_EQ(a.AsSet().AsString(), "{1, 33}");
}

TEST(BitSet, AssignmentChecksTheClassAndTakesTheWords) {
  CL_BitSet target = Of({5}, 32);
  // Assignment takes the other set's word count, here 3, not the target's 1.
  target = Of({70}, 96);
  EXPECT_EQ(target.WordCount(), 3);
  EXPECT_THAT(Members(target), ElementsAre(70));
  WarningCapture warnings;
  // Assigning an object of another class only logs a warning naming the class.
  target = static_cast<const CL_Object&>(CL_String("x"));
  EXPECT_THAT(warnings.texts(),
              ElementsAre("CL_BitSet::op= (CL_Object&): Invalid class 'CL_String'"));
  target = static_cast<const CL_Object&>(Of({2}));
  EXPECT_THAT(Members(target), ElementsAre(2));
  std::unique_ptr<CL_Object> clone(target.Clone());
  EXPECT_TRUE(target == *clone);
}

TEST(BitSet, EveryMutatorAsksFirstAndTellsOnce) {
  // Each mutation runs on a fresh {3, 40} and must report its expected effect, for example += {1}
  // gives 3 members and ^= {3, 4} leaves {4, 40}.
  const Mutation<CL_BitSet> cases[] = {
      {"Add", [](auto& s) { return s.Add(9); }},
      {"Remove", [](auto& s) { return s.Remove(3) == 3; }},
      {"MakeEmpty", [](auto& s) { return s.MakeEmpty(); }},
      {"MakeUniversal", [](auto& s) { return s.MakeUniversal(); }},
      {"operator=",
       [](auto& s) {
         s = Of({1});
         return s.Size() == 1;
       }},
      {"operator+=",
       [](auto& s) {
         s += Of({1});
         return s.Size() == 3;
       }},
      {"operator-=",
       [](auto& s) {
         s -= Of({3});
         return s.Size() == 1;
       }},
      {"operator*=",
       [](auto& s) {
         s *= Of({3});
         return s.Size() == 1;
       }},
      {"operator^=",
       [](auto& s) {
         s ^= Of({3, 4});
         return s.Size() == 2 && s.Includes(4);
       }},
      {"ReadFrom",
       [](auto& s) {
         VectorStream stream(Stored(Of({6})));
         return s.ReadFrom(stream);
       }},
  };
  const auto fresh = [] { return Of({3, 40}); };
  ExpectEveryMutatorAsksFirstAndTellsOnce(cases, fresh,
                                          [](const CL_BitSet& s) { return Members(s); });
  CL_BitSet set = Of({3});
  Recorder recorder;
  recorder.Watch(set);
  // Calls that change nothing (a present member, an out-of-range one, an absent removal) notify no
  // watcher at all.
  EXPECT_FALSE(set.Add(3));
  EXPECT_FALSE(set.Add(500));
  EXPECT_EQ(set.Remove(4), -1);
  EXPECT_EQ(recorder.pre + recorder.post, 0);
}

TEST(BitSetStoredForm, GoldenBytesRoundTripAndRefusals) {
  // The stored form is the class id, the word count, the member count, then each word. 128 bits
  // give 4 zero words of 4 bytes.
  const Bytes empty_form = Cat({LE(21), LE(4), LE(0), Bytes(16, 0)});
  EXPECT_EQ(Stored(CL_BitSet(128)), empty_form);
  const CL_BitSet set = Of({0, 33}, 64);
  // {0, 33} in 2 words: word 0 holds bit 0 (1), and word 1 holds bit 1 (2) for member 33. Five
  // 4-byte fields give the width of 20.
  const Bytes form = Cat({LE(21), LE(2), LE(2), LE(1), LE(2)});
  EXPECT_EQ(Stored(set), form);
  EXPECT_EQ(set.StorableFormWidth(), 20);

  // A 256-bit set takes the stored 2 words, so reading is not limited by the target's length.
  CL_BitSet back(256);  // reading replaces the array, whatever its length
  VectorStream stream(form);
  ASSERT_TRUE(back.ReadFrom(stream));
  EXPECT_EQ(back.WordCount(), 2);
  EXPECT_TRUE(back == set);

  twcl_test::ExpectEveryTruncationRefused(back, form);
  twcl_test::ExpectCorruptCountsRefused(back, form, 4);
  const struct {
    const char* what;
    Bytes bytes;
  } refused[] = {
      {"count beyond the members", Cat({LE(21), LE(1), LE(2), LE(1)})},
      {"count below the members", Cat({LE(21), LE(1), LE(0), LE(1)})},
      {"negative count", Cat({LE(21), LE(1), LE(-1), LE(0)})},
      {"huge word count", Cat({LE(21), LE(INT32_MAX / 8), LE(0), LE(0)})},
  };
  // A member count that disagrees with the bits, a negative count, or a word count too large to
  // read each refuse the form and leave back unchanged.
  for (const auto& r : refused) {
    VectorStream s(r.bytes);
    EXPECT_FALSE(back.ReadFrom(s)) << r.what;
    EXPECT_TRUE(back == set) << r.what;
  }
  VectorStream wrong(Stored(CL_String("x")));
  EXPECT_FALSE(back.ReadFrom(wrong));
  // A form of another class is refused before anything is consumed: the stream stays at 0.
  EXPECT_EQ(wrong.position, 0);
}

TEST(BitSetStoredForm, ConstructionFromAStoredByteString) {
  const Bytes form = Stored(Of({5, 77}));
  const CL_ByteString stored(form.data(), static_cast<CL_Long>(form.size()));
  const CL_BitSet set(stored);
  EXPECT_THAT(Members(set), ElementsAre(5, 77));
  Bytes damaged = form;
  // Byte 8 begins the member count field; 9 disagrees with the 2 members, so the set is built with
  // no words.
  damaged[8] = 9;  // a count that is not the members'
  const CL_BitSet refused(CL_ByteString(damaged.data(), static_cast<CL_Long>(damaged.size())));
  EXPECT_EQ(refused.WordCount(), 0);
  EXPECT_EQ(CL_BitSet(CL_ByteString()).WordCount(), 0);
}

TEST(BitSetIterator, WalksFromAnyRank) {
  const CL_BitSet set = Of({0, 31, 32, 63, 64, 127});
  const std::vector<CL_Long> all{0, 31, 32, 63, 64, 127};
  CL_BitSetIterator it(set);
  EXPECT_STREQ(it.ClassName(), "CL_BitSetIterator");
  // BeginFromRank clamps k to 0..6. Ranks −2 to 7 start at the first member or yield nothing, and
  // Next past the end is −1.
  for (CL_Long k = -2; k <= 7; ++k) {
    it.BeginFromRank(k);
    std::vector<CL_Long> rest;
    while (it.More()) rest.push_back(it.Next());
    const auto from = static_cast<std::size_t>(std::clamp<CL_Long>(k, 0, 6));
    EXPECT_EQ(rest, std::vector<CL_Long>(all.begin() + from, all.end())) << k;
    EXPECT_EQ(it.Next(), -1) << k;
  }
  it.Reset();
  EXPECT_EQ(it.Next(), 0);
  // A copy keeps its own position: both yield 31 next. After copy = it, the copy continues from
  // it's place, at 32.
  CL_BitSetIterator copy(it);
  EXPECT_EQ(it.Next(), 31);
  EXPECT_EQ(copy.Next(), 31);
  copy = it;
  EXPECT_EQ(copy.Next(), 32);
  CL_BitSet empty;
  CL_BitSetIterator none(empty);
  EXPECT_FALSE(none.More());
  EXPECT_EQ(none.Next(), -1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs in the child process, under an address-space limit: a bound whose words cannot be had
// gives a set of 0 words instead of ending the program.
[[noreturn]] void BoundBeyondTheLimit() {
  rlimit limit{};
  // A 256 MiB address-space limit in the child. The exit codes 2, 3 and 4 tell which step failed,
  // and _Exit skips destructors and atexit handlers.
  limit.rlim_cur = limit.rlim_max = 256 << 20;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  // A bound of the largest CL_Long cannot have its words allocated. It must give 0 words, refuse
  // Add, and do the same for the range constructor.
  CL_BitSet huge(std::numeric_limits<CL_Long>::max());
  if (huge.WordCount() != 0 || huge.Size() != 0 || huge.Add(1)) std::_Exit(3);
  const CL_BitSet ranged(0, 10, std::numeric_limits<CL_Long>::max());
  if (ranged.WordCount() != 0 || ranged.Size() != 0) std::_Exit(4);
  std::_Exit(0);
}

TEST(BitSetDeathTest, ABoundWhoseMemoryCannotBeHadGivesNoWords) {
  // EXPECT_EXIT runs the function in a child process, so the limit never reaches the test program
  // itself.
  EXPECT_EXIT(BoundBeyondTheLimit(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace twcl_test
