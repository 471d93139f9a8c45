// Values as value fields: VARIANTs written through a FieldWriter, and built back from what a
// FieldReader hands its visitor. Text goes through a code page in collection files and stays
// UTF-16 in bags.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/platform.h"
#include "host/text.h"
#include "persist/fields.h"

namespace kestrow::persist {

// Writes values and text in the writer's form. converter: the code page of a collection file;
// unused (may be null) for bags.
class ValueEncoder {
 public:
  ValueEncoder(FieldWriter& writer, host::CodePageConverter* converter) : writer_(writer), converter_(converter) {}

  // Raises 13 for an object, an array of objects or a type the format lacks, 28 for arrays
  // nested more than 64 deep and 6 for text its count cannot hold. A by-reference value is
  // written as the value it refers to.
  void Value(const VARIANT& value) { Encode(value, 0); }
  void CountedText(TextView text);

 private:
  // The text's bytes in the writer's form, valid until the next call.
  Bytes TextBytes(TextView text);
  void Encode(const VARIANT& value, unsigned depth);
  void EncodeArray(VARTYPE elementType, SAFEARRAY* array, unsigned depth);

  FieldWriter& writer_;
  host::CodePageConverter* converter_;
  std::string scratch_;
  std::vector<uint8_t> run_;
};

// A visitor that builds the next value field read into a VARIANT.
class VariantBuilder : public FieldVisitor {
 public:
  VariantBuilder(TextForm form, host::CodePageConverter* converter) : form_(form), converter_(converter) {}

  // The next value field goes into target, which is cleared first.
  void Start(VARIANT* target) {
    // Types that hold nothing to release are only marked Empty.
    constexpr uint32_t kPlain = (1u << VT_EMPTY) | (1u << VT_NULL) | (1u << VT_I2) | (1u << VT_I4) | (1u << VT_R4) |
                                (1u << VT_R8) | (1u << VT_CY) | (1u << VT_DATE) | (1u << VT_ERROR) | (1u << VT_BOOL) |
                                (1u << VT_DECIMAL) | (1u << VT_UI1);
    if (target->vt < 32 && ((kPlain >> target->vt) & 1) != 0)
      target->vt = VT_EMPTY;
    else
      VariantClear(target);
    target_ = target;
    frames_.clear();
  }
  // Counted text as text.
  void DecodeText(Bytes bytes, Text& out) {
    if (form_ == TextForm::kUtf16) {
      out.resize(bytes.size() / sizeof(OLECHAR));
      if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
      return;
    }
    converter_->Decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
  }

  void Scalar(const ScalarField& field) {
    VARIANT* v = Next();
    if (field.type == kTypeString || field.type == kTypeDecimal) return OtherScalar(v, field);
    // Copies of a constant size, which need no call.
    switch (field.data.size()) {
      case 0:
        break;
      case 1:
        std::memcpy(&v->lVal, field.data.data(), 1);
        break;
      case 2:
        std::memcpy(&v->lVal, field.data.data(), 2);
        break;
      case 4:
        std::memcpy(&v->lVal, field.data.data(), 4);
        break;
      case 8:
        std::memcpy(&v->lVal, field.data.data(), 8);
        break;
      default:
        std::memcpy(&v->lVal, field.data.data(), field.data.size());
    }
    v->vt = field.type;
  }
  void ArrayBegin(const ArrayField& field);
  void Elements(const ElementsField& field);
  void TextElement(const TextField& text);
  void ArrayEnd() { frames_.pop_back(); }

 private:
  struct Frame {
    uint8_t* data;  // the next element
    VARTYPE elementType;
  };
  VARIANT* Next() {
    if (frames_.empty()) return std::exchange(target_, nullptr);
    // An element of a Variant array: the reader hands Scalar and ArrayBegin only there.
    Frame& f = frames_.back();
    auto* v = reinterpret_cast<VARIANT*>(f.data);
    f.data += sizeof(VARIANT);
    return v;
  }
  void OtherScalar(VARIANT* v, const ScalarField& field);
  BSTR String(Bytes bytes);

  TextForm form_;
  host::CodePageConverter* converter_;
  VARIANT* target_ = nullptr;
  std::vector<Frame> frames_;
  Text text_;
};

}  // namespace kestrow::persist
