// Values as value fields: VARIANTs written through a FieldWriter, and built back from what a
// FieldReader hands its visitor. Text goes through a code page in collection files and stays
// UTF-16 in bags.
#pragma once

#include <string>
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
  void Start(VARIANT* target);
  // Counted text as text.
  void DecodeText(Bytes bytes, Text& out);

  void Scalar(const ScalarField& field);
  void ArrayBegin(const ArrayField& field);
  void Elements(const ElementsField& field);
  void TextElement(const TextField& text);
  void ArrayEnd() { frames_.pop_back(); }

 private:
  struct Frame {
    uint8_t* data;  // the next element
    VARTYPE elementType;
  };
  VARIANT* Next();
  BSTR String(Bytes bytes);

  TextForm form_;
  host::CodePageConverter* converter_;
  VARIANT* target_ = nullptr;
  std::vector<Frame> frames_;
  Text text_;
};

}  // namespace kestrow::persist
