#include "api/persistence/property_bag.h"

#include <algorithm>
#include <cstring>

#include "api/persistence/view_stream.h"
#include "core/errors.h"
#include "host/bstr.h"
#include "host/error.h"
#include "host/safearray.h"
#include "persist/format.h"

namespace kestrow::api {

namespace {

using persist::BagEntryKind;
using persist::RaiseNumber;

// Identifies our own bags behind IPropertyBag; never leaves the library.
const IID kIidOwnPropertyBag = {0xFFC7C444, 0x1A4B, 0x495A, {0x8E, 0x37, 0x39, 0x28, 0x88, 0xCD, 0x6C, 0x0E}};

// Its address tells this module's bags from another module's.
const char kModuleMarker = 0;

constexpr int32_t kErrCannotCreate = 429;
constexpr int32_t kErrNoInterface = 430;

// The object as a value: through IDispatch when it answers it.
host::Variant ObjectValue(const host::ComPtr<IUnknown>& object) {
  VARIANT v;
  VariantInit(&v);
  if (host::ComPtr<IDispatch> dispatch = object.As<IDispatch>()) {
    v.vt = VT_DISPATCH;
    v.pdispVal = dispatch.Detach();
  } else {
    v.vt = VT_UNKNOWN;
    v.punkVal = host::ComPtr<IUnknown>(object).Detach();
  }
  return host::Variant::Adopt(v);
}

// Creates the entry's class and loads it from the bag or stream it was stored with.
host::Variant LoadObject(const persist::PropertyBag& bag, const persist::BagEntry& entry) {
  ObjectNesting nesting(ObjectNesting::Direction::kReading, nullptr);
  // What the object reads is taken from the bag before any code of the object's runs, in place:
  // the inner bag and the stream share the bag's buffer, which stays as it is while they hold it.
  std::optional<persist::PropertyBag> inner;
  host::ComPtr<IStream> stream;
  if (entry.kind == BagEntryKind::kObject) {
    inner.emplace(bag.ReadObject(entry));
  } else {
    stream = ViewStream::Over(bag.Share(entry));
  }
  const CLSID classId = entry.classId;
  host::ComPtr<IUnknown> object;
  const HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid());
  if (hr == REGDB_E_CLASSNOTREG || hr == CLASS_E_CLASSNOTAVAILABLE) RaiseNumber(kErrCannotCreate);
  CheckCall(hr, nullptr, IID_IUnknown);
  if (!object) RaiseNumber(kErrCannotCreate);
  nesting.Identify(object.Get());
  if (inner) {
    const auto persist = object.As<IPersistPropertyBag>();
    if (!persist) RaiseNumber(kErrNoInterface);
    const host::ComPtr<PropertyBagObject> source = PropertyBagObject::Make(std::move(*inner));
    CheckCall(persist->Load(source->Interface(), nullptr), persist.Get(), IID_IPersistPropertyBag);
  } else if (const auto init = object.As<IPersistStreamInit>()) {
    CheckCall(init->Load(stream.Get()), init.Get(), IID_IPersistStreamInit);
  } else if (const auto plain = object.As<IPersistStream>()) {
    CheckCall(plain->Load(stream.Get()), plain.Get(), IID_IPersistStream);
  } else {
    RaiseNumber(kErrNoInterface);
  }
  return ObjectValue(object);
}

// The value converted to the type a reader asked for.
host::Variant Coerced(host::Variant value, VARTYPE wanted) {
  if (wanted == VT_UNKNOWN && value.Type() == VT_DISPATCH) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = value->pdispVal;
    if (v.punkVal != nullptr) v.punkVal->AddRef();
    return host::Variant::Adopt(v);
  }
  if (wanted == VT_DISPATCH && value.Type() == VT_UNKNOWN) {
    const host::ComPtr<IUnknown> object(value->punkVal);
    const auto dispatch = object.As<IDispatch>();
    if (object && !dispatch) RaiseNumber(host::kErrTypeMismatch);
    return host::Variant::Object(dispatch.Get());
  }
  host::Variant out;
  host::Check(VariantChangeTypeEx(out.Out(), host::Mutable(value.Get()), LOCALE_USER_DEFAULT, 0, wanted));
  return out;
}

}  // namespace

// ---- ObjectNesting ----

bool ObjectNesting::Ends(int32_t number, Direction direction) noexcept {
  if (direction == Direction::kReading) return persist::NestingLevel::Overflowed();
  const auto n = static_cast<uint32_t>(number);
  return (n & ~kErrorNumberBits) == static_cast<uint32_t>(host::kErrOutOfStack);
}

CollectionNesting::CollectionNesting(ObjectNesting::Direction direction, IUnknown* identity) {
  if (identity == nullptr || identity != persist::NestingLevel::Innermost()) level_.emplace(direction, identity);
}

// ---- PropertyBagObject ----

PropertyBagObject::PropertyBagObject(persist::PropertyBag bag) : bag_(std::move(bag)), module_(&kModuleMarker) {}

PropertyBagObject* PropertyBagObject::Own(IPropertyBag* bag) noexcept {
  if (bag == nullptr) return nullptr;
  void* own = nullptr;
  if (FAILED(bag->QueryInterface(kIidOwnPropertyBag, &own)) || own == nullptr) return nullptr;
  auto* object = static_cast<PropertyBagObject*>(static_cast<IPropertyBag*>(own));
  // The caller holds the bag; the reference the query added is not kept.
  object->Release();
  return object->module_ == &kModuleMarker ? object : nullptr;
}

void* PropertyBagObject::QueryAlias(REFIID iid) noexcept {
  return IsEqualIID(iid, kIidOwnPropertyBag) ? static_cast<IPropertyBag*>(this) : nullptr;
}

HRESULT PropertyBagObject::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (name == nullptr || value == nullptr) return boundary::BadArgument(E_POINTER);
  // On input only the type is set; nothing there is the bag's to release.
  const VARTYPE wanted = value->vt;
  VariantInit(value);
  const std::optional<persist::BagEntry> entry = bag_.Find(TextView(name));
  if (!entry) {
    // An absent name is an expected answer, not an error to describe.
    SetErrorInfo(0, nullptr);
    return E_INVALIDARG;
  }
  return Boundary([&] {
    host::Variant v = ReadEntry(bag_, *entry);
    if (wanted != VT_EMPTY && v.Type() != wanted) v = Coerced(std::move(v), wanted);
    *value = v.Detach();
  });
}

HRESULT PropertyBagObject::Write(LPCOLESTR name, VARIANT* value) {
  if (name == nullptr || value == nullptr) return boundary::BadArgument(E_POINTER);
  return Boundary([&] { StoreValue(bag_, TextView(name), *value); });
}

// ---- Objects in bags ----

void StoreObject(persist::PropertyBag& bag, TextView name, IUnknown* object) {
  if (object == nullptr) return bag.WriteNothing(name);
  const host::ComPtr<IUnknown> hold = host::ComPtr<IUnknown>(object).As<IUnknown>();
  if (!hold) RaiseNumber(kErrNoInterface);
  ObjectNesting nesting(ObjectNesting::Direction::kWriting, hold.Get());
  CLSID classId{};
  if (const auto persist = hold.As<IPersistPropertyBag>()) {
    CheckCall(persist->GetClassID(&classId), persist.Get(), IID_IPersistPropertyBag);
    const host::ComPtr<PropertyBagObject> inner = PropertyBagObject::Make();
    CheckCall(persist->Save(inner->Interface(), TRUE, TRUE), persist.Get(), IID_IPersistPropertyBag);
    // Bags inside one another are as deep as the objects in them, and have the same limit.
    if (inner->Bag().Depth() + 1 > persist::kMaxNesting) ObjectNesting::Overflow(ObjectNesting::Direction::kWriting);
    bag.WriteObject(name, classId, inner->Bag());
    return;
  }
  const host::ComPtr<IStream> stream = NewStream();
  if (const auto init = hold.As<IPersistStreamInit>()) {
    CheckCall(init->GetClassID(&classId), init.Get(), IID_IPersistStreamInit);
    CheckCall(init->Save(stream.Get(), TRUE), init.Get(), IID_IPersistStreamInit);
  } else if (const auto plain = hold.As<IPersistStream>()) {
    CheckCall(plain->GetClassID(&classId), plain.Get(), IID_IPersistStream);
    CheckCall(plain->Save(stream.Get(), TRUE), plain.Get(), IID_IPersistStream);
  } else {
    RaiseNumber(kErrNoInterface);
  }
  const std::vector<uint8_t> bytes = StreamContents(stream.Get());
  bag.WriteStream(name, classId, bytes);
}

// Values handed to a bag may come through a host's own chain of references: followed deeper than
// an argument is.
constexpr int kValueReferenceDepth = 8;

void StoreValue(persist::PropertyBag& bag, TextView name, const VARIANT& value) {
  const VARIANT* v = &host::Referenced(value, kValueReferenceDepth);
  switch (v->vt) {
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return StoreObject(bag, name, v->punkVal);
    case VT_BYREF | VT_DISPATCH:
    case VT_BYREF | VT_UNKNOWN:
      return StoreObject(bag, name, v->ppunkVal == nullptr ? nullptr : *v->ppunkVal);
    default:
      return bag.WriteValue(name, *v);
  }
}

host::Variant ReadEntry(const persist::PropertyBag& bag, const persist::BagEntry& entry) {
  switch (entry.kind) {
    case BagEntryKind::kValue:
      return bag.ReadValue(entry);
    case BagEntryKind::kNothing:
      return host::Variant::Object(nullptr);
    default:
      return LoadObject(bag, entry);
  }
}

host::Variant BagContents(const persist::PropertyBag& bag) {
  const std::vector<uint8_t> bytes = bag.Encode();
  host::SafeArray array = host::SafeArray::Vector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!bytes.empty()) {
    host::SafeArrayData<uint8_t> data(array.Get());
    std::memcpy(data.Data(), bytes.data(), bytes.size());
  }
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array.Detach();
  return host::Variant::Adopt(v);
}

persist::PropertyBag BagFromContents(const VARIANT& contents) {
  const VARIANT* v = &host::Referenced(contents, kValueReferenceDepth);
  SAFEARRAY* array = nullptr;
  if (v->vt == (VT_ARRAY | VT_UI1)) {
    array = v->parray;
  } else if (v->vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v->pparray != nullptr) {
    array = *v->pparray;
  }
  if (array == nullptr || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1)
    RaiseNumber(host::kErrTypeMismatch);
  const size_t size = array->rgsabound[0].cElements;
  host::SafeArrayData<uint8_t> data(array);
  return persist::PropertyBag::Decode(persist::Bytes(data.Data(), size));
}

// ---- Streams ----

host::ComPtr<IStream> NewStream() {
  IStream* stream = nullptr;
  const HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  host::Check(hr);
  return host::ComPtr<IStream>::Adopt(stream);
}

void WriteStream(IStream* stream, persist::Bytes bytes) {
  constexpr size_t kPiece = size_t{1} << 30;
  for (size_t at = 0; at < bytes.size();) {
    const auto n = static_cast<ULONG>(std::min(kPiece, bytes.size() - at));
    ULONG written = 0;
    CheckCall(stream->Write(bytes.data() + at, n, &written), stream, IID_IStream);
    if (written == 0) RaiseNumber(host::kErrDiskFull);
    at += written;
  }
}

std::vector<uint8_t> StreamContents(IStream* stream) {
  LARGE_INTEGER start{};
  CheckCall(stream->Seek(start, STREAM_SEEK_SET, nullptr), stream, IID_IStream);
  std::vector<uint8_t> bytes;
  constexpr size_t kPiece = 64 * 1024;
  for (;;) {
    const size_t used = bytes.size();
    bytes.resize(used + kPiece);
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes.data() + used, static_cast<ULONG>(kPiece), &read);
    bytes.resize(used + std::min<size_t>(read, kPiece));
    CheckCall(hr, stream, IID_IStream);
    if (read == 0) return bytes;
  }
}

std::vector<uint8_t> ReadBagEncoding(IStream* stream) {
  std::vector<uint8_t> bytes;
  persist::BagFramer framer;
  // Room is made for no more than what has arrived so far (4 KiB at first), so that a length
  // the stream does not back costs no more than the bytes it does hold.
  for (size_t n = framer.More(bytes); n != 0; n = framer.More(bytes)) {
    while (n > 0) {
      const size_t piece = std::min(n, std::max<size_t>(bytes.size(), 4096));
      const size_t used = bytes.size();
      bytes.resize(used + piece);
      ULONG read = 0;
      const HRESULT hr = stream->Read(bytes.data() + used, static_cast<ULONG>(piece), &read);
      CheckCall(hr, stream, IID_ISequentialStream);
      bytes.resize(used + std::min<size_t>(read, piece));
      // A stream that ends first does not hold a bag.
      if (read == 0) persist::RaiseFormatError(bytes.size(), "the stream ends inside a property bag");
      n -= std::min<size_t>(read, n);
    }
  }
  return bytes;
}

persist::PropertyBag ReadBag(IStream* stream) {
  if (ViewStream* view = ViewStream::Own(stream)) {
    persist::SharedBytes bag = view->Rest();
    bag.end = bag.begin + persist::PropertyBag::Extent(bag.View());
    persist::PropertyBag decoded = persist::PropertyBag::Decode(bag);
    view->Skip(bag.end - bag.begin);
    return decoded;
  }
  return persist::PropertyBag::Decode(ReadBagEncoding(stream));
}

[[noreturn]] void RaiseFailure(HRESULT hr, IUnknown* object, REFIID iid) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  const int32_t number = host::NumberFromStatus(hr);
  // The error information belongs to this failure only where the object says it reports it.
  host::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK) info.Reset();
  Text description;
  if (info && object != nullptr) {
    if (const auto support = host::ComPtr<IUnknown>(object).As<ISupportErrorInfo>();
        support && support->InterfaceSupportsErrorInfo(iid) == S_OK) {
      host::Bstr text;
      if (SUCCEEDED(info->GetDescription(text.Out()))) description = text.ToText();
    }
  }
  if (description.empty()) description = host::StandardDescription(number);
  host::Raise(number, TextView(), description);
}

}  // namespace kestrow::api
