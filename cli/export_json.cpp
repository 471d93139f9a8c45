// kestrow export: the whole file as JSON, every field in a form that import turns back into
// the same bytes. JSON_FORMAT.md in this folder describes the forms.
#include <string>
#include <vector>

#include "cli/collection_walk.h"
#include "cli/json_forms.h"
#include "cli/output.h"
#include "cli/stored_object.h"
#include "cli/subcommands.h"
#include "cli/text_codec.h"
#include "cli/value_text.h"

namespace kestrow::cli {

namespace {

using persist::ArrayField;
using persist::ElementsField;
using persist::ScalarField;
using persist::TextField;

// Writes each record as one line of JSON while it is read.
class ExportVisitor : public persist::FieldVisitor {
 public:
  ExportVisitor(Output& output, TextCodec& codec) : out_(output.Buffer()), output_(output), codec_(codec) {}

  void Item(uint64_t, int32_t kind) {
    out_ += records_++ == 0 ? "\n    {\"kind\": " : ",\n    {\"kind\": ";
    out_ += std::to_string(kind);
    kind_ = kind;
    object_ = false;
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
      valueMark_ = out_.size();
      out_ += ", \"value\": ";
    }
  }
  void Scalar(const ScalarField& field) {
    if (inKey_) {
      if (field.type == persist::kTypeNull)
        out_ += "null";
      else
        AppendText(field.data);
      return;
    }
    Separate();
    out_ += "{\"type\": ";
    out_ += std::to_string(field.type);
    if (field.type == persist::kTypeString) {
      out_ += ", \"value\": ";
      AppendText(field.data);
    } else if (field.type != persist::kTypeEmpty && field.type != persist::kTypeNull) {
      out_ += ", \"value\": ";
      AppendElementForm(out_, field.type, field.data.data());
      if (field.type == persist::kTypeDate) {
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
    frames_.push_back(Frame{elementType, 0});
    if (elementType == persist::kTypeByte) {
      bytes_.clear();
      // A kind-2 record's bag, if the whole value is this one-dimensional Byte array.
      object_ = kind_ == persist::kKindObject && frames_.size() == 1 && field.bounds.size() == 1;
      if (object_) lowerBound_ = field.bounds[0].lowerBound;
    } else {
      out_ += "\"elements\": [";
    }
  }
  void Elements(const ElementsField& field) {
    if (field.elementType == persist::kTypeByte) {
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
    AppendText(text.text);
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
  void ItemEnd(uint64_t) {
    if (object_) {
      if (const std::optional<StoredObject> object = ExactObject(bytes_)) {
        // The bag is exactly what storing this object gives: the object in its place.
        out_.resize(valueMark_);
        out_ += ", \"object\": {\"class\": \"";
        out_ += GuidText(object->classId);
        out_ += object->stream ? "\", \"stream\": \"" : "\", \"bag\": \"";
        out_ += Base64(object->contents);
        out_ += '"';
        if (lowerBound_ != 0) {
          out_ += ", \"lower\": ";
          out_ += std::to_string(lowerBound_);
        }
        out_ += '}';
      }
    }
    out_ += '}';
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
  struct Frame {
    uint16_t elementType;
    uint64_t written;
  };

  // A comma before every element of an array but its first.
  void Separate() {
    if (frames_.empty()) return;
    if (frames_.back().written++ != 0) out_ += ", ";
  }

  std::string& out_;
  Output& output_;
  TextCodec& codec_;
  std::string text_;
  int32_t records_ = 0;
  int32_t kind_ = 0;
  bool inKey_ = false;
  size_t valueMark_ = 0;
  std::vector<Frame> frames_;
  std::vector<uint8_t> bytes_;
  bool object_ = false;
  int32_t lowerBound_ = 0;
};

}  // namespace

void Export(const ExportOptions& options, std::istream& in, std::ostream& stdOut) {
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
  out += ",\n  \"header\": {\"enumDirection\": " + std::to_string(h.enumDirection);
  out += ", \"matchCase\": ";
  AppendBoolean(out, h.matchCase);
  for (const core::SettingField& f : core::kSettingFields)
    out += ", \"" + JsonName(f) + "\": " + std::to_string(h.settings.*f.member);
  out += ", \"count\": " + std::to_string(h.count);
  out += "},\n  \"items\": [";

  ExportVisitor visitor(output, codec);
  walk.Records(visitor);
  out += visitor.Records() == 0 ? "]" : "\n  ]";
  const std::vector<uint8_t> trailing = walk.Trailing();
  if (!trailing.empty()) {
    out += ",\n  \"trailing\": \"";
    out += Base64(trailing);
    out += '"';
  }
  out += "\n}\n";
  output.Commit();
}

}  // namespace kestrow::cli
