#pragma once

#include <cstdint>
#include <string_view>

// Hashes of member names, for the tables that find repeated names and look names up in wide objects. Every
// byte counts, so names alike in their first bytes, their last bytes or their length spread as well as any.
// Seeded once per process at random, so that no text can be written to make its names collide on purpose;
// the tables bound their work all the same.
using NameHashFunction = uint64_t (*)(std::string_view name);

// Over the bytes as they are.
uint64_t HashName(std::string_view name);
// Over the bytes with ASCII letters upper-cased: names equal without regard to ASCII case hash alike.
uint64_t HashNameIgnoringCase(std::string_view name);
