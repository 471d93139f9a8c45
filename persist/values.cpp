/*
 * Turns VARIANTs into calls on a field writer and rebuilds VARIANTs from the fields a reader
 * reports. Going out, Encode resolves references first, sends arrays to EncodeArray and writes
 * other values as one scalar; EncodeArray calls Encode again for Variant elements, one level
 * deeper. Coming in, ArrayBegin pushes a frame whose pointer the element calls move forward, so
 * elements must arrive in storage order between ArrayBegin and ArrayEnd. Converted text passes
 * through scratch_ going out and text_ coming in, each overwritten by the next conversion.
 */
#include "persist/values.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/bstr.h"
#include "host/error.h"

namespace kestrow::persist {

namespace {

void RaiseTypeMismatch() { RaiseNumber(host::kErrTypeMismatch); }

// The data of a Decimal as the format holds it: the DECIMAL less its reserved first 2 bytes.
const uint8_t* DecimalData(const DECIMAL& d) { return reinterpret_cast<const uint8_t*>(&d) + 2; }

// Any nonzero Boolean, such as 1, becomes -1, so equal truth values are written as equal bytes.
VARIANT_BOOL Normalized(VARIANT_BOOL b) { return b != 0 ? VARIANT_TRUE : VARIANT_FALSE; }

// The size of one element of the array in memory.
size_t MemorySize(VARTYPE elementType) {
  switch (elementType) {
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_VARIANT:
      return sizeof(VARIANT);
    // A DECIMAL takes 16 bytes in memory but 14 in the format, so its size cannot come from
    // FixedSize.
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    default:
      return FixedSize(elementType);
  }
}

// A value that a by-reference VARIANT refers to, without owning it.
VARIANT Dereferenced(const VARIANT& v) {
  // A shallow copy: strings and arrays still belong to the original, so the result must not be
  // cleared.
  VARIANT r;
  VariantInit(&r);
  const VARTYPE type = v.vt & ~VT_BYREF;
  if (type & VT_ARRAY) {
    r.vt = type;
    r.parray = *v.pparray;
    return r;
  }
  switch (type) {
    case VT_I2:
      r.iVal = *v.piVal;
      break;
    case VT_I4:
      r.lVal = *v.plVal;
      break;
    case VT_R4:
      r.fltVal = *v.pfltVal;
      break;
    case VT_R8:
      r.dblVal = *v.pdblVal;
      break;
    case VT_CY:
      r.cyVal = *v.pcyVal;
      break;
    case VT_DATE:
      r.date = *v.pdate;
      break;
    case VT_BSTR:
      r.bstrVal = *v.pbstrVal;
      break;
    case VT_ERROR:
      r.scode = *v.pscode;
      break;
    case VT_BOOL:
      r.boolVal = *v.pboolVal;
      break;
    case VT_UI1:
      r.bVal = *v.pbVal;
      break;
    case VT_DECIMAL:
      r.decVal = *v.pdecVal;
      break;
    default:
      RaiseTypeMismatch();
  }
  // Set after the value, because assigning decVal overwrites the bytes that hold vt.
  r.vt = type;
  return r;
}

}  // namespace

Bytes ValueEncoder::TextBytes(TextView text) {
  // UTF-16 text is viewed where it lies, without a copy, and the converter, which may be null
  // here, is not touched.
  if (writer_.Form() == TextForm::kUtf16)
    return Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size() * sizeof(OLECHAR));
  converter_->Encode(text, scratch_);
  return Bytes(reinterpret_cast<const uint8_t*>(scratch_.data()), scratch_.size());
}

void ValueEncoder::CountedText(TextView text) { writer_.CountedText(TextBytes(text)); }

void ValueEncoder::Encode(const VARIANT& v, unsigned depth) {
  if (v.vt & VT_BYREF) {
    // Following a reference is not nesting, so depth stays the same.
    if ((v.vt & ~VT_BYREF) == VT_VARIANT) return Encode(*v.pvarVal, depth);
    return Encode(Dereferenced(v), depth);
  }
  if (v.vt & VT_ARRAY) return EncodeArray(static_cast<VARTYPE>(v.vt & ~VT_ARRAY), v.parray, depth);
  const auto type = static_cast<uint16_t>(v.vt);
  const uint8_t* data = nullptr;
  // Declared outside the switch because data may point to it until the final Scalar call.
  VARIANT_BOOL b;
  switch (type) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_BSTR:
      return writer_.Scalar(ScalarField{0, type, depth, TextBytes(host::Bstr::View(v.bstrVal))});
    case VT_DECIMAL:
      data = DecimalData(v.decVal);
      break;
    case VT_BOOL:
      b = Normalized(v.boolVal);
      data = reinterpret_cast<const uint8_t*>(&b);
      break;
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_ERROR:
    case VT_UI1:
      // The value is at the start of the VARIANT's data, in its own width.
      data = reinterpret_cast<const uint8_t*>(&v.lVal);
      break;
    default:
      RaiseTypeMismatch();
  }
  writer_.Scalar(ScalarField{0, type, depth, Bytes(data, FixedSize(type))});
}

void ValueEncoder::EncodeArray(VARTYPE elementType, SAFEARRAY* array, unsigned depth) {
  // The loops below step through pvData at the width of elementType, so an array whose own element
  // size differs must be refused first.
  if (!IsElementType(elementType) || (array != nullptr && array->cbElements != MemorySize(elementType)))
    RaiseTypeMismatch();
  // The outermost array has depth 0, so with a limit of 64 the depths 0 to 63 pass.
  if (depth >= kMaxNesting) RaiseNumber(host::kErrOutOfStack);
  const auto type = static_cast<uint16_t>(kTypeArray | elementType);
  // A null array is written with no dimensions, which ArrayBegin turns back into a null array.
  const unsigned dimensions = array == nullptr ? 0 : array->cDims;
  ArrayBound bounds[8];
  std::vector<ArrayBound> many;
  ArrayBound* b = bounds;
  if (dimensions > std::size(bounds)) {
    many.resize(dimensions);
    b = many.data();
  }
  // Starts at 0 without dimensions, so that a null array has no elements; bounds of 3 and 4 give
  // 12, and one empty dimension makes the whole product 0.
  uint64_t count = dimensions == 0 ? 0 : 1;
  // Dimension 1 first; the descriptor keeps the last one first.
  for (unsigned d = 0; d < dimensions; ++d) {
    const SAFEARRAYBOUND& sb = array->rgsabound[dimensions - 1 - d];
    b[d] = ArrayBound{sb.cElements, sb.lLbound};
    count *= sb.cElements;
  }
  writer_.ArrayBegin(ArrayField{0, type, depth, std::span<const ArrayBound>(b, dimensions), count});
  // Must come before pvData is read, since array may be null here.
  if (count == 0) return writer_.ArrayEnd();
  const auto* data = static_cast<const uint8_t*>(array->pvData);
  switch (elementType) {
    case VT_BSTR: {
      const auto* s = reinterpret_cast<const BSTR*>(data);
      // TextBytes may reuse scratch_, so each string is written before the next is converted.
      for (uint64_t i = 0; i < count; ++i) writer_.TextElement(TextField{0, TextBytes(host::Bstr::View(s[i]))});
      break;
    }
    case VT_VARIANT: {
      const auto* e = reinterpret_cast<const VARIANT*>(data);
      for (uint64_t i = 0; i < count; ++i) Encode(e[i], depth + 1);
      break;
    }
    case VT_DECIMAL:
    case VT_BOOL: {
      // Elements that change on the way: in runs through a buffer.
      const size_t size = FixedSize(elementType);
      constexpr size_t kRun = 4096;
      run_.resize(kRun * size);
      for (uint64_t i = 0; i < count;) {
        // 10000 elements go out in runs of 4096, 4096 and 1808. The inner loop advances i, so the
        // outer one has no step of its own.
        const auto n = static_cast<size_t>(std::min<uint64_t>(kRun, count - i));
        for (size_t k = 0; k < n; ++k, ++i) {
          if (elementType == VT_DECIMAL) {
            std::memcpy(&run_[k * size], DecimalData(reinterpret_cast<const DECIMAL*>(data)[i]), size);
          } else {
            const VARIANT_BOOL v = Normalized(reinterpret_cast<const VARIANT_BOOL*>(data)[i]);
            std::memcpy(&run_[k * size], &v, size);
          }
        }
        writer_.Elements(ElementsField{0, elementType, Bytes(run_.data(), n * size), n});
      }
      break;
    }
    default: {
      // The remaining types have the same layout in memory as in the format and go out in one
      // call, straight from the array.
      const size_t size = FixedSize(elementType);
      writer_.Elements(ElementsField{0, elementType, Bytes(data, static_cast<size_t>(count) * size), count});
    }
  }
  writer_.ArrayEnd();
}

BSTR VariantBuilder::String(Bytes bytes) {
  DecodeText(bytes, text_);
  // The explicit length keeps embedded zero characters. The caller owns the string.
  BSTR s = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
  if (s == nullptr) throw std::bad_alloc();
  return s;
}

void VariantBuilder::OtherScalar(VARIANT* v, const ScalarField& field) {
  if (field.type == kTypeString) {
    // String can throw; vt is not yet set then, so a later clear does not try to free a string
    // that was never stored.
    v->bstrVal = String(field.data);
  } else {
    if (!IsValidDecimal(field.data.data())) RaiseFormatError(field.offset, "a Decimal out of range");
    std::memcpy(reinterpret_cast<uint8_t*>(&v->decVal) + 2, field.data.data(), kDecimalSize);
  }
  // Set last: for a Decimal the type shares its bytes with the reserved field.
  v->vt = field.type;
}

void VariantBuilder::ArrayBegin(const ArrayField& field) {
  // Taken before the new frame is pushed; afterwards Next would return an element of the new array
  // instead of its place in the enclosing one.
  VARIANT* v = Next();
  const auto elementType = static_cast<VARTYPE>(field.type & ~kTypeArray);
  SAFEARRAY* array = nullptr;
  if (!field.bounds.empty()) {
    std::vector<SAFEARRAYBOUND> bounds(field.bounds.size());
    for (size_t d = 0; d < bounds.size(); ++d)
      bounds[d] = SAFEARRAYBOUND{field.bounds[d].count, field.bounds[d].lowerBound};
    // SafeArrayCreate takes dimension 1 first, as the field does, and reverses the order in the
    // descriptor itself. It also zero-fills the elements.
    array = SafeArrayCreate(elementType, static_cast<UINT>(bounds.size()), bounds.data());
    if (array == nullptr) throw std::bad_alloc();
  }
  // Attached before any element is read, so if a later field fails, clearing the target also
  // releases the partly filled array.
  v->vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
  v->parray = array;
  frames_.push_back(Frame{array == nullptr ? nullptr : static_cast<uint8_t*>(array->pvData), elementType});
}

void VariantBuilder::Elements(const ElementsField& field) {
  Frame& f = frames_.back();
  if (field.elementType == kTypeDecimal) {
    for (uint64_t i = 0; i < field.count; ++i) {
      const uint8_t* data = field.data.data() + i * kDecimalSize;
      if (!IsValidDecimal(data)) RaiseFormatError(field.offset + i * kDecimalSize, "a Decimal out of range");
      // Source and destination advance at different widths: element 3 is read at byte 42 and
      // written at byte 50, after the 2 reserved bytes of its slot at 48.
      std::memcpy(f.data + 2, data, kDecimalSize);
      f.data += sizeof(DECIMAL);
    }
    return;
  }
  std::memcpy(f.data, field.data.data(), field.data.size());
  // Leaves the pointer after this run, where the next Elements call for the same array continues.
  f.data += field.data.size();
}

void VariantBuilder::TextElement(const TextField& text) {
  Frame& f = frames_.back();
  // Empty text stays a null string, as in a new array.
  if (!text.text.empty()) *reinterpret_cast<BSTR*>(f.data) = String(text.text);
  // Advances for empty text too, so the next string lands in its own slot.
  f.data += sizeof(BSTR);
}

}  // namespace kestrow::persist
