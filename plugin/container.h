// Reading and building FileMaker container data for the attachment functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/fmx/binary_data.h"

// The file's bytes: the "FILE" stream (also an empty one: a file of no bytes), else the gzip-decompressed
// "ZLIB" stream, else nothing (also when the ZLIB stream is not gzip data). Decompression stops past
// `maxBytes`, leaving more than `maxBytes` bytes for the caller to refuse as too large.
std::optional<std::vector<unsigned char>> ContainerFileBytes(const fmx::BinaryData& data, size_t maxBytes);
// The file name from the "FNAM" stream, or "".
std::string ContainerFileName(const fmx::BinaryData& data);
// A container with a "FILE" stream of `bytes` and an "FNAM" stream of `fileName`.
fmx::BinaryData MakeFileContainer(const std::vector<unsigned char>& bytes, const std::string& fileName);
