#pragma once

namespace http {

// Initialises libcurl for the whole process on first call; later calls do nothing.
// Thread-safe. Every entry point of this library calls it before touching a curl handle.
void EnsureCurlGlobal();

}  // namespace http
