/*
 * Builds FileMaker Data values and reads files into container values. The text, number, date and
 * time functions cannot report a failure, while those that touch a file return false with a reason
 * in `error`. Both container functions go through SetContainer, which reads the whole file,
 * compresses it through Gzip if asked, and hands over the finished container only when each step
 * has succeeded.
 */
#include "tools/fmhost/values.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include "platform/text/base64.h"

namespace fmhost {

fmx::Data TextValue(std::string_view utf8) {
  fmx::Text text;
  text.AssignUTF8(utf8.data(), utf8.size());
  fmx::Data data;
  data.SetAsText(std::move(text), fmx::Locale(fmx::Locale::kType_System));
  return data;
}

fmx::Data NumberValue(double value) {
  fmx::Data data;
  data.SetAsNumber(fmx::FixPt(value, 16));
  return data;
}

fmx::Data DateValue(int month, int day, int year) {
  fmx::Data data;
  // The parameters come month first, while DateTime is filled year first: DateValue(3, 14, 2024)
  // gives {2024, 3, 14, 0, 0, 0}.
  data.SetAsDate(fmx::DateTime{year, month, day, 0, 0, 0}, fmx::Locale(fmx::Locale::kType_System));
  return data;
}

fmx::Data TimeValue(int hour, int minute, int second) {
  fmx::Data data;
  data.SetAsTime(fmx::DateTime{0, 0, 0, hour, minute, second});
  return data;
}

fmx::Data TimeStampValue(int month, int day, int year, int hour, int minute, int second) {
  fmx::Data data;
  data.SetAsTimeStamp(fmx::DateTime{year, month, day, hour, minute, second},
                      fmx::Locale(fmx::Locale::kType_System));
  return data;
}

bool ReadFileBytes(const std::string& path, std::vector<unsigned char>* bytes, std::string* error) {
  std::error_code ec;
  // Opening a directory as a stream can succeed on some systems and fail only on reading, so it is
  // ruled out by itself. With `ec` the test does not throw: a missing path counts as no directory
  // and is reported by the open below.
  if (std::filesystem::is_directory(path, ec)) {
    *error = "read " + path + ": is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Replaces whatever `bytes` held; an empty file gives an empty vector and still counts as read.
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "read " + path + ": read failed";
    return false;
  }
  return true;
}

bool Gzip(const std::vector<unsigned char>& bytes, std::vector<unsigned char>* out, std::string* error) {
  z_stream stream{};
  // 15 + 16: the largest window with a gzip header and trailer.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    *error = "gzip: deflateInit2 failed";
    return false;
  }
  // deflateBound is the most the output can take, so one deflate call with Z_FINISH can end the
  // stream; anything but Z_STREAM_END is therefore a failure.
  out->assign(deflateBound(&stream, static_cast<uLong>(bytes.size())), 0);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out->data();
  stream.avail_out = static_cast<uInt>(out->size());
  int rc = deflate(&stream, Z_FINISH);
  // Cuts the buffer from the bound to the bytes really written, on failure too.
  out->resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) {
    *error = "gzip: deflate did not finish";
    return false;
  }
  return true;
}

namespace {

// `out` is left untouched when this returns false. The size is checked before Gzip is called,
// since Gzip narrows it to 32 bits for zlib.
bool SetContainer(const std::string& path, bool compressed, fmx::Data* out, std::string* error) {
  std::vector<unsigned char> bytes;
  if (!ReadFileBytes(path, &bytes, error)) return false;
  if (bytes.size() > 0xFFFFFFFFu) {  // a stream's size is 32 bits
    *error = "read " + path + ": too large for a container stream";
    return false;
  }
  fmx::BinaryData binary;
  if (compressed) {
    std::vector<unsigned char> zipped;
    if (!Gzip(bytes, &zipped, error)) return false;
    binary.Add(fmx::QuadChar("ZLIB"), static_cast<fmx::uint32>(zipped.size()), zipped.data());
  } else {
    // Only the last part of the path goes into the container: "/tmp/a/photo.png" is stored as
    // "photo.png".
    std::string name = std::filesystem::path(path).filename().string();
    binary.Add(fmx::QuadChar("FILE"), static_cast<fmx::uint32>(bytes.size()), bytes.data());
    binary.Add(fmx::QuadChar("FNAM"), static_cast<fmx::uint32>(name.size()), name.data());
  }
  out->SetBinaryData(binary);
  return true;
}

}  // namespace

bool FileContainer(const std::string& path, fmx::Data* out, std::string* error) {
  return SetContainer(path, false, out, error);
}

bool ZLibContainer(const std::string& path, fmx::Data* out, std::string* error) {
  return SetContainer(path, true, out, error);
}

std::string Base64(const std::vector<unsigned char>& bytes) {
  return text::EncodeBase64(bytes.data(), bytes.size());
}

}  // namespace fmhost
