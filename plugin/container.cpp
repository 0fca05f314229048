/*
 * Converts between FileMaker container data and plain file bytes with a name. The bytes come from
 * the FILE stream when there is one, otherwise they are inflated from ZLIB, and the name is read
 * separately from FNAM. Building writes FILE and FNAM uncompressed, so its output is read back
 * without zlib.
 */
#include "plugin/container.h"

#include <zlib.h>

namespace {

const fmx::QuadChar kFile('F', 'I', 'L', 'E');
const fmx::QuadChar kFileName('F', 'N', 'A', 'M');
const fmx::QuadChar kZLib('Z', 'L', 'I', 'B');

// Inflates a gzip stream; nothing when it is not complete, valid gzip data. Past `maxBytes` it stops with
// what it has (more than `maxBytes` bytes), so that a small stream cannot inflate without bound.
std::optional<std::vector<unsigned char>> Gunzip(const std::vector<unsigned char>& in, size_t maxBytes) {
  // A gzip stream takes at least 18 bytes, a 10-byte header and an 8-byte trailer, and opens with
  // 0x1f 0x8b.
  if (in.size() < 18 || in[0] != 0x1f || in[1] != 0x8b) return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::vector<unsigned char> out;
  unsigned char chunk[65536];
  stream.next_in = const_cast<unsigned char*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    // Checked after each chunk, so the excess is at most 65536 bytes: with a limit of 100000, two
    // full chunks give 131072 and it stops there.
    if (out.size() > maxBytes) {
      inflateEnd(&stream);
      return out;
    }
  }
  inflateEnd(&stream);
  // Input that is cut off leaves the loop with an error status instead of Z_STREAM_END, so a
  // partial file is never returned as whole.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<unsigned char>> ContainerFileBytes(const fmx::BinaryData& data, size_t maxBytes) {
  int32_t index = data.GetIndex(kFile);
  if (index >= 0) return *data.Stream(index);
  index = data.GetIndex(kZLib);
  if (index >= 0) return Gunzip(*data.Stream(index), maxBytes);
  return std::nullopt;
}

std::string ContainerFileName(const fmx::BinaryData& data) {
  int32_t index = data.GetIndex(kFileName);
  if (index < 0) return "";
  const std::vector<unsigned char>& name = *data.Stream(index);
  return std::string(name.begin(), name.end());
}

fmx::BinaryData MakeFileContainer(const std::vector<unsigned char>& bytes, const std::string& fileName) {
  fmx::BinaryData data;
  data.Add(kFile, static_cast<fmx::uint32>(bytes.size()), bytes.data());
  data.Add(kFileName, static_cast<fmx::uint32>(fileName.size()), fileName.data());
  return data;
}
