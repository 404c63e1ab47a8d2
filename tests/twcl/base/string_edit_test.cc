// Tests of CL_String's editing, case, search, replacement, formatting and field operations,
// of the write-back slice and of the field splitter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base_test_util.h"
#include "twcl/base/byte_array.h"
#include "twcl/base/string.h"

namespace twcl_test {
namespace {

// ---------------------------------------------------------------------------------------
// Editing

TEST(StringInsertTest, TextGoesInAfterThePosition) {
  // Each case inserts into a fresh string and checks both the result and the text left behind, so
  // a failed insertion must leave the string exactly as it was.
  struct Case {
    const char* before;
    const char* inserted;
    CL_Long pos;
    bool done;
    const char* after;
  };
  // Text goes in after the character at pos, so -1 puts it in front and Size()-1 appends: "ab"
  // with pos 1 gives "abxy", while pos 2 or -2 fails. An empty string accepts only -1. Empty or
  // null text succeeds and changes nothing.
  const Case cases[] = {
      {"ab", "xy", -1, true, "xyab"}, {"ab", "xy", 0, true, "axyb"}, {"ab", "xy", 1, true, "abxy"},
      {"ab", "xy", 2, false, "ab"},   {"ab", "xy", -2, false, "ab"}, {"", "xy", -1, true, "xy"},
      {"", "xy", 0, false, ""},       {"ab", "", 0, true, "ab"},     {"ab", nullptr, 0, true, "ab"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case's text and position to every failure inside the loop.
    SCOPED_TRACE(testing::Message() << c.before << " pos " << c.pos);
    CL_String s(c.before);
    EXPECT_EQ(s.Insert(c.inserted, c.pos), c.done);
    EXPECT_EQ(Text(s), c.after);
  }
}

TEST(StringInsertTest, CharactersAndAppend) {
  CL_String s("ac");
  EXPECT_TRUE(s.Insert('b', 0));
  EXPECT_TRUE(s.Insert('_', -1));
  // After the first two insertions "_abc" has four characters, so 3 is the last valid position and
  // 4 fails; the Append that follows gives "_abcd".
  EXPECT_FALSE(s.Insert('!', 4));
  EXPECT_TRUE(s.Append('d'));
  EXPECT_EQ(Text(s), "_abcd");
  CL_String empty;
  EXPECT_TRUE(empty.Append('x'));
  EXPECT_EQ(Text(empty), "x");
  // A NUL is a character like any other.
  EXPECT_TRUE(empty.Append('\0'));
  // Size() counts the NUL, so the length stays 2 even though a C string would stop at the 'x'.
  EXPECT_EQ(empty.Size(), 2);
}

TEST(StringInsertTest, ItsOwnTextInPlaceAndIntoANewBuffer) {
  CL_String s("abcdefghij");  // room for 22 characters
  // The source is the string's own buffer. Ten characters go in after the 'e', giving 20, which
  // still fits the stated room of 22.
  ASSERT_TRUE(s.Insert(s.AsPtr(), 4));
  EXPECT_EQ(Text(s), "abcdeabcdefghijfghij");
  // AsPtr() + 15 points at "fghij". Prepending it makes 25 characters, more than the room, so the
  // source must be read before the old buffer is given up.
  ASSERT_TRUE(s.Insert(s.AsPtr() + 15, -1));
  EXPECT_EQ(Text(s), "fghijabcdeabcdefghijfghij");
  // The source lies in the part that moves to make room.
  CL_String digits("0123456789");
  // Inserting "6789" after index 1 shifts "23456789" right by four, over the source's own
  // position; the expected "01" + "6789" + "23456789" shows the source was taken before the shift.
  ASSERT_TRUE(digits.Insert(digits.AsPtr() + 6, 1));
  EXPECT_EQ(Text(digits), "01678923456789");
  // Many small insertions cross several reallocations; std::string says where they land.
  CL_String grown;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    // On the empty string this is 0 / 3 - 1 = -1, the front; at size 7 it is 1, after the second
    // character.
    const CL_Long pos = grown.Size() / 3 - 1;
    ASSERT_TRUE(grown.Insert(i % 2 ? "xy" : "z", pos));
    // std::string::insert takes the index to insert before, so pos + 1 maps CL_String's
    // after-position onto it.
    expected.insert(static_cast<std::size_t>(pos + 1), i % 2 ? "xy" : "z");
  }
  EXPECT_EQ(Text(grown), expected);
}

TEST(StringDeleteTest, RemovesWhatExistsFromTheStart) {
  struct Case {
    const char* before;
    CL_Long start;
    CL_Long count;
    bool done;
    const char* after;
  };
  // start must name an existing character and count must be non-negative; a count past the end is
  // clipped ("abcd", 1, 10 leaves "a"). Count 0 at a valid start succeeds, but an empty string has
  // no position 0, so it fails.
  const Case cases[] = {
      {"abcd", 1, 10, true, "a"},     {"abcd", 1, 2, true, "ad"},    {"abcd", 3, 1, true, "abc"},
      {"abcd", 0, 0, true, "abcd"},   {"abcd", 4, 1, false, "abcd"}, {"abcd", -1, 1, false, "abcd"},
      {"abcd", 1, -1, false, "abcd"}, {"", 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " " << c.start << "," << c.count);
    CL_String s(c.before);
    EXPECT_EQ(s.Delete(c.start, c.count), c.done);
    EXPECT_EQ(Text(s), c.after);
    // Size() must agree with the terminated text, so length bookkeeping and contents stay in step.
    EXPECT_EQ(s.Size(), static_cast<CL_Long>(std::strlen(c.after)));
  }
}

TEST(StringDeleteTest, ShrinkingKeepsTheText) {
  // 300 'a's plus "tail" is 304 characters; removing 290 from the front leaves ten 'a's and
  // "tail".
  CL_String s(std::string(300, 'a').append("tail").c_str());
  ASSERT_TRUE(s.Delete(0, 290));
  EXPECT_EQ(Text(s), "aaaaaaaaaatail");
  // Appending after the large removal shows the string still takes edits at its new size.
  ASSERT_TRUE(s.Append('!'));
  EXPECT_EQ(Text(s), "aaaaaaaaaatail!");
}

TEST(StringPadTest, FillsToExactlyTheWidth) {
  struct Case {
    const char* before;
    CL_Long width;
    bool on_right;
    bool done;
    const char* after;
  };
  // The fill character goes on the chosen side until the size equals width exactly; a width equal
  // to or below the current size fails, so "ab" to 40 adds 38 '*'s.
  const Case cases[] = {
      {"ab", 5, false, true, "***ab"},
      {"ab", 5, true, true, "ab***"},
      {"", 3, true, true, "***"},
      {"ab", 2, true, false, "ab"},
      {"ab", 1, false, false, "ab"},
      {"ab", -1, true, false, "ab"},
      {"ab", 40, true, true, "ab**************************************"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " to " << c.width);
    CL_String s(c.before);
    EXPECT_EQ(s.PadTo(c.width, '*', c.on_right), c.done);
    EXPECT_EQ(Text(s), c.after);
  }
}

// ---------------------------------------------------------------------------------------
// Case

TEST(StringCaseTest, CountsTheLettersThatChange) {
  // The return value counts only letters that changed: "ello" and "orld" give 8 lowercase letters.
  // The digit, punctuation and the byte past ASCII stay as they are.
  CL_String s("Hello, World 9 \xe9");
  EXPECT_EQ(s.ToUpper(), 8);
  EXPECT_EQ(Text(s), "HELLO, WORLD 9 \xe9");
  // Nothing is left to change, so the count is 0; the ToLower that follows turns back all 10
  // letters of HELLO and WORLD.
  EXPECT_EQ(s.ToUpper(), 0);
  EXPECT_EQ(s.ToLower(), 10);
  EXPECT_EQ(Text(s), "hello, world 9 \xe9");

  // InUpperCase and InLowerCase return new strings, which is why they can be called on a const
  // string and leave it as it was.
  const CL_String original("MiXeD");
  EXPECT_EQ(Text(original.InUpperCase()), "MIXED");
  EXPECT_EQ(Text(original.InLowerCase()), "mixed");
  EXPECT_EQ(Text(original), "MiXeD");
}

TEST(StringCaseTest, CapitalizeTheLeadingWord) {
  struct Case {
    const char* before;
    bool done;
    const char* after;
  };
  // Only the leading word changes: its first letter is raised and the rest lowered, ending at a
  // non-letter such as '-' or a space. Text that is already capitalized still reports success,
  // while an empty string or a leading digit or space fails.
  const Case cases[] = {
      {"hELLO wORLD", true, "Hello wORLD"},
      {"a", true, "A"},
      {"abc-DEF", true, "Abc-DEF"},
      {"Hello", true, "Hello"},
      {"", false, ""},
      {"1abc", false, "1abc"},
      {" abc", false, " abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    CL_String s(c.before);
    EXPECT_EQ(s.Capitalize(), c.done);
    EXPECT_EQ(Text(s), c.after);
  }
}

// ---------------------------------------------------------------------------------------
// Searching

TEST(StringSearchTest, CharactersAndSets) {
  const CL_String s("banana split");
  struct Case {
    const char* what;
    CL_Long got;
    CL_Long want;
  };
  // Indices in "banana split": 'a' at 1, 3 and 5, the space at 6, 'p' at 8, size 12. A negative
  // start acts as 0, and a start at or past the end answers -1. The N variants find the first
  // character that is not the given one or not in the set.
  const Case cases[] = {
      {"Index a", s.Index('a'), 1},
      {"Index a from 2", s.Index('a', 2), 3},
      {"Index a from -5", s.Index('a', -5), 1},
      {"Index a from 12", s.Index('a', 12), -1},
      {"Index a from 99", s.Index('a', 99), -1},
      {"Index z", s.Index('z'), -1},
      {"NIndex b", s.NIndex('b'), 1},
      {"NIndex on a run", CL_String("aaa").NIndex('a'), -1},
      {"CharIndex", s.CharIndex(" p"), 6},
      {"CharIndex from 7", s.CharIndex(" p", 7), 8},
      {"CharIndex null set", s.CharIndex(nullptr, 5), 0},
      {"CharIndex empty set", s.CharIndex(""), -1},
      {"NCharIndex", s.NCharIndex("abn"), 6},
      {"NCharIndex all members", CL_String("  ").NCharIndex(" "), -1},
      {"NCharIndex null set", s.NCharIndex(nullptr), 0},
      {"NCharIndex empty set", s.NCharIndex(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(StringSearchTest, SubstringOccurrencesMayOverlap) {
  const CL_String s("aaaa");
  struct Case {
    const char* text;
    const char* sought;
    CL_Long start;
    CL_Long n;
    CL_Long want;
  };
  // The n-th occurrence is counted with overlaps, so "aa" occurs at 0, 1 and 2 in "aaaa" and a
  // fourth is -1. A negative start acts as 0. An n of 0, null text or text longer than the string
  // gives -1, while empty text matches at the start.
  const Case cases[] = {
      {"aaaa", "aa", 0, 1, 0},    {"aaaa", "aa", 0, 2, 1},     {"aaaa", "aa", 0, 3, 2},
      {"aaaa", "aa", 0, 4, -1},   {"aaaa", "aa", 2, 1, 2},     {"aaaa", "aa", 3, 1, -1},
      {"aaaa", "aa", 0, 0, -1},   {"aaaa", nullptr, 0, 1, -1}, {"abcabc", "bc", 0, 2, 4},
      {"abcabc", "bc", -3, 1, 1}, {"abc", "abcd", 0, 1, -1},   {"abc", "", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " / " << (c.sought ? c.sought : "null") << " from "
                                    << c.start << " #" << c.n);
    EXPECT_EQ(CL_String(c.text).SubstringIndex(c.sought, c.start, c.n), c.want);
  }
}

TEST(StringSearchTest, PrefixAndBefore) {
  // The receiver is the candidate prefix and the argument is the text tested; equal texts count.
  EXPECT_TRUE(CL_String("ab").IsPrefixOf("abc"));
  EXPECT_TRUE(CL_String("abc").IsPrefixOf("abc"));
  EXPECT_FALSE(CL_String("abc").IsPrefixOf("ab"));
  EXPECT_TRUE(CL_String().IsPrefixOf(""));
  // An empty string is a prefix of "" but not of null.
  EXPECT_FALSE(CL_String().IsPrefixOf(nullptr));

  const CL_String s("key=value=x");
  // Before cuts at the first occurrence only, so "=x" found at index 9 leaves "key=value". A
  // missing or null separator returns the whole text, and an empty one matches at 0, leaving
  // nothing.
  EXPECT_EQ(Text(s.Before("=")), "key");
  EXPECT_EQ(Text(s.Before("=x")), "key=value");
  EXPECT_EQ(Text(s.Before("#")), "key=value=x");
  EXPECT_EQ(Text(s.Before(nullptr)), "key=value=x");
  EXPECT_EQ(Text(s.Before("")), "");
}

// ---------------------------------------------------------------------------------------
// Replacement and formatting

TEST(StringReplaceTest, UpToMaxOccurrencesFromStart) {
  struct Case {
    const char* before;
    const char* old_text;
    const char* new_text;
    CL_Long start;
    CL_Long max;
    CL_Long replaced;
    const char* after;
  };
  // Scanning resumes after the inserted text, so "a" to "aa" in "aaa" makes 3 replacements rather
  // than looping, and "aa" to "b" in "aaa" matches once, giving "ba". Null new text deletes. Empty
  // or null old text, max 0, or a start past the end replace nothing; a start of -4 acts as 0.
  const Case cases[] = {
      {"a.b.c", ".", "--", 0, 10, 2, "a--b--c"}, {"a.b.c", ".", "--", 0, 1, 1, "a--b.c"},
      {"a.b.c", ".", "--", 2, 10, 1, "a.b--c"},  {"a.b.c", ".", nullptr, 0, 10, 2, "abc"},
      {"aaa", "aa", "b", 0, 10, 1, "ba"},        {"aaa", "a", "aa", 0, 10, 3, "aaaaaa"},
      {"a.b", "", "x", 0, 10, 0, "a.b"},         {"a.b", nullptr, "x", 0, 10, 0, "a.b"},
      {"a.b", ".", "x", 0, 0, 0, "a.b"},         {"a.b", ".", "x", 4, 10, 0, "a.b"},
      {"a.b", ".", "x", -4, 10, 1, "axb"},       {"a.b", "q", "x", 0, 10, 0, "a.b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " from " << c.start << " max " << c.max);
    CL_String s(c.before);
    EXPECT_EQ(s.Replace(c.old_text, c.new_text, c.start, c.max), c.replaced);
    EXPECT_EQ(Text(s), c.after);
  }
}

TEST(StringReplaceTest, GrowsOnceForTheMostReplacementsAllowed) {
  // The capacity shows in the digits a double is given: capacity - 1.
  const auto digits_after = [](const char* before, const char* from, const char* to, CL_Long max) {
    CL_String s(before);
    s.Replace(from, to, 0, max);
    // Assigning 1/3 fills the buffer with as many significant digits as fit, which turns the
    // capacity into readable text.
    s.Assign(1.0 / 3);
    return Text(s);
  };
  const auto third = [](int digits) {
    char text[64];
    // %.*g with the computed digit count gives the text a buffer of the expected capacity would
    // hold.
    std::snprintf(text, sizeof text, "%.*g", digits, 1.0 / 3);
    return std::string(text);
  };
  // "a.b" has capacity 16; five more characters allowed at most 5 times: 16 + 20.
  EXPECT_EQ(digits_after("a.b", ".", "xxxxx", 5), third(35));
  // A shorter replacement keeps the capacity.
  EXPECT_EQ(digits_after("a.b", ".", "", 5), third(15));
}

TEST(StringReplaceTest, AllOccurrencesAndLongerOrOwnText) {
  CL_String s("x y z");
  // Every match is replaced, with no start or maximum, and the count returned is the number of
  // replacements.
  EXPECT_EQ(s.ReplaceAll(" ", ""), 2);
  EXPECT_EQ(Text(s), "xyz");

  CL_String grown(std::string(50, 'a').c_str());
  // The inserted "<abc>" holds an 'a', but each match is replaced once; the result is 50 × 5 = 250
  // characters.
  EXPECT_EQ(grown.ReplaceAll("a", "<abc>"), 50);
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "<abc>";
  EXPECT_EQ(Text(grown), expected);

  CL_String own("abc");
  // The replacement is the string's own text, read as it stood before the edit: "a" + "abc" + "c".
  EXPECT_EQ(own.Replace("b", own.AsPtr(), 0, 5), 1);
  EXPECT_EQ(Text(own), "aabcc");
}

TEST(StringFormatTest, FormatsIntoAtMost1023Characters) {
  WarningCapture warnings;
  CL_String s("old");
  // %05.1f pads 2.5 with zeros to width 5, giving "002.5".
  EXPECT_TRUE(s.AssignWithFormat("%d-%s-%05.1f", 7, "x", 2.5));
  EXPECT_EQ(Text(s), "7-x-002.5");
  const std::string longest(1023, 'L');
  // 1023 characters is the largest result accepted, and it raises no warning.
  EXPECT_TRUE(s.AssignWithFormat("%s", longest.c_str()));
  EXPECT_EQ(Text(s), longest);
  EXPECT_TRUE(warnings.texts().empty());

  s = "kept";
  // One character more than the limit fails, leaves the previous text and raises exactly one
  // warning.
  EXPECT_FALSE(s.AssignWithFormat("%s!", longest.c_str()));
  EXPECT_EQ(Text(s), "kept");
  EXPECT_THAT(warnings.texts(), testing::ElementsAre("CL_String::AssignWithFormat: arg too "
                                                     "large, possible memory corruption"));
}

// ---------------------------------------------------------------------------------------
// Fields

TEST(StringFieldTest, RunsOfSeparatorsMakeNoEmptyFields) {
  const CL_String s(",,a,,b");
  // Fields are numbered from 1, and leading or repeated separators never make empty fields. Field
  // 0 returns the whole text; a negative or too-large index returns empty. A null separator set
  // makes the whole text one field, and every character of the set separates.
  EXPECT_EQ(Text(s.Field(1, ",")), "a");
  EXPECT_EQ(Text(s.Field(2, ",")), "b");
  EXPECT_EQ(Text(s.Field(3, ",")), "");
  EXPECT_EQ(Text(s.Field(0, ",")), ",,a,,b");
  EXPECT_EQ(Text(s.Field(-1, ",")), "");
  EXPECT_EQ(Text(CL_String().Field(1, ",")), "");
  EXPECT_EQ(Text(CL_String("a b").Field(1, nullptr)), "a b");
  EXPECT_EQ(Text(CL_String(" a;b c").Field(3, " ;")), "c");
}

TEST(StringFieldTest, SplitIntoAnArrayKeepsTheRestTogether) {
  struct Case {
    const char* text;
    CL_Long n;
    CL_Long stored;
    std::vector<std::string> fields;
  };
  // Up to n fields are stored. The last one keeps the rest of the text from its own start, inner
  // and trailing separators included ("b "). When nothing but separators follows, fewer are stored
  // ("a  " into 2 stores 1). All-separator text, empty text or n 0 store nothing.
  const Case cases[] = {
      {"a b  c d", 3, 3, {"a", "b", "c d"}},
      {"a b  c d", 10, 4, {"a", "b", "c", "d"}},
      {"a b  c d", 1, 1, {"a b  c d"}},
      {"  a b ", 2, 2, {"a", "b "}},
      {"a  ", 2, 1, {"a"}},
      {"   ", 3, 0, {}},
      {"", 3, 0, {}},
      {"a b", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' into " << c.n);
    // Entries past the stored count must keep this marker, showing Split writes only the fields it
    // returns.
    std::vector<CL_String> fields(10, CL_String("untouched"));
    EXPECT_EQ(CL_String(c.text).Split(fields.data(), c.n, " "), c.stored);
    for (std::size_t i = 0; i < fields.size(); ++i)
      EXPECT_EQ(Text(fields[i]), i < c.fields.size() ? c.fields[i] : "untouched") << i;
  }
  CL_String own[2] = {CL_String("x y z"), CL_String()};
  // The source string is the array's first element and is overwritten by the first field, yet the
  // second field still holds "y z".
  EXPECT_EQ(own[0].Split(own, 2, " "), 2);
  EXPECT_EQ(Text(own[0]), "x");
  EXPECT_EQ(Text(own[1]), "y z");
  // A null array stores nothing.
  EXPECT_EQ(CL_String("a").Split(nullptr, 3, " "), 0);
}

TEST(StringSplitterTest, WalksFieldsAndTheRest) {
  const CL_String s("  one, two,,three ");
  CL_StringSplitter splitter(s, " ,");
  EXPECT_EQ(Text(splitter.Next()), "one");
  // A copy keeps the position reached so far and advances independently.
  CL_StringSplitter copy(splitter);
  EXPECT_EQ(Text(splitter.Next()), "two");
  EXPECT_EQ(Text(splitter.Next()), "three");
  // Past the last field, Next keeps answering an empty string.
  EXPECT_EQ(Text(splitter.Next()), "");
  EXPECT_EQ(Text(splitter.Next()), "");
  // The copy goes on from where it was taken.
  EXPECT_EQ(Text(copy.Remaining()), ", two,,three ");
  // Remaining takes everything after the position and moves to the end, so a second call and the
  // later Next are empty.
  EXPECT_EQ(Text(copy.Remaining()), "");
  EXPECT_EQ(Text(copy.Next()), "");
  splitter.Reset();
  // A set passed to Next replaces the splitter's set for later calls too: the argument-free call
  // splits on ',' alone, so " two" keeps its space.
  EXPECT_EQ(Text(splitter.Next(",")), "  one");
  EXPECT_EQ(Text(splitter.Next()), " two");
  EXPECT_EQ(Text(splitter.Next(" ")), ",,three");
  EXPECT_STREQ(splitter.ClassName(), "CL_StringSplitter");

  const CL_String plain("a b");
  CL_StringSplitter whole(plain, nullptr);
  // With no separator set the whole text is one field.
  EXPECT_EQ(Text(whole.Next()), "a b");
}

TEST(StringSplitterTest, ScanStartsAtThePositionItself) {
  const CL_String s("ab  cd");
  CL_StringSplitter splitter(s, " ");
  // After Next, the position is the field's last character.
  EXPECT_EQ(Text(splitter.Next()), "ab");
  // The position is the field's last character, so the scanned text begins with it.
  EXPECT_EQ(Text(splitter.Scan(" ")), "b  ");
  EXPECT_EQ(Text(splitter.Next()), "cd");

  const CL_String leading("  x");
  CL_StringSplitter before_first(leading, " ");
  // After this call Remaining begins at "x".
  EXPECT_EQ(Text(before_first.Scan(" ")), "");  // nothing before the first field
  EXPECT_EQ(Text(before_first.Remaining()), "x");

  const CL_String trailing("ab  ");
  CL_StringSplitter at_end(trailing, " ");
  at_end.Next();
  EXPECT_EQ(Text(at_end.Scan(" ")), "");  // no character outside the set: position stays
  EXPECT_EQ(Text(at_end.Scan(nullptr)), "");
  // The two spaces are still unread, so Remaining returns them and the position stays.
  EXPECT_EQ(Text(at_end.Remaining()), "  ");
  EXPECT_EQ(Text(at_end.Scan(" ")), "");
}

// ---------------------------------------------------------------------------------------
// Write-back slices

TEST(StringSliceTest, EditsAreWrittenBackIntoTheParent) {
  CL_String s("hello world");
  // Assigning to the slice writes the new text over its range in the parent.
  s.Substring(0, 5) = "HELLO";
  EXPECT_EQ(Text(s), "HELLO world");

  CL_StringSlice slice = s.Substring(6, 5);
  EXPECT_EQ(Text(slice), "world");
  EXPECT_EQ(slice.Parent(), &s);
  // -1 inserts at the slice's front, and the slice grows to cover "big world".
  ASSERT_TRUE(slice.Insert("big ", -1));
  EXPECT_EQ(Text(s), "HELLO big world");
  // The slice now covers what it wrote: the next edit replaces that.
  ASSERT_TRUE(slice.Delete(0, 4));
  EXPECT_EQ(Text(s), "HELLO world");
  // Case changes through the slice reach the parent too, and the range ends at 6 with 5
  // characters.
  slice.ToUpper();
  EXPECT_EQ(Text(s), "HELLO WORLD");
  EXPECT_EQ(slice.Start(), 6);
  EXPECT_EQ(slice.Count(), 5);
}

TEST(StringSliceTest, RangesAreClippedToTheParent) {
  struct Case {
    CL_Long start;
    CL_Long count;
    const char* slice_text;
    const char* after;  // once the slice is assigned "X"
  };
  // Ranges are clipped to the parent: a start past the end becomes an empty slice at the end, so
  // assignment appends. A negative start or count becomes an empty slice at the start, or at the
  // given start, so assignment inserts there.
  const Case cases[] = {
      {6, 100, "world", "hello X"}, {50, 3, "", "hello worldX"}, {11, 1, "", "hello worldX"},
      {-2, 3, "", "Xhello world"},  {3, -1, "", "helXlo world"}, {0, 11, "hello world", "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
    CL_String s("hello world");
    CL_StringSlice slice = s.Substring(c.start, c.count);
    EXPECT_EQ(Text(slice), c.slice_text);
    slice = "X";
    EXPECT_EQ(Text(s), c.after);
  }
}

TEST(StringSliceTest, AParentThatShrankIsNeverReadPastItsEnd) {
  CL_String s("hello world");
  CL_StringSlice slice = s.Substring(6, 5);
  // The parent shrinks to two characters while the slice still names 6 to 11.
  s = "hi";
  // The range is clipped to the parent's end when written, so "X" is appended; the slice then
  // covers that "X", and "YZ" replaces it.
  slice = "X";
  EXPECT_EQ(Text(s), "hiX");
  slice = "YZ";
  EXPECT_EQ(Text(s), "hiYZ");
}

TEST(StringSliceTest, TheParentIsAskedAndToldOnce) {
  CL_String s("hello world");
  Recorder parent;
  // The recorder counts the parent's requests for permission (pre) and notices of a change made
  // (post).
  parent.Watch(s);
  CL_StringSlice slice = s.Substring(0, 5);
  slice = "howdy";
  EXPECT_EQ(Text(s), "howdy world");
  EXPECT_EQ(parent.pre, 1);
  EXPECT_EQ(parent.post, 1);

  parent.permit = false;
  // The parent refuses: its text stays, the slice's own text still becomes "HEY", and no second
  // notice is sent.
  slice = "HEY";
  EXPECT_EQ(Text(s), "howdy world");
  EXPECT_EQ(Text(slice), "HEY");
  EXPECT_EQ(parent.post, 1);
  // The covered range stays what the parent holds, so a later edit still replaces it.
  parent.permit = true;
  slice = "hi";
  EXPECT_EQ(Text(s), "hi world");
}

TEST(StringSliceTest, CopiesAndSlicesOfSlicesWriteBackToo) {
  CL_String s("abcdef");
  CL_StringSlice outer = s.Substring(1, 4);
  CL_StringSlice inner = outer.Substring(1, 2);
  EXPECT_EQ(Text(inner), "cd");
  // The inner slice writes into the outer slice, which writes into s; both grow by one.
  inner = "XYZ";
  EXPECT_EQ(Text(outer), "bXYZe");
  EXPECT_EQ(Text(s), "abXYZef");

  CL_StringSlice copy(outer);
  EXPECT_EQ(copy.Parent(), &s);
  // The copy was made after outer grew to cover "bXYZe", so "-" replaces all five characters.
  copy = "-";
  EXPECT_EQ(Text(s), "a-f");
  // The original slice keeps its own binding: one edit, one write-back.
  CL_String t("0123");
  Recorder parent;
  parent.Watch(t);
  CL_StringSlice first = t.Substring(1, 2);
  CL_StringSlice second(first);
  first = "ab";
  EXPECT_EQ(Text(t), "0ab3");
  EXPECT_EQ(parent.post, 1);
  // second still covers positions 1 and 2, which now hold "ab", so its edit replaces those.
  second = "xyz";
  EXPECT_EQ(Text(t), "0xyz3");
  EXPECT_EQ(parent.post, 2);
  // A plain copy of a slice is a plain string.
  std::unique_ptr<CL_Object> clone(first.Clone());
  EXPECT_STREQ(clone->ClassName(), "CL_String");
}

// ---------------------------------------------------------------------------------------
// Change protocol of the editing operations

struct Edit {
  const char* name;
  // Each edit is applied to a fresh "hello world".
  std::function<bool(CL_String&)> apply;  // true when the edit reports success
  const char* after;                      // text once permitted, from "hello world"
};

const Edit kEdits[] = {
    {"Insert text", [](CL_String& s) { return s.Insert("!", 10); }, "hello world!"},
    {"Insert char", [](CL_String& s) { return s.Insert('>', -1); }, ">hello world"},
    {"Append", [](CL_String& s) { return s.Append('.'); }, "hello world."},
    {"Delete", [](CL_String& s) { return s.Delete(5, 6); }, "hello"},
    {"PadTo", [](CL_String& s) { return s.PadTo(13, '-', true); }, "hello world--"},
    {"ToUpper", [](CL_String& s) { return s.ToUpper() == 10; }, "HELLO WORLD"},
    {"Capitalize", [](CL_String& s) { return s.Capitalize(); }, "Hello world"},
    {"Replace", [](CL_String& s) { return s.Replace("o", "0", 0, 1) == 1; }, "hell0 world"},
    {"ReplaceAll", [](CL_String& s) { return s.ReplaceAll("o", "0") == 2; }, "hell0 w0rld"},
    {"AssignWithFormat", [](CL_String& s) { return s.AssignWithFormat("%d", 42); }, "42"},
    {"Slice", [](CL_String& s) { return s.Substring(0, 5).Assign("bye"); }, "bye world"},
};

TEST(StringEditProtocolTest, PermittedEditsAreToldOnce) {
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.name);
    CL_String s("hello world");
    Recorder recorder;
    recorder.Watch(s);
    // Every permitted edit must notify exactly once, whatever its number of inner steps.
    EXPECT_TRUE(edit.apply(s));
    EXPECT_EQ(Text(s), edit.after);
    EXPECT_EQ(recorder.post, 1);
  }
}

TEST(StringEditProtocolTest, VetoedEditsChangeNothingAndTellNobody) {
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.name);
    CL_String s("hello world");
    Recorder recorder;
    recorder.permit = false;
    recorder.Watch(s);
    edit.apply(s);
    EXPECT_EQ(Text(s), "hello world");
    // Only at least one request is required, while no notice may follow a refusal.
    EXPECT_GE(recorder.pre, 1);
    EXPECT_EQ(recorder.post, 0);
  }
  CL_String s("hello world");
  Recorder recorder;
  recorder.permit = false;
  recorder.Watch(s);
  // Under a refusal each edit reports failure or zero and changes nothing.
  EXPECT_FALSE(s.Insert("x", 0));
  EXPECT_FALSE(s.Delete(0, 1));
  EXPECT_FALSE(s.PadTo(20, ' ', true));
  EXPECT_EQ(s.ToUpper(), 0);
  EXPECT_FALSE(s.Capitalize());
  EXPECT_EQ(s.Replace("o", "0", 0, 5), 0);
  EXPECT_FALSE(s.AssignWithFormat("x"));
}

TEST(StringEditProtocolTest, EditsThatChangeNothingAskNobody) {
  CL_String s("Hello World");
  Recorder recorder;
  recorder.Watch(s);
  // Empty insertions and zero-length deletions succeed without asking the parent.
  EXPECT_TRUE(s.Insert("", 0));
  EXPECT_TRUE(s.Delete(0, 0));
  EXPECT_FALSE(s.Delete(20, 1));
  EXPECT_FALSE(s.PadTo(3, ' ', true));
  // ToLower changes H and W (2), then ToUpper raises all 10 letters; these two are the only edits
  // that count.
  EXPECT_EQ(s.ToLower() + s.ToUpper(), 2 + 10);  // two real changes
  EXPECT_EQ(s.ToUpper(), 0);
  EXPECT_EQ(s.Replace("q", "r", 0, 3), 0);
  // In "HELLO WORLD", 'W' is at 6, 'O' first at 4 and "LD" at 9. Searches, Field and InLowerCase
  // only read, so the counts stay at 2.
  EXPECT_EQ(s.Index('W') + s.CharIndex("O") + s.SubstringIndex("LD"), 6 + 4 + 9);
  (void)s.Field(1, " ");
  (void)s.InLowerCase();
  EXPECT_EQ(recorder.pre, 2);
  EXPECT_EQ(recorder.post, 2);
}

// ---------------------------------------------------------------------------------------
// From a byte array

TEST(StringFromBytesTest, StopsAtTheFirstNulOrTheEndOfTheView) {
  unsigned char with_nul[] = {'a', 'b', 0, 'c', 'd'};
  // Conversion stops at the first NUL even though the view has five bytes.
  EXPECT_EQ(Text(CL_String(CL_ByteArray(with_nul, 5))), "ab");
  // The view ends before the NUL that follows in memory.
  unsigned char longer[] = {'a', 'b', 'c', 'X', 'Y', 0};
  EXPECT_EQ(Text(CL_String(CL_ByteArray(longer, 3))), "abc");
  // Exactly four bytes with no terminator, so the conversion must stop at the view's end instead
  // of looking for a NUL.
  auto exact = std::make_unique<unsigned char[]>(4);
  std::memcpy(exact.get(), "wxyz", 4);
  EXPECT_EQ(Text(CL_String(CL_ByteArray(exact.get(), 4))), "wxyz");
  // An empty byte array gives an empty string.
  EXPECT_EQ(Text(CL_String(CL_ByteArray())), "");
}

}  // namespace
}  // namespace twcl_test
