// Reading the file an upload sends: only a regular file, its size checked before a byte is read, and read
// once within the bound, so that a FIFO, a device or a directory named by a script cannot hang the call or
// exhaust memory.
#pragma once

#include <cstddef>
#include <string>

enum class UploadFileRead {
  kRead,        // `bytes` holds the whole file
  kUnreadable,  // not a regular file (a directory, a FIFO, a device), or it cannot be opened or read
  kTooLarge,    // more than the bound; nothing kept
};

// Reads the file at `path` into `bytes` when it is a regular file of at most `maxBytes`. Never blocks on a
// FIFO.
UploadFileRead ReadUploadFile(const std::string& path, size_t maxBytes, std::string* bytes);
