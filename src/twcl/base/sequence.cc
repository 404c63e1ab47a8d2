// The library's sequence instances and the named sequences, with the registry entries of
// the storable ones.
#include "twcl/base/sequence.h"

#include "twcl/base/binding.h"
#include "twcl/base/class_registry.h"
#include "twcl/base/sequence_impl.h"

// The member definitions from sequence_impl.h are compiled here for these four element kinds.
template class CL_Sequence<CL_String>;
template class CL_Sequence<CL_ObjectPtr>;
template class CL_Sequence<CL_Long>;
template class CL_Sequence<void*>;

namespace {

// Each entry pairs a storable class id with a function that makes an empty sequence of that class.
// CL_GenericSequence has no entry here.
const CL_ClassIdEntry integer_sequence_entry(CL_ClassId_IntegerSequence,
                                             []() -> CL_Object* { return new CL_IntegerSequence; });
const CL_ClassIdEntry object_sequence_entry(CL_ClassId_ObjectSequence,
                                            []() -> CL_Object* { return new CL_ObjectSequence; });
const CL_ClassIdEntry string_sequence_entry(CL_ClassId_StringSequence,
                                            []() -> CL_Object* { return new CL_StringSequence; });

}  // namespace

CL_ElementComparator::~CL_ElementComparator() = default;

CL_ObjectReader::~CL_ObjectReader() = default;

// ---- CL_StringSequence

CL_StringSequence::CL_StringSequence(CL_Long initial_size) : CL_Sequence(initial_size) {
  _WatchElements();
}

// A negative count means the array ends at its first null pointer: for {"a", "b", nullptr} and
// count -1 the sequence gets 2 strings. A null array, a count of 0 or a failed resize leaves the
// sequence empty.
CL_StringSequence::CL_StringSequence(const char* const strings[], CL_Long count) {
  // The watch is set up first, so it is in place before any element exists.
  _WatchElements();
  if (strings == nullptr) return;
  if (count < 0) {
    count = 0;
    while (strings[count] != nullptr) ++count;
  }
  if (count == 0 || !_storage || !_storage->ChangeSize(cl_sequence_detail::Room(count))) return;
  // Elements are constructed in the new room before _size covers them, and _Rebind runs once at
  // the end rather than once per element.
  for (CL_Long i = 0; i < count; ++i) _Construct(i, CL_String(strings[i]));
  _size = count;
  _Rebind();
}

CL_StringSequence::CL_StringSequence(const CL_StringSequence& other) : CL_Sequence(other) {
  _WatchElements();
}

CL_StringSequence::CL_StringSequence(const CL_Sequence<CL_String>& other) : CL_Sequence(other) {
  _WatchElements();
}

CL_StringSequence::~CL_StringSequence() = default;

// The binding is a dependent of the sequence itself, so every change of the sequence, whichever
// member makes it, calls _Rebind.
void CL_StringSequence::_WatchElements() {
  // Elements come and go with every change of the sequence: each new one gets the watch.
  AddDependent(CL_Binding0<CL_StringSequence>(this, &CL_StringSequence::_Rebind));
  _Rebind();
}

// Both paths answer true, so the method can serve as the binding's callback.
bool CL_StringSequence::_Rebind() {
  // Only a sequence that someone views pays for watching its elements: binding every element
  // at every change would make filling a large sequence take time in the square of its size.
  if (_views.empty()) return true;
  // One binding per element, carrying its index: an element that moved gets its new one.
  for (CL_Long i = 0; i < _size; ++i) {
    // Example: the element at 2 is watched by a binding that hands 2 to _ElementChanged, which
    // passes it on to each view's ItemChanged.
    CL_Binding2<CL_StringSequence> watch(this, &CL_StringSequence::_ElementChanged, long(i));
    // Removing the same binding first keeps an element that already has it from getting it twice
    // when _Rebind runs again.
    _At(i).RemoveDependent(watch);
    _At(i).AddDependent(watch);
  }
  return true;
}

bool CL_StringSequence::_ElementChanged(CL_Word, long index) {
  // A view may detach itself (or another) while it is told.
  std::vector<CL_SequenceView*> views = _views;
  for (CL_SequenceView* v : views) v->ItemChanged(index);
  return true;
}

// A null or already attached view is refused with false. A new one rebinds at once, so its
// elements start being watched before the next change.
bool CL_StringSequence::AttachView(CL_SequenceView* view) {
  if (view == nullptr) return false;
  for (CL_SequenceView* v : _views)
    if (v == view) return false;
  _views.push_back(view);
  return _Rebind();
}

bool CL_StringSequence::DetachView(CL_SequenceView* view) {
  // Detaching leaves the element watches in place; with no views left, _ElementChanged tells
  // nobody.
  for (auto it = _views.begin(); it != _views.end(); ++it)
    if (*it == view) {
      _views.erase(it);
      return true;
    }
  return false;
}

const char* CL_StringSequence::ClassName() const {
  return "CL_StringSequence";
}

CL_Long CL_StringSequence::ClassId() const {
  return CL_ClassId_StringSequence;
}

CL_Object* CL_StringSequence::Clone() const {
  // A copy of the class and the strings; the views stay with this sequence.
  return new CL_StringSequence(*this);
}

CL_StringSequence& CL_StringSequence::operator=(const CL_StringSequence& other) {
  CL_Sequence::operator=(other);
  return *this;
}

CL_StringSequence& CL_StringSequence::operator=(const CL_Object& other) {
  // An object of another class leaves the sequence unchanged, with no message and no notification
  // from this method.
  if (!IsA(other)) return *this;
  if (const auto* sequence = dynamic_cast<const CL_Sequence<CL_String>*>(&other))
    CL_Sequence::operator=(*sequence);
  return *this;
}

// ---- CL_ObjectSequence

CL_ObjectSequence::CL_ObjectSequence(CL_Long initial_size) : CL_Sequence(initial_size) {}

CL_ObjectSequence::CL_ObjectSequence(const CL_ObjectPtr data[], CL_Long count,
                                     CL_ObjectReader* reader)
    : CL_Sequence(data, count), _reader(reader) {}

// The copy keeps the same reader pointer as the original.
CL_ObjectSequence::CL_ObjectSequence(const CL_ObjectSequence& other)
    : CL_Sequence(other), _reader(other._reader) {}

CL_ObjectSequence::~CL_ObjectSequence() = default;

const char* CL_ObjectSequence::ClassName() const {
  return "CL_ObjectSequence";
}

CL_Long CL_ObjectSequence::ClassId() const {
  return CL_ClassId_ObjectSequence;
}

CL_Object* CL_ObjectSequence::Clone() const {
  return new CL_ObjectSequence(*this);
}

CL_ObjectSequence& CL_ObjectSequence::operator=(const CL_ObjectSequence& other) {
  CL_Sequence::operator=(other);
  return *this;
}

CL_ObjectSequence& CL_ObjectSequence::operator=(const CL_Object& other) {
  if (!IsA(other)) return *this;
  if (const auto* sequence = dynamic_cast<const CL_Sequence<CL_ObjectPtr>*>(&other))
    CL_Sequence::operator=(*sequence);
  return *this;
}

// Without a reader, the element is read the base way.
bool CL_ObjectSequence::_ReadElement(CL_Stream& s, CL_Long index) {
  if (_reader == nullptr) return CL_Sequence::_ReadElement(s, index);
  // Missing storage or an index outside 0 to _size - 1 is refused before anything is read, so the
  // slot must already exist.
  if (!_storage || index < 0 || index >= _size) return false;
  CL_Object* object = _reader->ReadObject(s);
  // A reader that answers null fails the read and leaves the slot as it was.
  if (object == nullptr) return false;
  // The slot's previous pointer is overwritten, not deleted.
  _At(index) = object;
  return true;
}

// ---- CL_IntegerSequence

CL_IntegerSequence::CL_IntegerSequence(CL_Long initial_size) : CL_Sequence(initial_size) {}

CL_IntegerSequence::CL_IntegerSequence(const CL_Long data[], CL_Long count)
    : CL_Sequence(data, count) {}

CL_IntegerSequence::CL_IntegerSequence(const CL_IntegerSequence& other) : CL_Sequence(other) {}

CL_IntegerSequence::~CL_IntegerSequence() = default;

const char* CL_IntegerSequence::ClassName() const {
  return "CL_IntegerSequence";
}

CL_Long CL_IntegerSequence::ClassId() const {
  return CL_ClassId_IntegerSequence;
}

CL_Object* CL_IntegerSequence::Clone() const {
  return new CL_IntegerSequence(*this);
}

CL_IntegerSequence& CL_IntegerSequence::operator=(const CL_IntegerSequence& other) {
  CL_Sequence::operator=(other);
  return *this;
}

// ---- CL_GenericSequence

CL_GenericSequence::CL_GenericSequence(CL_Long initial_size, CL_ElementComparator* comparator)
    : CL_Sequence(initial_size), _comparator(comparator) {}

// The copy keeps the same comparator pointer as the original.
CL_GenericSequence::CL_GenericSequence(const CL_GenericSequence& other)
    : CL_Sequence(other), _comparator(other._comparator) {}

CL_GenericSequence::~CL_GenericSequence() = default;

const char* CL_GenericSequence::ClassName() const {
  return "CL_GenericSequence";
}

CL_Object* CL_GenericSequence::Clone() const {
  return new CL_GenericSequence(*this);
}

CL_GenericSequence& CL_GenericSequence::operator=(const CL_GenericSequence& other) {
  CL_Sequence::operator=(other);
  return *this;
}

CL_GenericSequence& CL_GenericSequence::operator=(const CL_Object& other) {
  if (!IsA(other)) return *this;
  if (const auto* sequence = dynamic_cast<const CL_Sequence<void*>*>(&other))
    CL_Sequence::operator=(*sequence);
  return *this;
}

short CL_GenericSequence::CompareElements(void* const& a, void* const& b) const {
  // With no comparator set, the base comparison applies.
  return _comparator != nullptr ? _comparator->Compare(a, b) : CL_Sequence::CompareElements(a, b);
}
