// The entry points of the Xandb connector that build and run statement texts: execute a
// caller's text, select, insert, update and remove (by key, by condition or positioned on the
// selection's cursor), create and drop tables and indexes, the catalogues, and the server's
// time for the time-stamp window. The texts come from sql_text.h.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "connection.h"
#include "twx_props.h"

namespace xandb {
namespace {

// Points into the string's own buffer, so the string must stay alive and unchanged for as long as
// the client call reads it.
SQLCHAR* Chars(std::string& text) {
  return reinterpret_cast<SQLCHAR*>(text.data());
}

// The entries of a text-list property in the link text format.
uint32_t ListItems(const TWStream& property, uint32_t format, std::vector<std::string>& items) {
  // An empty property yields no items, and empty entries are skipped. On a failed fetch, the items
  // read so far remain in the vector.
  items.clear();
  if (property.length == 0) return TWSUCCESS;
  const uint32_t count = TWTextListGetCount(&property);
  flowcore::StreamData item;
  for (uint32_t i = 1; i <= count; ++i) {
    void* data = nullptr;
    uint32_t length = 0;
    if (uint32_t st = TWTextListFetch(&property, i, format, item.get(), &data, &length))
      return TWActivityLog(st);
    if (length > 0) items.emplace_back(static_cast<const char*>(data), length);
  }
  return TWSUCCESS;
}

std::string NameText(const TWStream& name) {
  // Null data gives an empty name, whatever the length says.
  if (name.data == nullptr) return {};
  return std::string(static_cast<const char*>(name.data), name.length);
}

}  // namespace

// ---------------------------------------------------------------- results --------------

uint32_t Connection::XandbPrepare(SQLHSTMT stmt, std::string& text) {
  // A failure with state S0002 (base table not found) is reported as TWFAIL_INVALID_METADATA
  // against the table property.
  if (Ok(Api().Prepare(stmt, Chars(text), static_cast<SQLINTEGER>(text.size())))) return TWSUCCESS;
  return XandbLogSqlState(stmt, "S0002", TWFAIL_INVALID_METADATA, &props.metadata);
}

uint32_t Connection::XandbDescribeTable(std::string text, TWFIELDLIST keys, uint32_t record,
                                        TWFIELDLIST dest, const TWStream* missing, bool* columns) {
  const Cli& cli = Api();
  *columns = false;
  // The statement goes into the select slot. The lock concurrency is set before the text runs, so
  // the cursor it opens is a locking one whose name positioned statements can use.
  if (uint32_t st = XandbAllocStatement(&select.stmt)) return st;
  if (select.forUpdate) cli.SetStmtOption(select.stmt, SQL_CONCURRENCY, SQL_CONCUR_LOCK);
  // With a key list, the text has markers: it is prepared, the record's key values are bound, and
  // then it runs. SQL_NO_DATA (no matching row) is not a failure.
  if (keys != TWNULLHANDLE) {
    if (!Ok(cli.Prepare(select.stmt, Chars(text), static_cast<SQLINTEGER>(text.size()))))
      return XandbLogError(select.stmt);
    if (uint32_t st = BindKeys(keys, record)) return st;
    const SQLRETURN rc = Run(select.stmt);
    // The cached values and key columns of an earlier selection are cleared once the new one has
    // run.
    select.values.clear();
    keyColumns.clear();
    if (!Ok(rc) && rc != SQL_NO_DATA) return XandbLogError(select.stmt);
  } else {
    // Without keys, the text runs directly. A failure with S0002 is reported against `missing`,
    // which Execute passes as null and Select as the table property.
    const SQLRETURN rc =
        cli.ExecDirect(select.stmt, Chars(text), static_cast<SQLINTEGER>(text.size()));
    if (!Ok(rc) && rc != SQL_NO_DATA)
      return XandbLogSqlState(select.stmt, "S0002", TWFAIL_INVALID_METADATA, missing);
  }
  if (select.forUpdate) {
    // The client's name of the cursor, which positioned updates and deletes name.
    SQLCHAR name[19] = {};
    SQLSMALLINT length = 0;
    if (!Ok(cli.GetCursorName(select.stmt, name, sizeof name, &length)))
      return XandbLogError(select.stmt);
    select.cursor.assign(reinterpret_cast<char*>(name), strnlen(reinterpret_cast<char*>(name), 18));
  }
  // `columns` becomes true only when the result has columns; a statement that returns none leaves
  // it false.
  if (uint32_t st = DescribeResult(select, select.stmt, dest, false)) return st;
  *columns = !select.description->columns.empty();
  return TWSUCCESS;
}

uint32_t Connection::Execute(const TWStream* statement, TWFIELDLIST dest, uint32_t* count) {
  // Resetting first means a failed conversion leaves no earlier selection behind.
  XandbResetSelect();
  flowcore::StreamData converted;
  void* data = nullptr;
  uint32_t length = 0;
  if (uint32_t st = TWStreamDataConvert(converted.get(), statement,
                                        TWCONVERTF_REFERENCE | TWCONVERTF_PRESERVE, LinkFormat(),
                                        &data, &length))
    return TWActivityLog(st);
  // Null data gives an empty text.
  std::string text(static_cast<const char*>(data), data == nullptr ? 0 : length);
  // With write-back set, even a caller's own text opens a locking cursor and reads its name.
  select.forUpdate = props.writeBack != 0;
  bool columns = false;
  if (uint32_t st = XandbDescribeTable(std::move(text), TWNULLHANDLE, 0, dest, nullptr, &columns)) {
    XandbResetSelect();
    return st;
  }
  // A statement without a result releases the select state at once, so no cursor is left to fetch
  // from. Only a result with columns reports an unknown row count.
  if (!columns) {
    XandbResetSelect();
    return TWSUCCESS;
  }
  *count = TWCOUNT_UNKNOWN;
  return TWSUCCESS;
}

uint32_t Connection::XandbReadTimestamp(TWDatetime* value) {
  const Cli& cli = Api();
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  TIMESTAMP_STRUCT ts{};
  // A try counts only when all three calls return exactly SQL_SUCCESS and the value is not null.
  // SQL_SUCCESS_WITH_INFO counts as a failure.
  auto run = [&](std::string text) {
    SQLLEN indicator = 0;
    return cli.ExecDirect(stmt, Chars(text), static_cast<SQLINTEGER>(text.size())) == SQL_SUCCESS &&
           cli.Fetch(stmt) == SQL_SUCCESS &&
           cli.GetData(stmt, 1, SQL_C_TIMESTAMP, &ts, sizeof ts, &indicator) == SQL_SUCCESS &&
           indicator != SQL_NULL_DATA;
  };
  if (uint32_t st = XandbAllocStatement(&stmt)) return st;
  bool done = false;
  // When serverKind is 0, the table-free VALUES form is tried first. After it fails, the statement
  // is dropped and a fresh one allocated before the fallback runs.
  if (serverKind == 0) {
    done = run(std::string(kServerTimeText));
    if (!done) {
      DropStatement(stmt);
      if (uint32_t st = XandbAllocStatement(&stmt)) return st;
    }
  }
  // The fallback selects the time from the metadata table, so it answers only if that table has a
  // row.
  if (!done) done = run(ServerTimeText(Text(props.metadata)));
  DropStatement(stmt);
  // When neither form answers, the engine's own current time is set instead.
  if (!done) return TWDatetimeSetCurrent(value);
  // An ODBC fraction counts billionths of a second, so dividing by 10,000,000 gives hundredths.
  // Example: 70,000,000 becomes 7.
  const TWDatetimeParts p{
      ts.year, ts.month,  ts.day,    0,
      ts.hour, ts.minute, ts.second, static_cast<int32_t>(ts.fraction / 10000000u),
      0,       0};
  return TWDatetimeSetParts(value, &p, TWPARTSF_LOCAL);
}

uint32_t Connection::Select(TWFIELDLIST keys, uint32_t record, TWFIELDLIST dest, uint32_t* count) {
  XandbResetSelect();
  // An empty table name is refused before anything else is built.
  if (Text(props.metadata).empty()) return LogNamed(TWFAIL_INVALID_METADATA, &props.metadata);
  const uint32_t format = LinkFormat();
  Selection s;
  s.table = Text(props.metadata);
  if (uint32_t st = ListItems(props.fieldList, format, s.columns)) return st;
  // Selected columns are cut to the column name limit; ORDER BY names are left whole.
  for (std::string& column : s.columns) column = CutName(column, columnNameLimit);
  if (uint32_t st = ListItems(props.orderList, format, s.order)) return st;
  s.condition = Text(props.condition);
  s.stampField = Text(props.stampField);
  if (!s.stampField.empty()) {
    // The upper bound is the server's time minus one second. Example: a server time of 12:00:05
    // ends the window at 12:00:04.
    if (uint32_t st = XandbReadTimestamp(&props.maxStamp)) return st;
    TWDatetimeParts back{};
    back.second = -1;
    if (uint32_t st = TWDatetimeAdjust(&props.maxStamp, &back)) return st;
    // A half a stamp lacks reads as its lowest value: a date alone is that day's midnight.
    constexpr uint32_t kParts = TWPARTSF_LOCAL | TWPARTSF_NULL_MIN;
    TWDatetimeParts p{};
    // A base stamp that cannot be read, or whose year is 1 or less, gives no lower bound. The
    // window then reads every row up to the upper bound.
    if (TWDatetimeGetParts(&props.baseStamp, kParts, &p) == TWSUCCESS && p.year > 1)
      s.lower = TimestampLiteral(p);
    p = TWDatetimeParts{};
    if (uint32_t st = TWDatetimeGetParts(&props.maxStamp, kParts, &p)) return st;
    s.upper = TimestampLiteral(p);
  }
  // Each key term gets its name cut. The key list goes to the describe step only when at least one
  // term was found; otherwise the text runs directly, without markers.
  if (keys != TWNULLHANDLE) {
    const uint32_t st = tw::twx::ForEachKeyTerm(
        keys, format, [&](TWFIELD, uint32_t, const TWStream& name, std::string_view op) {
          s.keys.push_back({CutName(NameText(name), columnNameLimit), op});
          return TWSUCCESS;
        });
    if (st != TWSUCCESS) return TWActivityLog(st);
  }
  // This follows SelectText's rule that there is no FOR UPDATE with an order. The flag is copied
  // to the select slot so the describe step sets the lock and reads the cursor name.
  s.forUpdate = props.writeBack != 0 && s.order.empty();
  select.forUpdate = s.forUpdate;
  bool columns = false;
  if (uint32_t st = XandbDescribeTable(SelectText(s), s.keys.empty() ? TWNULLHANDLE : keys, record,
                                       dest, &props.metadata, &columns)) {
    XandbResetSelect();
    return st;
  }
  *count = TWCOUNT_UNKNOWN;
  return TWSUCCESS;
}

// ---------------------------------------------------------------- writing ---------------

namespace {

// The names of the merged list's fields in the link text format, each with its flags.
struct Named {
  std::string name;
  uint32_t flags = 0;
};
// The list is set up for listing before the walk. TWFAIL_END_OF_DATA ends the walk with success,
// and a null list yields no names.
uint32_t MergedNames(TWFIELDLIST list, uint32_t format, std::vector<Named>& names) {
  names.clear();
  if (list == TWNULLHANDLE) return TWSUCCESS;
  if (uint32_t st = TWFieldlistListSetup(list, format)) return st;
  flowcore::StreamData name;
  for (;;) {
    uint32_t flags = 0;
    const uint32_t st = TWFieldlistList(list, nullptr, nullptr, nullptr, &flags, name.get());
    if (st == TWFAIL_END_OF_DATA) return TWSUCCESS;
    if (st != TWSUCCESS) return st;
    names.push_back({NameText(*name.get()), flags});
  }
}

// Gives slot a new statement, merged with src when merge, whose text build makes from the
// merged fields (a status when it refuses them), prepared. On failure everything but the
// slot's description is released again.
uint32_t NewStatement(
    Connection& c, Slot& slot, TWFIELDLIST src, bool merge,
    const std::function<uint32_t(const std::vector<Named>&, std::string*)>& build) {
  c.XandbFreeSlot(slot, false);
  if (uint32_t st = c.XandbAllocStatement(&slot.stmt)) return st;
  // Each step runs only when the ones before it succeeded, so a failure at any step reaches the
  // cleanup below.
  uint32_t status = merge ? c.XandbMergeFieldlist(slot, src) : TWSUCCESS;
  std::vector<Named> names;
  if (status == TWSUCCESS)
    if (uint32_t st = MergedNames(slot.merged.get(), c.LinkFormat(), names))
      status = TWActivityLog(st);
  std::string text;
  if (status == TWSUCCESS) status = build(names, &text);
  if (status == TWSUCCESS) status = c.XandbPrepare(slot.stmt, text);
  if (status != TWSUCCESS) c.XandbFreeSlot(slot, false);
  return status;
}

}  // namespace

uint32_t Connection::Insert(TWFIELDLIST src, uint32_t record, uint32_t records, uint32_t* count) {
  const Cli& cli = Api();
  if (Text(props.metadata).empty()) return LogNamed(TWFAIL_INVALID_METADATA, &props.metadata);
  Slot& slot = insert;
  if (slot.description && slot.description->generation != generation &&
      slot.description->table != Text(props.metadata))
    XandbFreeSlot(slot, true);
  // The first insert into a table describes it by name. The slot is marked as not positioned.
  if (!slot.description) {
    if (uint32_t st = XandbDescribeTable(slot, TWNULLHANDLE)) return st;
    slot.positioned = false;
  }
  // The statement is rebuilt when there is none, or when src's sequence differs from the list it
  // was merged with. Its markers therefore always match the fields that are bound.
  if (slot.stmt == SQL_NULL_HSTMT || TWFieldlistGetSequence(src) != slot.sequence) {
    const uint32_t st =
        NewStatement(*this, slot, src, true, [&](const auto& names, std::string* text) -> uint32_t {
          std::vector<std::string> columns;
          for (const Named& n : names) columns.push_back(n.name);
          *text = InsertText(Text(props.metadata), columns);
          return TWSUCCESS;
        });
    if (st != TWSUCCESS) return st;
  }
  // Records go one at a time when there are fewer than two or the table has a long column. The
  // parameter set size is reset to 1 only once, and the arrays are marked unbound so that the
  // array path binds them again. CommitStep runs after each record.
  if (records < 2 || slot.description->longColumn) {
    if (slot.parameterSetSize != 1) {
      if (!Ok(cli.ParamOptions(slot.stmt, 1, &slot.rowsDone))) return XandbLogError(slot.stmt);
      slot.parameterSetSize = 1;
      slot.arraysBound = false;
    }
    for (uint32_t i = 0; i < records; ++i) {
      if (uint32_t st = XandbBindFields(slot, record + i)) return st;
      ++*count;
      if (uint32_t st = CommitStep()) return st;
    }
    return TWSUCCESS;
  }
  // Two or more records without a long column go to the array insert.
  return XandbInsertRows(record, records, count);
}

uint32_t Connection::XandbBuildUpdateDelete(Slot& slot, TWFIELDLIST src, uint32_t record,
                                            uint32_t records, uint32_t* count) {
  const Cli& cli = Api();
  const bool writeBack = props.writeBack != 0;
  // Write-back needs a current row from the selection, and at most one record.
  if (writeBack && !currentRow) return TWActivityLog(TWFAIL_NO_WRITEBACK);
  if (writeBack && records > 1) return TWActivityLog(TWFAIL_WRITEBACK_COUNT);
  if (!writeBack) {
    if (Text(props.metadata).empty()) return LogNamed(TWFAIL_INVALID_METADATA, &props.metadata);
    // A slot left positioned by write-back, or described for another table, is freed together with
    // its description. A kept description has its generation refreshed.
    if (slot.description && (slot.positioned || slot.description->table != Text(props.metadata)))
      XandbFreeSlot(slot, true);
    if (slot.description) {
      slot.description->generation = generation;
    } else if (uint32_t st = XandbDescribeTable(slot, TWNULLHANDLE)) {
      return st;
    }
  } else if (slot.description != select.description) {
    XandbFreeSlot(slot, true);
    slot.description = select.description;
    slot.positioned = true;
  }
  // The statement is positioned only when write-back is on and the selection opened a FOR UPDATE
  // cursor. Write-back over an ordered selection therefore builds a statement from keys and
  // condition.
  const bool positioned = writeBack && select.forUpdate;
  // Example: a delete that was merged with keys and is now called without any is rebuilt, because
  // its old text still has key markers.
  const bool fresh = slot.stmt == SQL_NULL_HSTMT ||
                     (src != TWNULLHANDLE && TWFieldlistGetSequence(src) != slot.sequence) ||
                     (src == TWNULLHANDLE && slot.merged);
  if (fresh) {
    // An update always merges, since its SET columns need markers. A delete merges only when it is
    // given a key list; otherwise its text has no markers and runs as it is.
    const bool merge = src != TWNULLHANDLE || slot.kind == SlotKind::kUpdate;
    const uint32_t st = NewStatement(
        *this, slot, src, merge, [&](const auto& names, std::string* text) -> uint32_t {
          std::vector<std::string> set;
          std::vector<KeyTerm> keys;
          for (const Named& n : names) {
            // A NO_UPDATE field stays out of SET but can still be a key term. A field can be both
            // a SET column and a key.
            if ((n.flags & TWFIELDF_NO_UPDATE) == 0)
              set.push_back(CutName(n.name, columnNameLimit));
            const std::string_view op = KeyComparison(n.flags);
            if (!op.empty()) keys.push_back({CutName(n.name, columnNameLimit), op});
          }
          const std::string_view condition = Text(props.condition);
          // Without a key, a condition or a cursor the statement would change every row of the
          // table for each record.
          if (!positioned && keys.empty() && condition.empty())
            return TWActivityLogEx(TWFAIL_KEY_COUNT_MISMATCH, 0, 1, 0, nullptr, nullptr, nullptr);
          // This is the cursor name that XandbDescribeTable read from the client.
          const std::string_view cursor = positioned ? std::string_view(select.cursor) : "";
          *text = slot.kind == SlotKind::kUpdate
                      ? UpdateText(Text(props.metadata), set, condition, keys, cursor)
                      : DeleteText(Text(props.metadata), condition, keys, cursor);
          return TWSUCCESS;
        });
    if (st != TWSUCCESS) return st;
  }
  for (uint32_t i = 0; i < records; ++i) {
    // With merged fields, the record's values go through XandbBindFields. Without them, the text
    // runs with no parameters, and SQL_NO_DATA (no matching row) is accepted.
    if (slot.merged) {
      if (uint32_t st = XandbBindFields(slot, record + i)) return st;
    } else {
      const SQLRETURN rc = cli.Execute(slot.stmt);
      if (!Ok(rc) && rc != SQL_NO_DATA) return XandbLogError(slot.stmt);
    }
    // A positioned statement counts one row per record. Otherwise the driver's row count is added
    // only when positive, so an unknown count of -1 or a count of 0 adds nothing.
    if (positioned) {
      ++*count;
    } else {
      SQLLEN rows = 0;
      if (Ok(cli.RowCount(slot.stmt, &rows)) && rows > 0) *count += static_cast<uint32_t>(rows);
    }
    if (uint32_t st = CommitStep()) return st;
  }
  return TWSUCCESS;
}

uint32_t Connection::Update(TWFIELDLIST src, uint32_t record, uint32_t records, uint32_t* count) {
  return XandbBuildUpdateDelete(update, src, record, records, count);
}

uint32_t Connection::Remove(TWFIELDLIST keys, uint32_t record, uint32_t records, uint32_t* count) {
  // The key list serves as the field list of the remove slot.
  return XandbBuildUpdateDelete(remove, keys, record, records, count);
}

// ---------------------------------------------------------------- definitions ----------

uint32_t Connection::Create(uint32_t kind, TWFIELDLIST src) {
  // Only tables and indexes can be created; every other kind is unavailable.
  if (kind != TWOBJECT_METADATA && kind != TWOBJECT_INDEX) return TWActivityLog(TWFAIL_UNAVAILABLE);
  const uint32_t status = kind == TWOBJECT_INDEX ? XandbCreateIndex(src) : XandbCreateTable(src);
  if (status != TWSUCCESS) return status;
  // A new table may differ from one described under its name before.
  if (kind == TWOBJECT_METADATA)
    for (Slot* slot : {&insert, &update, &remove}) XandbFreeSlot(*slot, true);
  return CommitStep();
}

namespace {

// Calls each(field, shape, name cut to limit) for every field of src without
// TWFIELDF_NO_CREATE; stops at the first non-zero answer.
template <class F>
uint32_t EachCreatedField(TWFIELDLIST src, uint32_t limit, F&& each) {
  // The caller must set src up for listing before this walk.
  flowcore::StreamData name;
  for (;;) {
    TWFIELD field = TWNULLHANDLE;
    const uint32_t st = TWFieldlistList(src, &field, nullptr, nullptr, nullptr, name.get());
    if (st == TWFAIL_END_OF_DATA) return TWSUCCESS;
    if (st != TWSUCCESS) return TWActivityLog(st);
    const FieldShape shape = ShapeOfField(field);
    if ((shape.fieldFlags & TWFIELDF_NO_CREATE) != 0) continue;
    // Both names are passed: the cut one goes into the statement text, the full one into log
    // messages.
    if (uint32_t r = each(shape, CutName(NameText(*name.get()), limit), *name.get())) return r;
  }
}

}  // namespace

uint32_t Connection::XandbCreateTable(TWFIELDLIST src) {
  // The list is set up before the table name is checked.
  if (uint32_t st = TWFieldlistListSetup(src, LinkFormat())) return TWActivityLog(st);
  if (Text(props.metadata).empty()) return LogNamed(TWFAIL_INVALID_METADATA, &props.metadata);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  // The statement is allocated before the walk and dropped on every path that follows.
  if (uint32_t st = XandbAllocStatement(&stmt)) return st;
  std::vector<std::string> definitions;
  const uint32_t walked = EachCreatedField(
      src, columnNameLimit,
      [&](const FieldShape& shape, const std::string& column, const TWStream& name) -> uint32_t {
        const std::optional<std::string> type =
            ColumnType(shape, limits, serverKind, static_cast<uint32_t>(props.createMaxLogged));
        // A field with no column type stops the walk and is logged by its name; no CREATE is sent.
        if (!type) return TWActivityLogEx(TWFAIL_INVALID_TYPE, 0, 0, 0, &name, nullptr, nullptr);
        definitions.push_back(
            ColumnDefinition(column, *type, (shape.fieldFlags & TWFIELDF_NO_NULL) != 0));
        return TWSUCCESS;
      });
  if (walked != TWSUCCESS) {
    DropStatement(stmt);
    return walked;
  }
  std::string text = CreateTableText(Text(props.metadata), definitions);
  uint32_t status = TWSUCCESS;
  if (!Ok(Api().ExecDirect(stmt, Chars(text), static_cast<SQLINTEGER>(text.size()))))
    status = XandbLogSqlState(stmt, "S0001", TWFAIL_DUPLICATE, &props.metadata);
  DropStatement(stmt);
  return status;
}

uint32_t Connection::XandbCreateIndex(TWFIELDLIST src) {
  if (uint32_t st = TWFieldlistListSetup(src, LinkFormat())) return TWActivityLog(st);
  if (Text(props.metadata).empty()) return LogNamed(TWFAIL_INVALID_METADATA, &props.metadata);
  if (Text(props.index).empty())
    return TWActivityLogEx(TWFAIL_MISSING_PROPERTY, TWTOKEN_INDEX, 0, 0, nullptr, nullptr, nullptr);
  std::vector<std::string> columns;
  const uint32_t walked = EachCreatedField(
      src, columnNameLimit,
      [&](const FieldShape& shape, const std::string& column, const TWStream&) -> uint32_t {
        // Only key fields become index columns. With no key field, the text gets an empty "()".
        if ((shape.fieldFlags & TWFIELDF_KEY) != 0) columns.push_back(column);
        return TWSUCCESS;
      });
  if (walked != TWSUCCESS) return walked;
  std::string text = CreateIndexText(Text(props.index), Text(props.metadata), columns);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (uint32_t st = XandbAllocStatement(&stmt)) return st;
  uint32_t status = TWSUCCESS;
  if (!Ok(Api().ExecDirect(stmt, Chars(text), static_cast<SQLINTEGER>(text.size()))))
    status = XandbLogSqlState(stmt, "S0011", TWFAIL_DUPLICATE, &props.index);
  DropStatement(stmt);
  return status;
}

uint32_t Connection::Drop(uint32_t kind) {
  if (kind != TWOBJECT_METADATA && kind != TWOBJECT_INDEX) return TWActivityLog(TWFAIL_UNAVAILABLE);
  std::string text;
  if (kind == TWOBJECT_METADATA) {
    if (Text(props.metadata).empty()) return LogNamed(TWFAIL_INVALID_METADATA, &props.metadata);
    text = DropTableText(Text(props.metadata));
  } else {
    if (Text(props.index).empty())
      return TWActivityLogEx(TWFAIL_MISSING_PROPERTY, TWTOKEN_INDEX, 0, 0, nullptr, nullptr,
                             nullptr);
    text = DropIndexText(Text(props.index));
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (uint32_t st = XandbAllocStatement(&stmt)) return st;
  uint32_t status = TWSUCCESS;
  if (!Ok(Api().ExecDirect(stmt, Chars(text), static_cast<SQLINTEGER>(text.size()))))
    status = XandbLogError(stmt);
  DropStatement(stmt);
  // The slots are freed only after a table is actually dropped. A failed drop, or an index drop,
  // keeps their descriptions.
  if (status == TWSUCCESS && kind == TWOBJECT_METADATA)
    for (Slot* slot : {&insert, &update, &remove}) XandbFreeSlot(*slot, true);
  return status;
}

// ---------------------------------------------------------------- catalogues -----------

uint32_t Connection::Catalog(uint32_t kind, TWFIELDLIST dest, uint32_t* count) {
  const Cli& cli = Api();
  XandbResetSelect();
  // A statement is allocated for every kind except server and database. Unsupported kinds release
  // it again before they are refused.
  if (kind != TWOBJECT_SERVER && kind != TWOBJECT_DATABASE)
    if (uint32_t st = XandbAllocStatement(&select.stmt)) return st;
  if (kind != TWOBJECT_DATABASE && kind != TWOBJECT_METADATA && kind != TWOBJECT_FIELD) {
    XandbResetSelect();
    return TWActivityLog(TWFAIL_UNAVAILABLE);
  }
  std::string first;
  uint32_t firstSize = 32;
  if (kind == TWOBJECT_DATABASE) {
    first = "DATABASE";
    databaseDirection = SQL_FETCH_FIRST;
    // The database list needs no catalogue call; fetching starts from SQL_FETCH_FIRST.
    catalogueMap = {0, 0, 0};
  } else {
    SQLRETURN rc = SQL_SUCCESS;
    if (kind == TWOBJECT_METADATA) {
      std::string type = "TABLE";
      // Asks only for tables of type TABLE, and 5 is the length of "TABLE". In an ODBC SQLTables
      // result, column 3 is TABLE_NAME and column 5 is REMARKS.
      rc = cli.Tables(select.stmt, nullptr, 0, nullptr, 0, nullptr, 0, Chars(type), 5);
      catalogueMap = {3, 0, 5};
      first = "TABLE_NAME";
      firstSize = tableNameLimit;
    } else {
      if (Text(props.metadata).empty()) {
        XandbResetSelect();
        return LogNamed(TWFAIL_INVALID_METADATA, &props.metadata);
      }
      // Catalogue names are kept in upper case: the name is asked for so, and METADATA keeps
      // it so from here on.
      std::string table(Text(props.metadata));
      for (char& ch : table) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (uint32_t st = TWStreamDataSet(&props.metadata, LinkFormat(), table.data(),
                                        static_cast<uint32_t>(table.size()))) {
        XandbResetSelect();
        return TWActivityLog(st);
      }
      // In an ODBC SQLColumns result, column 4 is COLUMN_NAME and column 12 is REMARKS.
      rc = cli.Columns(select.stmt, nullptr, 0, nullptr, 0, Chars(table),
                       static_cast<SQLSMALLINT>(table.size()), nullptr, 0);
      catalogueMap = {4, 0, 12};
      first = "COLUMN_NAME";
      firstSize = columnNameLimit;
    }
    // Any result other than exactly SQL_SUCCESS, SQL_SUCCESS_WITH_INFO included, is treated as a
    // failure.
    if (rc != SQL_SUCCESS) {
      const uint32_t st = XandbLogError(select.stmt);
      XandbResetSelect();
      return st;
    }
  }
  auto description = std::make_shared<Description>();
  description->generation = NextGeneration();
  TWFIELDLIST list = TWNULLHANDLE;
  if (uint32_t st = TWFieldlistAlloc(&list, 0, 0)) return TWActivityLog(st);
  description->fields.reset(list);
  // The result is described as three text columns: the name column at its limit, OWNER of one
  // byte, and COMMENT of 254.
  const std::pair<std::string, uint32_t> columns[3] = {
      {first, firstSize}, {"OWNER", 1}, {"COMMENT", 254}};
  flowcore::StreamData name;
  for (const auto& [text, size] : columns) {
    TWFIELD field = TWNULLHANDLE;
    uint32_t st =
        TWStreamDataSet(name.get(), LinkFormat(), text.data(), static_cast<uint32_t>(text.size()));
    if (st == TWSUCCESS) st = TWFieldlistAppend(list, name.get(), TWTYPE_TEXT, &field);
    if (st == TWSUCCESS) st = TWFieldSetFormatStream(field, 0, size, LinkFormat());
    if (st != TWSUCCESS) {
      XandbResetSelect();
      return TWActivityLog(st);
    }
    // A column wider than the VARCHAR limit is described as LONG VARCHAR. Example: COMMENT's 254
    // against a limit of 128 is wide. A limit of 0, when no VARCHAR row was seen, keeps every
    // column VARCHAR.
    const bool wide = static_cast<int64_t>(size) > limits.varcharSize && limits.varcharSize > 0;
    description->columns.push_back({static_cast<int16_t>(wide ? SQL_LONGVARCHAR : SQL_VARCHAR),
                                    size, 0, static_cast<SQLLEN>(size), false, false});
  }
  if (dest != TWNULLHANDLE)
    if (uint32_t st = CopyFields(dest, list)) {
      XandbResetSelect();
      return TWActivityLog(st);
    }
  // The description is stored only after every step has succeeded.
  select.description = std::move(description);
  catalogue = static_cast<Catalogue>(kind);
  *count = TWCOUNT_UNKNOWN;
  return TWSUCCESS;
}

}  // namespace xandb
