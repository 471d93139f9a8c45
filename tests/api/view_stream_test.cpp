// The stream over a bag's bytes: it reads and seeks as a memory stream, shares the bytes it views
// with whoever else holds them and makes them its own at its first change; a bag is read from it
// in place.
#include "api/persistence/view_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/persistence/property_bag.h"
#include "host/variant.h"
#include "persist/format.h"

namespace kestrow::api {
namespace {

using host::ComPtr;

std::string ReadAll(IStream* stream, ULONG n, HRESULT* status = nullptr) {
  std::string bytes(n, '\0');
  ULONG read = 0;
  const HRESULT hr = stream->Read(bytes.data(), n, &read);
  if (status != nullptr) *status = hr;
  bytes.resize(read);
  return bytes;
}

HRESULT SeekTo(IStream* stream, int64_t offset, DWORD origin = STREAM_SEEK_SET) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  return stream->Seek(move, origin, nullptr);
}

TEST(ViewStream, ReadsItsViewAndChangesOnlyACopyOfItsOwn) {
  const std::string text = "..abcdef..";
  const auto buffer = std::make_shared<std::vector<uint8_t>>(text.begin(), text.end());
  const ComPtr<IStream> stream = ViewStream::Over(persist::SharedBytes{buffer, 2, 8});
  EXPECT_EQ(ViewStream::Own(stream.Get()), static_cast<IStream*>(stream.Get()));
  EXPECT_EQ(ViewStream::Own(NewStream().Get()), nullptr);

  HRESULT hr = E_FAIL;
  EXPECT_EQ(ReadAll(stream.Get(), 4, &hr), "abcd");
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(ReadAll(stream.Get(), 4, &hr), "ef");
  EXPECT_EQ(hr, S_FALSE);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 6u);
  ASSERT_EQ(SeekTo(stream.Get(), -2, STREAM_SEEK_END), S_OK);
  EXPECT_EQ(ReadAll(stream.Get(), 9), "ef");
  EXPECT_EQ(SeekTo(stream.Get(), -7, STREAM_SEEK_END), STG_E_INVALIDFUNCTION);

  // A clone stands where the stream stood; writing and resizing either leaves the other and the
  // buffer they shared as they were.
  ASSERT_EQ(SeekTo(stream.Get(), 1), S_OK);
  ComPtr<IStream> clone;
  ASSERT_EQ(stream->Clone(clone.Out()), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write("XYZ", 3, &written), S_OK);
  EXPECT_EQ(written, 3u);
  ASSERT_EQ(SeekTo(stream.Get(), 6), S_OK);
  ASSERT_EQ(stream->Write("!", 1, &written), S_OK);
  ASSERT_EQ(SeekTo(stream.Get(), 0), S_OK);
  EXPECT_EQ(ReadAll(stream.Get(), 9), "aXYZef!");
  EXPECT_EQ(std::string(buffer->begin(), buffer->end()), text);
  EXPECT_EQ(ReadAll(clone.Get(), 9), "bcdef");
  ULARGE_INTEGER size;
  size.QuadPart = 2;
  ASSERT_EQ(clone->SetSize(size), S_OK);
  ASSERT_EQ(SeekTo(clone.Get(), 0), S_OK);
  EXPECT_EQ(ReadAll(clone.Get(), 9), "ab");
  ASSERT_EQ(SeekTo(stream.Get(), 0), S_OK);
  EXPECT_EQ(ReadAll(stream.Get(), 9), "aXYZef!");
  EXPECT_EQ(std::string(buffer->begin(), buffer->end()), text);
}

// A bag read from a stream of ours lies in the stream's buffer, and the stream is left after it;
// from anyone else's stream the same bag is read through its bytes.
TEST(ViewStream, ABagIsReadFromItInPlace) {
  persist::PropertyBag inner;
  inner.WriteValue(OLESTR("n"), *host::Variant::Long(7));
  persist::PropertyBag bag;
  const GUID classId = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  bag.WriteStream(OLESTR("stream"), classId, std::vector<uint8_t>{1, 2, 3});
  bag.WriteObject(OLESTR("bag"), classId, inner);
  std::vector<uint8_t> bytes = bag.Encode();
  const size_t size = bytes.size();
  bytes.insert(bytes.end(), {'E', 'N', 'D'});
  const auto buffer = std::make_shared<std::vector<uint8_t>>(bytes);

  const ComPtr<IStream> view = ViewStream::Over(persist::SharedBytes{buffer, 0, buffer->size()});
  const persist::PropertyBag read = ReadBag(view.Get());
  EXPECT_EQ(read.Encode(), bag.Encode());
  const persist::SharedBytes stream = read.Share(*read.Find(OLESTR("stream")));
  EXPECT_EQ(stream.buffer, buffer);
  EXPECT_EQ(std::vector<uint8_t>(stream.View().begin(), stream.View().end()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadAll(view.Get(), 9), "END");

  const ComPtr<IStream> theirs = NewStream();
  WriteStream(theirs.Get(), bytes);
  ASSERT_EQ(SeekTo(theirs.Get(), 0), S_OK);
  EXPECT_EQ(ReadBag(theirs.Get()).Encode(), bag.Encode());
  EXPECT_EQ(ReadAll(theirs.Get(), 9), "END");

  // A view that ends inside the bag holds none.
  const ComPtr<IStream> cut = ViewStream::Over(persist::SharedBytes{buffer, 0, size - 1});
  EXPECT_THROW(ReadBag(cut.Get()), persist::FormatError);
}

}  // namespace
}  // namespace kestrow::api
