// The script extension through our host with the real engine: messages, registration,
// class control, script dates, the error path, objects and dynamic properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "scriptbind_fixture.h"

namespace {

using qshost::DoubleValue;
using qshost::IntValue;
using qshost::ObjectValue;
using qshost::RefValue;
using qshost::StringValue;
using qstest::ScriptFixture;

// Scriptbind adds nothing to the shared fixture. Its tests use ext_ as the loaded extension and
// in_ as an instance that is already registered. Several tests reset in_ to build instances of
// their own.
class Scriptbind : public ScriptFixture {};

// ---------------------------------------------------------------- messages ------------

TEST_F(Scriptbind, MessagesAnswerByCode) {
  // The extension's message procedure is fed each message and argument pair, and its answer is
  // compared. Message 4 hands back the address of MainEntryPoint for argument 1 and of
  // QSXClassControl for argument 2. A code such as 0xFFFF answers -1.
  const qshost::Extension& ext = *ext_;
  const auto entry = reinterpret_cast<intptr_t>(ext.Symbol("MainEntryPoint"));
  const auto control = reinterpret_cast<intptr_t>(ext.Symbol("QSXClassControl"));
  ASSERT_NE(entry, 0);
  struct Case {
    uint32_t message;
    uintptr_t arg;
    intptr_t answer;
  } cases[] = {
      {0, 8, 1},   {0, 7, 0},       {0, 0, 0}, {4, 1, entry}, {4, 2, control},
      {4, 3, 1},   {4, 0, 1},       {5, 0, 1}, {6, 0, 8},     {7, 0, 1},
      {7, 4, 5},   {7, 8, 9},       {7, 9, 1}, {7, 1000, 1},  {8, 0, -1},
      {12, 0, -1}, {0xFFFF, 0, -1}, {3, 0, 0}, {11, 0, 0},
  };
  // The pointer argument is 0 throughout, so these rows check only answers that need no record.
  for (const Case& c : cases)
    EXPECT_EQ(ext.Message(c.message, c.arg, 0), c.answer)
        << "message " << c.message << " arg " << c.arg;

  // Message 1 fills the version into a zeroed instance record and answers 0; given no record, it
  // still answers 0.
  QsxInstance record{};
  EXPECT_EQ(ext.Message(1, reinterpret_cast<uintptr_t>(&record), 0), 0);
  EXPECT_EQ(record.version, QSX_VERSION);
  EXPECT_EQ(ext.Message(1, 0, 0), 0);
  // Registration needs the instance's slots.
  EXPECT_EQ(ext.Message(2, 0, 0), QSX_NO_OBJECT);
  EXPECT_EQ(ext.Message(2, reinterpret_cast<uintptr_t>(&record), 0), QSX_NO_OBJECT);

  // MainEntryPoint fills the entry record it is given and returns that same pointer, with a
  // message procedure set.
  QsxEntryRecord er{};
  auto main = reinterpret_cast<QsxMainEntryFn>(entry);
  EXPECT_EQ(main(&er, 0), &er);
  EXPECT_EQ(er.version, QSX_VERSION);
  EXPECT_NE(er.msgProc, 0u);
}

// in_ is dropped first so that only the instances made here are alive. Each instance is built with
// a text of 0, 1, 256 or 300 letters. The first class registered keeps at most 256 of them, so 300
// becomes 256 and the shorter texts come back whole.
TEST_F(Scriptbind, KeptTextIsCutTo256) {
  in_.reset();
  for (size_t length : {0u, 1u, 256u, 300u}) {
    qshost::Instance in(*ext_, std::string(length, 'k'));
    ASSERT_EQ(in.Start(), QSX_OK);
    ASSERT_FALSE(in.classes.empty());
    EXPECT_EQ(in.classes.front().keptText.size(), std::min<size_t>(length, 256)) << length;
  }
}

// ---------------------------------------------------------------- registration --------

TEST_F(Scriptbind, RegistersNineClassesFourFunctionsAndEveryConstant) {
  // The classes arrive in this order, which runs backwards through their class numbers: TWActivity
  // is 1, which the QST_OBJECT_OF(1) result of its New shows, and TWDatetimeParts is 9, which the
  // 0x908 id of twYear shows.
  std::vector<std::string> names;
  for (const qshost::ClassInfo& c : in_->classes) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"TWDatetimeParts", "TWDatetime", "TWNumeric",
                                             "TWCurrency", "TWStream", "TWField", "TWFieldList",
                                             "TWConnect", "TWActivity"}));
  // Every class shares one control routine by name and has a 16-byte identifier whose first byte
  // is 0x80 plus its class number. Its New carries the class number in the high byte of its id,
  // the constructor flag in its count, a result of its own class and a reference of class number
  // times 100 plus 20. For TWActivity (class 1) that gives a first byte of 0x81, a New id of 0x100
  // and a reference of 120.
  for (const qshost::ClassInfo& c : in_->classes) {
    EXPECT_EQ(c.controlName, "QSXClassControl");
    ASSERT_EQ(c.id.size(), 16u);
    EXPECT_EQ(c.id[0], 0x80 + c.classNumber) << c.name;
    const qshost::MethodInfo* ctor = c.Method("New");
    ASSERT_NE(ctor, nullptr) << c.name;
    EXPECT_EQ(ctor->id, c.classNumber << 8);
    EXPECT_EQ(ctor->count & QST_NEW_FLAG, QST_NEW_FLAG);
    EXPECT_EQ(ctor->types[0], QST_OBJECT_OF(c.classNumber));
    EXPECT_EQ(ctor->reference, c.classNumber * 100 + 20);
  }
  // A few rows letter for letter: declared kinds and argument names.
  const qshost::MethodInfo* fetch = in_->Class("TWConnect")->Method("Fetch");
  ASSERT_NE(fetch, nullptr);
  // Member ids put the class number in the high byte, so 0x208 is method 8 of TWConnect, class 2.
  EXPECT_EQ(fetch->id, 0x208u);
  // The first entry of types is the result kind and the second is QST_SELF. The four argument
  // names therefore match the six types without their first two entries.
  EXPECT_EQ(fetch->types,
            (std::vector<uint32_t>{QST_INT, QST_SELF, QST_OBJECT_OF(3), QST_INT | QST_BYVAL,
                                   QST_INT | QST_BYVAL, QST_INT}));
  EXPECT_EQ(fetch->argNames, (std::vector<std::string>{"twDestFieldlist", "twRecordIndex",
                                                       "twRecordCount", "twAffectedCount"}));
  EXPECT_EQ(in_->Class("TWActivity")->Method("GetPropertyInt")->argNames[0], "twProertyToken");
  // Texts and destination variables are any value, handed over by reference when the script
  // passes a variable; a string is passed by value.
  EXPECT_EQ(in_->Class("TWFieldList")->Method("Lookup")->types,
            (std::vector<uint32_t>{QST_INT, QST_SELF, QST_ANY, QST_ANY, QST_INT}));
  EXPECT_EQ(in_->Class("TWStream")->Method("DataSet")->types,
            (std::vector<uint32_t>{QST_INT, QST_SELF, QST_INT | QST_BYVAL, QST_ANY,
                                   QST_INT | QST_BYVAL}));
  EXPECT_EQ(in_->Class("TWActivity")->Method("New")->types,
            (std::vector<uint32_t>{QST_OBJECT_OF(1), QST_SELF, QST_INT | QST_BYVAL,
                                   QST_STRING | QST_BYVAL}));
  EXPECT_EQ(in_->Class("TWActivity")->Method("GetStatusAsQsString")->types,
            (std::vector<uint32_t>{QST_STRING, QST_SELF, QST_INT | QST_BYVAL | QST_OPTIONAL}));
  EXPECT_EQ(in_->Class("TWActivity")->Property("RaiseExceptions")->id, 0x800001u);
  EXPECT_EQ(in_->Class("TWDatetimeParts")->Property("twYear")->id, 0x908u);
  // 0x25 is 37 methods on TWStream.
  EXPECT_EQ(in_->Class("TWStream")->methods.size(), 0x25u);

  // The functions keep their registration order as their index, from 0 to 3. Only TWINTFROMSTREAM
  // is checked to return an integer.
  ASSERT_EQ(in_->functions.size(), 4u);
  const char* functions[] = {"TWFLOATFROMCURRENCY", "TWFLOATFROMNUMERIC", "TWFLOATFROMSTREAM",
                             "TWINTFROMSTREAM"};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(in_->functions[i].name, functions[i]);
    EXPECT_EQ(in_->functions[i].index, i);
  }
  EXPECT_EQ(in_->functions[3].resultType, QST_INT);

  // There are 432 constants: the first 426 are integers, and the last 6 are doubles, starting at
  // TWMAX_FLOAT_PVALUE, which holds the largest double.
  ASSERT_EQ(in_->constants.size(), 432u);
  for (size_t i = 0; i < in_->constants.size(); ++i)
    EXPECT_EQ(in_->constants[i].value.kind, i < 426 ? QSV_INT : QSV_DOUBLE)
        << in_->constants[i].name;
  EXPECT_EQ(in_->constants.front().name, "TWNULLHANDLE");
  EXPECT_EQ(in_->Constant("TWFAIL_END_OF_DATA")->value.u.i, 12290);
  // 0xA0 is the 160 that qsrun prints for twstreamfmt_unicode.
  EXPECT_EQ(in_->Constant("TWSTREAMFMT_UNICODE")->value.u.i, 0xA0);
  EXPECT_EQ(in_->constants[426].name, "TWMAX_FLOAT_PVALUE");
  EXPECT_EQ(in_->Constant("TWMAX_FLOAT_PVALUE")->value.u.d, std::numeric_limits<double>::max());
}

// A probe instance is started once only to copy TWActivity's identifier. The copy is kept in a
// function-level static so the pointer stays valid after the probe is gone.
TEST_F(Scriptbind, RegistrationAnswers) {
  in_.reset();
  const uint8_t* activityId = nullptr;
  {
    qshost::Instance probe(*ext_);
    ASSERT_EQ(probe.Start(), QSX_OK);
    static std::vector<uint8_t> id = probe.Class("TWActivity")->id;
    activityId = id.data();
  }
  // Each case lets the host answer QSX_OK to registration calls before call number failAt and
  // status from then on. Calls are counted over the classes first, then the functions, then the
  // constants.
  struct Case {
    const char* what;
    int failAt;  // the registration answered with status; 0 none
    uint32_t status;
    uint32_t started;  // what registration answers
    size_t classes, functions, constants;
    bool module;
  } cases[] = {
      {"every slot answers 17", 1000000, QSX_EXISTS, QSX_OK, 0, 0, 0, true},
      {"third class fails", 3, 5, 5, 2, 0, 0, false},
      {"a function fails", 11, 7, 7, 9, 1, 0, false},
      {"a constant fails", 14 + 426 + 2, 9, 9, 9, 4, 428, false},
  };
  for (const Case& c : cases) {
    qshost::Instance in(*ext_);
    in.answer = [&c](int n) { return n >= c.failAt ? c.status : QSX_OK; };
    // For the first case the counting answer is replaced: every call answers QSX_EXISTS, nothing
    // is recorded as new, and the start still succeeds with a module.
    if (c.status == QSX_EXISTS) in.answer = [](int) { return QSX_EXISTS; };
    EXPECT_EQ(in.Start(), c.started) << c.what;
    EXPECT_EQ(in.classes.size(), c.classes) << c.what;
    EXPECT_EQ(in.functions.size(), c.functions) << c.what;
    EXPECT_EQ(in.constants.size(), c.constants) << c.what;
    // An activity can be made by identifier only when the start left a module. It is released
    // again so that the instance ends with nothing of its own left.
    QsxObject* act = nullptr;
    EXPECT_EQ(in.CreateById(activityId, {IntValue(0)}, &act), c.module ? QSX_OK : QSX_NO_OBJECT)
        << c.what;
    if (act != nullptr) in.Release(act);
  }
}

// The registration is an export of its own (a host may call it instead of sending message 2),
// and message 2 answers what it answers, cut to 16 bits.
TEST_F(Scriptbind, InitEverythingIsExportedAndMessage2GoesThroughIt) {
  in_.reset();
  auto init = reinterpret_cast<QsxInitFn>(ext_->Symbol("InitEverything"));
  ASSERT_NE(init, nullptr) << "InitEverything is not among the library's dynamic symbols";

  {
    qshost::Instance in(*ext_);
    // Message 1 readies the record first. InitEverything then registers into it directly, with no
    // message 2.
    ASSERT_EQ(ext_->Message(1, reinterpret_cast<uintptr_t>(in.record()), 0), 0);
    ASSERT_EQ(init(in.record(), nullptr), QSX_OK);
    EXPECT_EQ(in.classes.size(), 9u);
    EXPECT_EQ(in.functions.size(), 4u);
    EXPECT_EQ(in.constants.size(), 432u);
    // Its module object serves the instance as message 2's does.
    QsxObject* act = nullptr;
    const std::vector<uint8_t> id = in.Class("TWActivity")->id;
    ASSERT_EQ(in.CreateById(id.data(), {IntValue(0)}, &act), QSX_OK);
    EXPECT_NE(act, nullptr);
    // A second activity in the same instance answers QSX_EXISTS, the status 17 that qsrun reports
    // for "a second activity".
    EXPECT_EQ(in.CreateById(id.data(), {IntValue(0)}, &act), QSX_EXISTS);
    // Started by hand: message 3 is the test's to send.
    EXPECT_EQ(ext_->Message(3, reinterpret_cast<uintptr_t>(in.record()), 0), 0);
  }

  // InitEverything with no record answers QSX_NO_OBJECT.
  EXPECT_EQ(init(nullptr, nullptr), QSX_NO_OBJECT);
  // Only the first class registration gets hostStatus; all later calls answer QSX_OK. QSX_EXISTS
  // there still succeeds, but the host keeps 8 new classes. Status 5 stops registration with
  // nothing kept. 0x10005 is returned whole by InitEverything, but message 2 cuts it to 16 bits:
  // 0x10005 & 0xFFFF = 5.
  struct Case {
    uint32_t hostStatus;  // what the host answers the first class registration
    uint32_t init;        // InitEverything's answer
    intptr_t message2;    // message 2's answer
    size_t classes;       // registered as new (the host keeps no copy of a known one)
  } cases[] = {
      {QSX_OK, QSX_OK, QSX_OK, 9},
      {QSX_EXISTS, QSX_OK, QSX_OK, 8},
      {5, 5, 5, 0},
      {0x10005, 0x10005, 5, 0},
  };
  for (const Case& c : cases) {
    for (bool byMessage : {false, true}) {
      qshost::Instance in(*ext_);
      in.answer = [&c](int n) { return n == 1 ? c.hostStatus : QSX_OK; };
      const uintptr_t record = reinterpret_cast<uintptr_t>(in.record());
      if (byMessage)
        EXPECT_EQ(ext_->Message(2, record, 0), c.message2) << c.hostStatus;
      else
        EXPECT_EQ(init(in.record(), nullptr), c.init) << c.hostStatus;
      EXPECT_EQ(in.classes.size(), c.classes) << c.hostStatus;
      // Message 3 ends each instance, whichever way it was registered, before the next round
      // builds another.
      EXPECT_EQ(ext_->Message(3, record, 0), 0);
    }
  }
}

// The fixture's instance is registered a second time here. Message 3 then ends it while the test
// still holds the activity's handle.
TEST_F(Scriptbind, RegisteringTwiceLeavesNoModuleBehind) {
  // The second registration meets names known already (17) and succeeds.
  ASSERT_EQ(in_->Start(), QSX_OK);
  EXPECT_EQ(in_->classes.size(), 9u);
  EXPECT_EQ(in_->constants.size(), 432u);
  QsxObject* act = nullptr;
  const std::vector<uint8_t> id = in_->Class("TWActivity")->id;
  ASSERT_EQ(in_->CreateById(id.data(), {IntValue(0)}, &act), QSX_OK);
  // Message 3 takes every module object of the instance with it: none is left to create in.
  in_->End();
  // What the host still holds of the instance is gone with its module: every call answers 18
  // and none reaches the deleted object.
  for (uint32_t code : {258u, 261u, 262u, 263u, 264u, 265u, 270u, 277u, 300u}) {
    // Each control call is made through the handle of an activity that was deleted with its
    // module.
    QsxCall call{};
    call.object = act;
    EXPECT_EQ(in_->Control(code, call), QSX_NO_OBJECT) << code;
  }
  QsxObject* again = nullptr;
  EXPECT_EQ(in_->CreateById(id.data(), {IntValue(0)}, &again), QSX_NO_OBJECT);
  EXPECT_EQ(again, nullptr);
  // The activity went with its module: a new instance may make one.
  in_ = std::make_unique<qshost::Instance>(*ext_);
  ASSERT_EQ(in_->Start(), QSX_OK);
  EXPECT_NE(Activity(), nullptr);
}

// ---------------------------------------------------------------- class control -------

TEST_F(Scriptbind, ClassControlWithoutObject) {
  // With a zeroed call record, and so no object, every listed control code answers QSX_NO_OBJECT.
  for (uint32_t code : {258u, 259u, 261u, 262u, 263u, 264u, 265u, 270u, 277u, 278u, 279u, 300u}) {
    QsxCall call{};
    EXPECT_EQ(in_->Control(code, call), QSX_NO_OBJECT) << code;
  }
  // A GET with no call record at all answers the same.
  EXPECT_EQ(ext_->Control(in_->record(), QSXC_GET, nullptr), QSX_NO_OBJECT);
}

TEST_F(Scriptbind, ClassControlWithObject) {
  ASSERT_NE(Activity(), nullptr);
  QsxObject* cy = New("TWCurrency", {}, "cy");
  ASSERT_NE(cy, nullptr);
  QsValue result{};
  QsValue value = DoubleValue(2.5);
  const std::u16string name = u"AsQsDouble";
  struct Case {
    uint32_t code;
    uint32_t member;
    QsValue* result;
    const char16_t* name;
    uint32_t answer;
  } cases[] = {
      {QSXC_REFUSED, 0, nullptr, nullptr, QSX_NO_OBJECT},
      {QSXC_ADD_REF, 0, nullptr, nullptr, QSX_OK},
      {QSXC_RELEASE, 0, nullptr, nullptr, QSX_OK},
      {QSXC_SET, 0x601, &value, nullptr, QSX_OK},
      {QSXC_GET, 0x601, &result, nullptr, QSX_OK},
      {QSXC_GET, 0x6FF, &result, nullptr, QSX_NO_OBJECT},
      {QSXC_CALL, 0x602, &result, nullptr, QSX_OK},  // Clear
      {QSXC_CALL, 0x608, &result, nullptr, QSX_NO_METHOD},
      {QSXC_CALL, 0x100, &result, nullptr, QSX_NO_METHOD},
      {QSXC_LOOKUP, 0, nullptr, name.c_str(), QSX_NO_OBJECT},
      {QSXC_WALK_BEGIN, 0, nullptr, nullptr, QSX_NO_OBJECT},
      {QSXC_WALK_STEP, 0, &result, nullptr, QSX_NO_OBJECT},
      {QSXC_WALK_END, 0, nullptr, nullptr, QSX_NO_OBJECT},
      {300, 0, nullptr, nullptr, QSX_OK},
  };
  for (const Case& c : cases) {
    QsxCall call{};
    call.object = cy;
    call.member = c.member;
    call.result = c.result;
    call.name = reinterpret_cast<const uint16_t*>(c.name);
    EXPECT_EQ(in_->Control(c.code, call), c.answer) << c.code << " " << c.member;
    // Only the successful GET writes the value checked here; the CALL rows also write into result,
    // so the check is limited to this row.
    if (c.code == QSXC_GET && c.answer == QSX_OK) {
      EXPECT_EQ(result.u.d, 2.5);
    }
  }
  // result is cleared because the GET and CALL rows left values in it.
  in_->Clear(result);
  // Clear, member 0x602, ran after the GET, so the currency now reads 0.
  EXPECT_EQ(GetDouble(cy, "AsQsDouble"), 0.0);  // after Clear

  // Delete: the object is gone and the call record forgets it.
  QsxObject* other = nullptr;
  ASSERT_EQ(in_->Create("TWNumeric", {}, &other), QSX_OK);
  QsxCall del{};
  del.object = other;
  EXPECT_EQ(in_->Control(QSXC_DELETE, del), QSX_OK);
  EXPECT_EQ(del.object, nullptr);
}

TEST_F(Scriptbind, CreateByClass) {
  std::vector<uint8_t> unknown = in_->Class("TWActivity")->id;
  unknown[0] = 0x8A;  // one past class 9
  std::vector<uint8_t> zero(16, 0);
  // obj is set to a non-null value first so that each check proves the call itself wrote nullptr.
  QsxObject* obj = reinterpret_cast<QsxObject*>(uintptr_t{1});
  // Before any TWActivity: only a TWActivity may be made.
  EXPECT_EQ(in_->Create("TWField", {IntValue(TWTYPE_INT), IntValue(1)}, &obj), QSX_NO_OBJECT);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(in_->CreateById(unknown.data(), {}, &obj), QSX_NO_OBJECT);
  ASSERT_NE(Activity(), nullptr);
  // With the activity made, an identifier of none of the nine answers success and no object.
  for (const std::vector<uint8_t>& id : {unknown, zero}) {
    obj = reinterpret_cast<QsxObject*>(uintptr_t{1});
    EXPECT_EQ(in_->CreateById(id.data(), {}, &obj), QSX_OK);
    EXPECT_EQ(obj, nullptr);
  }
  obj = nullptr;
  // A second activity answers QSX_EXISTS and hands back no object.
  EXPECT_EQ(in_->Create("TWActivity", {IntValue(0)}, &obj), QSX_EXISTS);
  EXPECT_EQ(obj, nullptr);
  for (const char* cls : {"TWConnect", "TWFieldList", "TWField", "TWStream", "TWCurrency",
                          "TWNumeric", "TWDatetime", "TWDatetimeParts"})
    EXPECT_NE(New(cls), nullptr) << cls;
  // Each of the eight classes gives an object even when made with no arguments. The TWConnect made
  // with none still raises TWFAIL_LINK_NOT_FOUND, which Raised() reports after the loop.
  EXPECT_EQ(Raised(), TWFAIL_LINK_NOT_FOUND) << "a connection to nothing fails";
}

// The query hands back the object itself for the one identifier in iid, and the test then releases
// what the query handed out.
TEST_F(Scriptbind, QueryAnswersOnlyTheScriptInterface) {
  ASSERT_NE(Activity(), nullptr);
  QsxObject* s = New("TWStream");
  ASSERT_NE(s, nullptr);
  uint8_t iid[16] = {0x00, 0xB4, 0x41, 0x7A, 0x1E, 0x5B, 0xCF, 0x11,
                     0xA3, 0x6D, 0x00, 0x80, 0xC7, 0xE2, 0x94, 0x1A};
  QsxObject* out = nullptr;
  EXPECT_EQ(s->table->query(s, iid, &out), QSX_OK);
  EXPECT_EQ(out, s);
  s->table->release(s);
  // Any other identifier: no object, and no failure either.
  iid[0] = 0x01;
  out = s;
  EXPECT_EQ(s->table->query(s, iid, &out), QSX_OK);
  EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------- dates ---------------

struct Parts {
  // Parts holds the calendar fields read from a TWDatetimeParts and is compared field by field
  // with the defaulted ==.
  int year, month, day, hour, minute, second, hundredth;
  bool operator==(const Parts&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Parts& p) {
  return os << p.year << "-" << p.month << "-" << p.day << " " << p.hour << ":" << p.minute << ":"
            << p.second << "." << p.hundredth;
}

// ScriptDates gives each test an activity, a TWDatetime in the script variable dt and a
// TWDatetimeParts in parts.
class ScriptDates : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    ASSERT_NE(Activity(), nullptr);
    dt_ = New("TWDatetime", {}, "dt");
    parts_ = New("TWDatetimeParts", {}, "parts");
  }
  // A bad date is raised, not answered: the write still answers QSX_OK, and Raised() carries the
  // failure.
  void Write(double date) { EXPECT_EQ(in_->Set(dt_, "AsQsDatetime", DoubleValue(date)), QSX_OK); }
  // GetParts(0, parts) fills the parts object; each property is then read as a double and cut to
  // int.
  Parts Read() {
    EXPECT_EQ(CallInt(dt_, "GetParts", {IntValue(0), ObjectValue(parts_)}), 0);
    auto p = [&](const char* n) { return static_cast<int>(GetDouble(parts_, n)); };
    return {p("twYear"),   p("twMonth"),  p("twDay"),      p("twHour"),
            p("twMinute"), p("twSecond"), p("twHundredth")};
  }
  QsxObject* dt_ = nullptr;
  QsxObject* parts_ = nullptr;
};

TEST_F(ScriptDates, WrittenAndReadBack) {
  struct Case {
    double date;
    Parts parts;
    double readBack;
  } cases[] = {
      {0, {1899, 12, 30, 0, 0, 0, 0}, 0},
      {1.5, {1899, 12, 31, 12, 0, 0, 0}, 1.5},
      {0.75, {1899, 12, 30, 18, 0, 0, 0}, 0.75},
      // Before the epoch a date reads back as written. Adding the time of day to the day
      // number (-1 + 0.25) would read -0.75, which writes as 30 December 18:00: a script
      // that copies a date from one object to another would move it by a day and a half.
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}, -1.25},
      {-0.75, {1899, 12, 30, 18, 0, 0, 0}, 0.75},
      {-2.5, {1899, 12, 28, 12, 0, 0, 0}, -2.5},
      {-693593, {1, 1, 1, 0, 0, 0, 0}, -693593},
      {2958465.5, {9999, 12, 31, 12, 0, 0, 0}, 2958465.5},
      // The engine's years go on to 32767.
      {2958466.25, {10000, 1, 1, 6, 0, 0, 0}, 2958466.25},
      {11274306.5, {32767, 12, 31, 12, 0, 0, 0}, 11274306.5},
      {45000 + 43136.0 / 86400, {2023, 3, 15, 11, 58, 56, 0}, 45000 + 43136.0 / 86400},
      // Rounded to the second, carried into the next day.
      {45000 + 86399.7 / 86400, {2023, 3, 16, 0, 0, 0, 0}, 45001},
      // Before the epoch the time of day runs forward from the day's start as well, so the
      // carry goes to the following midnight, never back.
      {-1.99, {1899, 12, 29, 23, 45, 36, 0}, -1.99},
      {-1 - 86399.4 / 86400, {1899, 12, 29, 23, 59, 59, 0}, -1 - 86399.0 / 86400},
      {-1.9999999, {1899, 12, 30, 0, 0, 0, 0}, 0},
      {-1 - 86399.7 / 86400, {1899, 12, 30, 0, 0, 0, 0}, 0},
      {-0.9999999, {1899, 12, 31, 0, 0, 0, 0}, 1},
      {-693593.9999999, {1, 1, 2, 0, 0, 0, 0}, -693592},
      {60 + 1.0 / 86400, {1900, 2, 28, 0, 0, 1, 0}, 60 + 1.0 / 86400},
      {61, {1900, 3, 1, 0, 0, 0, 0}, 61},
  };
  // Raised() must stay 0 for every date in the table, including both ends of the year range.
  for (const Case& c : cases) {
    Write(c.date);
    EXPECT_EQ(Raised(), 0u) << c.date;
    EXPECT_EQ(Read(), c.parts) << c.date;
    EXPECT_NEAR(GetDouble(dt_, "AsQsDatetime"), c.readBack, 1e-9) << c.date;
  }
}

// All 86400 seconds of day 45000 must read back bit for bit. ASSERT stops at the first miss, so a
// bad conversion does not print thousands of failures.
TEST_F(ScriptDates, EverySecondOfADayReadsBackAsWritten) {
  for (int s = 0; s < 86400; ++s) {
    const double date = 45000 + s / 86400.0;
    Write(date);
    const double back = GetDouble(dt_, "AsQsDatetime");
    ASSERT_EQ(std::llround((back - 45000) * 86400), s) << "second " << s;
    ASSERT_EQ(back, date) << "second " << s;
  }
}

// Only year, month, day, hour and hundredth are set; the date is written through SetParts with
// TWPARTSF_GMT. The stored value is exactly 36925.5 (2001-02-03 12:00) with no half second added,
// while twHundredth still reads 50 after GetParts.
TEST_F(ScriptDates, HundredthsAreNotRead) {
  EXPECT_EQ(in_->Set(parts_, "twYear", IntValue(2001)), QSX_OK);
  EXPECT_EQ(in_->Set(parts_, "twMonth", IntValue(2)), QSX_OK);
  EXPECT_EQ(in_->Set(parts_, "twDay", IntValue(3)), QSX_OK);
  EXPECT_EQ(in_->Set(parts_, "twHour", IntValue(12)), QSX_OK);
  EXPECT_EQ(in_->Set(parts_, "twHundredth", IntValue(50)), QSX_OK);
  ASSERT_EQ(CallInt(dt_, "SetParts", {ObjectValue(parts_), IntValue(TWPARTSF_GMT)}), 0);
  EXPECT_EQ(Read().hundredth, 50);
  EXPECT_DOUBLE_EQ(GetDouble(dt_, "AsQsDatetime"), 36925.5);
}

// 11274307.0 is the day after 31 December 32767. 11274306.999999999 rounds to that following
// midnight, and -693594 lies before 1 January of year 1. Every bad value raises
// TWFAIL_INVALID_DATETIME and leaves the 1.5 written before it.
TEST_F(ScriptDates, OutsideTheYearsFailsAndKeepsTheValue) {
  Write(1.5);
  for (double bad : {11274307.0, 11274306.999999999, -693594.0, -693594.5, 1e300, -1e300,
                     std::nan(""), std::numeric_limits<double>::infinity()}) {
    Write(bad);
    EXPECT_EQ(Raised(), TWFAIL_INVALID_DATETIME) << bad;
    EXPECT_EQ(GetDouble(dt_, "AsQsDatetime"), 1.5) << bad;
  }
  // The same through a field and a stream.
  QsxObject* f = New("TWField", {IntValue(TWTYPE_DATETIME), IntValue(1)});
  // A field and a stream answer QSX_OK to the bad write and raise the same failure.
  EXPECT_EQ(in_->Set(f, "AsQsDatetime", DoubleValue(1e12)), QSX_OK);
  EXPECT_EQ(Raised(), TWFAIL_INVALID_DATETIME);
  QsxObject* s = New("TWStream");
  EXPECT_EQ(in_->Set(s, "AsQsDatetime", DoubleValue(-1e9)), QSX_OK);
  EXPECT_EQ(Raised(), TWFAIL_INVALID_DATETIME);
}

// ---------------------------------------------------------------- errors --------------

TEST_F(Scriptbind, ErrorPath) {
  // RaiseExceptions reads -1 at first. Writing 0 turns raising off, and writing any other value, 7
  // here, reads back as -1. Either way, GetInt's failure is the method's result. Only with raising
  // on is it also kept in errorStatus and errorText and reported by Raised().
  QsxObject* act = Activity();
  EXPECT_EQ(GetDouble(act, "RaiseExceptions"), -1);
  QsxObject* f = New("TWField", {IntValue(TWTYPE_INT), IntValue(1)}, "f");
  QsValue out{};
  // Without a raise the status is the result only.
  EXPECT_EQ(in_->Set(act, "RaiseExceptions", IntValue(0)), QSX_OK);
  EXPECT_EQ(GetDouble(act, "RaiseExceptions"), 0);
  EXPECT_EQ(CallInt(f, "GetInt", {IntValue(9), RefValue(&out), RefValue(&out)}),
            static_cast<int32_t>(TWFAIL_RECORD_INDEX));
  EXPECT_EQ(Raised(), 0u);
  EXPECT_EQ(in_->Set(act, "RaiseExceptions", IntValue(7)), QSX_OK);
  EXPECT_EQ(GetDouble(act, "RaiseExceptions"), -1);
  EXPECT_EQ(CallInt(f, "GetInt", {IntValue(9), RefValue(&out), RefValue(&out)}),
            static_cast<int32_t>(TWFAIL_RECORD_INDEX));
  EXPECT_EQ(in_->errorStatus, TWFAIL_RECORD_INDEX);
  EXPECT_FALSE(in_->errorText.empty());
  EXPECT_EQ(Raised(), TWFAIL_RECORD_INDEX);
  // The end of data is never a script error; a value method never raises.
  EXPECT_EQ(CallInt(act, "ListLink",
                    {IntValue(TWLIST_NEXT), RefValue(&out), ObjectValue(New("TWStream"))}),
            static_cast<int32_t>(TWFAIL_LIST_SETUP));
  EXPECT_EQ(Raised(), TWFAIL_LIST_SETUP);
  QsxObject* empty = New("TWStream");
  EXPECT_EQ(CallInt(empty, "DataFetch", {IntValue(1), IntValue(4), QsValue{}, RefValue(&out)}),
            static_cast<int32_t>(TWFAIL_END_OF_DATA));
  EXPECT_EQ(Raised(), 0u);
  EXPECT_EQ(CallInt(f, "IsNull", {IntValue(42)}), 1);
  EXPECT_EQ(Raised(), 0u);
  in_->Clear(out);

  // A status text of 300 characters reaches the script cut to 255.
  const std::string longName(300, 'n');
  TWStream name{0, 0, TWSTREAMFMT_NATIVE, 300, const_cast<char*>(longName.data())};
  // The 300-character name is logged with TWFAIL_TYPE_MISMATCH before the failing Copy, so the
  // error text built for that status holds it.
  TWActivityLogEx(TWFAIL_TYPE_MISMATCH, 0, 0, 0, &name, nullptr, nullptr);
  EXPECT_EQ(CallInt(f, "Copy", {ObjectValue(New("TWCurrency"))}),
            static_cast<int32_t>(TWFAIL_TYPE_MISMATCH));
  EXPECT_EQ(in_->errorStatus, TWFAIL_TYPE_MISMATCH);
  EXPECT_EQ(in_->errorText.size(), 255u);
  EXPECT_NE(qshost::Narrow(in_->errorText).find("nnnn"), std::string::npos);
  // Raised() is called here only to take the pending status, so later checks start from none.
  Raised();

  // GetStatusAsQsString: the text of the status given, else of the current one.
  QsValue text{};
  EXPECT_EQ(in_->Call(act, "GetStatusAsQsString", {IntValue(TWFAIL_END_OF_DATA)}, &text), QSX_OK);
  ASSERT_EQ(text.kind, QSV_STRING);
  EXPECT_EQ(
      qshost::Narrow(std::u16string(reinterpret_cast<const char16_t*>(text.u.s), text.length)),
      "The last data value has been retrieved");
  // With no argument, the text is of the current status, the one logged with the long name. That
  // text is returned as a value, so it is longer than 300 and not cut to 255 like errorText.
  EXPECT_EQ(in_->Call(act, "GetStatusAsQsString", {}, &text), QSX_OK);
  EXPECT_GT(text.length, 300u) << "a value, not an error text: not cut";
  in_->Clear(text);
}

// A conversion property that cannot be read raises nothing (a stream's number is the
// engine's answer, 0 for a text that gives none); writing a value it cannot take raises.
TEST_F(Scriptbind, OnlyPropertyWritesTakeTheErrorPath) {
  ASSERT_NE(Activity(), nullptr);
  // The stream holds "not a number", so no conversion of it yields a value from its text.
  QsxObject* s = New("TWStream");
  Put(s, "AsQsString", StringValue(u"not a number"));
  QsxObject* cy = New("TWCurrency");
  QsxObject* num = New("TWNumeric");
  struct Case {
    const char* what;
    QsxObject* object;
    const char* property;
    uint32_t written;  // raised by writing the text "x"
    uint32_t read;     // the kind read from the stream
  } cases[] = {
      {"stream as long", s, "AsQsLong", 0, QSV_INT},
      {"stream as double", s, "AsQsDouble", 0, QSV_DOUBLE},
      {"stream as currency", s, "AsQsCurrency", TWFAIL_TYPE_MISMATCH, QSV_EMPTY},
      {"stream as date", s, "AsQsDatetime", TWFAIL_TYPE_MISMATCH, QSV_EMPTY},
      {"currency as text", cy, "AsQsString", TWFAIL_INVALID_CURRENCY, QSV_EMPTY},
      {"numeric as text", num, "AsQsString", TWFAIL_INVALID_NUMERIC, QSV_EMPTY},
  };
  // Stream rows read first: as long or double, the read gives kind QSV_INT or QSV_DOUBLE holding
  // 0; as currency or date it gives QSV_EMPTY. Every read raises nothing. Rows with written 0 then
  // skip the write. The others write the text "x", and that write raises the status given.
  for (const Case& c : cases) {
    QsValue v{};
    if (c.object == s) {
      EXPECT_EQ(in_->Get(c.object, c.property, &v), QSX_OK) << c.what;
      EXPECT_EQ(v.kind, c.read) << c.what;
      EXPECT_EQ(v.u.i, 0) << c.what;
      EXPECT_EQ(Raised(), 0u) << c.what;
    }
    in_->Clear(v);
    if (c.written == 0) continue;
    EXPECT_EQ(Put(c.object, c.property, StringValue(u"x")), QSX_OK) << c.what;
    EXPECT_EQ(Raised(), c.written) << c.what;
  }
}

// A host string ends at its first zero unit, whatever length the host gives it.
TEST_F(Scriptbind, AStringEndsAtItsZero) {
  ASSERT_NE(Activity(), nullptr);
  QsxObject* s = New("TWStream");
  // The host length is 5, but the text stored is only "ab", the units before the zero.
  Put(s, "AsQsString", StringValue(std::u16string(u"ab\0cd", 5)));
  EXPECT_EQ(GetText(s, "AsQsString"), "ab");
  // DataGetLength answers 4 for the two characters kept.
  EXPECT_EQ(CallInt(s, "DataGetLength"), 4);
}

// A mismatch is caught before the engine runs: an object of another class, an integer where an
// object is due, and a text where an integer is due all give TWFAIL_TYPE_MISMATCH. A left-out
// object reaches the engine as none, so the engine's own status comes back: TWFAIL_INVALID_FIELD
// for Copy, TWFAIL_NULL_BUFFER for FromStream. Raised() equals the result each time and is 0 on
// success.
TEST_F(Scriptbind, ArgumentsAreCheckedAgainstTheirClass) {
  ASSERT_NE(Activity(), nullptr);
  QsxObject* f = New("TWField", {IntValue(TWTYPE_INT), IntValue(1)});
  QsxObject* cy = New("TWCurrency");
  QsxObject* other = New("TWField", {IntValue(TWTYPE_INT), IntValue(1)});
  QsValue out{};
  struct Case {
    const char* what;
    QsxObject* self;
    const char* method;
    std::vector<QsValue> args;
    uint32_t status;
  } cases[] = {
      {"another class", f, "Copy", {ObjectValue(cy)}, TWFAIL_TYPE_MISMATCH},
      // Left out, an object is passed as none and the engine answers for it.
      {"no object", f, "Copy", {}, TWFAIL_INVALID_FIELD},
      {"no stream", cy, "FromStream", {}, TWFAIL_NULL_BUFFER},
      {"an integer for an object", f, "Copy", {IntValue(5)}, TWFAIL_TYPE_MISMATCH},
      {"a text for an integer", f, "SetFlags", {StringValue(u"x")}, TWFAIL_TYPE_MISMATCH},
      {"right class", f, "Copy", {ObjectValue(other)}, 0},
      {"currency into field", f, "SetCurrency", {IntValue(1), ObjectValue(cy)}, 0},
      {"field into currency", cy, "Add", {ObjectValue(cy), ObjectValue(f)}, TWFAIL_TYPE_MISMATCH},
  };
  for (Case& c : cases) {
    EXPECT_EQ(CallInt(c.self, c.method, c.args), static_cast<int32_t>(c.status)) << c.what;
    EXPECT_EQ(Raised(), c.status) << c.what;
  }
  // Script functions check their argument too.
  QsValue result{};
  // A function given a field instead of a currency still answers QSX_OK. It raises the mismatch
  // and leaves result empty.
  EXPECT_EQ(in_->CallFunction("TWFLOATFROMCURRENCY", ObjectValue(f), &result), QSX_OK);
  EXPECT_EQ(Raised(), TWFAIL_TYPE_MISMATCH);
  EXPECT_EQ(result.kind, QSV_EMPTY);
  EXPECT_EQ(in_->Set(cy, "AsQsDouble", DoubleValue(12.5)), QSX_OK);
  EXPECT_EQ(in_->CallFunction("TWFLOATFROMCURRENCY", ObjectValue(cy), &result), QSX_OK);
  EXPECT_EQ(result.u.d, 12.5);
  QsxObject* s = New("TWStream");
  // The spaces around 42 still give the integer 42.
  Put(s, "AsQsString", StringValue(u" 42 "));
  EXPECT_EQ(in_->CallFunction("TWINTFROMSTREAM", ObjectValue(s), &result), QSX_OK);
  EXPECT_EQ(result.kind, QSV_INT);
  EXPECT_EQ(result.u.i, 42);
  // The function answers the engine's number, which is 0 for text that holds none.
  Put(s, "AsQsString", StringValue(u"none"));
  EXPECT_EQ(in_->CallFunction("TWINTFROMSTREAM", ObjectValue(s), &result), QSX_OK);
  EXPECT_EQ(result.kind, QSV_INT);
  EXPECT_EQ(result.u.i, 0);
  EXPECT_EQ(Raised(), 0u);
  in_->Clear(out);
}

// ---------------------------------------------------------------- objects -------------

TEST_F(Scriptbind, FieldWithoutValuesHoldsNothing) {
  // The field is made with 0 values. Its type reads 0, SetFlags and writes fail with
  // TWFAIL_INVALID_FIELD, and a ValueIndex of 1 raises TWFAIL_INVALID_INDEX, though ValueIndex
  // still reads 1 afterwards.
  ASSERT_NE(Activity(), nullptr);
  QsxObject* f = New("TWField", {IntValue(TWTYPE_INT), IntValue(0)}, "f");
  EXPECT_EQ(CallInt(f, "GetType"), 0);
  EXPECT_EQ(CallInt(f, "SetFlags", {IntValue(0)}), static_cast<int32_t>(TWFAIL_INVALID_FIELD));
  EXPECT_EQ(Raised(), TWFAIL_INVALID_FIELD);
  EXPECT_EQ(in_->Set(f, "AsQsLong", IntValue(1)), QSX_OK);
  EXPECT_EQ(Raised(), TWFAIL_INVALID_FIELD);
  // Without values there is no index to move to.
  EXPECT_EQ(in_->Set(f, "ValueIndex", IntValue(1)), QSX_OK);
  EXPECT_EQ(Raised(), TWFAIL_INVALID_INDEX);
  EXPECT_EQ(GetDouble(f, "ValueIndex"), 1);
}

// Each of the entries A, B and C is fetched into a script variable of its own, entry1 to entry3,
// and given the values 1, 2 and 3.
TEST_F(Scriptbind, AnEntryThatGoesTakesOnlyItsOwnField) {
  ASSERT_NE(Activity(), nullptr);
  QsxObject* list = New("TWFieldList", {IntValue(1), IntValue(0)});
  for (const char16_t* n : {u"A", u"B", u"C"})
    ASSERT_EQ(CallInt(list, "Append", {StringValue(n), IntValue(TWTYPE_INT), QsValue{}}), 0);
  QsValue at{};
  QsValue* fields[3];
  for (int i = 0; i < 3; ++i) {
    // The variable is made by name, so the field handed back by reference is held the way a script
    // variable would hold it.
    fields[i] = in_->Variable("entry" + std::to_string(i + 1));
    ASSERT_EQ(CallInt(list, "GetField", {IntValue(i + 1), IntValue(0), RefValue(fields[i]), at}),
              0);
    ASSERT_EQ(fields[i]->kind, QSV_OBJECT);
    EXPECT_EQ(in_->Set(fields[i]->u.obj, "AsQsLong", IntValue(i + 1)), QSX_OK);
  }
  // Removing C and replacing A leave B's field showing B; theirs hold nothing.
  ASSERT_EQ(CallInt(list, "Remove", {IntValue(3)}), 0);
  ASSERT_EQ(CallInt(list, "Replace", {IntValue(1), StringValue(u"A2"), IntValue(TWTYPE_INT), at}),
            0);
  EXPECT_EQ(Raised(), 0u);
  EXPECT_EQ(GetDouble(fields[1]->u.obj, "AsQsLong"), 2);
  EXPECT_EQ(in_->Set(fields[1]->u.obj, "AsQsLong", IntValue(22)), QSX_OK);
  EXPECT_EQ(Raised(), 0u);
  EXPECT_EQ(GetText(list, "B"), "22");
  // The fields of A (replaced) and C (removed) now answer type 0, and writing to either raises
  // TWFAIL_INVALID_FIELD.
  for (int gone : {0, 2}) {
    EXPECT_EQ(CallInt(fields[gone]->u.obj, "GetType"), 0) << gone;
    EXPECT_EQ(in_->Set(fields[gone]->u.obj, "AsQsLong", IntValue(9)), QSX_OK);
    EXPECT_EQ(Raised(), TWFAIL_INVALID_FIELD) << gone;
  }
  // A failed removal takes no field.
  EXPECT_EQ(CallInt(list, "Remove", {IntValue(5)}), static_cast<int32_t>(TWFAIL_INVALID_INDEX));
  EXPECT_EQ(Raised(), TWFAIL_INVALID_INDEX);
  EXPECT_EQ(GetDouble(fields[1]->u.obj, "AsQsLong"), 22);
}

// The same borrowed field is tested once for each way of taking the list's handle away. The Lookup
// uses "a" for the field appended as "A", so names match in any case.
TEST_F(Scriptbind, BorrowedFieldLetsGoWithItsList) {
  ASSERT_NE(Activity(), nullptr);
  QsValue index{};
  // What takes the list's handle away: a delete, a merge into the list, a list change, the
  // module's end.
  for (const char* how : {"delete", "merge", "remove", "copy"}) {
    QsxObject* list = New("TWFieldList", {IntValue(2), IntValue(0)});
    QsxObject* names = New("TWFieldList", {IntValue(0), IntValue(0)});
    ASSERT_EQ(CallInt(list, "Append", {StringValue(u"A"), IntValue(TWTYPE_INT), QsValue{}}), 0);
    ASSERT_EQ(CallInt(names, "Append", {StringValue(u"A"), IntValue(TWTYPE_INT), QsValue{}}), 0);
    QsValue* var = in_->Variable(std::string("borrowed_") + how);
    ASSERT_EQ(CallInt(list, "Lookup", {StringValue(u"a"), RefValue(var), RefValue(&index)}), 0);
    ASSERT_EQ(var->kind, QSV_OBJECT);
    QsxObject* field = var->u.obj;
    EXPECT_EQ(in_->Set(field, "AsQsLong", IntValue(7)), QSX_OK);
    EXPECT_EQ(GetDouble(field, "AsQsLong"), 7) << how;
    if (std::string(how) == "delete") {
      // Storing an empty value into the fixture variable named here, by the counter made_, is
      // taken as the delete in this case.
      in_->Store(in_->Variable("TWFieldList" + std::to_string(made_ - 1)), QsValue{});
    } else if (std::string(how) == "merge") {
      // The merge maps by name onto names, which holds A, with the list as its own data, and
      // leaves one field.
      ASSERT_EQ(CallInt(list, "Merge",
                        {ObjectValue(names), ObjectValue(list), IntValue(TWMERGEF_MAP_NAME)}),
                0);
      EXPECT_EQ(CallInt(list, "GetCount"), 1);
    } else if (std::string(how) == "remove") {
      ASSERT_EQ(CallInt(list, "Remove", {IntValue(1)}), 0);
    } else {
      ASSERT_EQ(CallInt(list, "Copy", {ObjectValue(names)}), 0);
    }
    EXPECT_EQ(Raised(), 0u) << how;
    // Reading it raises nothing; writing it takes the error path.
    EXPECT_EQ(in_->Get(field, "AsQsLong", &index), QSX_OK);
    EXPECT_EQ(Raised(), 0u) << how;
    EXPECT_EQ(in_->Set(field, "AsQsLong", IntValue(8)), QSX_OK);
    EXPECT_EQ(Raised(), TWFAIL_INVALID_FIELD) << how;
    EXPECT_EQ(CallInt(field, "GetType"), 0) << how;
  }
  in_->Clear(index);
  // A borrowed field outliving its module is gone with it: the instance ends cleanly.
}

TEST_F(Scriptbind, MergeKeepsTheListOnFailure) {
  ASSERT_NE(Activity(), nullptr);
  QsxObject* list = New("TWFieldList", {IntValue(3), IntValue(0)});
  QsxObject* noData = New("TWFieldList", {IntValue(0), IntValue(0)});
  QsxObject* names = New("TWFieldList", {IntValue(0), IntValue(0)});
  for (const char16_t* n : {u"A", u"B"})
    ASSERT_EQ(CallInt(list, "Append", {StringValue(n), IntValue(TWTYPE_TEXT), QsValue{}}), 0);
  ASSERT_EQ(CallInt(names, "Append", {StringValue(u"B"), IntValue(TWTYPE_TEXT), QsValue{}}), 0);
  ASSERT_EQ(CallInt(noData, "Append", {StringValue(u"B"), IntValue(TWTYPE_TEXT), QsValue{}}), 0);
  Put(list, "B", StringValue(u"bee"));
  // A failed merge leaves the list as it was.
  EXPECT_EQ(CallInt(list, "Merge", {ObjectValue(names), ObjectValue(noData), IntValue(0)}),
            static_cast<int32_t>(TWFAIL_NO_MERGE_DATA));
  EXPECT_EQ(Raised(), TWFAIL_NO_MERGE_DATA);
  EXPECT_EQ(CallInt(list, "GetCount"), 2);
  EXPECT_EQ(GetText(list, "B"), "bee");
  // The list merged with itself as its own data; its ValueIndex stays.
  EXPECT_EQ(in_->Set(list, "ValueIndex", IntValue(2)), QSX_OK);
  Put(list, "B", StringValue(u"second"));
  // The list merges with itself as its data and with names, which holds only B, so it drops to one
  // field. Both records survive: ValueIndex stays 2, showing "second", and index 1 still shows
  // "bee".
  EXPECT_EQ(CallInt(list, "Merge",
                    {ObjectValue(names), ObjectValue(list),
                     IntValue(TWMERGEF_MAP_NAME | TWMERGEF_DATA_LOSS)}),
            0);
  EXPECT_EQ(Raised(), 0u);
  EXPECT_EQ(CallInt(list, "GetCount"), 1);
  EXPECT_EQ(GetDouble(list, "ValueIndex"), 2);
  EXPECT_EQ(GetText(list, "B"), "second");
  EXPECT_EQ(in_->Set(list, "ValueIndex", IntValue(1)), QSX_OK);
  EXPECT_EQ(GetText(list, "B"), "bee");
  // And as its own names.
  QsxObject* data = New("TWFieldList", {IntValue(1), IntValue(0)});
  ASSERT_EQ(CallInt(data, "Append", {StringValue(u"B"), IntValue(TWTYPE_TEXT), QsValue{}}), 0);
  // With itself as the names and data as the data, the list takes data's single record, so the
  // record count becomes 1.
  EXPECT_EQ(
      CallInt(list, "Merge", {ObjectValue(list), ObjectValue(data), IntValue(TWMERGEF_MAP_NAME)}),
      0);
  EXPECT_EQ(Raised(), 0u);
  EXPECT_EQ(CallInt(list, "GetRecordCount"), 1);
}

TEST_F(Scriptbind, DestinationVariables) {
  ASSERT_NE(Activity(), nullptr);
  QsxObject* list = New("TWFieldList", {IntValue(1), IntValue(0)});
  ASSERT_EQ(CallInt(list, "Append", {StringValue(u"A"), IntValue(TWTYPE_INT), QsValue{}}), 0);
  New("TWCurrency", {}, "cy");
  QsValue* cy = in_->Variable("cy");
  struct Case {
    const char* method;
    std::vector<QsValue> args;
    uint32_t status;
  } cases[] = {
      {"GetField", {IntValue(1), IntValue(0), RefValue(cy), QsValue{}}, TWFAIL_INVALID_FIELD},
      {"Lookup", {StringValue(u"A"), RefValue(cy), QsValue{}}, TWFAIL_INVALID_FIELD},
      {"GetField", {IntValue(1), IntValue(0), IntValue(4), QsValue{}}, TWFAIL_INVALID_FIELD},
      {"MergeVirtual",
       {ObjectValue(list), ObjectValue(list), IntValue(0), IntValue(0), RefValue(cy)},
       TWFAIL_INVALID_FIELDLIST},
  };
  for (Case& c : cases) {
    EXPECT_EQ(CallInt(list, c.method, c.args), static_cast<int32_t>(c.status)) << c.method;
    EXPECT_EQ(Raised(), c.status) << c.method;
  }
  // A field that owned its value lets it go and shows the list's.
  New("TWField", {IntValue(TWTYPE_TEXT), IntValue(3)}, "own");
  QsValue* f = in_->Variable("own");
  // own was a text field with 3 values. After GetField it reports the list's integer type and 1
  // value.
  ASSERT_EQ(CallInt(list, "GetField", {IntValue(1), IntValue(0), RefValue(f), QsValue{}}), 0);
  EXPECT_EQ(CallInt(f->u.obj, "GetType"), static_cast<int32_t>(TWTYPE_INT));
  EXPECT_EQ(CallInt(f->u.obj, "GetValueCount"), 1);
  // An empty variable receives a new list for the virtual fields.
  QsValue* virt = in_->Variable("virt");
  EXPECT_EQ(
      CallInt(list, "MergeVirtual",
              {ObjectValue(list), ObjectValue(list), IntValue(0), IntValue(0), RefValue(virt)}),
      0);
  ASSERT_EQ(virt->kind, QSV_OBJECT);
  EXPECT_EQ(in_->ClassOf(virt->u.obj)->name, "TWFieldList");
}

// ---------------------------------------------------------------- dynamic -------------

TEST_F(Scriptbind, FieldListPropertiesByFieldName) {
  // The field names serve as properties in any case: "name", "NAME" and "Name" all reach NAME.
  // ValueIndex picks the record, so Ada stays at 1 and Bea at 2.
  ASSERT_NE(Activity(), nullptr);
  QsxObject* list = New("TWFieldList", {IntValue(2), IntValue(0)});
  for (const char16_t* n : {u"NAME", u"CITY"})
    ASSERT_EQ(CallInt(list, "Append", {StringValue(n), IntValue(TWTYPE_TEXT), QsValue{}}), 0);
  EXPECT_EQ(Put(list, "name", StringValue(u"Ada")), QSX_OK);
  EXPECT_EQ(in_->Set(list, "ValueIndex", IntValue(2)), QSX_OK);
  EXPECT_EQ(Put(list, "NAME", StringValue(u"Bea")), QSX_OK);
  EXPECT_EQ(GetText(list, "Name"), "Bea");
  EXPECT_EQ(in_->Set(list, "ValueIndex", IntValue(1)), QSX_OK);
  EXPECT_EQ(GetText(list, "NAME"), "Ada");
  // Indexes 0, 3 and -1 lie outside the two records. Each raises TWFAIL_INVALID_INDEX and leaves
  // ValueIndex at 1.
  for (int bad : {0, 3, -1}) {
    EXPECT_EQ(in_->Set(list, "ValueIndex", IntValue(bad)), QSX_OK);
    EXPECT_EQ(Raised(), TWFAIL_INVALID_INDEX) << bad;
    EXPECT_EQ(GetDouble(list, "ValueIndex"), 1) << bad;
  }
  QsValue v{};
  // A name that matches no field answers QSX_NO_OBJECT.
  EXPECT_EQ(in_->Get(list, "STREET", &v), QSX_NO_OBJECT);
  std::vector<std::pair<std::string, uint32_t>> walked;
  // The walk gives the names with tokens 1 and 2 in the order they were appended, and the call
  // answers QSX_NOT_ALLOWED.
  EXPECT_EQ(in_->Walk(list, &walked), QSX_NOT_ALLOWED);
  EXPECT_EQ(walked, (std::vector<std::pair<std::string, uint32_t>>{{"NAME", 1}, {"CITY", 2}}));
  // Classes without dynamic properties.
  QsxObject* cy = New("TWCurrency");
  // A currency has no dynamic properties, so both the lookup and the walk answer QSX_NO_OBJECT.
  EXPECT_EQ(in_->Get(cy, "Whatever", &v), QSX_NO_OBJECT);
  walked.clear();
  EXPECT_EQ(in_->Walk(cy, &walked), QSX_NO_OBJECT);
}

TEST_F(Scriptbind, ConnectionAndActivityPropertiesByName) {
  QsxObject* act = Activity();
  QsxObject* con =
      New("TWConnect", {IntValue(static_cast<int32_t>(TWTOKENF_EXTERN)), StringValue(u"flatrec")});
  ASSERT_EQ(Raised(), 0u) << "flatrec.twx is built beside the extension";
  std::vector<std::pair<std::string, uint32_t>> walked;
  // The connector's walk includes Database, and that property is written as "database" and read
  // back as "DATABASE".
  EXPECT_EQ(in_->Walk(con, &walked), QSX_NOT_ALLOWED);
  ASSERT_FALSE(walked.empty());
  bool database = false;
  for (const auto& [name, token] : walked) database |= name == "Database";
  EXPECT_TRUE(database);
  EXPECT_EQ(Put(con, "database", StringValue(u"/tmp/none.txt")), QSX_OK);
  EXPECT_EQ(Raised(), 0u);
  EXPECT_EQ(GetText(con, "DATABASE"), "/tmp/none.txt");
  QsValue v{};
  EXPECT_EQ(in_->Get(con, "NoSuchProperty", &v), QSX_NO_OBJECT);

  // An activity's added property.
  QsValue token{};
  // AddProperty writes the new property's token by reference into token.
  ASSERT_EQ(CallInt(act, "AddProperty",
                    {StringValue(u"Colour"), IntValue(TWPROPSTORE_DYNAMIC), RefValue(&token)}),
            0);
  EXPECT_EQ(Put(act, "colour", StringValue(u"blue")), QSX_OK);
  EXPECT_EQ(GetText(act, "Colour"), "blue");
  walked.clear();
  EXPECT_EQ(in_->Walk(act, &walked), QSX_NOT_ALLOWED);
  ASSERT_FALSE(walked.empty());
  // The added property comes last in the activity's walk, paired with the token that AddProperty
  // wrote.
  EXPECT_EQ(walked.back(),
            (std::pair<std::string, uint32_t>{"Colour", static_cast<uint32_t>(token.u.i)}));
  EXPECT_EQ(in_->Get(act, "Nothing", &v), QSX_NO_OBJECT);
}

}  // namespace
