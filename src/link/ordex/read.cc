// The reading side: selection formulas, temporary index views, key positioning, describing a
// result, mapping the caller's list, fetching items and view cells, and the catalogue.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "connection.h"
#include "ordex_messages.h"

namespace ordex {

namespace {

// Text cells of a view are described no longer than this.
constexpr uint32_t kMaxCell = 15360;
// Base of the temporary view names that OpenTemporaryView tries: each candidate is written as
// "(TWMainIndexView<n>)".
constexpr const char* kIndexViewBase = "TWMainIndexView";
// Number of candidate names, so n runs from 0 to 255 before OpenTemporaryView gives up with
// GVERR_NO_VIEW.
constexpr uint32_t kIndexViewNames = 256;

// Callers log a status for which this holds through LogNamed, with the field or key name, and any
// other status through TWActivityLog. Only the bits above the low byte are compared: 0x3217 passes
// and 0x3317 does not.
bool InFieldBlock(uint32_t status) {
  return (status & 0xFFFFFF00u) == 0x3200u;
}

// Only text and binary fields carry a stream format, so only these get TWFieldSetFormatStream or
// have their format read back.
bool IsStreamType(uint32_t type) {
  return type == TWTYPE_TEXT || type == TWTYPE_BINARY;
}

// The engine type, or the stream format of a binary field, an item type is reported as.
uint32_t OrdexMapItemType(uint32_t item, bool multiValueAsText) {
  // Used only to fill error reports, in OrdexMapFields and OpenTemporaryView. The result mixes
  // engine types with stream formats: the lists become text when multiValueAsText is set and their
  // list format otherwise, while a composite or unknown item always reports a stream format.
  switch (item) {
    case GVTYPE_NUMBER:
      return TWTYPE_FLOAT;
    case GVTYPE_TEXT:
    case GVTYPE_OTHER:
      return TWTYPE_TEXT;
    case GVTYPE_TIME:
      return TWTYPE_DATETIME;
    case GVTYPE_TEXT_LIST:
      return multiValueAsText ? TWTYPE_TEXT : TWSTREAMFMT_TEXT_LIST;
    case GVTYPE_NUMBER_LIST:
      return multiValueAsText ? TWTYPE_TEXT : TWSTREAMFMT_NUMBER_LIST;
    case GVTYPE_TIME_LIST:
      return multiValueAsText ? TWTYPE_TEXT : TWSTREAMFMT_DATETIME_LIST;
    case GVTYPE_COMPOSITE:
      return TWSTREAMFMT_COMPOSITE;
    default:
      return TWSTREAMFMT_BLOB;
  }
}

// Appends the formula literal of value's local wall clock to out, with the blank that ends
// it in a key term and without it where a parenthesis closes it.
[[nodiscard]] uint32_t AppendDatetimeLiteral(std::string& out, const TWDatetime& value,
                                             bool blank = true) {
  // The parts are taken in local time. A failing TWDatetimeGetParts is returned unchanged and
  // leaves out as it was.
  TWDatetimeParts parts{};
  if (uint32_t st = TWDatetimeGetParts(&value, TWPARTSF_LOCAL, &parts)) return st;
  char text[96];
  // The year, month, day, hour, minute and second go in as plain integers. The trailing blank is
  // added only when blank is true.
  std::snprintf(text, sizeof text, "@@75@@(%d;%d;%d;%d;%d;%d)%s", parts.year, parts.month,
                parts.day, parts.hour, parts.minute, parts.second, blank ? " " : "");
  out += text;
  return TWSUCCESS;
}

// Trims one trailing blank, as values read from items and cells are given.
size_t TrimmedLength(const char* text, size_t length) {
  // Only one blank comes off. "ab " gives 2, "ab  " gives 3, and an empty text gives 0.
  return length > 0 && text[length - 1] == ' ' ? length - 1 : length;
}

// The bytes need not end in a NUL, because the length is passed explicitly. If the temporary
// stream cannot take them, the field is left unwritten and that status is returned.
uint32_t SetStreamValue(TWFIELD field, uint32_t record, uint32_t format, const void* bytes,
                        size_t length) {
  flowcore::StreamData s(format);
  uint32_t status = s.Set(format, std::string_view(static_cast<const char*>(bytes), length));
  if (status == TWSUCCESS) status = TWFieldSetStream(field, record, s.get());
  return status;
}

}  // namespace

// Backslash-escapes each quote and backslash inside single quotes. For example, it's becomes
// 'it\'s'. Form names, text keys and binary keys all pass through here.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '\'';
  for (char ch : text) {
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '\'';
}

namespace {

// The term that finds a text key. A document's text is read without the one blank it ends
// in, so a key finds the documents that read as it: "A" those holding "A" or "A ". A value
// this connector read (its field says so) is such a reading; any other value is taken as it
// would be read ("A " finds "A" and "A ", "A  " only "A  "), so that writing by a key of
// another data source reaches the document a read pairs it with, and never a second one.
std::string TextKeyTerm(TWFIELD field, std::string_view name, std::string_view value) {
  // The flag is the TWSTREAMF_TRIM_BLANK that OrdexDescribeResult puts on the text fields it
  // appends to a result list. If the format cannot be read, the value is treated as foreign.
  uint32_t flags = 0, length = 0, format = 0;
  const bool read = TWFieldGetFormatStream(field, &flags, &length, &format) == TWSUCCESS &&
                    (flags & TWSTREAMF_TRIM_BLANK) != 0;
  // For a foreign value, one trailing blank is dropped first, so "A " is treated as the reading
  // "A".
  const std::string_view reads =
      read ? value : value.substr(0, TrimmedLength(value.data(), value.size()));
  // padded is the stored text that would be read back as reads, namely reads plus the one blank a
  // read removes.
  const std::string padded = std::string(reads) + ' ';
  std::string term;
  auto equals = [&](std::string_view text) {
    term += name;
    term += '=';
    AppendQuoted(term, text);
  };
  // A text that itself ends in a blank is read from that text and one blank more only.
  if (!reads.empty() && reads.back() == ' ') {
    equals(padded);
    return term;
  }
  // Otherwise both stored forms match. "A" gives (name='A' | name='A '), and the name is not
  // quoted.
  term += '(';
  equals(reads);
  term += " | ";
  equals(padded);
  term += ')';
  return term;
}

}  // namespace

// ---------------------------------------------------------------- formulas --------------

uint32_t StampFormula(const std::string& f, const TWDatetime& baseStamp, const TWDatetime& maxStamp,
                      std::string& formula) {
  // f, the stamp field name, goes in unquoted. The trailing "; 2; 1" supplies the two category
  // values that OpenTemporaryView positions on.
  std::string text = "@@181@@ (@@89@@ (" + f + "); 1; @@93@@ (" + f + ") & (";
  TWDatetimeParts base{};
  if (uint32_t st = TWDatetimeGetParts(&baseStamp, TWPARTSF_LOCAL, &base)) return st;
  // A base stamp whose local year is 1 or less adds no lower bound, so the window then takes every
  // stamp up to maxStamp.
  if (base.year > 1) {
    text += f + " > ";
    if (uint32_t st = AppendDatetimeLiteral(text, baseStamp)) return st;
    text += "& ";
  }
  text += f + " <= ";
  // No trailing blank here, because the parenthesis that closes the condition follows at once.
  if (uint32_t st = AppendDatetimeLiteral(text, maxStamp, false)) return st;
  text += "); 2; 1)";
  formula = std::move(text);
  return TWSUCCESS;
}

// The formula is ANDed from up to three parts: the form clause (unless allForms), the caller's
// condition in parentheses, and one term per key field of record. Example: form Order, condition
// Total>0 and an integer key Id=5 give "Form = 'Order' & (Total>0) & Id=5" after the fixed prefix.
// formula is assigned only on success.
uint32_t Connection::OrdexBuildSelectFormula(const std::string& form, TWFIELDLIST keys,
                                             uint32_t record, std::string& formula) {
  std::string text = "@@select@@ ";
  bool any = false;
  if (!p.allForms) {
    text += "Form = ";
    AppendQuoted(text, form);
    any = true;
  }
  if (!p.condition.empty()) {
    if (any) text += " & ";
    text += '(';
    text += p.condition;
    text += ')';
    any = true;
  }
  if (keys != TWNULLHANDLE) {
    // Each callback stores its key name before anything can fail, so on an error this holds the
    // name of the failing key.
    std::string failedName;
    const uint32_t status = tw::twx::ForEachKeyTerm(
        keys, TWSTREAMFMT_QMBCS,
        [&](TWFIELD field, uint32_t, const TWStream& name, std::string_view op) -> uint32_t {
          const std::string_view fieldName(static_cast<const char*>(name.data), name.length);
          failedName.assign(fieldName);
          if (any) text += " & ";
          any = true;
          // The offset where this key's term starts. The text-equality case replaces the term from
          // here with TextKeyTerm's fuller form.
          const size_t term = text.size();
          text += fieldName;
          text += op;
          // A null key puts a fixed token after the operator in place of a value.
          if (TWFieldIsNull(field, record)) {
            text += "@@40@@";
            return TWSUCCESS;
          }
          uint32_t st = TWSUCCESS;
          switch (TWFieldGetType(field)) {
            case TWTYPE_INT: {
              int32_t v = 0;
              st = TWFieldGetInt(field, record, &v, nullptr);
              // On a failed read, v stays 0 and is still appended. The failure status then
              // discards the whole formula.
              text += std::to_string(v);
              break;
            }
            case TWTYPE_FLOAT: {
              double v = 0;
              st = TWFieldGetFloat(field, record, &v, nullptr);
              // An infinite or NaN key is refused, because no number literal is written for it.
              if (st == TWSUCCESS && !std::isfinite(v)) st = TWFAIL_INVALID_FLOAT;
              // Seventeen digits give back the very double the key holds.
              char digits[40];
              // Example: 0.1 is written as 0.10000000000000001.
              std::snprintf(digits, sizeof digits, "%.17g", v);
              text += digits;
              break;
            }
            // Currency and numeric keys go in as their text form, unquoted.
            case TWTYPE_CURRENCY:
            case TWTYPE_NUMERIC: {
              flowcore::StreamData s(TWSTREAMFMT_QMBCS);
              st = TWFieldGetStream(field, record, TWSTREAMFMT_QMBCS, s.get(), nullptr);
              text += s.view();
              break;
            }
            case TWTYPE_DATETIME: {
              TWDatetime v{};
              st = TWFieldGetDatetime(field, record, &v, nullptr);
              if (st == TWSUCCESS) st = AppendDatetimeLiteral(text, v);
              break;
            }
            case TWTYPE_TEXT:
              // Only equality on a text key uses TextKeyTerm. Other operators, such as >=, fall
              // through to a plain quoted value.
              if (op == "=") {
                flowcore::StreamData s(TWSTREAMFMT_QMBCS);
                st = TWFieldGetStream(field, record, TWSTREAMFMT_QMBCS, s.get(), nullptr);
                if (st == TWSUCCESS)
                  text.replace(term, std::string::npos, TextKeyTerm(field, fieldName, s.view()));
                break;
              }
              [[fallthrough]];
            case TWTYPE_BINARY: {
              flowcore::StreamData s(TWSTREAMFMT_QMBCS);
              st = TWFieldGetStream(field, record, TWSTREAMFMT_QMBCS, s.get(), nullptr);
              AppendQuoted(text, s.view());
              break;
            }
            default:
              st = TWFAIL_INVALID_TYPE;
          }
          return st;
        });
    // A failure status from a callback comes back through ForEachKeyTerm and is logged with
    // failedName when it is in the field block.
    if (status != TWSUCCESS)
      return InFieldBlock(status) ? LogNamed(status, failedName) : TWActivityLog(status);
  }
  formula = std::move(text);
  return TWSUCCESS;
}

// ---------------------------------------------------------------- describing ------------

uint32_t Connection::OrdexLoadFormFields(Slot& slot) {
  // Without an open form there is nothing to list, and MissingForm reports this.
  if (formId == 0) return MissingForm();
  // The slot's earlier map is released before its form and name list are rebuilt.
  OrdexFreeFieldMap(slot, true);
  slot.form = formId;
  slot.formName = formName;
  // slot.Names() and slot.Items() run in parallel in the form's listing order: item i-1 is the
  // item type of name i, which OrdexMapFields looks up by merge position.
  uint32_t status = TWFieldlistAlloc(flowcore::Out(slot.Names()), 0, 0);
  if (status != TWSUCCESS) return TWActivityLog(status);
  GVFieldInfo info{};
  // The listing begins with GV_LIST_FIRST and continues with GV_LIST_NEXT until GVFieldList
  // returns nonzero.
  for (uint32_t pos = GV_LIST_FIRST; GVFieldList(db, formId, pos, &info) == 0; pos = GV_LIST_NEXT) {
    flowcore::StreamData name(TWSTREAMFMT_QMBCS);
    status = name.Set(TWSTREAMFMT_QMBCS, info.name);
    if (status == TWSUCCESS)
      status = TWFieldlistAppend(slot.Names().get(), name.get(), TWTYPE_TEXT, nullptr);
    if (status != TWSUCCESS) return TWActivityLog(status);
    slot.Items().push_back(info.itemType);
  }
  return TWSUCCESS;
}

uint32_t Connection::OrdexDescribeResult(TWFIELDLIST dest, uint32_t* count) {
  // Rebuilds the select slot's name list and item types, which OrdexMapFields later matches the
  // fetch list against.
  Slot& s = select;
  OrdexFreeFieldMap(s, false);
  s.items.clear();
  uint32_t status = TWFieldlistAlloc(flowcore::Out(s.names), 0, 0);
  if (status != TWSUCCESS) return TWActivityLog(status);
  // A textMaxLength of zero or less falls back to kMaxItem.
  const uint32_t textMax = p.textMaxLength > 0 ? static_cast<uint32_t>(p.textMaxLength) : kMaxItem;

  // Each described field goes into s.names and s.items whether or not dest is given. Only dest
  // receives the stream format.
  auto add = [&](std::string_view fieldName, uint32_t item, uint32_t type, uint32_t format,
                 uint32_t length) -> uint32_t {
    flowcore::StreamData name(TWSTREAMFMT_QMBCS);
    uint32_t st = name.Set(TWSTREAMFMT_QMBCS, fieldName);
    if (st == TWSUCCESS) st = TWFieldlistAppend(s.names.get(), name.get(), type, nullptr);
    if (st == TWSUCCESS && dest != TWNULLHANDLE) {
      TWFIELD field = TWNULLHANDLE;
      st = TWFieldlistAppend(dest, name.get(), type, &field);
      // Text is read without the blank it may end in: a comparison must take the read as
      // the text it came from, or a value written with that blank differs on every run.
      if (st == TWSUCCESS && IsStreamType(type))
        st = TWFieldSetFormatStream(field, type == TWTYPE_TEXT ? TWSTREAMF_TRIM_BLANK : 0, length,
                                    format);
    }
    s.items.push_back(item);
    return st;
  };

  if (r.fetchView) {
    // An explicit field list cannot be combined with fetching view cells.
    if (TWStreamDataGetLength(&p.fieldList) != 0)
      return TWActivityLogEx(TWFAIL_PROPERTY_CONFLICT, TWTOKEN_FIELD_LIST, kFetchViewData, 0,
                             nullptr, nullptr, nullptr);
    const uint32_t columns = GVColumnGetCount(db, r.view);
    // Columns are named column1 to columnN and all typed as text. Their length is the smaller of
    // textMax and kMaxCell, so a textMax of 32000 gives 15360.
    for (uint32_t i = 1; i <= columns && status == TWSUCCESS; ++i)
      status = add("column" + std::to_string(i), GVTYPE_TEXT, TWTYPE_TEXT, TWSTREAMFMT_QMBCS,
                   std::min(textMax, kMaxCell));
  } else {
    auto addItem = [&](const GVFieldInfo& info) {
      // An item type not listed below stays a blob binary field of kMaxItem bytes.
      uint32_t type = TWTYPE_BINARY, format = TWSTREAMFMT_BLOB, length = kMaxItem;
      switch (info.itemType) {
        case GVTYPE_NUMBER:
          type = TWTYPE_FLOAT;
          break;
        case GVTYPE_TEXT:
          type = TWTYPE_TEXT;
          break;
        case GVTYPE_TIME:
          type = TWTYPE_DATETIME;
          break;
        case GVTYPE_TEXT_LIST:
        case GVTYPE_NUMBER_LIST:
        case GVTYPE_TIME_LIST:
          if (p.multiValueAsText) {
            type = TWTYPE_TEXT;
          } else {
            format = info.itemType == GVTYPE_TEXT_LIST     ? TWSTREAMFMT_TEXT_LIST
                     : info.itemType == GVTYPE_NUMBER_LIST ? TWSTREAMFMT_NUMBER_LIST
                                                           : TWSTREAMFMT_DATETIME_LIST;
          }
          break;
        case GVTYPE_COMPOSITE:
          format = TWSTREAMFMT_COMPOSITE;
          // A composite field is given length 0.
          length = 0;
          break;
        default:
          break;
      }
      // Every field that ends up as text, including a list under multiValueAsText, is reset to
      // QMBCS with textMax.
      if (type == TWTYPE_TEXT) {
        format = TWSTREAMFMT_QMBCS;
        length = textMax;
      }
      return add(info.name, info.itemType, type, format, length);
    };
    const uint32_t listed = TWTextListGetCount(&p.fieldList);
    // The listed fields are described in the list's order. An empty list, or one with no entries,
    // falls back to all the form's fields.
    if (TWStreamDataGetLength(&p.fieldList) != 0 && listed != 0) {
      for (uint32_t i = 1; i <= listed && status == TWSUCCESS; ++i) {
        flowcore::StreamData entry(TWSTREAMFMT_QMBCS);
        status = TWTextListFetch(&p.fieldList, i, TWSTREAMFMT_QMBCS, entry.get(), nullptr, nullptr);
        if (status != TWSUCCESS) break;
        // The name is cut to GV_FIELD_NAME_SIZE - 1 bytes before the lookup.
        const std::string name(entry.view().substr(0, GV_FIELD_NAME_SIZE - 1));
        GVFieldInfo info{};
        // A listed name the form lacks fails the description, and the name is logged.
        if (GVFieldFetch(db, s.form, name.c_str(), &info) != 0)
          return LogNamed(TWFAIL_INVALID_FIELD, name);
        status = addItem(info);
      }
    } else {
      GVFieldInfo info{};
      for (uint32_t pos = GV_LIST_FIRST;
           status == TWSUCCESS && GVFieldList(db, s.form, pos, &info) == 0; pos = GV_LIST_NEXT)
        status = addItem(info);
    }
  }
  if (status != TWSUCCESS) return TWActivityLog(status);

  // The extra fields, marked as this connection's own.
  for (const ExtraRow& row : kExtras) {
    // on is the property matching the row's token. A token not handled below leaves the extra off.
    int32_t on = 0;
    switch (row.token) {
      case kLoadUnid:
        on = p.loadUnid;
        break;
      case kLoadNoteid:
        on = p.loadNoteid;
        break;
      case kLoadRef:
        on = p.loadRef;
        break;
      case kLoadFile:
        on = p.loadFile;
        break;
      case kCopyHierarchy:
        on = p.copyHierarchy;
        break;
      case kCopyFile:
        on = p.copyFile;
        break;
      default:
        break;
    }
    if (!on) continue;
    const bool hier = row.token == kCopyHierarchy;
    // Extras other than the hierarchy one need documents, so they conflict with view cells. The
    // hierarchy extra needs a view without responses. These conflicts are checked even when dest
    // is null.
    if (!hier && r.fetchView)
      return TWActivityLogEx(TWFAIL_PROPERTY_CONFLICT, row.token, kFetchViewData, 0, nullptr,
                             nullptr, nullptr);
    if (hier && r.view == 0)
      return TWActivityLogEx(TWFAIL_PROPERTY_CONFLICT, row.token, kView, 0, nullptr, nullptr,
                             nullptr);
    if (hier && r.responses)
      return TWActivityLogEx(TWFAIL_PROPERTY_CONFLICT, row.token, kViewResponses, 0, nullptr,
                             nullptr, nullptr);
    if (dest == TWNULLHANDLE) continue;
    flowcore::StreamData name(TWSTREAMFMT_QMBCS);
    TWFIELD field = TWNULLHANDLE;
    status = name.Set(TWSTREAMFMT_QMBCS, row.name);
    if (status == TWSUCCESS) status = TWFieldlistAppend(dest, name.get(), row.type, &field);
    // The link code is what makes OrdexMapFields' merge route these fields to the virtual list.
    if (status == TWSUCCESS) status = TWFieldSetVirtualCode(field, linkCode);
    if (status == TWSUCCESS && IsStreamType(row.type))
      status =
          TWFieldSetFormatStream(field, row.size != 0 ? TWSTREAMF_FIXED : 0, row.size, row.format);
    if (status != TWSUCCESS) return TWActivityLog(status);
  }
  // The count is unknown when Fetch may pass over entries (a view showing responses or other
  // forms) or for an agent result. Otherwise it is the index's entry count.
  if (count != nullptr)
    *count = (r.view != 0 && (r.responses || !r.allForms)) || r.agentResult
                 ? TWCOUNT_UNKNOWN
                 : GVIndexGetCount(r.index);
  return TWSUCCESS;
}

// ---------------------------------------------------------------- mapping ---------------

namespace {

// 0 when a field of type (format for a binary one) can carry an item of that type.
uint32_t Accepts(uint32_t item, const Mapped& m, bool selectSlot, bool multiValueAsText) {
  // Returns 0 on acceptance, TWFAIL_PRECISION_LOSS, or TWFAIL_TYPE_MISMATCH.
  const uint32_t type = m.type;
  const bool truncPrec = (m.flags & TWFIELDF_TRUNC_PREC) != 0;
  const bool binary = type == TWTYPE_BINARY;
  auto numberLike = [&]() -> uint32_t {
    if (type == TWTYPE_FLOAT || (binary && m.format == TWSTREAMFMT_NUMBER_LIST)) return 0;
    // Integer fields take numbers freely outside the select slot. In a select they need
    // TWFIELDF_TRUNC_PREC, while currency and numeric fields need it in every slot.
    if (type == TWTYPE_INT) return !selectSlot || truncPrec ? 0 : TWFAIL_PRECISION_LOSS;
    if (type == TWTYPE_CURRENCY || type == TWTYPE_NUMERIC)
      return truncPrec ? 0 : TWFAIL_PRECISION_LOSS;
    return TWFAIL_TYPE_MISMATCH;
  };
  auto timeLike = [&]() -> uint32_t {
    return type == TWTYPE_DATETIME || (binary && m.format == TWSTREAMFMT_DATETIME_LIST)
               ? 0
               : TWFAIL_TYPE_MISMATCH;
  };
  switch (item) {
    case GVTYPE_TEXT:
      // A single text goes into any text or binary field, whatever its format.
      return IsStreamType(type) ? 0 : TWFAIL_TYPE_MISMATCH;
    case GVTYPE_TEXT_LIST:
      // A text list goes into a text field whether or not multiValueAsText is set.
      return type == TWTYPE_TEXT ||
                     (binary && (m.format == TWSTREAMFMT_TEXT_LIST || m.format == TWSTREAMFMT_BLOB))
                 ? 0
                 : TWFAIL_TYPE_MISMATCH;
    case GVTYPE_NUMBER:
      return numberLike();
    case GVTYPE_NUMBER_LIST:
      // Number and time lists also go into a blob, or into text under multiValueAsText. Otherwise
      // they are checked like single values.
      if ((binary && m.format == TWSTREAMFMT_BLOB) || (type == TWTYPE_TEXT && multiValueAsText))
        return 0;
      return numberLike();
    case GVTYPE_TIME:
      return timeLike();
    case GVTYPE_TIME_LIST:
      if ((binary && m.format == TWSTREAMFMT_BLOB) || (type == TWTYPE_TEXT && multiValueAsText))
        return 0;
      return timeLike();
    case GVTYPE_COMPOSITE:
      return type == TWTYPE_TEXT ||
                     (binary && (m.format == TWSTREAMFMT_COMPOSITE || m.format == TWSTREAMFMT_BLOB))
                 ? 0
                 : TWFAIL_TYPE_MISMATCH;
    case GVTYPE_OTHER:
      return type == TWTYPE_TEXT || (binary && m.format == TWSTREAMFMT_BLOB) ? 0
                                                                             : TWFAIL_TYPE_MISMATCH;
    default:
      // Any other item type is accepted only by a blob.
      return binary && m.format == TWSTREAMFMT_BLOB ? 0 : TWFAIL_TYPE_MISMATCH;
  }
}

Mapped Describe(TWFIELDLIST list, uint32_t index, TWFIELD field) {
  // m.format is read only for text and binary fields. If the name cannot be read, m.name stays
  // empty and ExtraOf sees an empty name.
  Mapped m;
  m.field = field;
  m.type = TWFieldGetType(field);
  m.flags = TWFieldGetFlags(field);
  if (IsStreamType(m.type)) {
    uint32_t flags = 0, maxLength = 0;
    TWFieldGetFormatStream(field, &flags, &maxLength, &m.format);
  }
  flowcore::StreamData name(TWSTREAMFMT_QMBCS);
  if (TWFieldlistGetName(list, index, TWSTREAMFMT_QMBCS, name.get()) == TWSUCCESS)
    m.name.assign(name.view());
  m.extra = ExtraOf(m.name);
  return m;
}

}  // namespace

uint32_t Connection::OrdexMapFields(Slot& slot, TWFIELDLIST list, bool keyOnly) {
  // The caller's list needs fields and at least one record. An empty record count is reported as
  // TWFAIL_NAME_FIELDLIST.
  if (list == TWNULLHANDLE) return TWActivityLog(TWFAIL_INVALID_FIELDLIST);
  if (TWFieldlistGetCount(list) == 0) return TWActivityLog(TWFAIL_EMPTY_FIELDLIST);
  if (TWFieldlistGetRecordCount(list) == 0) return TWActivityLog(TWFAIL_NAME_FIELDLIST);
  OrdexFreeFieldMap(slot, false);
  // slot.mask plus TWMERGEF_NAME_LOSS forms the merge flags, and TWMERGEF_MAP_NAME is added only
  // when mapName is set.
  uint32_t flags = slot.mask | TWMERGEF_NAME_LOSS;
  // Nothing of the caller's may drop out: a field that the form lacks fails the mapping
  // rather than losing its value. The extra fields of any Ordex link carry this library's
  // link code and come out as the virtual list.
  if (p.mapName) flags |= TWMERGEF_MAP_NAME;
  uint32_t status = TWFieldlistMergeVirtual(flowcore::Out(slot.map), slot.Names().get(), list,
                                            flags, linkCode, flowcore::Out(slot.virt));
  // A failed merge leaves no half-built map behind.
  if (status != TWSUCCESS) {
    OrdexFreeFieldMap(slot, false);
    return TWActivityLog(status);
  }
  const uint32_t names = TWFieldlistGetCount(slot.Names().get());
  const uint32_t n = TWFieldlistGetCount(slot.map.get());
  for (uint32_t i = 1; i <= n; ++i) {
    TWFIELD field = TWNULLHANDLE;
    uint32_t position = 0;
    TWFieldlistGetField(slot.map.get(), i, 0, &field, nullptr);
    TWFieldlistGetPosition(slot.map.get(), i, &position);
    Mapped m = Describe(slot.map.get(), i, field);
    // The position indexes the slot's form names, which are 1-based. A position outside both the
    // names and the items gives item 0, meaning the field is not one of the form's.
    if (position >= 1 && position <= names && position <= slot.Items().size()) {
      m.item = slot.Items()[position - 1];
      // A field that matched a form field is never treated as an extra, whatever its name.
      m.extra = Extra::kNone;
    } else {
      m.item = 0;
    }
    slot.fields.push_back(std::move(m));
  }
  // The extra fields: the virtual ones, read into or written from the document.
  const uint32_t v = TWFieldlistGetCount(slot.virt.get());
  for (uint32_t i = 1; i <= v; ++i) {
    TWFIELD field = TWNULLHANDLE;
    TWFieldlistGetField(slot.virt.get(), i, 0, &field, nullptr);
    slot.extras.push_back(Describe(slot.virt.get(), i, field));
  }
  // Remembering the list and its sequence lets Fetch and OrdexPositionByKey skip remapping until
  // the caller's list changes.
  slot.caller = list;
  slot.sequence = TWFieldlistGetSequence(list);

  // Key-only mapping, used when positioning a select, skips the column and type checks.
  if (keyOnly) return TWSUCCESS;
  if (slot.kind == SlotKind::kSelect && r.fetchView) {
    const uint32_t columns = GVColumnGetCount(db, r.view);
    // Example: five mapped fields over a three-column view fail, with 5 and 3 reported.
    if (columns < slot.fields.size()) {
      const uint32_t have = static_cast<uint32_t>(slot.fields.size());
      OrdexFreeFieldMap(slot, false);
      return TWActivityLogEx(TWFAIL_FIELD_COUNT_MISMATCH, have, columns, 0, nullptr, nullptr,
                             nullptr);
    }
    return TWSUCCESS;
  }
  // Catalogue results are all text, so every field is checked as taking a text item.
  const bool catalog = slot.kind == SlotKind::kSelect && r.catalog != 0;
  for (const Mapped& m : slot.fields) {
    // Fields with no form item (item 0) are not type-checked.
    if (m.item == 0) continue;
    const uint32_t item = catalog ? GVTYPE_TEXT : m.item;
    const uint32_t refused = Accepts(item, m, slot.kind == SlotKind::kSelect, p.multiValueAsText);
    if (refused == TWSUCCESS) continue;
    OrdexFreeFieldMap(slot, false);
    flowcore::StreamData name(TWSTREAMFMT_QMBCS);
    (void)name.Set(TWSTREAMFMT_QMBCS, m.name);
    if (refused == TWFAIL_PRECISION_LOSS)
      return TWActivityLogEx(refused, 0, 0, 0, name.get(), nullptr, nullptr);
    // A binary field is reported by its stream format when one is set, and by its type otherwise.
    const uint32_t mine = m.type == TWTYPE_BINARY && m.format != 0 ? m.format : m.type;
    return TWActivityLogEx(refused, mine, OrdexMapItemType(item, p.multiValueAsText), 0, name.get(),
                           nullptr, nullptr);
  }
  return TWSUCCESS;
}

// ---------------------------------------------------------------- positioning -----------

uint32_t Connection::OrdexPositionByKey(Slot& slot, TWFIELDLIST keys, uint32_t record,
                                        uint32_t* count) {
  // A select positions the open result index and only adds up its matches. Other slots open their
  // own index and delete or write each matching document.
  const bool selecting = slot.kind == SlotKind::kSelect;
  // A non-select slot reloads its form's fields when it has none or holds another form.
  if (!selecting && (slot.form == 0 || slot.form != formId)) {
    if (uint32_t status = OrdexLoadFormFields(slot)) return status;
  }
  // The keys are remapped only when the list or its sequence changed. A select maps key-only.
  if (keys != slot.caller || TWFieldlistGetSequence(keys) != slot.sequence) {
    if (uint32_t status = OrdexMapFields(slot, keys, selecting)) return status;
  }
  const GVNOTEID view = selecting ? r.view : viewId;

  size_t keyFields = 0;
  // Flags are read now: a caller may flag keys on a list the map was built for.
  for (const Mapped& m : slot.fields)
    keyFields += (TWFieldGetFlags(m.field) & TWFIELDF_KEY) != 0 && m.item != 0;
  // Without a key or a condition every document of the form would be hit.
  if (!selecting && keyFields == 0 && p.condition.empty())
    return TWActivityLogEx(TWFAIL_KEY_COUNT_MISMATCH, 0, 1, 0, nullptr, nullptr, nullptr);

  // A select uses the result's index. Other slots open one of their own, which closeOwn closes on
  // every exit after it is opened.
  GVINDEX index = selecting ? r.index : 0;
  uint32_t matches = 0;
  uint32_t direction = GVNAV_NEXT;
  uint32_t status = 0;
  auto closeOwn = [&] {
    if (!selecting && index != 0) GVIndexClose(index);
  };
  if (view != 0) {
    std::vector<GVKey> items;
    std::vector<std::string> texts;
    texts.reserve(slot.fields.size());
    for (const Mapped& m : slot.fields) {
      const uint32_t flags = TWFieldGetFlags(m.field);
      if ((flags & TWFIELDF_KEY) == 0 || m.item == 0) continue;
      // A view search matches on equality only. A key flagged greater, less or not-equal is
      // refused by name.
      if ((flags & (TWFIELDF_KEY_GT | TWFIELDF_KEY_LT | TWFIELDF_KEY_NE)) != 0)
        return LogNamed(TWFAIL_INVALID_KEY, m.name);
      GVKey key{};
      // The nth key field searches the view's column n, so key fields must follow the view's
      // sorted columns in order.
      key.column = static_cast<uint32_t>(items.size()) + 1;
      uint32_t st = TWSUCCESS;
      // A single value or a list is searched as one value of its base type. Anything not number or
      // time is searched as text.
      if (m.item == GVTYPE_NUMBER || m.item == GVTYPE_NUMBER_LIST) {
        key.kind = GVTYPE_NUMBER;
        st = TWFieldGetFloat(m.field, record, &key.number, nullptr);
      } else if (m.item == GVTYPE_TIME || m.item == GVTYPE_TIME_LIST) {
        key.kind = GVTYPE_TIME;
        TWDatetime v{};
        st = TWFieldGetDatetime(m.field, record, &v, nullptr);
        key.time = GVTIMEDATE{v.ticks, v.date};
      } else {
        key.kind = GVTYPE_TEXT;
        flowcore::StreamData s(TWSTREAMFMT_QMBCS);
        st = TWFieldGetStream(m.field, record, TWSTREAMFMT_QMBCS, s.get(), nullptr);
        texts.emplace_back(s.view());
      }
      if (st != TWSUCCESS) return InFieldBlock(st) ? LogNamed(st, m.name) : TWActivityLog(st);
      items.push_back(key);
    }
    size_t t = 0;
    // The text pointers are set only after every text is stored, in the order the text keys were
    // met.
    for (GVKey& key : items)
      if (key.kind == GVTYPE_TEXT) key.text = texts[t++].c_str();
    if (!selecting) {
      status = GVIndexOpen(db, &index);
      if (status == 0) status = GVIndexOpenView(index, 0, view, 0);
    }
    if (status == 0) {
      // With no usable key, the whole view is taken, from position 0.
      if (!items.empty()) {
        status =
            GVIndexKeySearch(index, static_cast<uint32_t>(items.size()), items.data(), 0, &matches);
        // A key that is not found yields zero matches, not an error.
        if (status == GVERR_KEY_NOT_FOUND) {
          status = 0;
          matches = 0;
        }
      } else {
        status = GVIndexSetPosition(index, 0);
        matches = GVIndexGetCount(index);
      }
    }
    // The first navigation reads the entry the search or positioning made current. Later ones step
    // to the next entry.
    direction = GVNAV_CURRENT;
  } else {
    std::string formula;
    // Without a view, the slot's mapped keys become a formula over its form name.
    status = OrdexBuildSelectFormula(slot.formName, slot.map.get(), record, formula);
    if (status != TWSUCCESS) return status;
    if (selecting) {
      status = GVIndexSearch(index, formula.c_str(), 0, 0);
    } else {
      status = GVIndexOpen(db, &index);
      if (status == 0) status = GVIndexSearch(index, formula.c_str(), 0, 0);
    }
    if (status == 0) matches = GVIndexGetCount(index);
  }
  if (status != 0) {
    closeOwn();
    return OrdexLogError(status);
  }

  if (selecting) {
    // Stand just before the first match, so that fetching starts on it.
    if (matches != 0 && GVIndexNavigate(index, GVNAV_NEXT, GVNAVF_BACKWARD, nullptr, nullptr) != 0)
      status = GVIndexSetPosition(index, 0);
    if (matches == 0) status = GVIndexSetPosition(index, 0);
    *count += matches;
    return status != 0 ? OrdexLogError(status) : TWSUCCESS;
  }
  // Without a view, a removal deletes every entry of the searched index in one call.
  // GVERR_NO_ENTRY is not an error, but it adds nothing to the count.
  if (slot.kind == SlotKind::kRemove && view == 0) {
    status = matches != 0 ? GVIndexDeleteAllEntries(index, 0) : 0;
    closeOwn();
    if (status != 0 && status != GVERR_NO_ENTRY) return OrdexLogError(status);
    if (status == 0) *count += matches;
    return TWSUCCESS;
  }
  for (uint32_t i = 0; i < matches; ++i) {
    GVNOTEID note = 0;
    status = GVIndexNavigate(index, direction, 0, &note, nullptr);
    direction = GVNAV_NEXT;
    // Fewer entries than counted just end the loop without error.
    if (status == GVERR_NO_MORE) {
      status = 0;
      break;
    }
    if (status != 0) break;
    if (slot.kind == SlotKind::kRemove) {
      // With bulkStore, each delete is passed GVCLOSE_BULK.
      status = GVDocumentDelete(db, note, p.bulkStore ? GVCLOSE_BULK : 0);
      if (status != 0) break;
    } else {
      GVDOC doc = 0;
      status = GVDocumentOpen(db, note, 0, &doc);
      if (status != 0) break;
      const uint32_t written = OrdexWriteDocumentFields(slot, doc, record);
      if (written != TWSUCCESS) {
        // Nothing of a record that failed is stored.
        GVDocumentClose(doc, GVCLOSE_DISCARD);
        closeOwn();
        return written;
      }
      // A written document is stored through CloseWritten, and a failure there stops the loop and
      // is logged.
      status = CloseWritten(doc);
      if (status != 0) break;
    }
    // Only a document that was deleted or written counts.
    ++*count;
  }
  closeOwn();
  return status != 0 ? OrdexLogError(status) : TWSUCCESS;
}

// ---------------------------------------------------------------- select ----------------

uint32_t Connection::Select(TWFIELDLIST keys, uint32_t recordIndex, TWFIELDLIST dest,
                            uint32_t* count) {
  // Any earlier result is ended first, and a failure there is returned before anything is opened.
  if (const uint32_t ended = OrdexCloseResultSet(); ended != TWSUCCESS) return ended;
  if (formId == 0) return MissingForm();
  select.form = formId;
  select.formName = formName;
  const bool ordered = TWStreamDataGetLength(&p.orderList) != 0;
  uint32_t status = TWSUCCESS;
  auto fail = [&](uint32_t st) { return FailResult(st); };
  if (!p.view.empty()) {
    if (viewId == 0) return OrdexLogError(GVERR_NO_VIEW);
    // A stored view gives its own order, so an order list or stamp field conflicts with it.
    if (ordered || !p.stampField.empty())
      return TWActivityLogEx(TWFAIL_PROPERTY_CONFLICT, kView,
                             ordered ? TWTOKEN_ORDER_LIST : TWTOKEN_STAMPFIELD, 0, nullptr, nullptr,
                             nullptr);
    status = GVIndexOpen(db, &r.index);
    if (status == 0) status = GVIndexOpenView(r.index, 0, viewId, 0);
    if (status != 0) return fail(OrdexLogError(status));
    r.view = viewId;
    r.fetchView = p.fetchViewData;
    r.responses = p.viewResponses;
    status = OrdexDescribeResult(dest, nullptr);
    if (status != TWSUCCESS) return fail(status);
    uint32_t n = 0;
    if (keys != TWNULLHANDLE && TWFieldlistGetCount(keys) != 0) {
      // Keys position the view's index at their first match, and n becomes their match count.
      status = OrdexPositionByKey(select, keys, recordIndex, &n);
      if (status != TWSUCCESS) return fail(status);
      // The fetch maps the caller's own list again.
      OrdexFreeFieldMap(select, false);
    } else {
      n = GVIndexGetCount(r.index);
    }
    *count = n;
    // Fetch takes at most n records. Example: n=3 gives skip 4, which Fetch lowers to 3, 2 and 1
    // as it delivers three records, then stops at 1. An n of 0 delivers nothing.
    r.skip = n + 1;
    return TWSUCCESS;
  }
  std::string formula;
  status = OrdexBuildSelectFormula(formName, keys, recordIndex, formula);
  if (status != TWSUCCESS) return fail(status);
  r.allForms = p.allForms;
  // A plain formula search suffices unless ordering or a stamp window needs a temporary view.
  if (!ordered && p.stampField.empty()) {
    status = GVIndexOpen(db, &r.index);
    if (status == 0) status = GVIndexSearch(r.index, formula.c_str(), 0, 0);
    if (status != 0) return fail(OrdexLogError(status));
  } else {
    status = OpenTemporaryView(formula);
    if (status != TWSUCCESS) return fail(status);
  }
  // The count comes from OrdexDescribeResult, which may leave it unknown.
  status = OrdexDescribeResult(dest, count);
  return status != TWSUCCESS ? fail(status) : TWSUCCESS;
}

uint32_t Connection::OpenTemporaryView(const std::string& formula) {
  std::vector<GVViewColumn> columns;
  // The columns' formulas, alive until the view is made: a deque never moves what it holds.
  std::deque<std::string> texts;
  uint32_t status = 0;
  if (!p.stampField.empty()) {
    GVFieldInfo info{};
    // The stamp field must be one of the form's fields and must hold a time.
    if (GVFieldFetch(db, formId, p.stampField.c_str(), &info) != 0)
      return LogNamed(TWFAIL_INVALID_STAMPFIELD, p.stampField);
    if (info.itemType != GVTYPE_TIME) {
      flowcore::StreamData name(TWSTREAMFMT_QMBCS);
      (void)name.Set(TWSTREAMFMT_QMBCS, p.stampField);
      return TWActivityLogEx(TWFAIL_STAMPFIELD_TYPE,
                             OrdexMapItemType(info.itemType, p.multiValueAsText), 0, 0, name.get(),
                             nullptr, nullptr);
    }
    // The window ends a second before the database's own now, so that a document stored in
    // this second is taken by the next run.
    GVDOC scratch = 0;
    // A scratch document is created only to read its creation time, taken as the database's now,
    // and it is then discarded. maxStamp is set only if the property was read.
    status = GVDocumentCreate(db, 0, &scratch);
    if (status == 0) {
      GVTIMEDATE created{};
      status = GVDocumentGetProperty(scratch, GVDOCPROP_CREATED, &created);
      GVDocumentClose(scratch, GVCLOSE_DISCARD);
      p.maxStamp = TWDatetime{created.ticks, created.date};
    }
    if (status != 0) return OrdexLogError(status);
    TWDatetimeParts back{};
    // A negative second moves maxStamp back by one second.
    back.second = -1;
    if (uint32_t st = TWDatetimeAdjust(&p.maxStamp, &back)) return TWActivityLog(st);
    std::string text;
    if (uint32_t st = StampFormula(p.stampField, p.baseStamp, p.maxStamp, text))
      return TWActivityLog(st);
    texts.push_back(std::move(text));
    // The stamp category column is the first column, ahead of any sorted ones.
    columns.push_back(ViewColumn(GVCOL_CATEGORY, texts.back().c_str(), ""));
    r.stampColumn = true;
  }
  const uint32_t ordered = TWTextListGetCount(&p.orderList);
  if (ordered != 0) {
    std::vector<std::string> formFields;
    GVFieldInfo info{};
    // The form's field names, in listing order, against which the order list is checked.
    for (uint32_t pos = GV_LIST_FIRST; GVFieldList(db, formId, pos, &info) == 0; pos = GV_LIST_NEXT)
      formFields.emplace_back(info.name);
    size_t from = 0;
    for (uint32_t i = 1; i <= ordered; ++i) {
      flowcore::StreamData entry(TWSTREAMFMT_QMBCS);
      status = TWTextListFetch(&p.orderList, i, TWSTREAMFMT_QMBCS, entry.get(), nullptr, nullptr);
      if (status != TWSUCCESS) return TWActivityLog(status);
      std::string name(entry.view());
      if (GVFieldFetch(db, formId, name.c_str(), &info) != 0)
        return LogNamed(TWFAIL_INVALID_KEY, name);
      // Rich text fields cannot be sorted on.
      if (info.itemType == GVTYPE_COMPOSITE)
        return OrdexLogResourceMessage(false, ORDEX_RICH_TEXT_KEY, name);
      // Each order field is looked for only after the previous one, case-insensitively, so the
      // order list must follow the form's field order. With form fields A, B, C, the order C, A
      // fails on A. A repeated name also fails.
      size_t at = from;
      while (at < formFields.size() && strcasecmp(formFields[at].c_str(), name.c_str()) != 0) ++at;
      if (at == formFields.size())
        return OrdexLogResourceMessage(false, ORDEX_ORDER_OUT_OF_FORM, name);
      from = at + 1;
      texts.push_back(std::move(name));
      // A sorted column uses the field name both as its formula and as its title.
      columns.push_back(ViewColumn(GVCOL_SORTED, texts.back().c_str(), texts.back()));
    }
  }
  GVViewDesign design = ViewDesign(GVVIEW_TEMPORARY, "", formula.c_str());
  GVNOTEID view = 0;
  status = GVERR_NO_VIEW;
  // Names already in the database are skipped. GVERR_EXISTS moves on to the next name, any other
  // result ends the search, and if all 256 names are taken GVERR_NO_VIEW remains.
  for (uint32_t n = 0; n < kIndexViewNames; ++n) {
    std::snprintf(design.name, sizeof design.name, "(%s%u)", kIndexViewBase, n);
    if (GVViewLocateByName(db, design.name) != 0) continue;
    status =
        GVViewCreate(db, &design, static_cast<uint32_t>(columns.size()), columns.data(), &view);
    if (status != GVERR_EXISTS) break;
    status = GVERR_NO_VIEW;
  }
  if (status != 0) return OrdexLogError(status);
  // The view is remembered as a temporary view as well as the result view.
  r.tempView = r.view = view;
  status = GVIndexOpen(db, &r.index);
  if (status == 0) status = GVIndexOpenView(r.index, 0, view, 0);
  if (status == 0 && r.stampColumn) {
    // The window is the category 2; the documents outside it sort ahead under 1.
    double category = 0;
    // Position 1 is the first category. If its value cannot be read or is not 2, the window is
    // taken to be the second category.
    status = GVIndexSetPosition(r.index, 1);
    if (status == 0 &&
        (GVViewcellFetch(r.index, 1, GVTYPE_NUMBER, 0, &category) != 0 || category != 2.0))
      status = GVIndexSetPosition(r.index, 2);
  }
  return status != 0 ? OrdexLogError(status) : TWSUCCESS;
}

// ---------------------------------------------------------------- fetch -----------------

uint32_t Connection::Fetch(TWFIELDLIST dest, uint32_t recordIndex, uint32_t recordCount,
                           uint32_t* count) {
  // Either an open index or a started catalogue listing is needed.
  if (r.index == 0 && r.catalog == 0) return TWFAIL_NO_RESULTSET;
  // The dest list is mapped again only when it, or its sequence, changed since the last mapping.
  if (dest != select.caller || TWFieldlistGetSequence(dest) != select.sequence) {
    if (uint32_t status = OrdexMapFields(select, dest, false)) return status;
  }
  if (r.catalog != 0) return FetchCatalog(dest, recordIndex, recordCount, count);
  // A stored view without responses is walked over its main entries. Result, search and
  // temporary-view indexes use GVNAV_NEXT.
  const uint32_t direction =
      r.view != 0 && !r.responses && r.tempView == 0 ? GVNAV_NEXT_MAIN : GVNAV_NEXT;
  // Plain view-cell reading needs no flags. Otherwise navigation is limited to documents, each
  // returned once.
  const uint32_t navFlags =
      r.fetchView && direction == GVNAV_NEXT ? 0 : GVNAVF_DOCUMENTS | GVNAVF_UNIQUE;
  // An extra field that names the current document or the index position is good only
  // until the next record moves them: such a result goes one record per fetch.
  for (const Mapped& m : select.extras)
    if (m.extra == Extra::kHier || m.extra == Extra::kTwxFile)
      recordCount = std::min(recordCount, 1u);
  uint32_t delivered = 0;
  while (delivered < recordCount) {
    // skip is nonzero only for a view Select, where it counts the remaining records plus one. A
    // skip of 1 means the quota is used up.
    if (r.skip != 0) {
      if (r.skip == 1) break;
      --r.skip;
    }
    GVNOTEID note = 0;
    if (GVIndexNavigate(r.index, direction, navFlags, &note, nullptr) != 0) {
      // Once the index runs out, skip is set to 1 so later fetches stop at once.
      if (r.skip != 0) r.skip = 1;
      break;
    }
    // The previous record's document stays open until the next entry is found. A spoiled document
    // is discarded, and any other is stored through CloseWritten.
    if (r.doc != 0) {
      const uint32_t closed =
          r.docSpoiled ? GVDocumentClose(r.doc, GVCLOSE_DISCARD) : CloseWritten(r.doc);
      r.doc = 0;
      r.docSpoiled = false;
      if (closed != 0) return OrdexLogError(closed);
    }
    if (!r.fetchView) {
      GVDOC doc = 0;
      // Documents are opened read-only unless writeBack is set.
      uint32_t status = GVDocumentOpen(db, note, p.writeBack ? 0 : GVOPEN_READONLY, &doc);
      if (status != 0) return OrdexLogError(status);
      // A passed-over entry still counts against the skip count: it is one of the matches.
      if (!r.allForms && (r.view != 0 || r.agentResult) && !OfForm(doc)) {
        GVDocumentClose(doc, GVCLOSE_DISCARD);
        continue;
      }
      r.doc = doc;
    }
    const uint32_t record = recordIndex + delivered;
    // The column counter is shared across FillField calls, so the view-cell fields take columns 1,
    // 2 and onward in map order.
    uint32_t column = 0;
    for (const Mapped& m : select.fields) {
      if (uint32_t status = FillField(m.field, record, m.item, m.name, column)) return status;
    }
    for (const Mapped& m : select.extras) {
      // A virtual field that names no known extra is refused by name.
      if (m.extra == Extra::kNone) return LogNamed(TWFAIL_VIRTUAL_FIELD, m.name);
      if (uint32_t status = OrdexExtractAttachments(m.field, record, m.extra, m.name))
        return status;
    }
    ++delivered;
  }
  *count += delivered;
  // A call that delivers nothing reports the end of data, and count is left as it was.
  return delivered != 0 ? TWSUCCESS : TWFAIL_END_OF_DATA;
}

uint32_t Connection::FillField(TWFIELD field, uint32_t record, uint32_t item,
                               std::string_view fieldName, uint32_t& column) {
  const std::string name(fieldName);
  const uint32_t type = TWFieldGetType(field);
  // Success passes through. A status with the top bit set goes to OrdexLogError, and others are
  // logged by name when they are in the field block.
  auto named = [&](uint32_t status) {
    if (status == TWSUCCESS) return status;
    if (status & 0x80000000u) return OrdexLogError(status);
    return InFieldBlock(status) ? LogNamed(status, name) : TWActivityLog(status);
  };
  auto missing = [&](uint32_t status) {
    // A missing item or missing value makes the field null rather than failing.
    return status == GVERR_NO_ITEM || status == GVERR_NO_VALUE;
  };
  if (r.fetchView) {
    ++column;
    // View cells are fetched only into text fields.
    if (type != TWTYPE_TEXT) {
      flowcore::StreamData s(TWSTREAMFMT_QMBCS);
      (void)s.Set(TWSTREAMFMT_QMBCS, name);
      return TWActivityLogEx(TWFAIL_TYPE_MISMATCH, type, TWTYPE_TEXT, 0, s.get(), nullptr, nullptr);
    }
    uint32_t length = 0;
    uint32_t status = GVViewcellGetLength(r.index, column, GVTYPE_TEXT, &length);
    if (status != 0) return OrdexLogError(status);
    // The buffer holds the cell plus a zeroed terminator, and strlen stops at the first NUL. A
    // cell "x " gives "x", while a cell " " trims to nothing and sets the field null.
    std::string cell(length + 1, '\0');
    status = GVViewcellFetch(r.index, column, GVTYPE_TEXT, length + 1, cell.data());
    if (status != 0) return OrdexLogError(status);
    const size_t n = TrimmedLength(cell.data(), std::strlen(cell.data()));
    if (n == 0) return named(TWFieldSetNull(field, record, 1));
    return named(SetStreamValue(field, record, TWSTREAMFMT_QMBCS, cell.data(), n));
  }
  GVDOC doc = r.doc;
  switch (type) {
    case TWTYPE_FLOAT:
    case TWTYPE_INT:
    case TWTYPE_CURRENCY:
    case TWTYPE_NUMERIC:
    case TWTYPE_DATETIME: {
      const bool time = type == TWTYPE_DATETIME;
      // A number or time list read into a scalar field fails with TWFAIL_OVERFLOW when its stored
      // length exceeds 12 bytes, unless the field allows TWFIELDF_TRUNC_DATA.
      if ((item == GVTYPE_NUMBER_LIST || item == GVTYPE_TIME_LIST) &&
          (TWFieldGetFlags(field) & TWFIELDF_TRUNC_DATA) == 0) {
        uint32_t length = 0;
        if (GVItemGetInfo(doc, name.c_str(), nullptr, nullptr, &length) == 0 && length > 12)
          return named(TWFAIL_OVERFLOW);
      }
      uint32_t kind = time ? GVTYPE_TIME : GVTYPE_NUMBER;
      // One number or time is fetched into an 8-byte aligned buffer.
      alignas(8) unsigned char value[8] = {};
      const uint32_t status = GVItemFetch(doc, name.c_str(), &kind, 0, sizeof value, value);
      if (missing(status)) return named(TWFieldSetNull(field, record, 1));
      if (status != 0) return OrdexLogError(status);
      if (time) {
        TWDatetime v{};
        std::memcpy(&v, value, sizeof v);
        return named(TWFieldSetDatetime(field, record, &v));
      }
      double d = 0;
      std::memcpy(&d, value, sizeof d);
      const bool truncData = (TWFieldGetFlags(field) & TWFIELDF_TRUNC_DATA) != 0;
      if (type == TWTYPE_FLOAT) return named(TWFieldSetFloat(field, record, &d));
      // A NaN goes only into a float field. Any other numeric field refuses it as an overflow.
      if (std::isnan(d)) return named(TWFAIL_OVERFLOW);
      if (type == TWTYPE_INT) {
        // The range an integer field takes from a number is symmetric: -2147483648 is
        // refused like 2147483648.
        constexpr double kMost = 2147483647.0;
        // Example: 3e9 overflows unless truncation is allowed. With truncation it is clamped to
        // 2147483647, -3e9 becomes -2147483648, and 2.7 is cut to 2.
        if ((d > kMost || d < -kMost) && !truncData) return named(TWFAIL_OVERFLOW);
        // Beyond 32 bits the value is clamped, never converted out of range.
        const int32_t v = static_cast<int32_t>(std::clamp(std::trunc(d), -kMost - 1, kMost));
        return named(TWFieldSetInt(field, record, &v));
      }
      uint32_t status2 = TWSUCCESS;
      if (type == TWTYPE_CURRENCY) {
        TWCurrency c{};
        status2 = TWCurrencyFromFloat(&c, &d);
        // An overflowing conversion is stored only when TWFIELDF_TRUNC_DATA allows truncation. Any
        // other failure is returned.
        if (status2 == TWSUCCESS || (status2 == TWFAIL_OVERFLOW && truncData))
          status2 = TWFieldSetCurrency(field, record, &c);
      } else {
        TWNumeric n{};
        status2 = TWNumericFromFloat(&n, &d);
        if (status2 == TWSUCCESS || (status2 == TWFAIL_OVERFLOW && truncData))
          status2 = TWFieldSetNumeric(field, record, &n);
      }
      return named(status2);
    }
    case TWTYPE_TEXT: {
      // Most texts fit a small buffer: one call then reads them. The text is cut only beyond
      // the buffer's room, and then to no fewer than kShortText bytes (whole characters).
      char shortText[256];
      constexpr size_t kShortText = sizeof shortText - 4;
      uint32_t kind = GVTYPE_TEXT;
      uint32_t status = GVItemFetch(doc, name.c_str(), &kind, 0, sizeof shortText, shortText);
      if (missing(status)) return named(TWFieldSetNull(field, record, 1));
      if (status != 0) return OrdexLogError(status);
      // A text of fewer than 252 bytes is taken from this single fetch. A longer one, such as 300
      // bytes, is measured and fetched whole below.
      if (const size_t got = std::strlen(shortText); got < kShortText)
        return named(SetStreamValue(field, record, TWSTREAMFMT_QMBCS, shortText,
                                    TrimmedLength(shortText, got)));
      uint32_t length = 0;
      // The length query is made with the mapped item type, asking for text.
      status = GVItemGetLength(doc, name.c_str(), item, GVTYPE_TEXT, &length);
      if (missing(status)) return named(TWFieldSetNull(field, record, 1));
      std::string text(length + 1, '\0');
      kind = GVTYPE_TEXT;
      if (status == 0) status = GVItemFetch(doc, name.c_str(), &kind, 0, length + 1, text.data());
      if (missing(status)) return named(TWFieldSetNull(field, record, 1));
      if (status != 0) return OrdexLogError(status);
      const size_t n = TrimmedLength(text.data(), std::strlen(text.data()));
      return named(SetStreamValue(field, record, TWSTREAMFMT_QMBCS, text.data(), n));
    }
    case TWTYPE_BINARY: {
      uint32_t flags = 0, maxLength = 0, format = 0;
      TWFieldGetFormatStream(field, &flags, &maxLength, &format);
      uint32_t stored = 0, length = 0;
      uint32_t status = GVItemGetInfo(doc, name.c_str(), &stored, nullptr, &length);
      // A stored single value also counts as compatible with a list of its base type.
      const bool compatible = stored == item ||
                              (item == GVTYPE_TEXT_LIST && stored == GVTYPE_TEXT) ||
                              (item == GVTYPE_NUMBER_LIST && stored == GVTYPE_NUMBER) ||
                              (item == GVTYPE_TIME_LIST && stored == GVTYPE_TIME);
      uint32_t kind = 0;
      uint32_t valueFormat = TWSTREAMFMT_BLOB;
      switch (item) {
        case GVTYPE_TEXT:
        case GVTYPE_TEXT_LIST:
          kind = GVTYPE_TEXT_LIST;
          valueFormat = TWSTREAMFMT_TEXT_LIST;
          break;
        case GVTYPE_NUMBER:
        case GVTYPE_NUMBER_LIST:
          kind = GVTYPE_NUMBER_LIST;
          valueFormat = TWSTREAMFMT_NUMBER_LIST;
          break;
        case GVTYPE_TIME:
        case GVTYPE_TIME_LIST:
          kind = GVTYPE_TIME_LIST;
          valueFormat = TWSTREAMFMT_DATETIME_LIST;
          break;
        case GVTYPE_COMPOSITE:
          valueFormat = TWSTREAMFMT_COMPOSITE;
          break;
        default:
          break;
      }
      // A missing, empty or incompatible item leaves an empty stream of the expected format and
      // then nulls the field.
      if (missing(status) || (status == 0 && (length == 0 || !compatible))) {
        flowcore::StreamData empty(valueFormat);
        status = TWFieldSetStream(field, record, empty.get());
        if (status == TWSUCCESS) status = TWFieldSetNull(field, record, 1);
        return named(status);
      }
      if (status != 0) return OrdexLogError(status);
      if (item == GVTYPE_COMPOSITE) {
        std::string records;
        status = OrdexReadRichText(doc, name, records);
        if (status != TWSUCCESS) return status;
        return named(
            SetStreamValue(field, record, TWSTREAMFMT_COMPOSITE, records.data(), records.size()));
      }
      // A single value reads as a one-entry list.
      std::string bytes(length + 16, '\0');
      // An item type with no list kind, composite aside, is fetched as the type it is stored with.
      kind = kind != 0 ? kind : stored;
      status = GVItemFetch(doc, name.c_str(), &kind, 0, static_cast<uint32_t>(bytes.size()),
                           bytes.data());
      if (status != 0) return OrdexLogError(status);
      size_t n = length;
      // A text list is a 2-byte entry count, a 2-byte length per entry, then the entries' bytes.
      // Two entries of 3 and 5 bytes give 2 + 4 + 8 = 14.
      if (valueFormat == TWSTREAMFMT_TEXT_LIST) {
        // The list's own size: its header and entries.
        uint16_t entries = 0;
        std::memcpy(&entries, bytes.data(), 2);
        n = 2 + 2u * entries;
        for (uint16_t e = 0; e < entries; ++e) {
          uint16_t l = 0;
          std::memcpy(&l, bytes.data() + 2 + 2 * e, 2);
          n += l;
        }
      } else if (valueFormat == TWSTREAMFMT_NUMBER_LIST ||
                 valueFormat == TWSTREAMFMT_DATETIME_LIST) {
        uint16_t values = 0, ranges = 0;
        std::memcpy(&values, bytes.data(), 2);
        std::memcpy(&ranges, bytes.data() + 2, 2);
        // A number or time list has two 2-byte counts, 8 bytes per value and 16 per range. Three
        // values and no ranges give 4 + 24 = 28.
        n = 4 + 8u * values + 16u * ranges;
      }
      // The computed size never exceeds the fetched buffer.
      n = std::min(n, bytes.size());
      return named(SetStreamValue(field, record, valueFormat, bytes.data(), n));
    }
    default: {
      return named(TWFAIL_INVALID_TYPE);
    }
  }
}

// ---------------------------------------------------------------- catalogue -------------

uint32_t Connection::Catalog(uint32_t objectType, TWFIELDLIST dest, uint32_t* count) {
  // An open result is ended first, as in Select.
  if (const uint32_t ended = OrdexCloseResultSet(); ended != TWSUCCESS) return ended;
  static const char* const kLabels[] = {"Server", "Database", "Form", "View", "Field"};
  // Text lengths of the first column, indexed like kLabels by objectType - 1.
  static const uint32_t kLengths[] = {128, 256, 130, 130, 65};
  if (objectType < TWOBJECT_SERVER || objectType > TWOBJECT_FIELD) return TWFAIL_UNAVAILABLE;
  // Only the field listing needs an open form.
  if (objectType == TWOBJECT_FIELD && formId == 0) return MissingForm();
  select.form = formId;
  select.formName = formName;
  uint32_t status = TWFieldlistAlloc(flowcore::Out(select.names), 0, 0);
  select.items.clear();
  struct Column {
    const char* name;
    uint32_t length;
  };
  // The three columns are the object's name, an Owner column that is always null, and a Title (for
  // databases) or Comment column.
  const Column columns[] = {{kLabels[objectType - 1], kLengths[objectType - 1]},
                            {"Owner", 1},
                            {objectType == TWOBJECT_DATABASE ? "Title" : "Comment", 128}};
  for (const Column& c : columns) {
    flowcore::StreamData name(TWSTREAMFMT_QMBCS);
    if (status == TWSUCCESS) status = name.Set(TWSTREAMFMT_QMBCS, c.name);
    if (status == TWSUCCESS)
      status = TWFieldlistAppend(select.names.get(), name.get(), TWTYPE_TEXT, nullptr);
    // Each column is a text item, so OrdexMapFields type-checks all of them as text.
    select.items.push_back(GVTYPE_TEXT);
    if (status == TWSUCCESS && dest != TWNULLHANDLE) {
      TWFIELD field = TWNULLHANDLE;
      status = TWFieldlistAppend(dest, name.get(), TWTYPE_TEXT, &field);
      if (status == TWSUCCESS)
        status = TWFieldSetFormatStream(field, 0, c.length, TWSTREAMFMT_QMBCS);
    }
  }
  if (status != TWSUCCESS) return FailResult(TWActivityLog(status));
  // r.catalog is set only after the columns are built, so a failed build leaves no catalogue for
  // Fetch to walk.
  r.catalog = objectType;
  *count = TWCOUNT_UNKNOWN;
  return TWSUCCESS;
}

uint32_t Connection::FetchCatalog(TWFIELDLIST, uint32_t recordIndex, uint32_t recordCount,
                                  uint32_t* count) {
  uint32_t delivered = 0;
  // A walk that ended would start again with the next call: the listing is over.
  while (delivered < recordCount && !r.ended) {
    // The first record starts the listing with GV_LIST_FIRST, and each later one continues with
    // GV_LIST_NEXT.
    const uint32_t pos = r.catalogStarted ? GV_LIST_NEXT : GV_LIST_FIRST;
    r.catalogStarted = true;
    std::string name;
    std::string title;
    bool hasTitle = false;
    uint32_t status = 0;
    switch (r.catalog) {
      case TWOBJECT_SERVER: {
        char buffer[GV_SERVER_NAME_SIZE] = "";
        status = GVServerList(pos, buffer);
        name = buffer;
        break;
      }
      case TWOBJECT_DATABASE: {
        char buffer[GV_PATH_SIZE] = "", t[GV_TITLE_SIZE] = "";
        // An empty server property passes nullptr, and both databases and templates are listed.
        status = GVDatabaseList(p.server.empty() ? nullptr : p.server.c_str(), nullptr, 0,
                                GVDBLIST_DATABASES | GVDBLIST_TEMPLATES, pos, 0, t, buffer);
        name = buffer;
        title = t;
        hasTitle = true;
        break;
      }
      case TWOBJECT_METADATA:
      case TWOBJECT_INDEX: {
        GVDesignEntry entry{};
        status = r.catalog == TWOBJECT_METADATA ? GVFormList(db, pos, &entry)
                                                : GVViewList(db, pos, &entry);
        name = entry.name;
        break;
      }
      // Any other object type lists the fields of the open form.
      default: {
        GVFieldInfo info{};
        status = GVFieldList(db, formId, pos, &info);
        name = info.name;
        break;
      }
    }
    // Any nonzero status, whether an error or the end of the list, ends the listing for good.
    if (status != 0) {
      r.ended = true;
      break;
    }
    const uint32_t record = recordIndex + delivered;
    uint32_t st = TWSUCCESS;
    // Fields are filled by position in the mapped list: the first gets the name, the second is
    // nulled, and the third gets the title or null. A list with fewer fields fills only those.
    if (select.fields.size() >= 1)
      st = SetStreamValue(select.fields[0].field, record, TWSTREAMFMT_QMBCS, name.data(),
                          name.size());
    if (st == TWSUCCESS && select.fields.size() >= 2)
      st = TWFieldSetNull(select.fields[1].field, record, 1);
    if (st == TWSUCCESS && select.fields.size() >= 3)
      st = hasTitle ? SetStreamValue(select.fields[2].field, record, TWSTREAMFMT_QMBCS,
                                     title.data(), title.size())
                    : TWFieldSetNull(select.fields[2].field, record, 1);
    if (st != TWSUCCESS) return TWActivityLog(st);
    ++delivered;
  }
  *count += delivered;
  // As in Fetch, a call that delivers nothing reports the end of data.
  return delivered != 0 ? TWSUCCESS : TWFAIL_END_OF_DATA;
}

}  // namespace ordex
