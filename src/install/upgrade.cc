// Bringing an Administrator database's design up to the current template, and copying the
// servers, links and activities of a Release 1 Administrator into a new one.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "install_util.h"
#include "platform.h"
#include "plexapi.h"
#include "setup_context.h"

namespace tw::install {
namespace {

constexpr char kAdminForm[] = "Configuration\\Administrator";

// The errors of one upgrade or migration, in the order they happened.
class Errors {
 public:
  // Appends one entry per call. A zero pair adds nothing, so callers can pass every status without
  // testing it first. Otherwise the entry is the setup failure message, then the catalogue text
  // for id, then " - " when both are present, then Plexa's description of the status.
  void SetupRecordMigrationError(uint32_t id, uint32_t plexa) {
    if (id == 0 && plexa == 0) return;
    text_ += Message(TWFAIL_SETUP);
    if (id != 0) text_ += Message(id);
    if (id != 0 && plexa != 0) text_ += " - ";
    if (plexa != 0) {
      // The buffer starts empty, and the status of GVErrorGetInfo is ignored, so an empty
      // description is appended if no text is written into it.
      char info[GV_ERROR_TEXT_SIZE] = "";
      (void)GVErrorGetInfo(plexa, 0, info);
      text_ += info;
    }
  }
  const std::string& text() const { return text_; }

 private:
  // Stays empty while no error has been recorded; the callers test exactly that to decide between
  // success and TWFAIL_SETUP_MIGRATION.
  std::string text_;
};

// A result of a migration step: a catalogue id, the Plexa status behind it, or both.
struct Outcome {
  uint32_t id = 0;
  uint32_t plexa = 0;
  bool ok() const { return id == 0 && plexa == 0; }
};
// A nonzero status becomes TWFAIL_EXTERNAL paired with that status, and zero gives an ok Outcome,
// so Plexa(st) can be returned straight after a final close.
Outcome Plexa(uint32_t st) {
  return Outcome{st != 0 ? TWFAIL_EXTERNAL : 0u, st};
}

// Handles closed on every way out; Close() answers the status of a close on the ways that
// still report one, the destructor serves the ways out that report a failure already.
struct Db {
  GVDB handle = 0;
  // Zeroes the handle, so the destructor's later Close is a no-op; on a zero handle it answers 0
  // without calling Plexa.
  uint32_t Close() {
    uint32_t st = handle != 0 ? GVDatabaseClose(handle, 0) : 0;
    handle = 0;
    return st;
  }
  ~Db() { (void)Close(); }
};
struct Ix {
  GVINDEX handle = 0;
  // Same pattern as Db::Close: a second close, or a close of an index that never opened, answers
  // 0.
  uint32_t Close() {
    uint32_t st = handle != 0 ? GVIndexClose(handle) : 0;
    handle = 0;
    return st;
  }
  ~Ix() { (void)Close(); }
};
struct Doc {
  GVDOC handle = 0;
  // Closing with GVCLOSE_DISCARD drops unsaved changes; code that stores closes with GVCLOSE_STORE
  // itself and zeroes the handle so this does not close again.
  ~Doc() {
    if (handle != 0) (void)GVDocumentClose(handle, GVCLOSE_DISCARD);
  }
};

// Fetches into GV_MAX_VALUE + 1 zero bytes and cuts at the first NUL; any failed fetch, including
// a missing item, gives an empty string, so callers cannot tell missing from empty.
std::string Text(GVDOC doc, const char* name) {
  uint32_t kind = GVTYPE_TEXT;
  std::string value(GV_MAX_VALUE + 1, '\0');
  if (GVItemFetch(doc, name, &kind, 0, static_cast<uint32_t>(value.size()), value.data()) != 0)
    return std::string();
  value.resize(std::strlen(value.c_str()));
  return value;
}
// The statuses meaning an item is missing or has no value, which callers treat as nothing to copy
// or remove rather than as failure.
bool Absent(uint32_t st) {
  return st == GVERR_NO_ITEM || st == GVERR_NO_VALUE;
}
uint32_t PutText(GVDOC doc, const char* name, const std::string& text) {
  return GVItemPut(doc, name, GVTYPE_TEXT, static_cast<uint32_t>(text.size()), GVTYPE_TEXT,
                   text.c_str(), 0);
}
// Flags are stored as text and only the first character is tested, so "1" and "10" are both set
// and an empty value is not.
bool StartsWith1(const std::string& text) {
  return !text.empty() && text[0] == '1';
}

// Looks text up in the first column of a view's index and stands on the first match: 0 with
// *found false when there is none.
uint32_t KeySearch(GVINDEX index, const std::string& text, bool* found) {
  // The key is matched against column 1. Key-not-found is folded into 0 with *found false; any
  // other failure is returned with *found also false.
  GVKey key{};
  key.column = 1;
  key.kind = GVTYPE_TEXT;
  key.text = text.c_str();
  uint32_t matches = 0;
  uint32_t st = GVIndexKeySearch(index, 1, &key, 0, &matches);
  *found = st == 0 && matches > 0;
  return st == GVERR_KEY_NOT_FOUND ? 0 : st;
}

// ---------------------------------------------------------------- design upgrade -------

using ListFn = uint32_t (*)(GVDB, uint32_t, GVDesignEntry*);
using LocateFn = GVNOTEID (*)(GVDB, const char*);
using DeleteFn = uint32_t (*)(GVDB, GVNOTEID);
using CopyFn = uint32_t (*)(GVDB, GVNOTEID, GVDB, GVNOTEID*, uint32_t);
// One kind's list, locate, delete and copy functions, so ReplaceDesign treats forms, views and
// agents alike.
struct DesignKind {
  ListFn list;
  LocateFn locate;
  DeleteFn remove;
  CopyFn copy;
};

// Replaces each design element of the template's kind in admin: an element of the same name
// is deleted, then the template's is copied in.
uint32_t ReplaceDesign(GVDB templ, GVDB admin, const DesignKind& k) {
  // All of the template's entries are listed before admin is touched, so a listing failure leaves
  // admin unchanged.
  std::vector<GVDesignEntry> entries;
  for (uint32_t pos = GV_LIST_FIRST;; pos = GV_LIST_NEXT) {
    GVDesignEntry e{};
    uint32_t st = k.list(templ, pos, &e);
    if (st == GVERR_NO_MORE) break;
    if (st != 0) return st;
    entries.push_back(e);
  }
  for (const GVDesignEntry& e : entries) {
    // The existing element of the same name goes first. The first failing delete or copy stops the
    // loop, leaving earlier elements replaced and later ones as they were.
    if (GVNOTEID old = k.locate(admin, e.name); old != 0)
      if (uint32_t st = k.remove(admin, old)) return st;
    if (uint32_t st = k.copy(templ, e.id, admin, nullptr, 0)) return st;
  }
  return 0;
}

// The identities of the notes of the classes mask in db.
uint32_t Identities(GVDB db, uint32_t classes, GVNOTEID form, std::vector<GVNOTEID>* ids,
                    std::set<std::string>* unids) {
  // Every early return closes the index through Ix; on success the close status is the result.
  Ix ix;
  if (uint32_t st = GVIndexOpen(db, &ix.handle)) return st;
  // The class mask limits which note classes the search yields; form is passed through to
  // GVIndexSearch.
  if (uint32_t st = GVIndexSetProperty(ix.handle, GVIDXPROP_CLASSES, &classes)) return st;
  if (uint32_t st = GVIndexSearch(ix.handle, nullptr, form, 0)) return st;
  for (;;) {
    GVNOTEID id = 0;
    uint32_t st = GVIndexNavigate(ix.handle, GVNAV_NEXT, GVNAVF_DOCUMENTS, &id, nullptr);
    if (st == GVERR_NO_MORE) break;
    if (st != 0) return st;
    if (ids != nullptr) ids->push_back(id);
    if (unids != nullptr) {
      Doc d;
      if (uint32_t s = GVDocumentOpen(db, id, GVOPEN_READONLY, &d.handle)) return s;
      char unid[GV_UNID_SIZE] = {};
      if (uint32_t s = GVDocumentGetProperty(d.handle, GVDOCPROP_UNID, unid)) return s;
      // All GV_UNID_SIZE bytes are kept rather than being cut at a zero byte.
      unids->insert(std::string(unid, sizeof unid));
    }
  }
  return ix.Close();
}

// Forms, then views, then agents are replaced, then the template's documents are copied, then
// Ordex links are flagged; the first nonzero status is returned at once.
uint32_t UpgradeDesign(GVDB templ, GVDB admin) {
  const DesignKind kinds[] = {{GVFormList, GVFormLocateByName, GVFormDelete, GVFormCopy},
                              {GVViewList, GVViewLocateByName, GVViewDelete, GVViewCopy},
                              {GVAgentList, GVAgentLocateByName, GVAgentDelete, GVAgentCopy}};
  uint32_t st = 0;
  for (const DesignKind& k : kinds)
    if ((st = ReplaceDesign(templ, admin, k)) != 0) return st;

  // The template's own documents, each copied in (one already there is replaced by it).
  const uint32_t templateClasses = 274;
  std::vector<GVNOTEID> templDocs;
  if ((st = Identities(templ, templateClasses, 0, &templDocs, nullptr)) != 0) return st;
  for (GVNOTEID id : templDocs)
    if ((st = GVDocumentCopy(templ, id, admin, nullptr)) != 0) return st;

  // Looked up only after the template's forms are in. An admin without this form has no links to
  // flag, and the upgrade succeeds.
  GVNOTEID ordexLinks = GVFormLocateByName(admin, "Link\\Ordex");
  if (ordexLinks == 0) return 0;
  std::vector<GVNOTEID> links;
  if ((st = Identities(admin, GVCLASS_DOCUMENT, ordexLinks, &links, nullptr)) != 0) return st;
  if ((st = GVDatabaseSetProperty(admin, GVDBPROP_FORM_CHECK, 0)) != 0) return st;
  for (GVNOTEID id : links) {
    Doc d;
    if ((st = GVDocumentOpen(admin, id, 0, &d.handle)) != 0) return st;
    if ((st = PutText(d.handle, "MetadataRequired", "1")) != 0) return st;
    // Stored explicitly and the handle zeroed before the status is tested, so a failed store is
    // not closed a second time by Doc.
    st = GVDocumentClose(d.handle, GVCLOSE_STORE);
    d.handle = 0;
    if (st != 0) return st;
  }
  return 0;
}

// ---------------------------------------------------------------- Release 1 migration --

class Migration {
 public:
  // Holds both databases without owning them; failures go to the caller's Errors, and warnings go
  // to notes.
  Migration(GVDB oldDb, GVDB newDb, Errors& errors, std::string& notes)
      : old_(oldDb), new_(newDb), errors_(errors), notes_(notes) {}

  // Copies the documents of a view; records its errors and goes on.
  void SetupMigrateView(const char* name, int kind) {
    // The four indexes are closed explicitly at the end, with each status recorded; on an early
    // return their destructors close them. Only activities (kind 3) also open both (CS_Options)
    // views.
    Ix oldIx, newIx, oldOpt, newOpt;
    GVNOTEID oldView = GVViewLocateByName(old_, name);
    GVNOTEID newView = GVViewLocateByName(new_, name);
    // A view missing in either database is recorded as GVERR_NO_VIEW and this view is skipped; the
    // caller still runs the others.
    uint32_t st = oldView == 0 || newView == 0 ? GVERR_NO_VIEW : 0;
    if (st == 0) st = OpenView(old_, oldView, oldIx);
    if (st == 0) st = OpenView(new_, newView, newIx);
    if (st == 0 && kind == 3) {
      GVNOTEID o = GVViewLocateByName(old_, "(CS_Options)");
      GVNOTEID n = GVViewLocateByName(new_, "(CS_Options)");
      st = o == 0 || n == 0 ? GVERR_NO_VIEW : 0;
      if (st == 0) st = OpenView(old_, o, oldOpt);
      if (st == 0) st = OpenView(new_, n, newOpt);
    }
    if (st != 0) {
      errors_.SetupRecordMigrationError(0, st);
      return;
    }
    // The option indexes are visible to the members only during this loop (zero unless kind is 3);
    // SetupMigrateLinkOptions and DeleteOrphans read them.
    oldOpt_ = oldOpt.handle;
    newOpt_ = newOpt.handle;
    // A failure to navigate, open or read a name stops this view; a failed migration of one
    // document is recorded and the loop goes on.
    for (;;) {
      GVNOTEID id = 0;
      st = GVIndexNavigate(oldIx.handle, GVNAV_NEXT, GVNAVF_DOCUMENTS, &id, nullptr);
      if (st == GVERR_NO_MORE) break;
      Doc doc;
      if (st == 0) st = GVDocumentOpen(old_, id, GVOPEN_READONLY, &doc.handle);
      if (st != 0) {
        errors_.SetupRecordMigrationError(0, st);
        break;
      }
      std::string docName(GV_MAX_VALUE + 1, '\0');
      uint32_t nameType = GVTYPE_TEXT;
      st = GVItemFetch(doc.handle, "Name", &nameType, 0, static_cast<uint32_t>(docName.size()),
                       docName.data());
      if (st != 0) {
        errors_.SetupRecordMigrationError(0, st);
        break;
      }
      docName.resize(std::strlen(docName.c_str()));
      bool found = false;
      st = KeySearch(newIx.handle, docName, &found);
      // A name already in the new view is a duplicate. It gets a note such as "Warning: Duplicate
      // document: <Type> <Subtype> 'name'" and is skipped. This test comes before the search
      // status is checked.
      if (found) {
        char line[1024];
        std::snprintf(line, sizeof line, "\nWarning: Duplicate document: %s %s '%s'",
                      Text(doc.handle, "Type").c_str(), Text(doc.handle, "Subtype").c_str(),
                      docName.c_str());
        notes_ += line;
        continue;
      }
      if (st != 0) {
        errors_.SetupRecordMigrationError(0, st);
        break;
      }
      Outcome r = SetupMigrateDocument(doc.handle, kind);
      if (!r.ok()) errors_.SetupRecordMigrationError(r.id, r.plexa);
    }
    oldOpt_ = newOpt_ = 0;
    // Each close status is recorded; zeros add nothing, so only failing closes show up.
    for (Ix* ix : {&oldIx, &newIx, &oldOpt, &newOpt})
      errors_.SetupRecordMigrationError(0, ix->Close());
  }

 private:
  static uint32_t OpenView(GVDB db, GVNOTEID view, Ix& ix) {
    // The handle is zeroed on a failed open so Ix does not close it; after a failed
    // GVIndexOpenView it is kept so Ix does.
    if (uint32_t st = GVIndexOpen(db, &ix.handle)) {
      ix.handle = 0;
      return st;
    }
    return GVIndexOpenView(ix.handle, 0, view, 0);
  }

  // Rebuilds a text list without every entry equal to entry.
  static uint32_t SetupRemoveListEntry(GVDOC doc, const char* item, const std::string& entry) {
    // A missing or empty item succeeds with nothing written. Entries are fetched 1-based and
    // compared exactly, so every equal entry is dropped.
    uint32_t kind = GVTYPE_TEXT_LIST;
    std::string list(GV_MAX_VALUE + 8, '\0');
    uint32_t st = GVItemFetch(doc, item, &kind, 0, static_cast<uint32_t>(list.size()), list.data());
    if (Absent(st)) return 0;
    if (st != 0) return st;
    uint32_t count = GVTextListGetCount(list.data(), static_cast<uint32_t>(list.size()));
    std::vector<std::string> kept;
    for (uint32_t i = 1; i <= count; ++i) {
      std::string text(GV_MAX_VALUE + 1, '\0');
      if ((st = GVTextListFetch(list.data(), static_cast<uint32_t>(list.size()), i, text.data(),
                                static_cast<uint32_t>(text.size()))) != 0)
        return st;
      text.resize(std::strlen(text.c_str()));
      if (text != entry) kept.push_back(std::move(text));
    }
    std::string bytes;
    auto u16 = [&](size_t v) {
      bytes += static_cast<char>(v & 0xff);
      bytes += static_cast<char>((v >> 8) & 0xff);
    };
    // The rebuilt value is a little-endian 16-bit count, then each length, then the texts without
    // terminators; for example kept {"A","BC"} gives 02 00 01 00 02 00 'A' 'B' 'C'.
    u16(kept.size());
    for (const std::string& k : kept) u16(k.size());
    for (const std::string& k : kept) bytes += k;
    return GVItemPut(doc, item, GVTYPE_TEXT_LIST, static_cast<uint32_t>(bytes.size()),
                     GVTYPE_TEXT_LIST, bytes.data(), 0);
  }

  // The item names a link-options document. A missing or empty name, or one not found in the old
  // (CS_Options) view, is success; otherwise the match is migrated as kind 4. It needs oldOpt_ to
  // be set by SetupMigrateView.
  Outcome SetupMigrateLinkOptions(GVDOC activity, const char* item) {
    uint32_t kind = GVTYPE_TEXT;
    char name[1024] = "";
    uint32_t st = GVItemFetch(activity, item, &kind, 0, sizeof name, name);
    if (Absent(st) || (st == 0 && name[0] == '\0')) return {};
    if (st != 0) return Plexa(st);
    bool found = false;
    st = KeySearch(oldOpt_, name, &found);
    if (st == 0 && !found) return {};
    GVNOTEID id = 0;
    if (st == 0) st = GVIndexNavigate(oldOpt_, GVNAV_CURRENT, 0, &id, nullptr);
    Doc doc;
    if (st == 0) st = GVDocumentOpen(old_, id, GVOPEN_READONLY, &doc.handle);
    if (st != 0) return Plexa(st);
    return SetupMigrateDocument(doc.handle, 4);
  }

  // Copies one document into the new database as kind (1 server, 2 link, 3 activity, 4 link
  // options), converting its items.
  Outcome SetupMigrateDocument(GVDOC old, int kind) {
    // The new document is created on the form with the same name. A document that fails at any
    // step is discarded by the Doc destructor, so it leaves nothing in the new database.
    std::string formName = Text(old, "Form");
    const bool administration = kind == 3 && formName == "Activity\\Administration";
    if (administration) {
      std::string statement = Text(old, "Statement");
      // A Statement beginning '1' picks the backup form and one beginning '2' picks the purge-log
      // form; anything else is noted and fails with TWFAIL_PROGRAM and no Plexa status.
      char which = statement.empty() ? '\0' : statement[0];
      if (which == '1') {
        formName = "Activity\\*Admin-Backup";
      } else if (which == '2') {
        formName = "Activity\\*Admin-Purge Log";
      } else {
        notes_ += "\nIllegal Administration Activity";
        return Outcome{TWFAIL_PROGRAM, 0};
      }
    }
    GVNOTEID form = GVFormLocateByName(new_, formName.c_str());
    if (form == 0) return Plexa(GVERR_NO_FORM);
    const std::string subType = Text(old, "SubType");
    Doc created;
    uint32_t st = GVDocumentCreate(new_, form, &created.handle);
    if (st != 0) {
      created.handle = 0;
      return Plexa(st);
    }
    GVDOC doc = created.handle;
    for (uint32_t pos = GV_LIST_FIRST;; pos = GV_LIST_NEXT) {
      GVFieldInfo field{};
      st = GVFieldList(new_, form, pos, &field);
      if (st == GVERR_NO_MORE) break;
      if (st != 0) return Plexa(st);
      // Only the new form's stored fields are copied; those missing in the old document are
      // skipped.
      if ((field.flags & GVFIELDF_STORED) == 0) continue;
      st = GVItemCopy(old, field.name, doc, nullptr);
      if (st != 0 && !Absent(st)) return Plexa(st);
    }
    st = 0;
    // Once st is nonzero, later puts are skipped, so a chain of puts reports its first failure.
    auto put = [&](const char* item, const std::string& text) {
      if (st == 0) st = PutText(doc, item, text);
    };
    switch (kind) {
      case 1:
        // Servers always arrive disabled; a Translate flag set to "1" becomes "2".
        put("Enabled", "0");
        if (StartsWith1(Text(old, "Translate"))) put("Translate", "2");
        break;
      case 3:
        if (subType == "Replication" || subType == "Direct Transfer") {
          // With MapName set, that entry is removed from Options and FieldMapping becomes MapName;
          // otherwise FieldMapping is MapPosition.
          if (StartsWith1(Text(old, "MapName"))) {
            st = SetupRemoveListEntry(doc, "Options", "MapName");
            put("FieldMapping", "MapName");
          } else {
            put("FieldMapping", "MapPosition");
          }
        }
        if (subType == "Replication") {
          // DestMaster set gives conflict resolution "2", otherwise "1".
          put("ConflictResolution", StartsWith1(Text(old, "DestMaster")) ? "2" : "1");
          if (st == 0 && StartsWith1(Text(old, "NoDelete"))) {
            st = SetupRemoveListEntry(doc, "Options", "NoDelete");
            put("SrcNoDelete", "NoSrc");
            put("DestNoDelete", "NoDest");
          }
        }
        // Checked before link options are followed, since they create other documents. The first
        // of SrcOption and DestOption to fail returns and discards this activity.
        if (st != 0) return Plexa(st);
        for (const char* item : {"SrcOption", "DestOption"}) {
          Outcome r = SetupMigrateLinkOptions(old, item);
          if (!r.ok()) return r;
        }
        break;
      case 4: {
        const std::string oldName = Text(old, "Name");
        const std::string forView = Text(old, "Forview");
        // For example Name "Sales", Forview "Orders" and SubType "Oracle" give
        // "Sales/Orders/Oracle"; the old name moves to ActivityName.
        const std::string newName = oldName + "/" + forView + "/" + subType;
        put("ActivityName", oldName);
        put("Name", newName);
        if (subType == "Oracle" && Text(old, "LongCreation") == "UserControl" &&
            Text(old, "LongColumn").empty())
          put("LongCreation", "NoLong");
        if (st != 0) return Plexa(st);
        // Link-options documents already under the new name are deleted before this one is stored.
        if (Outcome r = DeleteOrphans(newName); !r.ok()) return r;
        break;
      }
      default:
        break;
    }
    if (st != 0) return Plexa(st);
    // The three items are no fields of the new form: its check is lifted while they are
    // copied. A document whose check could not be lifted or put back is not stored.
    const uint32_t off = 0, on = 1;
    if ((st = GVDocumentSetProperty(old, GVDOCPROP_FORM_CHECK, &off)) != 0 ||
        (st = GVDocumentSetProperty(doc, GVDOCPROP_FORM_CHECK, &off)) != 0)
      return Plexa(st);
    // The first copy failure is kept, but the remaining items are still tried and the check is put
    // back on both documents anyway.
    for (const char* item : {"Creator", "$Fonts", "$Links"}) {
      uint32_t s = GVItemCopy(old, item, doc, nullptr);
      if (s != 0 && !Absent(s) && st == 0) st = s;
    }
    const uint32_t oldBack = GVDocumentSetProperty(old, GVDOCPROP_FORM_CHECK, &on);
    const uint32_t newBack = GVDocumentSetProperty(doc, GVDOCPROP_FORM_CHECK, &on);
    // A copy failure takes precedence over a restore failure, and the old document's restore
    // status over the new one's.
    if (st == 0) st = oldBack != 0 ? oldBack : newBack;
    if (st != 0) return Plexa(st);
    st = GVDocumentClose(doc, GVCLOSE_STORE);
    created.handle = 0;
    return Plexa(st);
  }

  // Link-options documents left under name in the new database by an earlier run.
  Outcome DeleteOrphans(const std::string& name) {
    for (;;) {
      bool found = false;
      uint32_t st = KeySearch(newOpt_, name, &found);
      if (st == 0 && !found) return {};
      GVNOTEID id = 0;
      if (st == 0) st = GVIndexNavigate(newOpt_, GVNAV_CURRENT, 0, &id, nullptr);
      if (st == 0) st = GVDocumentDelete(new_, id, 0);
      if (st != 0) return Plexa(st);
      notes_ += "\nOverwriting orphaned Link option document: " + name;
    }
  }

  // Closed by the Db holders in SetupMigrateRelease1, which outlive this object, as errors_ and
  // notes_ must too.
  GVDB old_;
  GVDB new_;
  GVINDEX oldOpt_ = 0;
  GVINDEX newOpt_ = 0;
  Errors& errors_;
  std::string& notes_;
};

// Takes the first document of kAdminForm whose Name matches Administrator, writes the Revision
// number with the form check off, and stores it; a failing search, navigation or open is returned
// as is.
uint32_t SetupSetAdminRevision(GVDB db) {
  GVNOTEID form = GVFormLocateByName(db, kAdminForm);
  if (form == 0) return GVERR_NO_FORM;
  Ix ix;
  uint32_t st = GVIndexOpen(db, &ix.handle);
  std::string search = NameSearch("Name", "Administrator");
  if (st == 0) st = GVIndexSearch(ix.handle, search.c_str(), form, 0);
  GVNOTEID id = 0;
  if (st == 0) st = GVIndexNavigate(ix.handle, GVNAV_NEXT, GVNAVF_DOCUMENTS, &id, nullptr);
  Doc doc;
  if (st == 0) st = GVDocumentOpen(db, id, 0, &doc.handle);
  if (st != 0) return st;
  const uint32_t off = 0;
  double revision = 65536.0;
  if ((st = GVDocumentSetProperty(doc.handle, GVDOCPROP_FORM_CHECK, &off)) != 0 ||
      (st = GVItemPut(doc.handle, "Revision", GVTYPE_NUMBER, 0, GVTYPE_NUMBER, &revision, 0)) != 0)
    return st;
  // Stored explicitly and zeroed so Doc does not discard it; on success the index close status is
  // the result.
  st = GVDocumentClose(doc.handle, GVCLOSE_STORE);
  doc.handle = 0;
  if (st != 0) return st;
  return ix.Close();
}

}  // namespace

// The inner scope closes both databases before the errors are tested. The upgrade status and then
// the admin and template close statuses are recorded; any recorded text is appended to out and
// gives TWFAIL_SETUP_MIGRATION.
uint32_t SetupUpgradeAdminDesign(SetupContext& ctx, std::string& out) {
  Errors errors;
  {
    Db templ, admin;
    uint32_t st = GVDatabaseOpen(nullptr, ctx.templatePath, 0, &templ.handle);
    // The handle is zeroed after a failed open so Close does nothing; admin is opened only if the
    // template opened.
    if (st != 0) templ.handle = 0;
    if (st == 0 && (st = GVDatabaseOpen(ctx.adminServer, ctx.adminDatabase, 0, &admin.handle)) != 0)
      admin.handle = 0;
    if (st == 0) st = UpgradeDesign(templ.handle, admin.handle);
    errors.SetupRecordMigrationError(0, st);
    errors.SetupRecordMigrationError(0, admin.Close());
    errors.SetupRecordMigrationError(0, templ.Close());
  }
  if (errors.text().empty()) return 0;
  out += errors.text();
  return TWFAIL_SETUP_MIGRATION;
}

// Stops at the first failure and replaces out with a message: a template path that SetField
// rejects, a failed design upgrade, or a failed write of Version into twmain.ini, which is written
// only after the design upgrade succeeded.
uint32_t SetupUpgradeAdministrator(SetupContext& ctx, std::string& out) {
  const std::string dir = WithSlash(ctx.installDir);
  if (!SetField(ctx.templatePath, dir + Message(TWMSG_SETUP_ADMIN_TEMPLATE))) {
    out = "Error upgrading Administrator Database:\n" + Message(TWFAIL_SETUP_NO_TEMPLATE);
    return TWFAIL_SETUP_NO_TEMPLATE;
  }
  std::string errors;
  if (uint32_t st = SetupUpgradeAdminDesign(ctx, errors)) {
    out = "Error upgrading Administrator Database:\n" + errors;
    return st;
  }
  const std::string ini = dir + "twmain.ini";
  if (uint32_t st = TWINISetString("Configuration", "Version", "23", ini.c_str())) {
    out = "Error upgrading " + ini + ": " + Message(st);
    return st;
  }
  return 0;
}

// Servers, links and activities migrate in that order. A failure in one view does not stop the
// next, and the revision is set after all three. Notes may gather warnings even when 0 is
// returned.
uint32_t SetupMigrateRelease1(SetupContext& ctx, std::string& out, std::string& notes) {
  Errors errors;
  {
    Db oldDb, newDb;
    uint32_t st = GVDatabaseOpen(ctx.release1Server, ctx.release1Database, 0, &oldDb.handle);
    if (st != 0) oldDb.handle = 0;
    if (st == 0 && (st = GVDatabaseOpen(ctx.adminServer, ctx.adminDatabase, 0, &newDb.handle)) != 0)
      newDb.handle = 0;
    if (st == 0) {
      Migration m(oldDb.handle, newDb.handle, errors, notes);
      m.SetupMigrateView("(CS_Servers)", 1);
      m.SetupMigrateView("(CS_Links)", 2);
      m.SetupMigrateView("(CS_Activities)", 3);
      st = SetupSetAdminRevision(newDb.handle);
    }
    errors.SetupRecordMigrationError(0, st);
    errors.SetupRecordMigrationError(0, newDb.Close());
    errors.SetupRecordMigrationError(0, oldDb.Close());
  }
  if (errors.text().empty()) return 0;
  out += errors.text();
  return TWFAIL_SETUP_MIGRATION;
}

}  // namespace tw::install
