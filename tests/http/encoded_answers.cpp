/*
 * Builds complete HTTP/1.1 answers whose bodies are plain, gzip or deflate, and measures how far
 * the process's memory peak rises. Bodies go through one zlib loop that pulls its input piece by
 * piece, so a huge stream can be made without holding its decoded form. The memory figures come
 * from Linux's /proc and share one baseline: ResetPeakMemory() must succeed before
 * PeakMemoryGrowth() means anything.
 */
#include "encoded_answers.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace http_test {
namespace {

constexpr int kGzipWindow = 15 + 16;  // zlib's window bits asking for a gzip header and trailer
// Gives the zlib wrapper, which is what HTTP means by "deflate", not a raw deflate stream.
constexpr int kZlibWindow = 15;

// Runs deflate over `feed` (called until it answers false, each time with the next input) into one string.
template <typename Feed>
std::string Deflate(int windowBits, int strategy, Feed&& feed) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, strategy) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out;
  std::vector<unsigned char> buffer(1 << 16);
  std::string input;
  bool more = true;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    // `input` is refilled only once zlib has consumed it all, because next_in points into that
    // string.
    if (stream.avail_in == 0 && more) {
      more = feed(input);
      stream.next_in = reinterpret_cast<unsigned char*>(input.data());
      stream.avail_in = static_cast<uInt>(input.size());
    }
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    // The piece that came with false is the last, so Z_FINISH starts with it and is repeated, 64
    // KB of output at a time, until the stream ends.
    result = deflate(&stream, more ? Z_NO_FLUSH : Z_FINISH);
    if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate");
    out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
  }
  deflateEnd(&stream);
  return out;
}

std::string Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

long StatusField(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // Matching the colon too keeps a longer field name from passing for this one. stol skips the
    // padding and stops at the unit, so "VmRSS:  5120 kB" gives 5120.
    if (line.compare(0, name.size() + 1, name + ":") == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// In kilobytes, as /proc reports it.
long g_residentAtReset = 0;

}  // namespace

std::string EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Gzip:
      return "gzip";
    case Encoding::Deflate:
      return "deflate";
    default:
      return "";
  }
}

std::string Encode(const std::string& bytes, Encoding encoding) {
  if (encoding == Encoding::Identity) return bytes;
  bool given = false;
  return Deflate(encoding == Encoding::Gzip ? kGzipWindow : kZlibWindow, Z_DEFAULT_STRATEGY,
                 [&](std::string& input) {
                   input = given ? std::string() : bytes;
                   given = true;
                   return false;
                 });
}

std::string GzipOfZeros(size_t count) {
  const size_t piece = size_t{1} << 20;
  size_t left = count;
  // Run-length matches alone: as small a stream as the default strategy makes of zeros, in a third of the
  // time.
  return Deflate(kGzipWindow, Z_RLE, [&](std::string& input) {
    input.assign(std::min(piece, left), '\0');
    left -= input.size();
    // With a count of 200 MB the 200th piece brings `left` to 0 and answers false; a count of 0
    // gives one empty piece and still a valid stream.
    return left > 0;
  });
}

std::string EncodedAnswer(int status, const std::string& contentType, const std::string& body,
                          Encoding encoding) {
  // Encoded before the head is written, since Content-Length counts the encoded bytes.
  const std::string bytes = Encode(body, encoding);
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                     "\r\nContent-Type: " + contentType + "\r\n";
  if (encoding != Encoding::Identity) head += "Content-Encoding: " + EncodingName(encoding) + "\r\n";
  return head + "Content-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + bytes;
}

std::string Sample(const std::string& name) {
  const std::string path = name == "customer_page_1000.json"
                               ? std::string(QUILLMARK_SOURCE_DIR) + "/bench/document/data/" + name
                               : std::string(QUILLMARK_SOURCE_DIR) + "/tests/emulator/samples/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("no sample " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  // Writing 5 here makes Linux lower the peak resident size (VmHWM) to the present one.
  clear << "5";
  clear.close();
  g_residentAtReset = StatusField("VmRSS");
  // The peak may exceed the baseline by 1024 kB, as the process can grow between the two reads. A
  // field that could not be read is -1 and fails the check above 0.
  return clear.good() && g_residentAtReset > 0 && StatusField("VmHWM") <= g_residentAtReset + 1024;
}

size_t PeakMemoryGrowth() {
  const long peak = StatusField("VmHWM");
  // Comparing first keeps a negative difference from wrapping to a huge size_t. A peak of 53072 kB
  // over a baseline of 50000 gives 3072 * 1024 = 3145728 bytes.
  return peak > g_residentAtReset ? static_cast<size_t>(peak - g_residentAtReset) * 1024 : 0;
}

}  // namespace http_test
