// kestrow show: the header and a table of the first items.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/collection_walk.h"
#include "cli/nested_collection.h"
#include "cli/stored_object.h"
#include "cli/subcommands.h"
#include "cli/text_codec.h"
#include "cli/value_text.h"
#include "core/settings.h"
#include "persist/byte_io.h"

namespace kestrow::cli {

namespace {

using persist::ArrayField;
using persist::ElementsField;
using persist::ScalarField;
using persist::TextField;

// Measured in code points and applied after quoting, so the quotes count towards the width and a
// text that is cut loses its closing quote.
constexpr size_t kKeyWidth = 24, kTagWidth = 24, kValueWidth = 64;

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  // In UTF-8 a byte of the form 10xxxxxx continues a character, so counting the other bytes counts
  // code points: C3 A9 is two bytes and one point.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// s cut to width code points, the last of them "…" when something was cut.
std::string Cut(std::string s, size_t width) {
  if (CodePoints(s) <= width) return s;
  // Stops at the first byte of code point number width, which leaves width - 1 whole points and
  // room for the ellipsis: "abcdef" cut to 4 becomes "abc" and the ellipsis.
  size_t points = 0, i = 0;
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++points == width) break;
  s.resize(i);
  return s + "\xE2\x80\xA6";
}

std::string Quoted(const std::string& utf8) {
  std::string s;
  AppendQuoted(s, utf8);
  return s;
}

using persist::LoadAt;

std::string FloatText(double d, const std::optional<std::string>& text) {
  // Without a text the value is taken to be a NaN or an infinity. NaN has to be tested first,
  // because it compares false with 0 and would otherwise show as Infinity.
  if (text) return *text;
  if (std::isnan(d)) return "NaN";
  return d < 0 ? "-Infinity" : "Infinity";
}

// The text of one element of a fixed-size type.
std::string ElementText(uint16_t type, const uint8_t* data) {
  char buffer[16];
  switch (type) {
    case persist::kTypeInteger:
      return std::to_string(LoadAt<int16_t>(data));
    case persist::kTypeLong:
      return std::to_string(LoadAt<int32_t>(data));
    case persist::kTypeByte:
      return std::to_string(data[0]);
    case persist::kTypeSingle:
      return FloatText(LoadAt<float>(data), SingleText(LoadAt<float>(data)));
    case persist::kTypeDouble:
      return FloatText(LoadAt<double>(data), DoubleText(LoadAt<double>(data)));
    case persist::kTypeDate: {
      const auto d = LoadAt<double>(data);
      // A value that DateText has no text for is shown as its plain number, or as NaN or an
      // infinity.
      if (const auto text = DateText(d)) return *text;
      return FloatText(d, DoubleText(d));
    }
    case persist::kTypeCurrency:
      return CurrencyText(LoadAt<int64_t>(data));
    case persist::kTypeDecimal:
      return DecimalText(data);
    case persist::kTypeError:
      // The prefix, eight digits and the terminator take 11 of the buffer's 16 bytes.
      std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(LoadAt<uint32_t>(data)));
      return buffer;
    case persist::kTypeBoolean: {
      const auto b = LoadAt<int16_t>(data);
      if (b == 0) return "False";
      // Bits other than 0 and -1 count as true but stay visible: 1 shows as "True (1)".
      return b == -1 ? "True" : "True (" + std::to_string(b) + ")";
    }
    default:
      return "?";
  }
}

// One value field as a line of text, cut once it is longer than a cell shows.
class ValueLine {
 public:
  explicit ValueLine(TextCodec& codec) : codec_(codec) {}

  // wide: the text of a bag's value (UTF-16), rather than of the file's code page.
  void Start(bool wide = false) {
    // Each value has to begin with this call. Take moves the text away, and a frame left by a
    // value that broke off would put separators into the next one.
    text_.clear();
    frames_.clear();
    wide_ = wide;
  }
  void Scalar(const ScalarField& field) {
    Separate();
    // A scalar carries its type name even inside an array, whereas Elements and TextElement leave
    // it out because the array's head has named it.
    Add(TypeName(field.type));
    if (field.type == persist::kTypeString) {
      Add(" ");
      Add(Text(field.data));
    } else if (field.type != persist::kTypeEmpty && field.type != persist::kTypeNull) {
      Add(" ");
      Add(ElementText(field.type, field.data.data()));
    }
  }
  void ArrayBegin(const ArrayField& field) {
    Separate();
    const auto elementType = static_cast<uint16_t>(field.type & ~persist::kTypeArray);
    std::string s = std::string(TypeName(elementType)) + "(";
    for (size_t d = 0; d < field.bounds.size(); ++d) {
      // The upper bound is worked out in 64 bits so that the sum cannot overflow: a lower bound of
      // 1 with a count of 3 shows "1 To 3", and with a count of 0 "1 To 0".
      const persist::ArrayBound& b = field.bounds[d];
      s += (d == 0 ? "" : ", ") + std::to_string(b.lowerBound) + " To " +
           std::to_string(int64_t{b.lowerBound} + int64_t{b.count} - 1);
    }
    s += ")";
    // Bytes follow the head as bare hex, as in "01 02 FF", and other elements stand in braces, as
    // in "{1, 2, 3}". An empty array shows its head alone.
    if (field.count != 0) s += elementType == persist::kTypeByte ? " " : " {";
    Add(s);
    frames_.push_back(Frame{elementType, 0, field.count != 0});
  }
  void Elements(const ElementsField& field) {
    const size_t size = persist::FixedSize(field.elementType);
    char hex[4];
    // A full line ends the loop, so a huge array costs no more than a cell can show. The number of
    // elements written is kept in the frame and not in i, so a further call for the same array
    // goes on with a separator.
    for (uint64_t i = 0; i < field.count && !Full(); ++i) {
      const uint8_t* data = field.data.data() + i * size;
      if (field.elementType == persist::kTypeByte) {
        if (frames_.back().written++ != 0) Add(" ");
        std::snprintf(hex, sizeof hex, "%02X", data[0]);
        Add(hex);
      } else {
        Separate();
        Add(ElementText(field.elementType, data));
      }
    }
  }
  void TextElement(const TextField& text) {
    Separate();
    Add(Text(text.text));
  }
  void ArrayEnd() {
    // braces only says that the array has elements. A byte array got no opening brace, so its type
    // is tested as well.
    if (frames_.back().braces && frames_.back().elementType != persist::kTypeByte) Add("}");
    frames_.pop_back();
  }

  std::string Take() { return Cut(std::move(text_), kValueWidth); }

 private:
  struct Frame {
    uint16_t elementType;
    uint64_t written;
    bool braces;
  };
  // Counted in bytes: a code point takes at most four in UTF-8, so more than 256 bytes hold more
  // than 64 points and Take is bound to cut. What Add drops from then on could not have been
  // shown.
  bool Full() const noexcept { return text_.size() > 4 * kValueWidth; }
  void Add(std::string_view s) {
    if (!Full()) text_ += s;
  }
  void Separate() {
    // Nothing happens outside an array. Inside one, the increment counts each element, and only
    // the first goes without a comma.
    if (!frames_.empty() && frames_.back().written++ != 0) Add(", ");
  }
  std::string Text(persist::Bytes bytes) {
    // Add would drop the result anyway, so the decoding is saved.
    if (Full()) return std::string();
    std::string utf8;
    if (wide_)
      WideText(bytes, utf8);
    else
      codec_.Decode(bytes, utf8);
    return Quoted(utf8);
  }

  TextCodec& codec_;
  bool wide_ = false;
  std::string text_;
  std::vector<Frame> frames_;
};

struct Row {
  std::string position, kind, key, tag, value;
};

std::string SettingsText(const persist::BagSettings& s) {
  std::string text = std::to_string(s.count) + (s.count == 1 ? " item" : " items") + ", EnumDirection " +
                     std::to_string(s.enumDirection) + ", MatchCase " + (s.matchCase ? "True" : "False");
  // Sizes are listed as soon as one of them differs from the defaults, and then all of them.
  if (s.sizes == core::kDefaultSettings) return text + ", default sizes";
  for (const core::SettingField& f : core::kSettingFields)
    text += ", " + std::string(f.name) + " " + std::to_string(s.sizes.*f.member);
  return text;
}

std::string ObjectText(const NestedObject& o) {
  const char* form = o.stream ? "stream" : "bag";
  if (o.collection)
    return "Collection " + ClassText(o.classId) + " (" + form + "): " + SettingsText(o.collection->settings);
  return "Object " + ClassText(o.classId) + " (" + form + ", " + std::to_string(o.bytes.size()) + " bytes)";
}

class ShowVisitor : public persist::FieldVisitor {
 public:
  // The events of one record build one Row: Item resets it, Field tells whether the scalars that
  // follow belong to the key or the value, and ItemEnd completes it. In between, line_ gathers the
  // value's text and objectBytes_ the raw bytes of a stored object.
  ShowVisitor(TextCodec& codec, size_t limit) : codec_(codec), line_(codec), limit_(limit) {}

  void Item(uint64_t, int32_t kind) {
    // Counting goes on past the limit, where the other methods add nothing because shown_ is
    // false. A limit of 0 shows everything.
    ++records_;
    shown_ = limit_ == 0 || records_ <= limit_;
    if (!shown_) return;
    kind_ = kind;
    row_ = Row{std::to_string(records_), KindName(kind), "", "", ""};
    objectBytes_.clear();
    collecting_ = false;
  }
  void Tag(const TextField& tag) {
    // An empty tag leaves its cell blank instead of showing a pair of quotes.
    if (!shown_ || tag.text.empty()) return;
    row_.tag = Cut(Quoted(Decoded(tag.text)), kTagWidth);
  }
  void Field(persist::Slot slot) {
    inKey_ = slot == persist::Slot::kKey;
    depth_ = 0;
    // Only a value uses line_; Scalar puts the key straight into the row.
    if (shown_ && !inKey_) line_.Start();
  }
  void Scalar(const ScalarField& field) {
    if (!shown_) return;
    if (inKey_)
      row_.key = field.type == persist::kTypeNull ? "(no key)" : Cut(Quoted(Decoded(field.data)), kKeyWidth);
    else
      line_.Scalar(field);
  }
  void ArrayBegin(const ArrayField& field) {
    if (!shown_) return;
    // Only an outermost, one-dimensional Byte array of an object record is gathered as an object's
    // bag. The increment stands in the first operand, before && can cut the evaluation short, so
    // it always matches the decrement in ArrayEnd.
    collecting_ = depth_++ == 0 && kind_ == persist::kKindObject && field.bounds.size() == 1 &&
                  field.type == (persist::kTypeArray | persist::kTypeByte);
    line_.ArrayBegin(field);
  }
  void Elements(const ElementsField& field) {
    if (!shown_) return;
    // RecordObject needs the whole bag, so all bytes are kept here although line_ stops once it is
    // full.
    if (collecting_) objectBytes_.insert(objectBytes_.end(), field.data.begin(), field.data.end());
    line_.Elements(field);
  }
  void TextElement(const TextField& text) {
    if (shown_) line_.TextElement(text);
  }
  void ArrayEnd() {
    if (!shown_) return;
    --depth_;
    line_.ArrayEnd();
  }
  void ItemEnd(uint64_t) {
    if (!shown_) return;
    row_.value = line_.Take();
    std::optional<NestedObject> object;
    // collecting_ keeps its value after ArrayEnd, so it still tells here whether bytes were
    // gathered. When they do not form an object, the row keeps the text of the array.
    if (collecting_) object = RecordObject(objectBytes_);
    if (object) row_.value = ObjectText(*object);
    // Copied because row_ is moved away on the next line, while AddItems needs the position as the
    // prefix of its own.
    const std::string position = row_.position;
    rows.push_back(std::move(row_));
    // Counted apart from rows, which also receives the items of nested collections.
    ++shownRecords;
    if (object && object->collection) AddItems(*object->collection, position);
  }

  std::vector<Row> rows;  // the records', and under a collection's its items'
  size_t shownRecords = 0;
  int32_t Records() const noexcept { return static_cast<int32_t>(records_); }

 private:
  // The rows of a collection's items under the row at position: 2.1, 2.2, ..., as many as the
  // limit shows at each level.
  void AddItems(const NestedCollection& c, const std::string& position) {
    size_t n = 0;
    for (const std::optional<NestedItem>& it : c.items) {
      ++n;
      // With a limit of 10 and 12 items, ten rows are followed by one that says 2 more are not
      // shown. Numbers with nothing stored under them count too.
      if (limit_ != 0 && n > limit_) {
        rows.push_back(
            Row{position + ".", "", "", "", "(" + std::to_string(c.items.size() - limit_) + " more items not shown)"});
        return;
      }
      Row row{position + "." + std::to_string(n), "", "", "", ""};
      if (!it) {
        row.value = "(nothing stored under this number)";
        rows.push_back(std::move(row));
        continue;
      }
      row.key = it->key ? Cut(Quoted(ToUtf8(*it->key)), kKeyWidth) : "(no key)";
      if (!it->tag.empty()) row.tag = Cut(Quoted(ToUtf8(it->tag)), kTagWidth);
      switch (it->form) {
        case NestedItem::Form::kValue: {
          row.kind = "plain";
          // The stored field is read through the same line_ that served the record. That loses
          // nothing, because each row takes its text before AddItems runs.
          persist::MemorySource source(it->value);
          persist::FieldReader reader(source, persist::TextForm::kUtf16);
          line_.Start(true);
          reader.ReadValue(line_);
          row.value = line_.Take();
          break;
        }
        case NestedItem::Form::kNothing:
          row.kind = "object";
          row.value = "Nothing";
          break;
        case NestedItem::Form::kObject:
          row.kind = "object";
          row.value = ObjectText(*it->object);
          break;
      }
      // The position becomes the prefix one level down, so 2.1 leads to 2.1.1. The recursion ends
      // because ObjectOf keeps objects beyond the nesting limit as bytes.
      const std::string at = row.position;
      rows.push_back(std::move(row));
      if (it->form == NestedItem::Form::kObject && it->object->collection) AddItems(*it->object->collection, at);
    }
  }

  static std::string KindName(int32_t kind) {
    switch (kind) {
      case persist::kKindPlain:
        return "plain";
      case persist::kKindItem:
        return "item";
      case persist::kKindObject:
        return "object";
      default:
        // A kind without a name shows as its number, so the row is still printed.
        return std::to_string(kind);
    }
  }
  std::string Decoded(persist::Bytes bytes) {
    std::string utf8;
    codec_.Decode(bytes, utf8);
    return utf8;
  }

  TextCodec& codec_;
  ValueLine line_;
  size_t limit_;
  size_t records_ = 0;
  bool shown_ = false;
  int32_t kind_ = 0;
  bool inKey_ = false;
  unsigned depth_ = 0;
  bool collecting_ = false;
  std::vector<uint8_t> objectBytes_;
  Row row_;
};

std::string Padded(const std::string& s, size_t width) {
  const size_t n = CodePoints(s);
  // Padding by bytes would leave a column too narrow wherever a text has characters outside ASCII.
  return n >= width ? s : s + std::string(width - n, ' ');
}

void PrintTable(const std::vector<Row>& rows, std::ostream& out) {
  Row head{"#", "Kind", "Key", "Tag", "Value"};
  // The headings set the least widths; they are ASCII, so their size in bytes is their width.
  size_t w[4] = {head.position.size(), head.kind.size(), head.key.size(), head.tag.size()};
  for (const Row& r : rows) {
    w[0] = std::max(w[0], CodePoints(r.position));
    w[1] = std::max(w[1], CodePoints(r.kind));
    w[2] = std::max(w[2], CodePoints(r.key));
    w[3] = std::max(w[3], CodePoints(r.tag));
  }
  auto print = [&](const Row& r) {
    // Positions are aligned to the right and the other columns to the left. The widths were taken
    // over the heading and the same rows, so the unsigned subtraction cannot wrap. The value comes
    // last and needs no padding.
    std::string line = std::string(w[0] - CodePoints(r.position), ' ') + r.position + "  " + Padded(r.kind, w[1]) +
                       "  " + Padded(r.key, w[2]) + "  " + Padded(r.tag, w[3]) + "  " + r.value;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  };
  print(head);
  for (const Row& r : rows) print(r);
}

std::string MatchCaseText(int16_t matchCase) {
  if (matchCase == 0) return "False (keys compare without regard to case)";
  return (matchCase == -1 ? std::string("True") : "True (" + std::to_string(matchCase) + ")") +
         " (keys compare by case)";
}

std::string DirectionText(int32_t direction) {
  if (direction == 0) return "0 (forward)";
  if (direction == 1) return "1 (backward)";
  return std::to_string(direction) + " (neither forward nor backward)";
}

}  // namespace

void Show(const ShowOptions& options, std::istream& in, std::ostream& out) {
  CollectionWalk walk(options.file, in);
  const persist::FileHeader& h = walk.Header();
  TextCodec codec(options.codePage);
  out << "File           " << walk.Name() << " (" << walk.Size() << " bytes, code page " << codec.CodePage() << ")\n"
      << "EnumDirection  " << DirectionText(h.enumDirection) << "\n"
      << "MatchCase      " << MatchCaseText(h.matchCase) << "\n"
      << "Sizes          ";
  // Three sizes on the first line, two on the second.
  for (size_t i = 0; i < core::kSettingFields.size(); ++i) {
    const core::SettingField& f = core::kSettingFields[i];
    out << (i == 0 ? "" : i == 3 ? ",\n               " : ", ") << f.name << " " << h.settings.*f.member;
  }
  out << "\n"
      << "Count          " << h.count << "\n";

  ShowVisitor visitor(codec, options.limit);
  // A failure is held back until the records read before it have been printed, then thrown again
  // below so that the caller still learns of it.
  std::optional<Failure> stopped;
  try {
    walk.Records(visitor);
  } catch (const Failure& f) {
    stopped = f;
  }
  if (h.count != 0) {
    out << "\n";
    PrintTable(visitor.rows, out);
  }
  if (stopped) {
    out << "Decoding stopped in record " << walk.StoppedIn() << " of " << h.count << ".\n";
    throw *stopped;
  }
  const size_t shown = visitor.shownRecords;
  // Compares records, not table rows, with the header's count. An empty collection takes this
  // branch and prints "0 items." without a table.
  if (shown == static_cast<size_t>(h.count))
    out << h.count << (h.count == 1 ? " item" : " items") << (h.count == 0 ? ".\n" : ", all shown.\n");
  else
    out << shown << " of " << h.count << " items shown (--limit N shows more, --limit 0 all).\n";
}

}  // namespace kestrow::cli
