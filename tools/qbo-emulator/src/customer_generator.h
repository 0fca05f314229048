// Generated customers of the service's full shape, for paging and benchmark loads.
#pragma once

#include <cstdint>

#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

// Customer number `serial` (names and addresses follow from it, so the same serial gives the same customer),
// with `id` and MetaData times at `now_ms`.
JsonPtr generate_customer(long long serial, long long id, int64_t now_ms, const Clock& clock);

}  // namespace qbo_emulator
