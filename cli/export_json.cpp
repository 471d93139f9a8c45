// kestrow export: the whole file as JSON, every field in a form that import turns back into
// the same bytes. JSON_FORMAT.md in this folder describes the forms.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/collection_walk.h"
#include "cli/json_forms.h"
#include "cli/nested_collection.h"
#include "cli/output.h"
#include "cli/stored_object.h"
#include "cli/subcommands.h"
#include "cli/text_codec.h"
#include "cli/value_text.h"
#include "persist/byte_io.h"

namespace kestrow::cli {

namespace {

using persist::ArrayField;
using persist::ElementsField;
using persist::ScalarField;
using persist::TextField;

// Value fields as JSON, as a FieldReader hands them over; counted text through text(out, bytes).
class ValueJson {
 public:
  using TextFn = void (*)(std::string& out, persist::Bytes bytes, void* context);
  // out is kept by reference and context as a pointer, so both must outlive this object.
  ValueJson(std::string& out, TextFn text, void* context) : out_(out), text_(text), context_(context) {}

  void Scalar(const ScalarField& field) {
    Separate();
    out_ += "{\"type\": ";
    out_ += std::to_string(field.type);
    if (field.type == persist::kTypeString) {
      out_ += ", \"value\": ";
      text_(out_, field.data, context_);
    } else if (field.type != persist::kTypeEmpty && field.type != persist::kTypeNull) {
      out_ += ", \"value\": ";
      AppendElementForm(out_, field.type, field.data.data());
      if (field.type == persist::kTypeDate) {
        // The text is for readers of the JSON. Import uses it only when "value" is missing, so the
        // number alone decides the bytes.
        if (const std::optional<std::string> text = DateText(persist::LoadAt<double>(field.data.data()))) {
          out_ += ", \"date\": ";
          AppendQuoted(out_, *text);
        }
      }
    }
    out_ += '}';
  }
  void ArrayBegin(const ArrayField& field) {
    Separate();
    const auto elementType = static_cast<uint16_t>(field.type & ~persist::kTypeArray);
    out_ += "{\"type\": ";
    out_ += std::to_string(field.type);
    out_ += ", \"bounds\": [";
    for (size_t d = 0; d < field.bounds.size(); ++d) {
      out_ += d == 0 ? "{\"lower\": " : ", {\"lower\": ";
      out_ += std::to_string(field.bounds[d].lowerBound);
      out_ += ", \"count\": ";
      out_ += std::to_string(field.bounds[d].count);
      out_ += '}';
    }
    out_ += "], ";
    // Pushed after Separate, so that the comma before a nested array is counted in the array
    // around it.
    frames_.push_back(Frame{elementType, 0});
    if (elementType == persist::kTypeByte)
      bytes_.clear();
    else
      out_ += "\"elements\": [";
  }
  void Elements(const ElementsField& field) {
    if (field.elementType == persist::kTypeByte) {
      // Bytes are gathered over as many calls as come and encoded in ArrayEnd, since base64 of
      // separate pieces does not join into base64 of the whole. One buffer is enough, as a Byte
      // array holds no other arrays.
      bytes_.insert(bytes_.end(), field.data.begin(), field.data.end());
      return;
    }
    const size_t size = persist::FixedSize(field.elementType);
    for (uint64_t i = 0; i < field.count; ++i) {
      Separate();
      AppendElementForm(out_, field.elementType, field.data.data() + i * size);
    }
  }
  void TextElement(const TextField& text) {
    Separate();
    text_(out_, text.text, context_);
  }
  void ArrayEnd() {
    if (frames_.back().elementType == persist::kTypeByte) {
      out_ += "\"bytes\": \"";
      out_ += Base64(bytes_);
      out_ += "\"}";
    } else {
      out_ += "]}";
    }
    frames_.pop_back();
  }
  // The elements of the Byte array that ended last.
  const std::vector<uint8_t>& LastBytes() const noexcept { return bytes_; }

 private:
  // One open array; the innermost is last in frames_. written counts its elements so far, for the
  // commas.
  struct Frame {
    uint16_t elementType;
    uint64_t written;
  };

  // A comma before every element of an array but its first.
  void Separate() {
    // Outside an array nothing is separated. Inside, three elements get two commas: written is 0
    // before the first, then 1 and 2.
    if (frames_.empty()) return;
    if (frames_.back().written++ != 0) out_ += ", ";
  }

  std::string& out_;
  TextFn text_;
  void* context_;
  std::vector<Frame> frames_;
  std::vector<uint8_t> bytes_;
};

// Text of a bag (UTF-16) as a JSON string when UTF-8 holds it exactly, else as its bytes.
void AppendWideText(std::string& out, persist::Bytes bytes, void*) {
  std::string utf8;
  if (WideText(bytes, utf8)) {
    AppendQuoted(out, utf8);
  } else {
    out += "{\"bytes\": \"";
    out += Base64(bytes);
    out += "\"}";
  }
}

void AppendWideText(std::string& out, TextView text) {
  // The length is in bytes: three code units make six.
  AppendWideText(out, persist::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size() * 2), nullptr);
}

// Declared ahead because AppendObject and AppendCollection call each other, one level of nesting
// at a time.
void AppendCollection(std::string& out, const NestedCollection& c);

// An object of a bag: {"class": ..., "bag" or "stream": the collection, or base64}.
// "lower": the lower bound of a record's Byte array, when it is not 0.
void AppendObject(std::string& out, const NestedObject& o, int32_t lower = 0) {
  out += "{\"class\": \"";
  out += GuidText(o.classId);
  out += o.stream ? "\", \"stream\": " : "\", \"bag\": ";
  // Import tells the two forms apart by their JSON type: an object is a collection, a string is
  // base64.
  if (o.collection) {
    AppendCollection(out, *o.collection);
  } else {
    out += '"';
    out += Base64(o.bytes);
    out += '"';
  }
  if (lower != 0) {
    out += ", \"lower\": ";
    out += std::to_string(lower);
  }
  out += '}';
}

// matchCase arrives as finished JSON text, because the file's header renders it through
// AppendBoolean and a bag's collection as plain true or false.
void AppendHeader(std::string& out, int32_t enumDirection, const std::string& matchCase, const core::Settings& sizes,
                  int32_t count) {
  out += "{\"enumDirection\": " + std::to_string(enumDirection);
  out += ", \"matchCase\": " + matchCase;
  for (const core::SettingField& f : core::kSettingFields)
    out += ", \"" + JsonName(f) + "\": " + std::to_string(sizes.*f.member);
  out += ", \"count\": " + std::to_string(count);
  out += '}';
}

// A collection in a bag: {"header": ..., "items": [...]}, each item {"tag", "key", "value"} or
// {"tag", "key", "object"}, null for a number with nothing stored.
void AppendCollection(std::string& out, const NestedCollection& c) {
  out += "{\"header\": ";
  AppendHeader(out, c.settings.enumDirection, c.settings.matchCase ? "true" : "false", c.settings.sizes,
               c.settings.count);
  out += ", \"items\": [";
  bool first = true;
  for (const std::optional<NestedItem>& it : c.items) {
    // exchange yields true for the first item and false from then on, so the commas fall between
    // items, null ones included.
    if (!std::exchange(first, false)) out += ", ";
    if (!it) {
      // The null holds the place of its number, so the items after it keep theirs on import.
      out += "null";
      continue;
    }
    out += "{\"tag\": ";
    AppendWideText(out, it->tag);
    out += ", \"key\": ";
    if (it->key)
      AppendWideText(out, *it->key);
    else
      out += "null";
    switch (it->form) {
      case NestedItem::Form::kValue: {
        out += ", \"value\": ";
        // The value is kept as encoded bytes and decoded again here, with text in UTF-16. The
        // ValueJson is a new one with no open arrays, so no comma is put before the value.
        persist::MemorySource source(it->value);
        persist::FieldReader reader(source, persist::TextForm::kUtf16);
        ValueJson json(out, AppendWideText, nullptr);
        reader.ReadValue(json);
        break;
      }
      case NestedItem::Form::kNothing:
        out += ", \"object\": null";
        break;
      case NestedItem::Form::kObject:
        out += ", \"object\": ";
        AppendObject(out, *it->object);
        break;
    }
    out += '}';
  }
  out += "]}";
}

// Writes each record as one line of JSON while it is read.
class ExportVisitor : public persist::FieldVisitor {
 public:
  // value_ keeps a pointer to this visitor as its context, so a copied or moved visitor would
  // still send its text through the old object.
  ExportVisitor(Output& output, TextCodec& codec)
      : out_(output.Buffer()), output_(output), codec_(codec), value_(out_, &FileText, this) {}

  void Item(uint64_t, int32_t kind) {
    out_ += records_++ == 0 ? "\n    {\"kind\": " : ",\n    {\"kind\": ";
    out_ += std::to_string(kind);
    kind_ = kind;
    // ItemEnd acts on object_. Left over from the record before, it would put that record's object
    // in place of a scalar value.
    object_ = false;
    depth_ = 0;
  }
  void Tag(const TextField& tag) {
    out_ += ", \"tag\": ";
    AppendText(tag.text);
  }
  void Field(persist::Slot slot) {
    inKey_ = slot == persist::Slot::kKey;
    if (inKey_) {
      out_ += ", \"key\": ";
    } else {
      // The mark is taken before the name, so cutting back to it in ItemEnd removes ', "value": '
      // together with the value.
      valueMark_ = out_.size();
      out_ += ", \"value\": ";
    }
  }
  void Scalar(const ScalarField& field) {
    if (!inKey_) return value_.Scalar(field);
    // The key check in CollectionWalk lets only String and Null through, so what is not Null here
    // is text.
    if (field.type == persist::kTypeNull)
      out_ += "null";
    else
      AppendText(field.data);
  }
  void ArrayBegin(const ArrayField& field) {
    // A kind-2 record's bag, if the whole value is one one-dimensional Byte array.
    if (depth_++ == 0)
      object_ = kind_ == persist::kKindObject && field.bounds.size() == 1 &&
                field.type == (persist::kTypeArray | persist::kTypeByte);
    if (object_ && depth_ == 1) lowerBound_ = field.bounds[0].lowerBound;
    value_.ArrayBegin(field);
  }
  void Elements(const ElementsField& field) { value_.Elements(field); }
  void TextElement(const TextField& text) { value_.TextElement(text); }
  void ArrayEnd() {
    --depth_;
    value_.ArrayEnd();
  }
  void ItemEnd(uint64_t) {
    // LastBytes still holds this record's bytes, since nothing after its one array clears them. If
    // RecordObject returns nothing, the base64 already written stays.
    if (object_) {
      if (const std::optional<NestedObject> object = RecordObject(value_.LastBytes())) {
        // The bag is exactly what storing this object gives: the object in its place.
        out_.resize(valueMark_);
        out_ += ", \"object\": ";
        AppendObject(out_, *object, lowerBound_);
      }
    }
    out_ += '}';
    // Drained only once the record is finished: valueMark_ is a position in this buffer, and until
    // now the value might still have been cut out of it.
    output_.Drain();
  }

  void AppendText(persist::Bytes bytes) {
    if (codec_.Decode(bytes, text_)) {
      AppendQuoted(out_, text_);
    } else {
      out_ += "{\"bytes\": \"";
      out_ += Base64(bytes);
      out_ += "\"}";
    }
  }

  int32_t Records() const noexcept { return records_; }

 private:
  // ValueJson takes a plain function pointer, so the visitor travels as the context. The string
  // passed in is left unused because AppendText writes to out_, which is the same one.
  static void FileText(std::string&, persist::Bytes bytes, void* self) {
    static_cast<ExportVisitor*>(self)->AppendText(bytes);
  }

  std::string& out_;
  Output& output_;
  TextCodec& codec_;
  ValueJson value_;
  std::string text_;
  int32_t records_ = 0;
  int32_t kind_ = 0;
  bool inKey_ = false;
  unsigned depth_ = 0;
  size_t valueMark_ = 0;
  bool object_ = false;
  int32_t lowerBound_ = 0;
};

}  // namespace

void Export(const ExportOptions& options, std::istream& in, std::ostream& stdOut) {
  // Opened before the output: a file whose header is refused stops Export before Output is made.
  CollectionWalk walk(options.file, in);
  TextCodec codec(options.codePage);
  Output output(options.output, options.force, stdOut);
  std::string& out = output.Buffer();
  const persist::FileHeader& h = walk.Header();

  out += "{\n  \"format\": \"";
  out += kJsonFormat;
  out += "\",\n  \"version\": ";
  out += std::to_string(kJsonVersion);
  out += ",\n  \"codepage\": ";
  out += std::to_string(codec.CodePage());
  out += ",\n  \"header\": ";
  std::string matchCase;
  AppendBoolean(matchCase, h.matchCase);
  AppendHeader(out, h.enumDirection, matchCase, h.settings, h.count);
  out += ",\n  \"items\": [";

  ExportVisitor visitor(output, codec);
  walk.Records(visitor);
  out += visitor.Records() == 0 ? "]" : "\n  ]";
  // Both calls advance the same source, so Trailing has to follow Records, which leaves it just
  // past the last record.
  const std::vector<uint8_t> trailing = walk.Trailing();
  if (!trailing.empty()) {
    out += ",\n  \"trailing\": \"";
    out += Base64(trailing);
    out += '"';
  }
  out += "\n}\n";
  // A Failure thrown above skips this, so the commit happens only for a walk that reached the end
  // of the file.
  output.Commit();
}

}  // namespace kestrow::cli
