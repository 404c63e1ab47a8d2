// Member definitions of CL_MapAssoc<K, V>, CL_Map<K, V> and CL_MapIterator<K, V>. Included
// only by the units that instantiate maps.
#ifndef TW_TWCL_BASE_MAP_IMPL_H_
#define TW_TWCL_BASE_MAP_IMPL_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "twcl/base/map.h"
#include "twcl/base/object_stream.h"

// ---- CL_MapAssoc

template <class K, class V>
CL_MapAssoc<K, V>::CL_MapAssoc() : key(CL_ValueKind<K>::Null()), value(CL_ValueKind<V>::Null()) {}

template <class K, class V>
CL_MapAssoc<K, V>::CL_MapAssoc(const K& k, const V& v) : key(k), value(v) {}

// The copy carries the CL_Object base part along with key and value. The map's copy constructor,
// its assignment and Remove all build their associations through it.
template <class K, class V>
CL_MapAssoc<K, V>::CL_MapAssoc(const CL_MapAssoc& other)
    : CL_Object(other), key(other.key), value(other.value) {}

template <class K, class V>
CL_MapAssoc<K, V>::~CL_MapAssoc() = default;

template <class K, class V>
const char* CL_MapAssoc<K, V>::ClassName() const {
  return "CL_MapAssoc";
}

template <class K, class V>
CL_Object* CL_MapAssoc<K, V>::Clone() const {
  return new CL_MapAssoc(*this);
}

// Two associations that differ only in value compare equal. This is what lets _Find search with a
// probe whose value is null, and what lets ReadFrom refuse a repeated key.
template <class K, class V>
short CL_MapAssoc<K, V>::Compare(const CL_Object& other) const {
  // Associations keep class id 1 like many classes, so the pair type is checked as well.
  const auto* assoc = IsA(other) ? dynamic_cast<const CL_MapAssoc*>(&other) : nullptr;
  // Anything that is not an association of this same key and value kind falls back to the base
  // comparison.
  if (assoc == nullptr) return CL_Object::Compare(other);
  return CL_ValueKind<K>::Compare(key, assoc->key);
}

template <class K, class V>
CL_MapAssoc<K, V>& CL_MapAssoc<K, V>::operator=(const CL_Object& other) {
  // A failed class check leaves the association unchanged. The typed assignment then does the
  // copy, so the veto and the notification each happen only once.
  if (!CheckClassId(other, "CL_MapAssoc::op=")) return *this;
  if (const auto* assoc = dynamic_cast<const CL_MapAssoc*>(&other)) operator=(*assoc);
  return *this;
}

template <class K, class V>
CL_MapAssoc<K, V>& CL_MapAssoc<K, V>::operator=(const CL_MapAssoc& other) {
  // Assigning to itself, or a vetoed change, returns at once with no Notify.
  if (&other == this || !PrepareToChange()) return *this;
  key = other.key;
  value = other.value;
  Notify();
  return *this;
}

template <class K, class V>
CL_String CL_MapAssoc<K, V>::AsString() const {
  return CL_ValueKind<K>::Text(key) + " --> " + CL_ValueKind<V>::Text(value);
}

// ---- CL_Map

namespace cl_map_detail {

// The bytes one key or value takes in a map's stored form: an object pointer is written
// in the object form (flag, then class id and body unless it is null).
template <class T>
CL_Long StoredWidth(const T& v) {
  // Example: a non-null object whose own body takes 10 bytes counts 2 + 4 + 10 = 16, while a null
  // pointer counts only its 2-byte flag.
  if constexpr (std::is_same_v<T, CL_ObjectPtr>)
    return v != nullptr ? 2 + 4 + v->StorableFormWidth() : 2;
  else
    return CL_ValueKind<T>::Width(v);
}

template <class K, class V>
CL_MapAssoc<K, V>* AssocAt(const CL_ObjectSequence& assocs, CL_Long i) {
  // The cast holds because the map only ever puts CL_MapAssoc<K, V> pointers into its sequence.
  return static_cast<CL_MapAssoc<K, V>*>(assocs[i]);
}

}  // namespace cl_map_detail

template <class K, class V>
CL_Map<K, V>::CL_Map() = default;

template <class K, class V>
CL_Map<K, V>::CL_Map(const CL_Map& other) : CL_Object(other) {
  // Each association is copied into a new one that the copy owns. Pointer keys and values are
  // copied as pointers, so both maps then refer to the same objects.
  for (CL_Long i = 0; i < other.Size(); ++i)
    _assocs.Add(new Assoc(*cl_map_detail::AssocAt<K, V>(other._assocs, i)));
}

template <class K, class V>
CL_Map<K, V>::~CL_Map() {
  // The sequence holds raw pointers, so the associations are deleted here one by one.
  for (CL_Long i = 0; i < Size(); ++i) delete cl_map_detail::AssocAt<K, V>(_assocs, i);
}

template <class K, class V>
const char* CL_Map<K, V>::ClassName() const {
  return "CL_Map";
}

template <class K, class V>
CL_Long CL_Map<K, V>::ClassId() const {
  return CL_ClassId_Map;
}

template <class K, class V>
CL_Object* CL_Map<K, V>::Clone() const {
  return new CL_Map(*this);
}

template <class K, class V>
CL_Map<K, V>& CL_Map<K, V>::operator=(const CL_Object& other) {
  if (!CheckClassId(other, "CL_Map::op=")) return *this;
  if (const auto* map = dynamic_cast<const CL_Map*>(&other)) operator=(*map);
  return *this;
}

template <class K, class V>
CL_Map<K, V>& CL_Map<K, V>::operator=(const CL_Map& other) {
  if (&other == this || !PrepareToChange()) return *this;
  // All copies are made before the old associations are deleted, so the map's own associations
  // stay intact until every copy exists.
  CL_ObjectSequence copies;
  for (CL_Long i = 0; i < other.Size(); ++i)
    copies.Add(new Assoc(*cl_map_detail::AssocAt<K, V>(other._assocs, i)));
  for (CL_Long i = 0; i < Size(); ++i) delete cl_map_detail::AssocAt<K, V>(_assocs, i);
  // The sequence now holds the copies, and the map owns them from here on.
  _assocs = copies;
  Notify();
  return *this;
}

template <class K, class V>
void CL_Map<K, V>::IntoStream(std::ostream& out) const {
  for (CL_Long i = 0; i < Size(); ++i) {
    const CL_String text = cl_map_detail::AssocAt<K, V>(_assocs, i)->AsString();
    // Written by size rather than as a C string, followed by one newline per association.
    out.write(text.AsPtr(), text.Size());
    out.put('\n');
  }
}

template <class K, class V>
CL_Long CL_Map<K, V>::StorableFormWidth() const {
  // Starts at 4 for the count. Example: two associations whose keys take 4 bytes and values 6 give
  // 4 + 10 + 10 = 24.
  CL_Long width = 4;
  for (CL_Long i = 0; i < Size(); ++i) {
    const Assoc* assoc = cl_map_detail::AssocAt<K, V>(_assocs, i);
    width += cl_map_detail::StoredWidth(assoc->key) + cl_map_detail::StoredWidth(assoc->value);
  }
  return width;
}

template <class K, class V>
bool CL_Map<K, V>::WriteTo(CL_Stream& s) const {
  // Stops at the first failed write, leaving whatever was already written in the stream.
  if (!s.WriteLong(Size())) return false;
  for (CL_Long i = 0; i < Size(); ++i) {
    const Assoc* assoc = cl_map_detail::AssocAt<K, V>(_assocs, i);
    if (!_WriteKey(s, assoc->key) || !_WriteValue(s, assoc->value)) return false;
  }
  return true;
}

template <class K, class V>
bool CL_Map<K, V>::ReadFrom(CL_Stream& s) {
  // A veto comes before the stream is touched.
  if (!PrepareToChange()) return false;
  // Nothing in the map changes past this point until every pair has been read and checked.
  CL_Long count;
  if (!s.ReadLong(count) || count < 0) return false;
  // This is the fewest bytes a pair can take, so a count whose pairs cannot fit in what remains is
  // refused before anything is allocated. Example: count 1000 with a minimum pair width of 8 needs
  // at least 8000 remaining bytes. The max with 1 stops a zero minimum from letting any count
  // pass.
  const std::int64_t pair_width =
      std::int64_t{CL_ValueKind<K>::kMinWidth} + CL_ValueKind<V>::kMinWidth;
  if (count * std::max<std::int64_t>(pair_width, 1) > s.Remaining()) return false;

  // Handed to _AbandonRead if any pair fails, before the method returns false.
  const CL_Long mark = s._ReadMark();
  // read owns every new association, even the one whose read failed, so all are deleted when the
  // method returns early. order holds the same pointers for sorting and for the ordering check.
  std::vector<std::unique_ptr<Assoc>> read;
  CL_ObjectSequence order;
  bool good = true;
  for (CL_Long i = 0; i < count && good; ++i) {
    auto assoc = std::make_unique<Assoc>();
    good = _ReadKey(s, assoc->key) && _ReadValue(s, assoc->value) && order.Add(assoc.get()) >= 0;
    read.push_back(std::move(assoc));
  }
  // Object keys ordered by address come back at other addresses, so they are put in key
  // order as a set of objects is; keys of the other kinds must arrive strictly ascending.
  if (good && std::is_same_v<K, CL_ObjectPtr> && order.Size() > 1) order.Sort();
  // Each key must compare strictly below the next. Example: keys 3, 5, 5 fail at the second pair
  // because that comparison gives 0, and keys 5, 3 fail at the first.
  for (CL_Long i = 1; good && i < order.Size(); ++i)
    good = order.CompareElements(order[i - 1], order[i]) < 0;
  if (!good) {
    s._AbandonRead(mark);
    return false;
  }
  // The old associations go only now, after the whole read has succeeded.
  for (CL_Long i = 0; i < Size(); ++i) delete cl_map_detail::AssocAt<K, V>(_assocs, i);
  _assocs = order;
  // Ownership has passed to _assocs, so the unique pointers let go. Without this the associations
  // would be deleted when read goes out of scope, and the map would point at freed memory.
  for (auto& assoc : read) assoc.release();
  Notify();
  return true;
}

template <class K, class V>
typename CL_Map<K, V>::Assoc* CL_Map<K, V>::ItemWithRank(CL_Long i) const {
  if (Size() == 0) return nullptr;
  // Example: with 3 associations, rank 7 gives the one at 2 and rank -1 the one at 0.
  return cl_map_detail::AssocAt<K, V>(_assocs, std::clamp<CL_Long>(i, 0, Size() - 1));
}

template <class K, class V>
CL_Long CL_Map<K, V>::RankOf(const K& key) const {
  CL_Long index;
  // A present key answers its own position, e.g. 1 for 20 among keys 10, 20, 30. A missing key
  // answers one more than the index the search leaves.
  return _Find(key, index) ? index : index + 1;
}

template <class K, class V>
bool CL_Map<K, V>::Add(const K& key, const V& value) {
  CL_Long index;
  // An existing key is refused before PrepareToChange, so dependents are never asked about a
  // change that will not happen.
  if (_Find(key, index) || !PrepareToChange()) return false;
  auto assoc = std::make_unique<Assoc>(key, value);
  // A failed Insert returns false after the ask but without Notify, and the unique pointer deletes
  // the new association.
  if (!_assocs.Insert(assoc.get(), index)) return false;
  assoc.release();
  Notify();
  return true;
}

template <class K, class V>
typename CL_Map<K, V>::Assoc CL_Map<K, V>::Remove(const K& key) {
  CL_Long index;
  // An absent key or a veto answers an association whose key and value are null.
  if (!_Find(key, index) || !PrepareToChange()) return Assoc();
  // The unique pointer takes the association before it leaves the sequence, so it is deleted when
  // the method returns, after the caller's copy has been made.
  std::unique_ptr<Assoc> removed(cl_map_detail::AssocAt<K, V>(_assocs, index));
  _assocs.Remove(index);
  Notify();
  return *removed;
}

template <class K, class V>
bool CL_Map<K, V>::MakeEmpty() {
  if (!PrepareToChange()) return false;
  // The associations are deleted before the sequence is emptied, since emptying drops the only
  // pointers to them.
  for (CL_Long i = 0; i < Size(); ++i) delete cl_map_detail::AssocAt<K, V>(_assocs, i);
  _assocs.MakeEmpty();
  Notify();
  return true;
}

template <class K, class V>
bool CL_Map<K, V>::DestroyContents() {
  if (!PrepareToChange()) return false;
  // An object held under several keys, or as key and value, is deleted once.
  std::unordered_set<CL_Object*> deleted;
  // Null pointers are skipped, and the set turns a second sighting of an address into a no-op.
  // Example: object X stored as the value of keys 1 and 2 is deleted at key 1 only.
  auto destroy = [&deleted](CL_Object* object) {
    if (object != nullptr && deleted.insert(object).second) delete object;
  };
  for (CL_Long i = 0; i < Size(); ++i) {
    Assoc* assoc = cl_map_detail::AssocAt<K, V>(_assocs, i);
    // For kinds that are not object pointers, only the association itself is deleted.
    if constexpr (std::is_same_v<K, CL_ObjectPtr>) destroy(assoc->key);
    if constexpr (std::is_same_v<V, CL_ObjectPtr>) destroy(assoc->value);
    delete assoc;
  }
  _assocs.MakeEmpty();
  Notify();
  return true;
}

template <class K, class V>
bool CL_Map<K, V>::_ReadKey(CL_Stream& s, K& key) {
  return CL_ValueKind<K>::Read(s, key);
}

template <class K, class V>
bool CL_Map<K, V>::_ReadValue(CL_Stream& s, V& value) {
  return CL_ValueKind<V>::Read(s, value);
}

template <class K, class V>
bool CL_Map<K, V>::_WriteKey(CL_Stream& s, const K& key) const {
  return CL_ValueKind<K>::Write(s, key);
}

template <class K, class V>
bool CL_Map<K, V>::_WriteValue(CL_Stream& s, const V& value) const {
  return CL_ValueKind<V>::Write(s, value);
}

template <class K, class V>
bool CL_Map<K, V>::IncludesKey(const K& key) const {
  CL_Long index;
  return _Find(key, index);
}

template <class K, class V>
V& CL_Map<K, V>::operator[](const K& key) {
  CL_Long index;
  if (_Find(key, index)) return cl_map_detail::AssocAt<K, V>(_assocs, index)->value;
  // There is one static per map kind, shared by every map of that kind. It is reset to null on
  // each miss, so a value written through an earlier miss does not show.
  static V null_value = CL_ValueKind<V>::Null();
  return null_value = CL_ValueKind<V>::Null();
}

template <class K, class V>
bool CL_Map<K, V>::_Find(const K& key, CL_Long& index) const {
  // The probe lives on the stack and only its key matters to the comparison; its null value is
  // never looked at.
  Assoc probe(key, CL_ValueKind<V>::Null());
  return _assocs.BinarySearch(&probe, index);
}

// ---- CL_MapIterator

template <class K, class V>
CL_MapIterator<K, V>::CL_MapIterator(const CL_Map<K, V>& map) : _map(&map) {}

template <class K, class V>
CL_MapIterator<K, V>::~CL_MapIterator() = default;

template <class K, class V>
CL_MapIterator<K, V>::CL_MapIterator(const CL_MapIterator& other)
    : CL_AbstractIterator<CL_MapAssoc<K, V>&>(other),
      _map(other._map),
      _position(other._position) {}

// Copies only the map pointer and the position.
template <class K, class V>
CL_MapIterator<K, V>& CL_MapIterator<K, V>::operator=(const CL_MapIterator& other) {
  _map = other._map;
  _position = other._position;
  return *this;
}

template <class K, class V>
const char* CL_MapIterator<K, V>::ClassName() const {
  return "CL_MapIterator";
}

template <class K, class V>
void CL_MapIterator<K, V>::Reset() {
  _position = 0;
}

template <class K, class V>
bool CL_MapIterator<K, V>::More() {
  // Size is read on every call, so a map that shrinks during the walk ends it sooner.
  return _position < _map->Size();
}

template <class K, class V>
CL_MapAssoc<K, V>& CL_MapIterator<K, V>::Next() {
  // The position advances only when an association is answered, so calls past the end leave the
  // position where it is.
  if (_position >= 0 && _position < _map->Size()) return *_map->ItemWithRank(_position++);
  // Key and value are set directly rather than through assignment, so no PrepareToChange or Notify
  // happens on the shared association.
  static CL_MapAssoc<K, V> past_end;
  past_end.key = CL_ValueKind<K>::Null();
  past_end.value = CL_ValueKind<V>::Null();
  return past_end;
}

template <class K, class V>
void CL_MapIterator<K, V>::BeginFromRank(CL_Long rank) {
  // A rank at or past Size() makes More false at once, and a negative rank starts the walk at 0.
  _position = std::max<CL_Long>(rank, 0);
}

#endif  // TW_TWCL_BASE_MAP_IMPL_H_
