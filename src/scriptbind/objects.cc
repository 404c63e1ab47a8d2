// The script objects: construction and destruction of each class's engine value, the
// properties, the dynamic properties of activities, connections and field lists, the error
// path, the module objects and the conversion of script dates.
#include <cmath>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "scriptbind.h"

namespace scriptbind {

// ---------------------------------------------------------------- host values ------------

const QsValue* Deref(const QsValue* v) {
  // Follows reference values to what they point at, at most eight hops, so a chain that loops back
  // on itself cannot spin forever.
  for (int hops = 0; v != nullptr && v->kind == QSV_REF && hops < 8; ++hops) v = v->u.ref;
  // A value that is still a reference after eight hops counts as no value. The caller gets
  // nullptr, the same answer as for a null input, and every reader below then fails or answers no
  // object.
  return v != nullptr && v->kind == QSV_REF ? nullptr : v;
}

namespace {

// Turns a double into a 32-bit integer, rounding first and refusing what does not fit; out is
// written only on success.
bool DoubleToInt(double d, int32_t* out) {
  if (!std::isfinite(d)) return false;
  // nearbyint rounds in the current rounding mode, which by default sends halves to the even
  // neighbour: 2.5 becomes 2, 3.5 becomes 4 and -2.5 becomes -2.
  d = std::nearbyint(d);
  // The bounds are checked after rounding, so 2147483647.4 rounds to 2147483647 and passes, while
  // 2147483647.6 rounds to 2147483648 and fails; NaN and infinities were already refused.
  if (d < -2147483648.0 || d > 2147483647.0) return false;
  *out = static_cast<int32_t>(d);
  return true;
}

// A host string up to its terminating zero: units after a zero inside it are not text.
TWStream TextView(const QsValue* v) {
  // Counts units up to the first zero or the host length, whichever comes first: a value of length
  // 5 holding a, b, zero, c, d gives 2 units.
  uint32_t units = 0;
  while (units < v->length && v->u.s[units] != 0) ++units;
  TWStream s{};
  s.format = kTextFormat;
  // Stream lengths are in bytes, two per UTF-16 unit, so the 2 units above make a length of 4.
  s.length = units * 2;
  // The view points straight at the host's units, so it is only usable while the host value lives;
  // the const_cast is there only because the stream's data field is not const.
  s.data = const_cast<uint16_t*>(v->u.s);
  return s;
}

// Copies n UTF-16 units into an owned string; n counts units, not bytes.
std::u16string Units(const uint16_t* s, size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(s), n);
}

}  // namespace

// Gives the engine object behind a host object value, looking through references first; null for
// any other kind and for an object value that carries no object.
ScriptObject* ObjectOf(const QsValue* v) {
  v = Deref(v);
  if (v == nullptr || v->kind != QSV_OBJECT || v->u.obj == nullptr) return nullptr;
  return static_cast<ScriptObject*>(v->u.obj);
}

namespace {
// The identity conversion for the double reader, so ToNumber can share one body for integers and
// doubles.
bool SameDouble(double d, double* out) {
  *out = d;
  return true;
}

// A host value as a number of type T: numbers through fromDouble, text through the
// engine's reading of a T.
template <class T>
bool ToNumber(const QsValue* v, T* out, bool (*fromDouble)(double, T*),
              uint32_t (*fromText)(T*, const TWStream*)) {
  // References are resolved before the switch, so a reference to a number reads as the number.
  v = Deref(v);
  if (v == nullptr) return false;
  switch (v->kind) {
    // An empty host value reads as zero of any type instead of failing.
    case QSV_EMPTY:
      *out = 0;
      return true;
    case QSV_INT:
      return fromDouble(v->u.i, out);
    case QSV_DOUBLE:
    // A date is a day count with a time fraction, so it reads as its plain number, e.g. 1.5 for
    // noon on the day after the epoch.
    case QSV_DATE:
      return fromDouble(v->u.d, out);
    case QSV_CURRENCY:
      // The host keeps currency as an integer scaled by 10000: 12345 reads as 1.2345.
      return fromDouble(static_cast<double>(v->u.cy) / 10000.0, out);
    case QSV_STRING: {
      TWStream s = TextView(v);
      // Text is parsed by the engine and only its success status counts; the view stops at the
      // first zero unit, as TextView does.
      return fromText(out, &s) == TWSUCCESS;
    }
    default:
      // Objects, stream objects included, and any other kind are not numbers here.
      return false;
  }
}
}  // namespace

// For example 3.6 gives 4, a string is read by the engine's integer reading, and 3e9 fails as out
// of range.
bool ToInt(const QsValue* v, int32_t* out) {
  return ToNumber(v, out, DoubleToInt, TWIntFromStream);
}

bool ToDouble(const QsValue* v, double* out) {
  return ToNumber(v, out, SameDouble, TWFloatFromStream);
}

// Gives a text view of a host string or of a stream object's value without copying the data.
bool ToText(const QsValue* v, TWStream* out) {
  v = Deref(v);
  if (v == nullptr) return false;
  if (v->kind == QSV_STRING) {
    *out = TextView(v);
    return true;
  }
  ScriptObject* o = ObjectOf(v);
  if (o == nullptr || o->cls() != kStream) return false;
  *out = static_cast<StreamObject*>(o)->value;
  // Only the copy's flags lose their top eight bits; the object's own stream keeps them.
  out->flags &= 0x00FFFFFFu;
  return true;
}

std::u16string StreamText(const TWStream& s) {
  // An empty or null stream gives an empty string without calling the engine.
  if (s.length == 0 || s.data == nullptr) return {};
  TWStream wide{};
  std::u16string out;
  // The stream is converted to text format whatever its own format; a failed conversion leaves the
  // result empty instead of reporting an error.
  if (TWStreamDataConvert(&wide, &s, 0, kTextFormat, nullptr, nullptr) == TWSUCCESS)
    out = Units(static_cast<const uint16_t*>(wide.data), wide.length / 2);
  // The converted copy is freed on both paths, after its units were copied into out.
  TWStreamDataFree(&wide);
  return out;
}

// ---------------------------------------------------------------- script dates -----------

namespace {

constexpr int64_t kFirstDay = -693593;     // 1 January 1
constexpr int64_t kLastDay = 11274306;     // 31 December 32767, the engine's last day
// Script day numbers count from this Julian day: script day 0 is Julian 2415019 and day 1 is
// Julian 2415020.
constexpr int64_t kEpochJulian = 2415019;  // 30 December 1899

}  // namespace

// Turns a script date into an engine date-time. Out-of-range input answers
// TWFAIL_INVALID_DATETIME; otherwise the status of the first engine call that fails, or of the
// final set.
uint32_t ScriptDateToDatetime(double date, TWDatetime* out) {
  // Outside the engine's years 1 to 32767 (or not a number) a date has no engine form.
  if (!std::isfinite(date) || date <= static_cast<double>(kFirstDay - 1) ||
      date >= static_cast<double>(kLastDay + 1))
    return TWFAIL_INVALID_DATETIME;
  // Truncation runs toward zero, so -1.25 gives whole -1 and its fraction 0.25 becomes 06:00 on
  // day -1, 29 December 1899, not a time on day -2.
  const double whole = std::trunc(date);
  // The fraction counts the time of day forward from the day's start also before the epoch.
  int64_t day = static_cast<int64_t>(whole);
  // The fraction becomes whole seconds, rounded to nearest: 0.5 gives 43200, which is 12:00:00,
  // and 0.99999 gives 86399; only a fraction within half a second of midnight rounds to 86400.
  int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  // Rounded up to the next midnight, which is the following day before the epoch as after
  // it: the time of day runs forward there too, so carrying to the day before would jump
  // back almost two days.
  if (seconds >= 86400) {
    // For example 2.999999999 rounds to 86400 seconds, so it becomes 00:00:00 on day 3.
    seconds -= 86400;
    day += 1;
  }
  // The carry can push the last day past kLastDay, so the range is checked again on the whole day.
  if (day < kFirstDay || day > kLastDay) return TWFAIL_INVALID_DATETIME;
  TWDatetime now{};
  TWDatetimeParts p{};
  // The current moment is read first so that every part not set below keeps the present moment's
  // value.
  if (uint32_t st = TWDatetimeSetCurrent(&now)) return st;
  if (uint32_t st = TWDatetimeGetParts(&now, TWPARTSF_NULL_ZERO, &p)) return st;
  TWDatetime onDay{};
  TWDatetimeParts d{};
  // The script day becomes a Julian day number; the range check above keeps the sum positive for
  // the unsigned cast.
  if (uint32_t st = TWDatetimeSetJulian(&onDay, static_cast<uint32_t>(day + kEpochJulian)))
    return st;
  if (uint32_t st = TWDatetimeGetParts(&onDay, TWPARTSF_NULL_ZERO, &d)) return st;
  // Only the calendar date is taken from the Julian day; the time of day comes from the rounded
  // seconds.
  p.year = d.year;
  p.month = d.month;
  p.day = d.day;
  p.hour = static_cast<int32_t>(seconds / 3600);
  p.minute = static_cast<int32_t>(seconds % 3600 / 60);
  p.second = static_cast<int32_t>(seconds % 60);
  // Script dates here carry whole seconds, so hundredths are always zero.
  p.hundredth = 0;
  // out is written only by this last call, so every earlier failure leaves it untouched.
  return TWDatetimeSetParts(out, &p, 0);
}

// The inverse of ScriptDateToDatetime for whole seconds: the day count comes from the Julian day
// and the time of day becomes the fraction.
uint32_t DatetimeToScriptDate(const TWDatetime& value, double* out) {
  TWDatetimeParts p{};
  if (uint32_t st = TWDatetimeGetParts(&value, TWPARTSF_NULL_ZERO, &p)) return st;
  // A value without a date is a time of day on the epoch's day.
  const uint32_t julian = TWDatetimeGetJulian(&value);
  // For example Julian 2415020 gives day 1.
  const int64_t day = julian == TWDTNULL_DATE ? 0 : static_cast<int64_t>(julian) - kEpochJulian;
  // Hundredths are dropped, so 06:00:00.50 reads as 0.25.
  const double time = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
  // Before the epoch the fraction was written without its sign: read it back the same way.
  *out = static_cast<double>(day) + (day < 0 ? -time : time);
  return TWSUCCESS;
}

// ---------------------------------------------------------------- objects -------------

namespace {

// Answers an interface query: only kInterfaceId yields the object, with its count raised for the
// caller.
uint32_t QueryObject(QsxObject* self, const uint8_t iid[16], QsxObject** out) {
  // *out is cleared before the other checks, so every path that finds no object leaves it null.
  if (out == nullptr) return QSX_NO_OBJECT;
  *out = nullptr;
  if (self == nullptr || iid == nullptr) return QSX_NO_OBJECT;
  // Another interface is not an error: the answer is no object.
  if (std::memcmp(iid, kInterfaceId, 16) != 0) return QSX_OK;
  // The returned pointer carries its own reference, which the caller releases.
  ++static_cast<ScriptObject*>(self)->refs;
  *out = self;
  return QSX_OK;
}
// Raises the count and returns the new one; a null self gives 0.
uint32_t AddRefObject(QsxObject* self) {
  if (self == nullptr) return 0;
  return static_cast<uint32_t>(++static_cast<ScriptObject*>(self)->refs);
}
uint32_t ReleaseObject(QsxObject* self) {
  if (self == nullptr) return 0;
  auto* o = static_cast<ScriptObject*>(self);
  // While references remain the object lives, and the remaining count is returned.
  if (--o->refs > 0) return static_cast<uint32_t>(o->refs);
  // A count driven below zero is reset, so it ends at zero either way before the object goes.
  o->refs = 0;
  // The last release ends the object through DeleteObject, which closes, unlinks and deletes it.
  DeleteObject(o);
  return 0;
}

}  // namespace

// The one three-entry call table that every object's table pointer refers to.
const QsxObjectTable kObjectTable = {QueryObject, AddRefObject, ReleaseObject};

// Ties the object to its module and host instance; version copies the instance's version when
// there is an instance and otherwise keeps its initial value.
ScriptObject::ScriptObject(Module* module, QsxInstance* instance, uint16_t cls)
    : module_(module), instance_(instance) {
  table = &kObjectTable;
  classNumber = cls;
  if (instance != nullptr) version = static_cast<uint32_t>(instance->version);
}

ScriptObject::~ScriptObject() = default;

// Base answers for classes without properties or walks: each of these members reports
// QSX_NO_OBJECT.
uint32_t ScriptObject::Get(uint32_t, QsValue*) {
  return QSX_NO_OBJECT;
}
uint32_t ScriptObject::Set(uint32_t, const QsValue*) {
  return QSX_NO_OBJECT;
}
uint32_t ScriptObject::Lookup(const std::u16string&, uint32_t*, uint32_t*) {
  return QSX_NO_OBJECT;
}
uint32_t ScriptObject::WalkBegin() {
  return QSX_NO_OBJECT;
}
uint32_t ScriptObject::WalkStep(QsValue*, uint32_t*) {
  return QSX_NO_OBJECT;
}
uint32_t ScriptObject::WalkEnd() {
  return QSX_NO_OBJECT;
}

// Returns status unchanged and, when the module's activity asks for exceptions, also hands the
// status and its text to the host's raise callback.
uint32_t ScriptObject::Fail(uint32_t status) const {
  // Success never raises, and neither does anything on an object without a module.
  if (status == TWSUCCESS || module_ == nullptr) return status;
  const ActivityObject* act = module_->activity();
  // TWFAIL_END_OF_DATA never raises, so an end of data reaches the script only as a status;
  // nothing raises without an activity or with raiseExceptions clear.
  if (act == nullptr || act->raiseExceptions == 0 || status == TWFAIL_END_OF_DATA) return status;
  TWStream text{};
  // The engine gives the text for the status; StreamText turns it into UTF-16, and the engine
  // stream is freed at once.
  TWActivityGetStatusStream(status, &text);
  std::u16string t = StreamText(text);
  TWStreamDataFree(&text);
  // The host's error text holds 255 units and the terminator.
  if (t.size() > 255) t.resize(255);
  // Without an instance or a raise callback the status is still returned, only not raised.
  if (instance_ != nullptr && instance_->raise != nullptr)
    instance_->raise(instance_, status, reinterpret_cast<const uint16_t*>(t.c_str()));
  return status;
}

uint32_t ScriptObject::Store(QsValue* variable, const QsValue& value) const {
  // A null variable means the caller wants no result, and that counts as success.
  if (variable == nullptr) return QSX_OK;
  if (instance_ == nullptr || instance_->store == nullptr) return QSX_NO_OBJECT;
  // The host's store callback writes value into the variable, and its status is the answer.
  return instance_->store(instance_, variable, &value);
}
uint32_t ScriptObject::StoreInt(QsValue* variable, int32_t v) const {
  QsValue value{};
  value.kind = QSV_INT;
  value.u.i = v;
  return Store(variable, value);
}
uint32_t ScriptObject::StoreDouble(QsValue* variable, double v) const {
  QsValue value{};
  value.kind = QSV_DOUBLE;
  value.u.d = v;
  return Store(variable, value);
}
uint32_t ScriptObject::StoreString(QsValue* variable, const std::u16string& s) const {
  QsValue value{};
  value.kind = QSV_STRING;
  value.length = static_cast<uint32_t>(s.size());
  // The value points into s, which must outlive the store call.
  value.u.s = reinterpret_cast<const uint16_t*>(s.c_str());
  return Store(variable, value);
}

namespace {

QsValue DoubleValue(double d, uint32_t kind = QSV_DOUBLE) {
  QsValue v{};
  v.kind = kind;
  v.u.d = d;
  return v;
}

// A number read through the double or the integer property.
uint32_t StoreNumber(const ScriptObject& o, QsValue* out, double d, bool whole) {
  // Answers TWSUCCESS whatever the store reports: the comma operator discards Store's status.
  if (!whole) return o.StoreDouble(out, d), TWSUCCESS;
  int32_t i = 0;
  const QsValue dv = DoubleValue(d);
  // The integer reading rounds like ToInt, so 12.5 gives 12 and 13.5 gives 14; 3e9 answers
  // TWFAIL_OVERFLOW and nothing is stored.
  if (!ToInt(&dv, &i)) return TWFAIL_OVERFLOW;
  return o.StoreInt(out, i), TWSUCCESS;
}

// Text that a conversion writes into a stream, read as a string.
template <class ToStream>
uint32_t StoreConverted(const ScriptObject& o, QsValue* out, ToStream to) {
  TWStream text{};
  // to fills text and answers an engine status; the string is stored only on success, while the
  // stream is freed either way and the status returned.
  const uint32_t st = to(&text);
  if (st == TWSUCCESS) o.StoreString(out, StreamText(text));
  TWStreamDataFree(&text);
  return st;
}

// Writes a string value into a text stream of format 0xA0.
uint32_t SetText(TWStream* stream, const QsValue* in) {
  TWStream text{};
  // Both host strings and stream objects are accepted as the source.
  if (!ToText(in, &text)) return TWFAIL_TYPE_MISMATCH;
  TWStream wide{};
  // Converting first means a stream object of another format is stored in text format.
  uint32_t st = TWStreamDataConvert(&wide, &text, 0, kTextFormat, nullptr, nullptr);
  if (st == TWSUCCESS) st = TWStreamDataSet(stream, kTextFormat, wide.data, wide.length);
  // wide is freed on every path, after the target stream was set from it.
  TWStreamDataFree(&wide);
  return st;
}

// Reading and writing a property through a one-value text field, as the dynamic properties
// of activities and connections do.
template <class GetFn>
uint32_t DynamicGet(const ScriptObject& o, GetFn get, QsValue* out) {
  // A one-value text field carries the property both ways, and value 1 is its only value.
  TWFIELD field = TWNULLHANDLE;
  uint32_t st = TWFieldAlloc(&field, TWTYPE_TEXT, 1);
  // get fills the field; when the allocation failed it is skipped.
  if (st == TWSUCCESS) st = get(field);
  TWStream text{};
  if (st == TWSUCCESS) st = TWFieldGetStream(field, 1, kTextFormat, &text, nullptr);
  if (st == TWSUCCESS) o.StoreString(out, StreamText(text));
  TWStreamDataFree(&text);
  // The field is freed on every path.
  TWFieldFree(field);
  // A read that fails leaves its result empty: only methods and writes take the error path.
  return QSX_OK;
}

template <class SetFn>
uint32_t DynamicSet(const ScriptObject& o, SetFn set, const QsValue* in) {
  TWFIELD field = TWNULLHANDLE;
  uint32_t st = TWFieldAlloc(&field, TWTYPE_TEXT, 1);
  TWStream text{};
  if (st == TWSUCCESS)
    st = ToText(in, &text) ? TWFieldSetStream(field, 1, &text) : TWFAIL_TYPE_MISMATCH;
  if (st == TWSUCCESS) st = set(field);
  TWFieldFree(field);
  // Errors reach the script only through Fail; the host is always told QSX_OK.
  o.Fail(st);
  return QSX_OK;
}

}  // namespace

// ---------------------------------------------------------------- TWActivity --------------

uint32_t ActivityObject::Construct(int32_t flags, const TWStream* name) {
  // A missing name stream and an empty one both become an empty string, which is passed as
  // nullptr.
  std::u16string text = name != nullptr ? StreamText(*name) : std::u16string();
  const uint32_t st = TWActivityAlloc(static_cast<uint32_t>(flags),
                                      text.empty() ? nullptr : text.c_str(), kTextFormat);
  // held records that this object allocated the activity and must free it in Close.
  held = st == TWSUCCESS;
  // keptText keeps at most the first unit of the name.
  keptText = text.substr(0, 1);
  // Inside a running activity the script works on that one; it holds nothing and never
  // ends it.
  return st == TWFAIL_UNAVAILABLE ? TWSUCCESS : st;
}

// Frees only an activity this object allocated, and at most once, since held is cleared before the
// free.
uint32_t ActivityObject::Close() {
  if (!held) return TWSUCCESS;
  held = false;
  return TWActivityFree();
}

uint32_t ActivityObject::Get(uint32_t id, QsValue* out) {
  // The stored property reads raiseExceptions as -1 when set and 0 when clear; every other id is
  // an engine property token.
  if (id == kStoredProperty) return StoreInt(out, raiseExceptions ? -1 : 0);
  return GetToken(id, out);
}

uint32_t ActivityObject::GetToken(uint32_t token, QsValue* out) {
  // The token is captured by value for the field callback.
  return DynamicGet(
      *this, [token](TWFIELD f) { return TWActivityGetProperty(token, f); }, out);
}

uint32_t ActivityObject::SetToken(uint32_t token, const QsValue* in) {
  return DynamicSet(
      *this, [token](TWFIELD f) { return TWActivitySetProperty(token, f); }, in);
}

uint32_t ActivityObject::Set(uint32_t id, const QsValue* in) {
  if (id == kStoredProperty) {
    int32_t v = 0;
    // A value that does not read as an integer raises through Fail, and only when raiseExceptions
    // is already set.
    if (!ToInt(in, &v)) {
      Fail(TWFAIL_TYPE_MISMATCH);
      return QSX_OK;
    }
    // Any nonzero integer sets the flag: 5 and -1 both turn raising on.
    raiseExceptions = v != 0 ? 1 : 0;
    return QSX_OK;
  }
  return SetToken(id, in);
}

// Steps the engine's property list: TWLIST_FIRST restarts it and TWLIST_NEXT continues; token
// receives the property's id and name its name.
uint32_t ActivityObject::List(uint32_t direction, uint32_t* token, TWStream* name) {
  return TWActivityListProperty(direction, token, nullptr, nullptr, name);
}

// ---------------------------------------------------------------- TWConnect ---------------

// Only freed: the connector ends a connection the script left open itself, without
// committing what that connection did.
uint32_t ConnectObject::Close() {
  // The handle is cleared before the free, so the object never keeps a freed handle, whatever
  // TWConnectFree answers.
  const TWCONNECT h = handle;
  handle = TWNULLHANDLE;
  held = false;
  return TWConnectFree(h);
}

uint32_t ConnectObject::Get(uint32_t id, QsValue* out) {
  // The handle is copied into the callback; a failing engine read stays inside DynamicGet as an
  // empty result.
  TWCONNECT h = handle;
  return DynamicGet(
      *this, [h, id](TWFIELD f) { return TWConnectGetProperty(h, id, f); }, out);
}
uint32_t ConnectObject::Set(uint32_t id, const QsValue* in) {
  TWCONNECT h = handle;
  // For writes the engine's status goes to Fail inside DynamicSet.
  return DynamicSet(
      *this, [h, id](TWFIELD f) { return TWConnectSetProperty(h, id, f); }, in);
}
uint32_t ConnectObject::List(uint32_t direction, uint32_t* token, TWStream* name) {
  // The same list protocol as ActivityObject::List, scoped to this connection's handle.
  return TWConnectListProperty(handle, direction, token, nullptr, nullptr, name);
}

// ---------------------------------------------------------------- listed properties -------

uint32_t ListedObject::Lookup(const std::u16string& name, uint32_t* id, uint32_t* type) {
  TWStream asked{};
  // The name is matched without regard to case, so abc finds a property listed as ABC.
  asked.flags = TWSTREAMF_NO_CASE;
  asked.format = kTextFormat;
  asked.length = static_cast<uint32_t>(name.size() * 2);
  // The stream points at name's units without copying, and name outlives the scan.
  asked.data = const_cast<char16_t*>(name.data());
  TWStream listed{};
  uint32_t found = QSX_NO_OBJECT;
  uint32_t token = 0;
  // Each lookup scans the property list from its first entry; a failed List ends the scan, and the
  // lookup then answers QSX_NO_OBJECT.
  for (uint32_t dir = TWLIST_FIRST; List(dir, &token, &listed) == TWSUCCESS; dir = TWLIST_NEXT) {
    int32_t cmp = 1;
    // A failed compare counts as no match and the scan goes on.
    if (TWStreamDataCompare(&listed, &asked, &cmp) == TWSUCCESS && cmp == 0) {
      *id = token;
      *type = QST_STRING;
      found = QSX_OK;
      break;
    }
  }
  // The name from the last List call is freed once the scan ends.
  TWStreamDataFree(&listed);
  return found;
}

uint32_t ListedObject::WalkBegin() {
  // first_ makes the next step ask for TWLIST_FIRST, so each walk restarts at the list's first
  // entry.
  walking_ = true;
  first_ = true;
  return QSX_OK;
}

uint32_t ListedObject::WalkStep(QsValue* name, uint32_t* id) {
  // A step outside a WalkBegin and WalkEnd pair is refused.
  if (!walking_) return QSX_NOT_ALLOWED;
  TWStream listed{};
  uint32_t token = 0;
  const uint32_t st = List(first_ ? TWLIST_FIRST : TWLIST_NEXT, &token, &listed);
  // After the first step every later step asks for the next entry.
  first_ = false;
  if (st == TWSUCCESS) {
    StoreString(name, StreamText(listed));
    *id = token;
  }
  TWStreamDataFree(&listed);
  // The end of the list, or any engine failure, answers QSX_NOT_ALLOWED; name and id are written
  // only on success.
  return st == TWSUCCESS ? QSX_OK : QSX_NOT_ALLOWED;
}

uint32_t ListedObject::WalkEnd() {
  walking_ = false;
  return QSX_OK;
}

// ---------------------------------------------------------------- TWFieldList -------------

FieldListObject::~FieldListObject() {
  // Borrowing fields are detached before the list goes, so none keeps a handle from a freed list.
  Release();
}

// Detaches every field lent from this list, then frees the list if one is held; afterwards the
// object holds nothing.
void FieldListObject::Release() {
  for (FieldObject* f : borrowers) {
    // Each borrower is cleared rather than freed, and its lender is reset, so a later Drop on it
    // neither searches this list nor frees that handle.
    f->handle = TWNULLHANDLE;
    f->held = false;
    f->lender = nullptr;
  }
  borrowers.clear();
  if (handle != TWNULLHANDLE) TWFieldlistFree(handle);
  handle = TWNULLHANDLE;
  held = false;
}

// Takes ownership of list, first releasing any list held and its borrowers; a null list leaves the
// object holding nothing.
void FieldListObject::Adopt(TWFIELDLIST list) {
  Release();
  handle = list;
  held = list != TWNULLHANDLE;
}

// Records field as borrowing from this list: lending again to the same list does nothing, and a
// field lent by another list is dropped from that list first.
void FieldListObject::Lend(FieldObject* field) {
  if (field->lender == this) return;
  if (field->lender != nullptr) field->Drop();
  field->lender = this;
  // Only held and the lender link are set here; the caller gives the field its handle.
  field->held = true;
  borrowers.push_back(field);
}

uint32_t FieldListObject::Get(uint32_t id, QsValue* out) {
  // The stored property is the 1-based value index used by every other property of the list.
  if (id == kStoredProperty) return StoreInt(out, valueIndex);
  TWFIELD field = TWNULLHANDLE;
  // Any other id is a field index into the list, read as text at the current value index.
  uint32_t st = held ? TWFieldlistGetField(handle, id, kTextFormat, &field, nullptr)
                     : TWFAIL_INVALID_FIELDLIST;
  TWStream text{};
  if (st == TWSUCCESS)
    st = TWFieldGetStream(field, static_cast<uint32_t>(valueIndex), kTextFormat, &text, nullptr);
  if (st == TWSUCCESS) StoreString(out, StreamText(text));
  TWStreamDataFree(&text);
  return QSX_OK;  // a failed read raises nothing
}

uint32_t FieldListObject::Set(uint32_t id, const QsValue* in) {
  uint32_t st = TWSUCCESS;
  if (id == kStoredProperty) {
    int32_t v = 0;
    // Accepted indexes run from 1 to the list's record count: with 3 records, 3 is kept, while 0
    // or 4 fail with TWFAIL_INVALID_INDEX and valueIndex keeps its value.
    if (!ToInt(in, &v))
      st = TWFAIL_TYPE_MISMATCH;
    else if (v < 1 || static_cast<uint32_t>(v) > TWFieldlistGetRecordCount(handle))
      st = TWFAIL_INVALID_INDEX;
    else
      valueIndex = v;
    // Fail does nothing for TWSUCCESS, so this one call covers success and every error.
    Fail(st);
    return QSX_OK;
  }
  TWFIELD field = TWNULLHANDLE;
  st = held ? TWFieldlistGetField(handle, id, kTextFormat, &field, nullptr)
            : TWFAIL_INVALID_FIELDLIST;
  TWStream text{};
  if (st == TWSUCCESS) st = ToText(in, &text) ? TWSUCCESS : TWFAIL_TYPE_MISMATCH;
  // The write goes to the value at the current index of field id.
  if (st == TWSUCCESS) st = TWFieldSetStream(field, static_cast<uint32_t>(valueIndex), &text);
  Fail(st);
  return QSX_OK;
}

// Finds a field by name; unlike ListedObject::Lookup, no case flag is set on the asked stream.
uint32_t FieldListObject::Lookup(const std::u16string& name, uint32_t* id, uint32_t* type) {
  if (!held) return QSX_NO_OBJECT;
  TWStream asked{};
  asked.format = kTextFormat;
  asked.length = static_cast<uint32_t>(name.size() * 2);
  asked.data = const_cast<char16_t*>(name.data());
  uint32_t index = 0;
  // The index found becomes the property id, the same number that Get and Set take as a field
  // index.
  if (TWFieldlistLookup(handle, &asked, nullptr, &index) != TWSUCCESS) return QSX_NO_OBJECT;
  *id = index;
  *type = QST_STRING;
  return QSX_OK;
}

uint32_t FieldListObject::WalkBegin() {
  // Sets up the engine's listing; an unheld list or a failed setup refuses the walk.
  return held && TWFieldlistListSetup(handle, kTextFormat) == TWSUCCESS ? QSX_OK : QSX_NOT_ALLOWED;
}
uint32_t FieldListObject::WalkStep(QsValue* name, uint32_t* id) {
  if (!held) return QSX_NOT_ALLOWED;
  TWStream listed{};
  uint32_t index = 0;
  // Each call yields the next field name and index after WalkBegin's setup.
  const uint32_t st = TWFieldlistList(handle, nullptr, &index, nullptr, nullptr, &listed);
  if (st == TWSUCCESS) {
    StoreString(name, StreamText(listed));
    *id = index;
  }
  TWStreamDataFree(&listed);
  return st == TWSUCCESS ? QSX_OK : QSX_NOT_ALLOWED;
}
uint32_t FieldListObject::WalkEnd() {
  // Nothing to reset: each new walk starts with a fresh setup in WalkBegin.
  return QSX_OK;
}

// ---------------------------------------------------------------- TWField -----------------

FieldObject::~FieldObject() {
  // Drop both detaches the field from a lender and frees an owned handle.
  Drop();
}

// Detaches from the lending list, frees the handle only when this field owns it, and leaves the
// field empty and marked borrowed.
void FieldObject::Drop() {
  if (lender != nullptr) {
    auto& b = lender->borrowers;
    for (size_t i = 0; i < b.size(); ++i)
      if (b[i] == this) {
        // At most one entry matches, since Lend never adds a field twice to the same list.
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    lender = nullptr;
  }
  // Only an owned handle is freed; a borrowed one is only forgotten.
  if (!borrowed && handle != TWNULLHANDLE) TWFieldFree(handle);
  handle = TWNULLHANDLE;
  // borrowed is set after the free, so a second Drop can never free the same handle again.
  borrowed = true;
  held = false;
}

namespace {

// Fields and streams hold a value that reads and writes as each of five host kinds, their
// properties in this order: currency, date, double, integer and text.
constexpr uint32_t kTypedCount = 5;

// Typed reads and writes of one value of an engine field, at the 1-based index at.
struct FieldAccess {
  TWFIELD handle;
  uint32_t at;
  uint32_t Read(TWCurrency* v) const { return TWFieldGetCurrency(handle, at, v, nullptr); }
  uint32_t Read(TWDatetime* v) const { return TWFieldGetDatetime(handle, at, v, nullptr); }
  uint32_t Read(double* v) const { return TWFieldGetFloat(handle, at, v, nullptr); }
  uint32_t Read(int32_t* v) const { return TWFieldGetInt(handle, at, v, nullptr); }
  uint32_t ReadText(const ScriptObject& o, QsValue* out) const {
    return StoreConverted(o, out, [this](TWStream* t) {
      return TWFieldGetStream(handle, at, kTextFormat, t, nullptr);
    });
  }
  uint32_t Write(const TWCurrency* v) const { return TWFieldSetCurrency(handle, at, v); }
  uint32_t Write(const TWDatetime* v) const { return TWFieldSetDatetime(handle, at, v); }
  uint32_t Write(const double* v) const { return TWFieldSetFloat(handle, at, v); }
  uint32_t Write(const int32_t* v) const { return TWFieldSetInt(handle, at, v); }
  uint32_t WriteText(const QsValue* in) const {
    TWStream text{};
    return ToText(in, &text) ? TWFieldSetStream(handle, at, &text) : TWFAIL_TYPE_MISMATCH;
  }
};

// The same typed access over a stream, converting between each kind and the stream's content.
struct StreamAccess {
  TWStream* value;
  uint32_t Read(TWCurrency* v) const { return TWCurrencyFromStream(v, value); }
  uint32_t Read(TWDatetime* v) const { return TWDatetimeFromStream(v, value); }
  // The engine answers these two as numbers: 0 for a text that gives none.
  uint32_t Read(double* v) const {
    *v = TWFloatFromStream(static_cast<const TWStream*>(value));
    return TWSUCCESS;
  }
  uint32_t Read(int32_t* v) const {
    *v = TWIntFromStream(static_cast<const TWStream*>(value));
    return TWSUCCESS;
  }
  // The stream's own text, whatever its format.
  uint32_t ReadText(const ScriptObject& o, QsValue* out) const {
    o.StoreString(out, StreamText(*value));
    return TWSUCCESS;
  }
  // Each write replaces the stream's content with the value written in text format.
  uint32_t Write(const TWCurrency* v) const { return TWStreamFromCurrency(value, v, kTextFormat); }
  uint32_t Write(const TWDatetime* v) const { return TWStreamFromDatetime(value, v, kTextFormat); }
  uint32_t Write(const double* v) const { return TWStreamFromFloat(value, v, kTextFormat); }
  uint32_t Write(const int32_t* v) const { return TWStreamFromInt(value, v, kTextFormat); }
  uint32_t WriteText(const QsValue* in) const { return SetText(value, in); }
};

// Reads the typed property at place into out; QSX_NO_OBJECT past the last.
template <class Access>
uint32_t TypedGet(const ScriptObject& o, const Access& a, uint32_t place, QsValue* out) {
  // place is the id minus the class's first property id, so an id below that first id wraps around
  // as unsigned and lands in the default branch.
  uint32_t st = TWSUCCESS;
  double d = 0;
  int32_t i = 0;
  switch (place) {
    case 0: {
      TWCurrency cy{};
      st = a.Read(&cy);
      QsValue v{};
      v.kind = QSV_CURRENCY;
      // The record's value goes into the host currency unchanged.
      v.u.cy = cy.value;
      if (st == TWSUCCESS) o.Store(out, v);
      break;
    }
    case 1: {
      TWDatetime dt{};
      st = a.Read(&dt);
      // A date is turned into the script's day-and-fraction number before it is stored with the
      // date kind.
      if (st == TWSUCCESS) st = DatetimeToScriptDate(dt, &d);
      if (st == TWSUCCESS) o.Store(out, DoubleValue(d, QSV_DATE));
      break;
    }
    case 2:
      st = a.Read(&d);
      if (st == TWSUCCESS) o.StoreDouble(out, d);
      break;
    case 3:
      st = a.Read(&i);
      if (st == TWSUCCESS) o.StoreInt(out, i);
      break;
    case 4:
      // Text reads store their own result and report their own status.
      st = a.ReadText(o, out);
      break;
    default:
      return QSX_NO_OBJECT;
  }
  // A failed read leaves the result empty and raises nothing.
  return QSX_OK;
}

// Writes in to the typed property at place (below kTypedCount); answers the engine status.
template <class Access>
uint32_t TypedSet(const Access& a, uint32_t place, const QsValue* in) {
  // A place past text, or input that no conversion accepts, answers TWFAIL_TYPE_MISMATCH.
  uint32_t st = TWFAIL_TYPE_MISMATCH;
  double d = 0;
  int32_t i = 0;
  // Deref is needed only to recognise a host currency; the conversions resolve references
  // themselves.
  const QsValue* v = Deref(in);
  switch (place) {
    case 0:
      // A host currency goes over unchanged; any other number, such as 1.5, is turned into a
      // currency by TWCurrencyFromFloat.
      if (v != nullptr && v->kind == QSV_CURRENCY) {
        const TWCurrency cy{v->u.cy};
        st = a.Write(&cy);
      } else if (ToDouble(in, &d)) {
        TWCurrency cy{};
        st = TWCurrencyFromFloat(&cy, &d);
        if (st == TWSUCCESS) st = a.Write(&cy);
      }
      break;
    case 1:
      if (ToDouble(in, &d)) {
        TWDatetime dt{};
        // A date out of range fails here with TWFAIL_INVALID_DATETIME, and nothing is written.
        st = ScriptDateToDatetime(d, &dt);
        if (st == TWSUCCESS) st = a.Write(&dt);
      }
      break;
    case 2:
      if (ToDouble(in, &d)) st = a.Write(&d);
      break;
    case 3:
      // The integer place rounds like ToInt, so 2.5 writes 2, and 3e9 leaves TWFAIL_TYPE_MISMATCH.
      if (ToInt(in, &i)) st = a.Write(&i);
      break;
    case 4:
      st = a.WriteText(in);
      break;
  }
  return st;
}

}  // namespace

uint32_t FieldObject::Get(uint32_t id, QsValue* out) {
  // The value index is readable even before the field has a handle.
  if (id == Prop(kField, 5)) return StoreInt(out, valueIndex);
  // A field without a handle answers its five typed properties with no value and nothing raised;
  // ids past them are unknown.
  if (!held) return id <= Prop(kField, 4) ? QSX_OK : QSX_NO_OBJECT;
  // The place runs 0 to 4 in the order currency, date, double, integer, text, at the field's
  // current 1-based value index.
  return TypedGet(*this, FieldAccess{handle, static_cast<uint32_t>(valueIndex)},
                  id - Prop(kField, 0), out);
}

uint32_t FieldObject::Set(uint32_t id, const QsValue* in) {
  // Ids outside the field's six properties answer QSX_NO_OBJECT.
  if (id < Prop(kField, 0) || id > Prop(kField, 5)) return QSX_NO_OBJECT;
  uint32_t st = TWFAIL_TYPE_MISMATCH;
  int32_t i = 0;
  if (id != Prop(kField, 5)) {
    // Without a handle every typed write fails with TWFAIL_INVALID_FIELD.
    st = held ? TypedSet(FieldAccess{handle, static_cast<uint32_t>(valueIndex)},
                         id - Prop(kField, 0), in)
              : TWFAIL_INVALID_FIELD;
  } else if (ToInt(in, &i)) {
    // A field without values has none to index.
    const uint32_t count = held ? TWFieldGetValueCount(handle) : 0;
    // A field of 4 values accepts 1 to 4; input that does not read as an integer keeps
    // TWFAIL_TYPE_MISMATCH.
    st = i >= 1 && static_cast<uint32_t>(i) <= count ? TWSUCCESS : TWFAIL_INVALID_INDEX;
    if (st == TWSUCCESS) valueIndex = i;
  }
  // Typed and index errors alike go through Fail, and the host is always told QSX_OK.
  Fail(st);
  return QSX_OK;
}

// ---------------------------------------------------------------- value classes -----------

StreamObject::StreamObject(Module* m, QsxInstance* in) : ScriptObject(m, in, kStream) {
  // The value starts cleared, so the first write and the destructor's free both find an empty
  // stream.
  TWStreamClear(&value);
  // A stream object holds its value for its whole life, so held is set from the start.
  held = true;
}
StreamObject::~StreamObject() {
  TWStreamDataFree(&value);
}

uint32_t StreamObject::Get(uint32_t id, QsValue* out) {
  // TypedGet's default branch answers ids past the five typed ones as unknown.
  return TypedGet(*this, StreamAccess{&value}, id - Prop(kStream, 0), out);
}

uint32_t StreamObject::Set(uint32_t id, const QsValue* in) {
  const uint32_t place = id - Prop(kStream, 0);
  // Checked before TypedSet, so unknown ids answer QSX_NO_OBJECT and not a type mismatch.
  if (place >= kTypedCount) return QSX_NO_OBJECT;
  Fail(TypedSet(StreamAccess{&value}, place, in));
  return QSX_OK;
}

namespace {

// How a property of a value record reads and writes: the record itself as a host value, a
// number through the engine's float conversions (read as a double or as an integer), or
// text through its stream conversions.
enum class Kind : uint8_t { kNative, kFloat, kInt, kText };

template <class Value>
struct ValueRow {
  uint32_t id;
  // kind picks which of the function pointers below are used; the others stay null.
  Kind kind;
  // kNative: stores the record; answers the engine status.
  uint32_t (*getNative)(const ScriptObject& o, const Value& value, QsValue* out);
  // kNative: takes a host value of the record's own kind, setting *st; false leaves a number
  // to fromFloat.
  bool (*setNative)(Value* value, const QsValue* in, uint32_t* st);
  // kFloat and kInt rows convert both ways through a double.
  uint32_t (*toFloat)(double* out, const Value* value);
  uint32_t (*fromFloat)(Value* value, const double* in);
  // kText rows convert through streams; toText is given the format to write.
  uint32_t (*toText)(TWStream* out, const Value* value, uint32_t format);
  uint32_t (*fromText)(Value* value, const TWStream* in);
};

// A currency record goes to the host as a host currency holding its value field.
uint32_t GetCurrency(const ScriptObject& o, const TWCurrency& value, QsValue* out) {
  QsValue v{};
  v.kind = QSV_CURRENCY;
  v.u.cy = value.value;
  o.Store(out, v);
  return TWSUCCESS;
}
bool SetCurrency(TWCurrency* value, const QsValue* in, uint32_t* st) {
  const QsValue* v = Deref(in);
  // Only a host currency is taken here; false lets the caller try the record's float conversion.
  if (v == nullptr || v->kind != QSV_CURRENCY) return false;
  value->value = v->u.cy;
  *st = TWSUCCESS;
  return true;
}

uint32_t GetScriptDate(const ScriptObject& o, const TWDatetime& value, QsValue* out) {
  double d = 0;
  const uint32_t st = DatetimeToScriptDate(value, &d);
  if (st == TWSUCCESS) o.Store(out, DoubleValue(d, QSV_DATE));
  return st;
}
// Anything that is no number is no date.
bool SetScriptDate(TWDatetime* value, const QsValue* in, uint32_t* st) {
  double d = 0;
  TWDatetime dt{};
  *st = ToDouble(in, &d) ? ScriptDateToDatetime(d, &dt) : TWFAIL_INVALID_DATETIME;
  if (*st == TWSUCCESS) *value = dt;
  return true;
}

template <class Value>
constexpr ValueRow<Value> NativeRow(uint32_t id,
                                    uint32_t (*get)(const ScriptObject&, const Value&, QsValue*),
                                    bool (*set)(Value*, const QsValue*, uint32_t*),
                                    uint32_t (*fromFloat)(Value*, const double*) = nullptr) {
  // fromFloat defaults to null, which keeps ValueObject::Set from trying a number.
  return {id, Kind::kNative, get, set, nullptr, fromFloat, nullptr, nullptr};
}
template <class Value>
constexpr ValueRow<Value> NumberRow(uint32_t id, Kind kind,
                                    uint32_t (*toFloat)(double*, const Value*),
                                    uint32_t (*fromFloat)(Value*, const double*)) {
  return {id, kind, nullptr, nullptr, toFloat, fromFloat, nullptr, nullptr};
}
template <class Value>
constexpr ValueRow<Value> TextRow(uint32_t id,
                                  uint32_t (*toText)(TWStream*, const Value*, uint32_t),
                                  uint32_t (*fromText)(Value*, const TWStream*)) {
  return {id, Kind::kText, nullptr, nullptr, nullptr, nullptr, toText, fromText};
}

// Property 0 takes host currencies as they are and other numbers through the float conversion;
// properties 1 and 2 read the same amount as a double and as a rounded integer.
constexpr ValueRow<TWCurrency> kCurrencyRows[] = {
    NativeRow(Prop(kCurrency, 0), GetCurrency, SetCurrency, TWCurrencyFromFloat),
    NumberRow(Prop(kCurrency, 1), Kind::kFloat, TWFloatFromCurrency, TWCurrencyFromFloat),
    NumberRow(Prop(kCurrency, 2), Kind::kInt, TWFloatFromCurrency, TWCurrencyFromFloat),
    TextRow(Prop(kCurrency, 3), TWStreamFromCurrency, TWCurrencyFromStream),
};
// Numeric records have no host kind of their own, so property 0 is the integer reading and
// property 1 the double.
constexpr ValueRow<TWNumeric> kNumericRows[] = {
    NumberRow(Prop(kNumeric, 0), Kind::kInt, TWFloatFromNumeric, TWNumericFromFloat),
    NumberRow(Prop(kNumeric, 1), Kind::kFloat, TWFloatFromNumeric, TWNumericFromFloat),
    TextRow(Prop(kNumeric, 2), TWStreamFromNumeric, TWNumericFromStream),
};
// A date-time reads and writes as a script date or as text.
constexpr ValueRow<TWDatetime> kDatetimeRows[] = {
    NativeRow(Prop(kDatetime, 0), GetScriptDate, SetScriptDate),
    TextRow(Prop(kDatetime, 1), TWStreamFromDatetime, TWDatetimeFromStream),
};

// The table of a value record's class.
std::span<const ValueRow<TWCurrency>> Rows(const TWCurrency*) {
  return kCurrencyRows;
}
std::span<const ValueRow<TWNumeric>> Rows(const TWNumeric*) {
  return kNumericRows;
}
std::span<const ValueRow<TWDatetime>> Rows(const TWDatetime*) {
  return kDatetimeRows;
}

template <class Value>
const ValueRow<Value>* FindRow(const Value* value, uint32_t id) {
  // Linear search; each table has a few rows, and their ids differ.
  for (const ValueRow<Value>& row : Rows(value))
    if (row.id == id) return &row;
  return nullptr;
}

// The date-time parts: each an integer member of the record.
struct PartRow {
  uint32_t id;
  // A pointer to member, so one table serves both reads and writes of each part.
  int32_t TWDatetimeParts::*part;
};
constexpr PartRow kPartRows[] = {
    {Prop(kDatetimeParts, 0), &TWDatetimeParts::day},
    {Prop(kDatetimeParts, 1), &TWDatetimeParts::daylight},
    {Prop(kDatetimeParts, 2), &TWDatetimeParts::hour},
    {Prop(kDatetimeParts, 3), &TWDatetimeParts::hundredth},
    {Prop(kDatetimeParts, 4), &TWDatetimeParts::minute},
    {Prop(kDatetimeParts, 5), &TWDatetimeParts::month},
    {Prop(kDatetimeParts, 6), &TWDatetimeParts::second},
    {Prop(kDatetimeParts, 7), &TWDatetimeParts::weekday},
    {Prop(kDatetimeParts, 8), &TWDatetimeParts::year},
    {Prop(kDatetimeParts, 9), &TWDatetimeParts::zone},
};

// Returns the part's address inside p, so Get reads and Set writes the record in place; null for
// an unknown id.
int32_t* Part(TWDatetimeParts& p, uint32_t id) {
  for (const PartRow& row : kPartRows)
    if (row.id == id) return &(p.*row.part);
  return nullptr;
}

}  // namespace

template <>
uint32_t PartsObject::Get(uint32_t id, QsValue* out) {
  int32_t* p = Part(value, id);
  return p != nullptr ? StoreInt(out, *p) : QSX_NO_OBJECT;
}
template <>
uint32_t PartsObject::Set(uint32_t id, const QsValue* in) {
  int32_t* p = Part(value, id);
  if (p == nullptr) return QSX_NO_OBJECT;
  // A value that does not read as an integer raises through Fail; the host is still told QSX_OK.
  if (!ToInt(in, p)) Fail(TWFAIL_TYPE_MISMATCH);
  return QSX_OK;
}

template <uint16_t Cls, class Value>
uint32_t ValueObject<Cls, Value>::Get(uint32_t id, QsValue* out) {
  // The row found for id decides how the value reads; an unknown id answers QSX_NO_OBJECT.
  const ValueRow<Value>* row = FindRow(&value, id);
  if (row == nullptr) return QSX_NO_OBJECT;
  uint32_t st = TWSUCCESS;
  double d = 0;
  switch (row->kind) {
    case Kind::kNative:
      st = row->getNative(*this, value, out);
      break;
    case Kind::kFloat:
    case Kind::kInt:
      st = row->toFloat(&d, &value);
      // A currency of 12.6 read through its integer row gives 13, while one of 3e9 gives
      // TWFAIL_OVERFLOW and no result.
      if (st == TWSUCCESS) st = StoreNumber(*this, out, d, row->kind == Kind::kInt);
      break;
    case Kind::kText:
      st = StoreConverted(*this, out,
                          [this, row](TWStream* t) { return row->toText(t, &value, kTextFormat); });
      break;
  }
  // A failed read leaves the result empty and raises nothing.
  return QSX_OK;
}

template <uint16_t Cls, class Value>
uint32_t ValueObject<Cls, Value>::Set(uint32_t id, const QsValue* in) {
  const ValueRow<Value>* row = FindRow(&value, id);
  if (row == nullptr) return QSX_NO_OBJECT;
  uint32_t st = TWFAIL_TYPE_MISMATCH;
  double d = 0;
  TWStream text{};
  switch (row->kind) {
    case Kind::kNative:
      // A value of another kind is taken as a number where the record converts from one.
      if (row->setNative(&value, in, &st) || row->fromFloat == nullptr) break;
      [[fallthrough]];
    case Kind::kFloat:
    case Kind::kInt:
      if (ToDouble(in, &d)) st = row->fromFloat(&value, &d);
      break;
    case Kind::kText:
      // Only host strings and stream objects reach fromText; anything else keeps the type
      // mismatch.
      if (ToText(in, &text)) st = row->fromText(&value, &text);
      break;
  }
  Fail(st);
  return QSX_OK;
}

// ---------------------------------------------------------------- modules ---------------

namespace {
// Guards gChain, the singly linked list of live modules threaded through chainNext.
std::mutex gChainMutex;
Module* gChain = nullptr;
}  // namespace

Module::Module(QsxInstance* instance, const std::u16string& text)
    : ScriptObject(this, instance, kModule) {
  // keptText keeps at most the first unit of the text.
  keptText = text.substr(0, 1);
  held = true;
  std::lock_guard<std::mutex> lock(gChainMutex);
  chainNext = gChain;
  gChain = this;
}

// Deletes every object still linked to the module, then takes the module out of the chain.
Module::~Module() {
  // Fields and views before the lists they show, lists before the connections, the
  // activity last of all.
  for (int cls = kClassCount; cls >= 1; --cls)
    while (heads[cls] != nullptr) DeleteObject(heads[cls]);
  std::lock_guard<std::mutex> lock(gChainMutex);
  // Walks by pointer to link, so removing the first module and removing an inner one are the same
  // step.
  for (Module** at = &gChain; *at != nullptr; at = &(*at)->chainNext)
    if (*at == this) {
      *at = chainNext;
      break;
    }
}

void Module::Link(ScriptObject* object) {
  // Each class keeps its own doubly linked list, with the newest object at its head.
  ScriptObject*& head = heads[object->cls()];
  object->next = head;
  object->prev = nullptr;
  if (head != nullptr) head->prev = object;
  head = object;
}

void Module::Unlink(ScriptObject* object) {
  // The first object has no prev, so the class's head moves to its successor instead.
  if (object->prev != nullptr)
    object->prev->next = object->next;
  else
    heads[object->cls()] = object->next;
  if (object->next != nullptr) object->next->prev = object->prev;
  // The links are cleared, so an unlinked object points at no neighbours.
  object->next = object->prev = nullptr;
}

// Finds the live module of a host instance, or null; if two modules share an instance, the newest
// one is found, since new modules join the front.
Module* FindModule(QsxInstance* instance) {
  std::lock_guard<std::mutex> lock(gChainMutex);
  for (Module* m = gChain; m != nullptr; m = m->chainNext)
    if (m->instance() == instance) return m;
  return nullptr;
}

namespace {
template <class T>
ScriptObject* Make(Module* module, QsxInstance* instance) {
  return new T(module, instance);
}

// Indexed by class number; the module object is made only with its instance.
constexpr ScriptObject* (*kMakers[kClassCount + 1])(Module*, QsxInstance*) = {
    nullptr,
    Make<ActivityObject>,
    Make<ConnectObject>,
    Make<FieldListObject>,
    Make<FieldObject>,
    Make<StreamObject>,
    Make<CurrencyObject>,
    Make<NumericObject>,
    Make<DatetimeObject>,
    Make<PartsObject>,
};
}  // namespace

// Null for a class number out of range or without a maker, index 0 included; otherwise the new
// object is linked into its class's list.
ScriptObject* NewObject(Module* module, QsxInstance* instance, uint16_t cls) {
  if (cls > kClassCount || kMakers[cls] == nullptr) return nullptr;
  ScriptObject* o = kMakers[cls](module, instance);
  // module must be non-null here.
  module->Link(o);
  return o;
}

void DeleteObject(ScriptObject* object) {
  // A module is deleted directly; its destructor ends all its objects first.
  if (object->cls() == kModule) {
    delete static_cast<Module*>(object);
    return;
  }
  // A failed end reaches the script while the object, and the instance's activity, live.
  object->Fail(object->Close());
  // Unlinking comes after the close, so the module's lists stay whole while Close runs.
  object->module()->Unlink(object);
  delete object;
}

// Builds a script object from the call's construction arguments and hands it back even when its
// engine resource could not be made.
uint32_t CreateObject(Module* module, QsxInstance* instance, uint16_t cls, QsxCall* call,
                      ScriptObject** out) {
  int32_t i0 = 0, i1 = 0;
  TWStream text{};
  bool hasText = false;
  // ConstructArgs reads up to two integers and a text from the call; its status decides only
  // whether an engine resource is made.
  const uint32_t args = ConstructArgs(cls, call, &i0, &i1, &text, &hasText);
  ScriptObject* o = NewObject(module, instance, cls);
  // A class without a maker answers QSX_NO_OBJECT, and out is not written.
  if (o == nullptr) return QSX_NO_OBJECT;
  uint32_t st = args;
  if (st == TWSUCCESS) {
    switch (cls) {
      case kActivity:
        st = static_cast<ActivityObject*>(o)->Construct(i0, hasText ? &text : nullptr);
        break;
      case kConnect: {
        auto* c = static_cast<ConnectObject*>(o);
        st = TWConnectAlloc(&c->handle, static_cast<uint32_t>(i0), hasText ? &text : nullptr);
        // held mirrors whether the engine gave the connection a handle.
        c->held = st == TWSUCCESS;
        break;
      }
      case kFieldList: {
        auto* l = static_cast<FieldListObject*>(o);
        // Both integers go to the engine unchanged, and held mirrors its success.
        st = TWFieldlistAlloc(&l->handle, static_cast<uint32_t>(i0), static_cast<uint32_t>(i1));
        l->held = st == TWSUCCESS;
        break;
      }
      case kField:
        // Without values the field starts empty, to be given one of a list's fields.
        if (i1 > 0) {
          auto* f = static_cast<FieldObject*>(o);
          // i0 is the value type and i1 the count of values, as in the one-value text fields that
          // DynamicGet allocates.
          st = TWFieldAlloc(&f->handle, static_cast<uint32_t>(i0), static_cast<uint32_t>(i1));
          f->held = st == TWSUCCESS;
          // A failed allocation leaves the field marked borrowed, so Drop frees nothing.
          f->borrowed = !f->held;
        }
        break;
      default:
        break;
    }
  }
  *out = o;
  // A bad argument or a failed engine call reaches the script only through Fail; the object is
  // returned and stays linked all the same.
  o->Fail(st);
  return QSX_OK;
}

}  // namespace scriptbind
