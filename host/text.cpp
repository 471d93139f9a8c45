#include "host/text.h"

namespace kestrow::host {

Text ReplaceAll(TextView text, TextView find, TextView replacement) {
  if (find.empty()) return Text(text);
  Text out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(find); at != TextView::npos; at = text.find(find, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + find.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace kestrow::host
