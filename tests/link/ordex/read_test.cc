// The reading side of the Ordex connector on real databases: properties, selection formulas,
// execute by formula, view, agent and full text, ordered and stamp-windowed selections, the
// fetch of every item type and of view cells, and the catalogue.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "ordex_test_util.h"

namespace {

using namespace ordex_test;

// Fetches every record of the result into list, one at a time; answers the rows as text
// (nullopt entries as "<null>").
std::vector<std::vector<std::string>> FetchAll(Link& link, List& list, uint32_t* last = nullptr) {
  std::vector<std::vector<std::string>> rows;
  // Each call asks for one record. The loop ends on the first status that is not TWSUCCESS, so end
  // of data and a real failure both stop it; only *last, when given, tells them apart.
  for (;;) {
    uint32_t n = 0;
    const uint32_t st = link.c.Fetch(list.get(), 1, 1, &n);
    if (last != nullptr) *last = st;
    if (st != TWSUCCESS) break;
    std::vector<std::string> row;
    // Fields are numbered from 1. A null value is turned into "<null>", so each row holds exactly
    // one entry per field of the list, in the list's order.
    for (uint32_t i = 1; i <= list.count(); ++i) row.push_back(list.Value(i, 1).value_or("<null>"));
    rows.push_back(row);
  }
  return rows;
}

// Most checks need no database: properties are set and read back on an unconnected link, and the
// last two show that Connect and a commit both fail without one.
TEST(OrdexProperties, KeepTheirValuesAndLimits) {
  Env env;
  Link link;
  struct IntCase {
    int32_t set, want;
  } lengths[] = {{0, 64996}, {70000, 64996}, {65535, 65535}, {100, 100}};
  // Each pair is the value set and the value read back. 0 and 70000 both read back as 64996, while
  // 65535 and 100 are kept as given.
  for (const IntCase& k : lengths) {
    link.Num(ordex::kTextMaxLength, k.set);
    EXPECT_EQ(link_test::GetInt(link.c, ordex::kTextMaxLength), k.want) << k.set;
  }
  // A path without a trailing slash reads back with one added. A path that already ends in one is
  // not given a second.
  link.Str(ordex::kFilePath, "/tmp/files");
  EXPECT_EQ(link_test::GetText(link.c, ordex::kFilePath), "/tmp/files/");
  link.Str(ordex::kFilePath, "/tmp/files/");
  EXPECT_EQ(link_test::GetText(link.c, ordex::kFilePath), "/tmp/files/");
  // A path with no room for its "/" and a file name is refused, never cut.
  EXPECT_EQ(link_test::SetText(link.c, ordex::kFilePath, "/" + std::string(254, 'p')),
            TWFAIL_PROPERTY_VALUE);
  EXPECT_EQ(link_test::SetText(link.c, ordex::kFilePath, "/" + std::string(300, 'p')),
            TWFAIL_PROPERTY_VALUE);
  // Every switch is a bit of one word and reads back as that bit, not as 1.
  const struct {
    uint32_t token;
    int32_t bit;
  } switches[] = {{TWTOKEN_MAP_NAME, 0x1},
                  {TWTOKEN_WRITEBACK, 0x2},
                  {ordex::kEnforceForm, 0x10},
                  {ordex::kMultiValueAsText, 0x20},
                  {ordex::kBulkStore, 0x40},
                  {ordex::kUpdateViews, 0x80},
                  {ordex::kCreateDatabase, 0x100},
                  {ordex::kFetchViewData, 0x200},
                  {ordex::kAllForms, 0x800},
                  {ordex::kViewResponses, 0x400},
                  {ordex::kLoadUnid, 0x1000},
                  {ordex::kLoadNoteid, 0x2000},
                  {ordex::kLoadRef, 0x4000},
                  {ordex::kLoadFile, 0x8000},
                  {ordex::kCopyHierarchy, 0x10000},
                  {ordex::kCopyFile, 0x20000},
                  {ordex::kExecuteDelete, 0x40000},
                  {ordex::kInsertMail, 0x80000},
                  {ordex::kMailEmbedForm, 0x100000}};
  // Setting 7, which is not the switch's bit, still turns the switch on, and it reads back as its
  // bit alone. Each switch is set back to 0 and checked before the next, so no switch is left on
  // for later cases.
  for (const auto& k : switches) {
    link.Num(k.token, 7);
    EXPECT_EQ(link_test::GetInt(link.c, k.token), k.bit) << k.token;
    link.Num(k.token, 0);
    EXPECT_EQ(link_test::GetInt(link.c, k.token), 0) << k.token;
  }
  // A text never given returns nothing: the caller's field is left null.
  const uint32_t unset[] = {TWTOKEN_SERVER, TWTOKEN_CONDITION, ordex::kView, TWTOKEN_FIELD_LIST,
                            TWTOKEN_ORDER_LIST};
  // Each token is read into a fresh one-row text field, which must come back null rather than as
  // an empty text.
  for (const uint32_t token : unset) {
    TWFIELD f = TWNULLHANDLE;
    ASSERT_EQ(TWFieldAlloc(&f, TWTYPE_TEXT, 1), TWSUCCESS);
    EXPECT_EQ(link.c.GetProperty(token, f), TWSUCCESS) << token;
    EXPECT_NE(TWFieldIsNull(f, 1), 0) << token;
    TWFieldFree(f);
  }
  // A text given as "" reads back as an empty text; given null, as nothing again.
  auto held = [&](uint32_t token) -> std::optional<std::string> {
    TWFIELD f = TWNULLHANDLE;
    EXPECT_EQ(TWFieldAlloc(&f, TWTYPE_TEXT, 1), TWSUCCESS);
    EXPECT_EQ(link.c.GetProperty(token, f), TWSUCCESS) << token;
    std::optional<std::string> out;
    Text t;
    if (TWFieldIsNull(f, 1) == 0 &&
        TWFieldGetStream(f, 1, TWSTREAMFMT_NATIVE, t.get(), nullptr) == TWSUCCESS)
      out = t.str();
    TWFieldFree(f);
    return out;
  };
  // FilePath is among these, so an empty FilePath is kept empty and is not given the trailing
  // slash that a non-empty path gets.
  for (const uint32_t token : {uint32_t{TWTOKEN_SERVER}, uint32_t{TWTOKEN_CONDITION},
                               uint32_t{ordex::kView}, uint32_t{ordex::kFilePath}}) {
    EXPECT_EQ(link_test::SetText(link.c, token, ""), TWSUCCESS) << token;
    EXPECT_EQ(held(token), std::optional<std::string>("")) << token;
    EXPECT_EQ(link_test::SetNull(link.c, token, TWTYPE_TEXT), TWSUCCESS) << token;
    EXPECT_EQ(held(token), std::nullopt) << token;
  }
  // The text format reads back as 256 but cannot be set. Setting a user id is refused in the same
  // way, with TWFAIL_INVALID_PROPERTY.
  EXPECT_EQ(link_test::GetInt(link.c, TWTOKEN_TEXT_FORMAT), 256);
  EXPECT_EQ(link_test::SetInt(link.c, TWTOKEN_TEXT_FORMAT, 1), TWFAIL_INVALID_PROPERTY);
  EXPECT_EQ(link_test::SetText(link.c, TWTOKEN_USERID, "u"), TWFAIL_INVALID_PROPERTY);
  // Without a database there is nothing to connect to.
  EXPECT_EQ(link.Connect(), TWFAIL_MISSING_PROPERTY);
  // Commit is unavailable while no connection exists.
  EXPECT_EQ(link.c.Action(TWACTION_COMMIT), TWFAIL_UNAVAILABLE);
}

// Each case builds the selection formula directly, without connecting, from the form, the AllForms
// switch, the condition and at most one key field K.
TEST(OrdexFormula, TextsAsTheFormulaLanguageReadsThem) {
  Env env;
  struct Case {
    const char* what;
    bool allForms;
    const char* form;
    const char* condition;
    uint32_t type, flags;
    const char* value;  // null: a null value
    const char* want;
    bool read = false;  // the value as this connector read it (TWSTREAMF_TRIM_BLANK)
  } cases[] = {
      {"all forms alone", true, "Person", "", 0, 0, nullptr, "@@select@@ "},
      {"quote and backslash in the form", false, "O'Brien\\x", "", 0, 0, nullptr,
       "@@select@@ Form = 'O\\'Brien\\\\x'"},
      {"condition", false, "Person", "Age > 3", 0, 0, nullptr,
       "@@select@@ Form = 'Person' & (Age > 3)"},
      {"equal text with quote and backslash", true, "", "", TWTYPE_TEXT, 0, "it's a \\",
       "@@select@@ (K='it\\'s a \\\\' | K='it\\'s a \\\\ ')"},
      // A text key finds the documents that read as it: one trailing blank more or less.
      {"text ending in a blank", true, "", "", TWTYPE_TEXT, 0, "A ", "@@select@@ (K='A' | K='A ')"},
      {"text ending in two blanks", true, "", "", TWTYPE_TEXT, 0, "東京  ",
       "@@select@@ K='東京  '"},
      {"a read", true, "", "", TWTYPE_TEXT, 0, "A", "@@select@@ (K='A' | K='A ')", true},
      {"a read ending in a blank", true, "", "", TWTYPE_TEXT, 0, "A ", "@@select@@ K='A  '", true},
      {"text not equal", true, "", "", TWTYPE_TEXT, TWFIELDF_KEY_NE, "A ", "@@select@@ K<>'A '"},
      {"greater", true, "", "", TWTYPE_INT, TWFIELDF_KEY_GT, "5", "@@select@@ K>=5"},
      {"less", true, "", "", TWTYPE_INT, TWFIELDF_KEY_LT, "5", "@@select@@ K<=5"},
      {"greater not equal", true, "", "", TWTYPE_INT, TWFIELDF_KEY_GT | TWFIELDF_KEY_NE, "5",
       "@@select@@ K>5"},
      {"less not equal", true, "", "", TWTYPE_INT, TWFIELDF_KEY_LT | TWFIELDF_KEY_NE, "5",
       "@@select@@ K<5"},
      {"not equal", true, "", "", TWTYPE_INT, TWFIELDF_KEY_NE, "5", "@@select@@ K<>5"},
      {"null", true, "", "", TWTYPE_TEXT, 0, nullptr, "@@select@@ K=@@40@@"},
      {"datetime", true, "", "", TWTYPE_DATETIME, 0, "1996-11-05 14:07:09",
       "@@select@@ K=@@75@@(1996;11;5;14;7;9) "},
      {"17 digits", true, "", "", TWTYPE_FLOAT, 0, "0.30000000000000004",
       "@@select@@ K=0.30000000000000004"},
      {"with form and condition", false, "Person", "A=1", TWTYPE_INT, 0, "7",
       "@@select@@ Form = 'Person' & (A=1) & K=7"},
  };
  // For example, a text key "A " selects both 'A' and 'A ', one trailing blank less or more. With
  // the read flag, "A" gives that same pair, while "A " gives only 'A  '. Range flags alone give
  // >= and <=; adding NE tightens them to > and <.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh Link per case, so one case's AllForms switch and condition never reach the next
    // case.
    Link link;
    link.Num(ordex::kAllForms, k.allForms ? 1 : 0);
    // An empty condition is left unset rather than set to "".
    if (*k.condition != '\0') link.Str(TWTOKEN_CONDITION, k.condition);
    List keys(1);
    // A type of 0 means no key at all: the formula is then built with a null key list.
    if (k.type != 0) {
      TWFIELD f = keys.Add("K", k.type);
      // Every key carries TWFIELDF_KEY; the case's flags add the comparison on top of it.
      ASSERT_EQ(TWFieldSetFlags(f, TWFIELDF_KEY | k.flags), TWSUCCESS);
      if (k.read) {
        // TRIM_BLANK marks the value as one this connector read, which changes which
        // trailing-blank alternatives the formula offers.
        ASSERT_EQ(TWFieldSetFormatStream(f, TWSTREAMF_TRIM_BLANK, 0, TWSTREAMFMT_NATIVE),
                  TWSUCCESS);
      }
      // A null case leaves the field without a value, and that null is what the expected formula
      // is built from.
      if (k.value != nullptr) twtest::SetValue(f, 1, k.value);
    }
    std::string formula;
    ASSERT_EQ(link.c.OrdexBuildSelectFormula(k.form, k.type != 0 ? keys.get() : TWNULLHANDLE, 1, formula),
              TWSUCCESS);
    EXPECT_EQ(formula, k.want);
  }
  // A number key that is no finite number is no value a formula can hold.
  for (const double bad : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    SCOPED_TRACE(bad);
    Link link;
    List keys(1);
    TWFIELD f = keys.Add("K", TWTYPE_FLOAT);
    ASSERT_EQ(TWFieldSetFlags(f, TWFIELDF_KEY), TWSUCCESS);
    ASSERT_EQ(TWFieldSetFloat(f, 1, &bad), TWSUCCESS);
    std::string formula;
    // Both infinities and NaN fail the same way.
    EXPECT_EQ(link.c.OrdexBuildSelectFormula("Person", keys.get(), 1, formula),
              TWFAIL_INVALID_FLOAT);
    // The failure logs the field's name and leaves the formula empty, so no partial formula is
    // handed back.
    EXPECT_EQ(twtest::LogLast().text, "Invalid float value in field 'K'");
    EXPECT_EQ(formula, "");
  }
}

// The stamp column's formula, blank for blank: 1 inside the window, 2 outside it.
TEST(OrdexFormula, TheStampColumn) {
  Env env;
  // Builds a datetime from local-time parts, leaving every part not given here as zero.
  auto at = [](int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
    TWDatetime v{};
    const TWDatetimeParts parts{y, mo, d, 0, h, mi, s, 0, 0, 0};
    EXPECT_EQ(TWDatetimeSetParts(&v, &parts, TWPARTSF_LOCAL), TWSUCCESS);
    return v;
  };
  // unset is a zero-initialised datetime. StampFormula takes it as no lower bound: the second
  // expected formula drops the "Changed >" test.
  const TWDatetime base = at(1996, 11, 5, 14, 7, 9), max = at(2026, 12, 13, 8, 0, 59), unset{};
  std::string formula;
  // With a base, the window is base < Changed <= max: the base itself is outside it and max is
  // inside it.
  ASSERT_EQ(ordex::StampFormula("Changed", base, max, formula), TWSUCCESS);
  EXPECT_EQ(formula,
            "@@181@@ (@@89@@ (Changed); 1; @@93@@ (Changed) & (Changed > "
            "@@75@@(1996;11;5;14;7;9) & Changed <= @@75@@(2026;12;13;8;0;59)); 2; 1)");
  ASSERT_EQ(ordex::StampFormula("Changed", unset, max, formula), TWSUCCESS);
  EXPECT_EQ(formula,
            "@@181@@ (@@89@@ (Changed); 1; @@93@@ (Changed) & (Changed <= "
            "@@75@@(2026;12;13;8;0;59)); 2; 1)");
}

// The suite is parameterised on the store engine. Each test runs on the SQLite store and on
// PostgreSQL, and is skipped when the engine cannot be used.
class OrdexRead : public ::testing::TestWithParam<storetest::Engine> {
 protected:
  void SetUp() override {
    // Use must come before MakeDatabase, so that the database is created on the chosen store. A
    // non-empty answer is the reason for skipping.
    if (std::string why = env_.Use(GetParam()); !why.empty()) GTEST_SKIP() << why;
    // people.odb holds three Person documents and one Topic. Ann has every list, rich-text and
    // time item. Bob has an age above 2^31 and a one-entry score list. Cid has the Note that the
    // full-text cases search for.
    env_.MakeDatabase(
        "people.odb",
        Person("Ann", 30,
               R"(,{"name":"Tags","type":"textlist","value":["a","b"]},)"
               R"({"name":"Scores","type":"numberlist","value":[1.5,2.5]},)"
               R"({"name":"Body","type":"richtext","text":"line one\nline two"},)"
               R"({"name":"Born","type":"time","value":"1990-01-02T03:04:05.00+00"})") +
            Person("Bob", 3000000000.0, R"(,{"name":"Scores","type":"numberlist","value":[7]})") +
            Person("Cid", 50, R"(,{"name":"Note","type":"text","value":"starting art"})") +
            R"({"items":[{"name":"Form","type":"text","value":"Topic"},{"name":"Subject","type":"text","value":"x"}]})"
            "\n");
  }
  // Built before SetUp, so the engine and the data root exist for every test. A test's Links are
  // locals of its body, so they are destroyed before this member.
  Env env_;
};

TEST_P(OrdexRead, ExecuteFetchesEveryItemTypeAsItsField) {
  Link link;
  link.On("people.odb")
      .Names(TWTOKEN_FIELD_LIST, {"Name", "Age", "Tags", "Scores", "Body", "Born", "Note"});
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  uint32_t count = 0;
  ASSERT_EQ(link.c.Execute(nullptr, list.get(), &count), TWSUCCESS);
  EXPECT_EQ(count, 3u);  // the form's documents only
  // One field is added for each name of the field list, in the list's order.
  ASSERT_EQ(list.count(), 7u);
  struct Want {
    uint32_t type, format;
  } want[] = {{TWTYPE_TEXT, TWSTREAMFMT_QMBCS},       {TWTYPE_FLOAT, 0},
              {TWTYPE_BINARY, TWSTREAMFMT_TEXT_LIST}, {TWTYPE_BINARY, TWSTREAMFMT_NUMBER_LIST},
              {TWTYPE_BINARY, TWSTREAMFMT_COMPOSITE}, {TWTYPE_DATETIME, 0},
              {TWTYPE_TEXT, TWSTREAMFMT_QMBCS}};
  // Text lists, number lists and rich text all map to binary fields. They are told apart only by
  // the stream format checked here.
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(TWFieldGetType(list.Field(i + 1)), want[i].type) << i;
    if (want[i].format != 0) {
      uint32_t flags = 0, length = 0, format = 0;
      TWFieldGetFormatStream(list.Field(i + 1), &flags, &length, &format);
      EXPECT_EQ(format, want[i].format) << i;
    }
  }
  uint32_t n = 0;
  // Ann is delivered first, which the checks below depend on.
  ASSERT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWSUCCESS);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(list.Value(1, 1), "Ann");
  double age = 0;
  EXPECT_EQ(TWFieldGetFloat(list.Field(2), 1, &age, nullptr), TWSUCCESS);
  EXPECT_EQ(age, 30.0);
  flowcore::StreamData tags;
  ASSERT_EQ(TWFieldGetStream(list.Field(3), 1, 0, tags.get(), nullptr), TWSUCCESS);
  // The expected bytes follow the layout that Names builds: a two-byte count, a two-byte length
  // per entry, and then the entries run together, eight bytes in all.
  EXPECT_EQ(tags.view(), std::string("\x02\x00\x01\x00\x01\x00"
                                     "ab",
                                     8));
  flowcore::StreamData scores;
  ASSERT_EQ(TWFieldGetStream(list.Field(4), 1, 0, scores.get(), nullptr), TWSUCCESS);
  // Only the length of the number list is checked, not the values it holds.
  EXPECT_EQ(TWNumberListGetLength(scores.get()), 20u);
  flowcore::StreamData body;
  ASSERT_EQ(TWFieldGetStream(list.Field(5), 1, 0, body.get(), nullptr), TWSUCCESS);
  // The rich text must pass the CD stream check and still hold the second line's text.
  EXPECT_TRUE(ordex::OrdexCheckCdStream(body.view()));
  EXPECT_NE(body.view().find("line two"), std::string_view::npos);
  // Ann has a Born item, so the datetime field is not null; its exact value is not compared.
  EXPECT_NE(list.Value(6, 1), std::nullopt);
  EXPECT_EQ(list.Value(7, 1), std::nullopt);  // no such item: null
  // The other two, then the end.
  ASSERT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWSUCCESS);
  EXPECT_EQ(list.Value(1, 1), "Bob");
  // Bob has no Tags item, so that list field is null.
  EXPECT_EQ(list.Value(3, 1), std::nullopt);  // missing list item
  ASSERT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWSUCCESS);
  // A fetch past the end keeps answering TWFAIL_END_OF_DATA.
  EXPECT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWFAIL_END_OF_DATA);
  EXPECT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWFAIL_END_OF_DATA);
}

// A two-entry list into one float overflows, unless TRUNC_DATA lets it keep the first entry, 1.5.
// Bob's 3000000000 overflows an int even with TRUNC_PREC, and it is clamped to 2147483647 only
// when TRUNC_DATA is set as well.
TEST_P(OrdexRead, NumbersIntoNarrowerFieldsOverflowOrClamp) {
  struct Case {
    const char* what;
    const char* item;
    const char* who;
    uint32_t type, flags;
    uint32_t want;
    const char* value;
  } cases[] = {
      {"number list of two into float", "Scores", "Ann", TWTYPE_FLOAT, 0, TWFAIL_OVERFLOW, ""},
      {"number list of two, cut", "Scores", "Ann", TWTYPE_FLOAT, TWFIELDF_TRUNC_DATA, 0, "1.5"},
      {"number list of one into float", "Scores", "Bob", TWTYPE_FLOAT, 0, 0, "7"},
      {"integer beyond 2^31", "Age", "Bob", TWTYPE_INT, TWFIELDF_TRUNC_PREC, TWFAIL_OVERFLOW, ""},
      {"integer beyond 2^31, clamped", "Age", "Bob", TWTYPE_INT,
       TWFIELDF_TRUNC_PREC | TWFIELDF_TRUNC_DATA, 0, "2147483647"},
      {"integer in range", "Age", "Ann", TWTYPE_INT, TWFIELDF_TRUNC_PREC, 0, "30"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Link link;
    // The condition narrows the selection to the single named person.
    link.On("people.odb").Str(TWTOKEN_CONDITION, std::string("Name = '") + k.who + "'");
    ASSERT_EQ(link.Connect(), TWSUCCESS);
    List list(1);
    TWFIELD f = list.Add(k.item, k.type);
    TWFieldSetFlags(f, k.flags);
    uint32_t count = 0;
    // Select is given no result list. MAP_NAME is switched on after the select and before the
    // fetch, and the fetch's own list then supplies the one field.
    ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, TWNULLHANDLE, &count), TWSUCCESS);
    link.Num(TWTOKEN_MAP_NAME, 1);
    uint32_t n = 0;
    EXPECT_EQ(link.c.Fetch(list.get(), 1, 1, &n), k.want);
    if (k.want == TWSUCCESS) {
      EXPECT_EQ(list.Value(1, 1), k.value);
    }
  }
}

// An integer field takes a number from -2147483647 to 2147483647; NaN never.
TEST_P(OrdexRead, NanIntoAnIntegerIsAnOverflow) {
  struct Case {
    double age;
    uint32_t flags, want;
    const char* value;
  } cases[] = {
      {std::nan(""), TWFIELDF_TRUNC_PREC | TWFIELDF_TRUNC_DATA, TWFAIL_OVERFLOW, ""},
      {-2147483647.0, TWFIELDF_TRUNC_PREC, TWSUCCESS, "-2147483647"},
      {-2147483647.9, TWFIELDF_TRUNC_PREC, TWFAIL_OVERFLOW, ""},
      {-2147483648.0, TWFIELDF_TRUNC_PREC, TWFAIL_OVERFLOW, ""},
      {-2147483648.0, TWFIELDF_TRUNC_PREC | TWFIELDF_TRUNC_DATA, TWSUCCESS, "-2147483648"},
  };
  // -2147483647.9 overflows under TRUNC_PREC alone. -2147483648 needs TRUNC_DATA as well. NaN
  // overflows even when both flags are set.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.age);
    {
      // The document is rewritten through the Plexa API in its own scope, so Raw closes it and
      // ends the API before the connector opens the database.
      Raw raw("people.odb");
      GVDOC doc = 0;
      // at(0) throws when no Ann is found, which fails the test instead of reading past the end.
      const GVNOTEID ann = raw.Search("Name = 'Ann'").at(0);
      ASSERT_EQ(GVDocumentOpen(raw.get(), ann, 0, &doc), 0u);
      ASSERT_EQ(GVItemPut(doc, "Age", 0, 0, GVTYPE_NUMBER, &k.age, 0), 0u);
      ASSERT_EQ(GVDocumentClose(doc, 0), 0u);
    }
    Link link;
    link.On("people.odb").Str(TWTOKEN_CONDITION, "Name = 'Ann'").Num(TWTOKEN_MAP_NAME, 1);
    ASSERT_EQ(link.Connect(), TWSUCCESS);
    List list(1);
    TWFieldSetFlags(list.Add("Age", TWTYPE_INT), k.flags);
    uint32_t count = 0, n = 0;
    ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, TWNULLHANDLE, &count), TWSUCCESS);
    EXPECT_EQ(link.c.Fetch(list.get(), 1, 1, &n), k.want);
    if (k.want == TWSUCCESS) {
      EXPECT_EQ(list.Value(1, 1), k.value);
    }
  }
}

TEST_P(OrdexRead, ViewsAgentsAndFullText) {
  struct Case {
    const char* what;
    const char* view;
    const char* agent;
    const char* statement;
    const char* fullText;
    std::vector<std::string> names;
    uint32_t count;  // what execute answers: the index's count, or unknown
  } cases[] = {
      {"view in its order", "ByName", "", "", "", {"Ann", "Bob", "Cid"}, TWCOUNT_UNKNOWN},
      {"selecting agent by statement", "", "", "Execute  Elders", "", {"Bob", "Cid"},
       TWCOUNT_UNKNOWN},
      // The Agent property's agent narrows a search, which counts what it holds.
      {"selecting agent by property", "", "Elders", "", "", {"Bob", "Cid"}, 2},
      {"formula", "", "", "SELECT Age < 100", "", {"Ann", "Cid"}, 2},
      {"execute run together is a formula", "", "", "executeElders", "", {}, 0},
      {"full text", "", "", "", "starting", {"Cid"}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Link link;
    link.On("people.odb").Names(TWTOKEN_FIELD_LIST, {"Name"});
    // Only the non-empty sources are set, and each case sets at most one of them.
    if (*k.view) link.Str(ordex::kView, k.view);
    if (*k.agent) link.Str(ordex::kAgent, k.agent);
    if (*k.fullText) link.Str(ordex::kFullTextQuery, k.fullText);
    ASSERT_EQ(link.Connect(), TWSUCCESS);
    List list(1);
    Text statement(k.statement);
    uint32_t count = 0;
    // "executeElders" is an item of no document: the formula selects nothing.
    ASSERT_EQ(link.c.Execute(statement.get(), list.get(), &count), TWSUCCESS);
    // A view, or an agent run by statement, answers TWCOUNT_UNKNOWN. A formula, a search narrowed
    // by the Agent property, or a full-text query answers its count.
    EXPECT_EQ(count, k.count);
    std::vector<std::string> got;
    for (const auto& row : FetchAll(link, list)) got.push_back(row[0]);
    // The names are sorted before comparing, so the cases check which documents come back, not
    // their order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, k.names);
  }
}

TEST_P(OrdexRead, AnActingAgentDoesItsWorkAndGivesNoResult) {
  Link link;
  link.On("people.odb");
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  Text statement("execute Touch");
  uint32_t count = 0, n = 0;
  // Execute is given a null result list: an acting agent leaves no result set, as the fetch below
  // shows.
  ASSERT_EQ(link.c.Execute(statement.get(), TWNULLHANDLE, &count), TWSUCCESS);
  List list(1);
  list.Add("Name", TWTYPE_TEXT);
  EXPECT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWFAIL_NO_RESULTSET);
  Raw raw("people.odb");
  // Touch set Note on all three Person documents. That includes Cid, whose earlier Note is
  // replaced.
  EXPECT_EQ(raw.Search("Note = 'touched'").size(), 3u);
}

TEST_P(OrdexRead, ViewCellsAndViewPositioning) {
  Link link;
  // FetchViewData takes the fields from the view's columns, so the list gets Name and Age without
  // any field list being set.
  link.On("people.odb").Str(ordex::kView, "ByName").Num(ordex::kFetchViewData, 1);
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  uint32_t count = 0;
  ASSERT_EQ(link.c.Execute(nullptr, list.get(), &count), TWSUCCESS);
  ASSERT_EQ(list.count(), 2u);
  auto rows = FetchAll(link, list);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Ann", "30"}));

  // Select with a key positions in the view and delivers exactly the matches.
  Link keyed;
  keyed.On("people.odb").Str(ordex::kView, "ByName").Names(TWTOKEN_FIELD_LIST, {"Name", "Age"});
  ASSERT_EQ(keyed.Connect(), TWSUCCESS);
  List keys(1);
  TWFIELD k = keys.Add("Name", TWTYPE_TEXT);
  TWFieldSetFlags(k, TWFIELDF_KEY);
  // The key is lower case while the document holds "Bob", yet the positioning still finds it.
  twtest::SetValue(k, 1, "bob");
  List out(1);
  ASSERT_EQ(keyed.c.Select(keys.get(), 1, out.get(), &count), TWSUCCESS);
  EXPECT_EQ(count, 1u);
  rows = FetchAll(keyed, out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "Bob");
  // A range key cannot position in a view.
  TWFieldSetFlags(k, TWFIELDF_KEY | TWFIELDF_KEY_GT);
  List again(1);
  // Only the flags changed from the select above: the same key, now made a range, is refused.
  EXPECT_EQ(keyed.c.Select(keys.get(), 1, again.get(), &count), TWFAIL_INVALID_KEY);
  // Conflicting properties.
  Link both;
  // FetchViewData without a View is the conflict here. Connect still succeeds, and the conflict
  // shows only at execute.
  both.On("people.odb").Num(ordex::kFetchViewData, 1);
  ASSERT_EQ(both.Connect(), TWSUCCESS);
  EXPECT_EQ(both.c.Execute(nullptr, TWNULLHANDLE, &count), TWFAIL_PROPERTY_CONFLICT);
  // The two properties by token (FetchViewData 14, View 10): no engine link names them here.
  EXPECT_NE(twtest::LogLast().text.find("'0x0000000E' and '0x0000000A'"), std::string::npos)
      << twtest::LogLast().text;
}

// In a view of every form, a key's matches of another form are passed over, and fetching
// stops with the matches: the entries after them are not delivered in their place.
TEST_P(OrdexRead, ViewMatchesOfAnotherFormArePassedOver) {
  {
    // A Topic document named Bob is added beside the Person Bob, so the view of every form holds
    // two matches for the key.
    Raw raw("people.odb");
    GVDOC doc = 0;
    ASSERT_EQ(GVDocumentCreate(raw.get(), 0, &doc), 0u);
    ASSERT_EQ(GVItemPut(doc, "Form", 0, 0, GVTYPE_TEXT, "Topic", 0), 0u);
    ASSERT_EQ(GVItemPut(doc, "Name", 0, 0, GVTYPE_TEXT, "Bob", 0), 0u);
    ASSERT_EQ(GVDocumentClose(doc, 0), 0u);
  }
  List keys(1);
  TWFIELD k = keys.Add("Name", TWTYPE_TEXT);
  TWFieldSetFlags(k, TWFIELDF_KEY);
  twtest::SetValue(k, 1, "Bob");
  {
    Link design;
    // Creates an index named Everyone with the key list as its columns; it is the view read below.
    design.On("people.odb").Str(TWTOKEN_INDEX, "Everyone");
    ASSERT_EQ(design.Connect(), TWSUCCESS);
    ASSERT_EQ(design.c.Create(TWOBJECT_INDEX, keys.get()), TWSUCCESS) << twtest::LogLast().text;
  }
  Link keyed;
  keyed.On("people.odb").Str(ordex::kView, "Everyone").Names(TWTOKEN_FIELD_LIST, {"Name", "Age"});
  ASSERT_EQ(keyed.Connect(), TWSUCCESS);
  List out(1);
  uint32_t count = 0;
  ASSERT_EQ(keyed.c.Select(keys.get(), 1, out.get(), &count), TWSUCCESS);
  EXPECT_EQ(count, 2u);  // the view's matches, of both forms
  const auto rows = FetchAll(keyed, out);
  // Only the Person match is delivered, and its age of 3000000000 comes back as "3000000000".
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Bob", "3000000000"}));
}

TEST_P(OrdexRead, OrderedSelectionsUseATemporaryViewThatIsRemoved) {
  struct Case {
    const char* what;
    std::vector<std::string> order;
    uint32_t want;
    const char* logged;  // part of the logged text
    std::vector<std::string> names;
  } cases[] = {
      {"by age", {"Age"}, TWSUCCESS, "", {"Ann", "Cid", "Bob"}},
      {"two in form order", {"Name", "Age"}, TWSUCCESS, "", {"Ann", "Bob", "Cid"}},
      {"out of form order", {"Age", "Name"}, TWFAIL_EXTERNAL, "field 'Name' is out of order", {}},
      {"rich text", {"Body"}, TWFAIL_EXTERNAL, "'Body' cannot be used as a key", {}},
      {"unknown", {"Nope"}, TWFAIL_INVALID_KEY, "Nope", {}},
  };
  // Order names must follow the form's field order: Name then Age works, Age then Name is refused.
  // Rich text cannot be a key, and an unknown name is an invalid key.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Link link;
    link.On("people.odb").Names(TWTOKEN_FIELD_LIST, {"Name"}).Names(TWTOKEN_ORDER_LIST, k.order);
    ASSERT_EQ(link.Connect(), TWSUCCESS);
    List list(1);
    uint32_t count = 0;
    ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, list.get(), &count), k.want);
    if (k.want != TWSUCCESS) {
      EXPECT_NE(twtest::LogLast().text.find(k.logged), std::string::npos) << twtest::LogLast().text;
      continue;
    }
    std::vector<std::string> got;
    for (const auto& row : FetchAll(link, list)) got.push_back(row[0]);
    EXPECT_EQ(got, k.names);
    // Reset removes the temporary view, so the next case can take the same name again and none is
    // left once the loop ends.
    ASSERT_EQ(link.c.Action(TWACTION_RESET), TWSUCCESS);
  }
  Raw raw("people.odb");
  // Locate answers 0 here, meaning no view of that name remains in the database.
  EXPECT_EQ(GVViewLocateByName(raw.get(), "(TWMainIndexView0)"), 0u);
}

TEST_P(OrdexRead, AllTemporaryViewNamesTakenFailsCleanly) {
  {
    Raw raw("people.odb");
    // All 256 names from (TWMainIndexView0) to (TWMainIndexView255) are taken by views made
    // beforehand, so the connector finds no free name for its own temporary view.
    for (int n = 0; n < 256; ++n) {
      GVViewDesign design{};
      design.style = GVVIEW_TEMPORARY;
      design.selectionKind = GVVIEWSEL_FORMULA;
      snprintf(design.name, sizeof design.name, "(TWMainIndexView%d)", n);
      ASSERT_EQ(GVViewCreate(raw.get(), &design, 0, nullptr, nullptr), 0u);
    }
  }
  Link link;
  link.On("people.odb").Names(TWTOKEN_ORDER_LIST, {"Name"});
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  uint32_t count = 0;
  EXPECT_EQ(link.c.Select(TWNULLHANDLE, 1, list.get(), &count), TWFAIL_EXTERNAL);
  // The Plexa error code is logged along with the failure.
  EXPECT_EQ(twtest::LogLast().externalCode, GVERR_NO_VIEW);
}

TEST_P(OrdexRead, StampWindowTakesWhatChangedAfterTheBase) {
  // Stamps: Ann in 1990, the others without one.
  struct Case {
    const char* what;
    const char* base;  // empty: unset
    std::vector<std::string> names;
  } cases[] = {
      {"no base: every stamped document", "", {"Ann"}},
      {"base before the stamp", "1980-01-01 00:00:00", {"Ann"}},
      {"base after the stamp", "2000-01-01 00:00:00", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Link link;
    // Born, a time item, is the stamp field, and only Ann has one.
    link.On("people.odb").Names(TWTOKEN_FIELD_LIST, {"Name"}).Str(TWTOKEN_STAMPFIELD, "Born");
    // With no base set, every document that has a stamp is taken.
    if (*k.base)
      link_test::SetField(link.c, TWTOKEN_BASESTAMP, TWTYPE_DATETIME,
                          [&](TWFIELD f) { twtest::SetValue(f, 1, k.base); });
    ASSERT_EQ(link.Connect(), TWSUCCESS);
    List list(1);
    uint32_t count = 0;
    ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, list.get(), &count), TWSUCCESS)
        << twtest::LogLast().text;
    std::vector<std::string> got;
    for (const auto& row : FetchAll(link, list)) got.push_back(row[0]);
    EXPECT_EQ(got, k.names);
  }
  // Name is a text item. Using it as the stamp field is not refused at connect; it fails at select
  // with TWFAIL_STAMPFIELD_TYPE.
  Link wrong;
  wrong.On("people.odb").Str(TWTOKEN_STAMPFIELD, "Name");
  ASSERT_EQ(wrong.Connect(), TWSUCCESS);
  List list(1);
  uint32_t count = 0;
  EXPECT_EQ(wrong.c.Select(TWNULLHANDLE, 1, list.get(), &count), TWFAIL_STAMPFIELD_TYPE);
}

TEST_P(OrdexRead, CatalogueListsFormsViewsAndFields) {
  Link link;
  link.On("people.odb");
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  struct Case {
    uint32_t kind;
    std::vector<std::string> names;
  } cases[] = {
      {TWOBJECT_METADATA, {"Memo", "O'Brien\\x", "Person", "Topic"}},
      {TWOBJECT_INDEX, {"ByName", "Threads"}},
      {TWOBJECT_FIELD, {"Age", "Body", "Born", "Name", "Note", "Scores", "Tags"}},
  };
  for (const Case& k : cases) {
    // A four-row list, so each fetch can bring back up to four names; n says how many arrived.
    List list(4);
    uint32_t count = 0;
    ASSERT_EQ(link.c.Catalog(k.kind, list.get(), &count), TWSUCCESS);
    // Each of the three kinds answers TWCOUNT_UNKNOWN rather than a count, so the loop reads until
    // a fetch fails.
    EXPECT_EQ(count, TWCOUNT_UNKNOWN);
    std::vector<std::string> got;
    for (;;) {
      uint32_t n = 0;
      if (link.c.Fetch(list.get(), 1, 4, &n) != TWSUCCESS) break;
      for (uint32_t i = 1; i <= n; ++i) got.push_back(list.Value(1, i).value_or(""));
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, k.names) << k.kind;
  }
  List list(1);
  uint32_t count = 0;
  EXPECT_EQ(link.c.Catalog(9, list.get(), &count), TWFAIL_UNAVAILABLE);
}

TEST_P(OrdexRead, BadInputIsReportedWithThePlexaText) {
  Link link;
  link.On("people.odb");
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  // The parenthesis is never closed, which the Plexa API reports as a formula error. Its code is
  // kept in the log.
  Text bad("SELECT (Age >");
  uint32_t count = 0;
  EXPECT_EQ(link.c.Execute(bad.get(), TWNULLHANDLE, &count), TWFAIL_EXTERNAL);
  EXPECT_EQ(twtest::LogLast().externalCode, GVERR_FORMULA);
  Link unknown;
  // The form Nobody does not exist. Connect still succeeds; the failure comes at execute and at
  // truncate, and the log names the form.
  unknown.On("people.odb", "Nobody");
  ASSERT_EQ(unknown.Connect(), TWSUCCESS);
  EXPECT_EQ(unknown.c.Execute(nullptr, TWNULLHANDLE, &count), TWFAIL_INVALID_METADATA);
  EXPECT_EQ(unknown.c.Action(TWACTION_TRUNCATE), TWFAIL_INVALID_METADATA);
  EXPECT_NE(twtest::LogLast().text.find("Nobody"), std::string::npos);
  // A View does not stand in for the form: truncation empties nothing without it.
  Link viewed;
  viewed.On("people.odb", "Nobody").Str(ordex::kView, "ByName");
  ASSERT_EQ(viewed.Connect(), TWSUCCESS);
  // The Person count is taken first, so the check afterwards shows that the truncation removed no
  // documents.
  const size_t people = Raw("people.odb").Search("Form = 'Person'").size();
  ASSERT_NE(people, 0u);
  EXPECT_EQ(viewed.c.Action(TWACTION_TRUNCATE), TWFAIL_INVALID_METADATA);
  EXPECT_NE(twtest::LogLast().text.find("Nobody"), std::string::npos);
  EXPECT_EQ(Raw("people.odb").Search("Form = 'Person'").size(), people);
  Link missing;
  missing.On("absent.odb");
  // A database that does not exist fails at connect, with the Plexa code logged.
  EXPECT_EQ(missing.Connect(), TWFAIL_EXTERNAL);
  EXPECT_EQ(twtest::LogLast().externalCode, GVERR_NO_DATABASE);
  // A server name of any length goes to the Plexa API as it is, never refused before it.
  Link far;
  // A 200-character server name is passed on to the Plexa API. Whatever that answers, it is not
  // the length refusal TWFAIL_PROPERTY_VALUE.
  far.On("people.odb").Str(TWTOKEN_SERVER, std::string(200, 's'));
  EXPECT_NE(far.Connect(), TWFAIL_PROPERTY_VALUE);
}

// A binary field takes a number item only in the number-list format: one that declares no
// format is a type mismatch, not whatever its values turn out to be.
TEST_P(OrdexRead, ABinaryFieldWithoutAFormatIsATypeMismatch) {
  for (const uint32_t format : {uint32_t{0}, uint32_t{TWSTREAMFMT_NUMBER_LIST}}) {
    SCOPED_TRACE(format);
    Link link;
    link.On("people.odb").Names(TWTOKEN_FIELD_LIST, {"Age"});
    ASSERT_EQ(link.Connect(), TWSUCCESS);
    uint32_t count = 0;
    // Select is given no result list, then Age is fetched into a binary field. The format set on
    // that field alone decides whether the fetch is accepted.
    ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, TWNULLHANDLE, &count), TWSUCCESS);
    List list(1);
    TWFIELD age = list.Add("Age", TWTYPE_BINARY);
    if (format != 0) {
      ASSERT_EQ(TWFieldSetFormatStream(age, 0, 0, format), TWSUCCESS);
    }
    uint32_t n = 0;
    EXPECT_EQ(link.c.Fetch(list.get(), 1, 1, &n), format == 0 ? TWFAIL_TYPE_MISMATCH : TWSUCCESS);
  }
}

// Calls on a link that is not connected: the form is not located (12545 naming it), a fetch
// has no result set, and the Plexa API refuses what needs the database, with its text logged.
TEST_P(OrdexRead, CallsOnALinkNotConnected) {
  Link link;
  link.On("people.odb").Str(TWTOKEN_INDEX, "ByName");
  List list(1);
  twtest::SetValue(list.Add("Name", TWTYPE_TEXT), 1, "Ann");
  TWFieldSetFlags(list.Field(1), TWFIELDF_KEY);
  uint32_t n = 0;
  // Each of these calls needs the form. On an unconnected link they all fail the same way and log
  // Person, the default form set by On.
  const std::pair<const char*, std::function<uint32_t()>> calls[] = {
      {"insert", [&] { return link.c.Insert(list.get(), 1, 1, &n); }},
      {"update", [&] { return link.c.Update(list.get(), 1, 1, &n); }},
      {"remove", [&] { return link.c.Remove(list.get(), 1, 1, &n); }},
      {"select", [&] { return link.c.Select(TWNULLHANDLE, 1, TWNULLHANDLE, &n); }},
      {"drop form", [&] { return link.c.Drop(TWOBJECT_METADATA); }},
  };
  for (const auto& [what, call] : calls) {
    EXPECT_EQ(call(), TWFAIL_INVALID_METADATA) << what;
    EXPECT_EQ(twtest::LogLast().text, "Metadata object 'Person' does not exist") << what;
  }
  EXPECT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWFAIL_NO_RESULTSET);
  // Creating a form and dropping an index reach the Plexa API, which refuses both without an open
  // database; the index drop logs GVERR_NO_VIEW.
  EXPECT_EQ(link.c.Create(TWOBJECT_METADATA, list.get()), TWFAIL_EXTERNAL);
  EXPECT_EQ(link.c.Drop(TWOBJECT_INDEX), TWFAIL_EXTERNAL);
  EXPECT_EQ(twtest::LogLast().externalCode, GVERR_NO_VIEW);
  List forms(1);
  // The form catalogue still answers, but it is empty: the first fetch is already at end of data.
  ASSERT_EQ(link.c.Catalog(TWOBJECT_METADATA, forms.get(), &n), TWSUCCESS);
  EXPECT_EQ(link.c.Fetch(forms.get(), 1, 1, &n), TWFAIL_END_OF_DATA);
}

// FilePath takes the current directory at connect only when it was never set: set to nothing
// it stays nothing.
TEST_P(OrdexRead, FilePathTakesTheCurrentDirectoryOnlyWhenNeverSet) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  Link never;
  never.On("people.odb");
  ASSERT_EQ(never.Connect(), TWSUCCESS);
  // Connect fills FilePath from the working directory, with the same trailing slash that setting
  // the property adds.
  EXPECT_EQ(link_test::GetText(never.c, ordex::kFilePath), std::string(cwd) + "/");
  Link empty;
  // When FilePath is set to empty before connect, it stays empty after it.
  empty.On("people.odb").Str(ordex::kFilePath, "");
  ASSERT_EQ(empty.Connect(), TWSUCCESS);
  EXPECT_EQ(link_test::GetText(empty.c, ordex::kFilePath), "");
}

}  // namespace

namespace {

using namespace ordex_test;

// These rest on the document store's newer behaviour: full text by whole words, temporary
// views reclaimed from runs that died, the stamp window's scratch document under the form
// check. Until the store has it they are skipped, not failed.
TEST_P(OrdexRead, FullTextMatchesWholeWords) {
  struct Case {
    const char* query;
    size_t want;
  } cases[] = {{"starting", 1}, {"\"starting art\"", 1}, {"tart", 0}};
  // "tart" appears inside "starting" and "art" but is no whole word, so it finds nothing. The
  // quoted phrase still matches Cid's Note.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    Link link;
    link.On("people.odb").Names(TWTOKEN_FIELD_LIST, {"Name"}).Str(ordex::kFullTextQuery, k.query);
    ASSERT_EQ(link.Connect(), TWSUCCESS);
    List list(1);
    uint32_t count = 0;
    ASSERT_EQ(link.c.Execute(nullptr, list.get(), &count), TWSUCCESS);
    const size_t got = FetchAll(link, list).size();
    EXPECT_EQ(got, k.want);
  }
}

TEST_P(OrdexRead, TemporaryViewOfADeadRunIsReclaimed) {
  // The child makes a temporary view in its own process and exits without closing the database or
  // ending the API, so the view is left behind.
  const pid_t child = fork();
  if (child == 0) {
    GVDB db = 0;
    GVViewDesign design{};
    design.style = GVVIEW_TEMPORARY;
    design.selectionKind = GVVIEWSEL_FORMULA;
    snprintf(design.name, sizeof design.name, "(TWMainIndexView0)");
    const bool made = _GVInit(GV_VERSION, 0, 0, 0) == 0 &&
                      GVDatabaseOpen(nullptr, Db("people.odb").c_str(), 0, &db) == 0 &&
                      GVViewCreate(db, &design, 0, nullptr, nullptr) == 0;
    _exit(made ? 0 : 1);  // dies holding the view
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Exit code 0 shows the child made the view; 1 means one of its steps failed.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Link link;
  link.On("people.odb").Names(TWTOKEN_FIELD_LIST, {"Name"}).Names(TWTOKEN_ORDER_LIST, {"Name"});
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  uint32_t count = 0;
  // The select must take the name back rather than fail, as it does in the test where all names
  // are taken.
  ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, list.get(), &count), TWSUCCESS);
  EXPECT_EQ(FetchAll(link, list).size(), 3u);
  ASSERT_EQ(link.c.Action(TWACTION_RESET), TWSUCCESS);
  Raw raw("people.odb");
  // The dead run's view was reclaimed when its name was tried, and ours went at reset.
  EXPECT_EQ(GVViewLocateByName(raw.get(), "(TWMainIndexView0)"), 0u);
}

TEST_P(OrdexRead, StampWindowUnderTheFormCheck) {
  Link link;
  link.On("people.odb")
      .Names(TWTOKEN_FIELD_LIST, {"Name"})
      .Str(TWTOKEN_STAMPFIELD, "Born")
      .Num(ordex::kEnforceForm, 1);
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  uint32_t count = 0;
  // EnforceForm is combined with a stamp field. The select must still succeed and give only Ann,
  // the one Person with a stamp.
  const uint32_t st = link.c.Select(TWNULLHANDLE, 1, list.get(), &count);
  ASSERT_EQ(st, TWSUCCESS);
  EXPECT_EQ(FetchAll(link, list).size(), 1u);
}

// Each OrdexRead test runs once per engine, with the instance named by EngineName.
INSTANTIATE_TEST_SUITE_P(Stores, OrdexRead,
                         ::testing::Values(storetest::Engine::kSqlite,
                                           storetest::Engine::kPostgres),
                         storetest::EngineName);

}  // namespace
