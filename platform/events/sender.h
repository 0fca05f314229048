// The sending side of the channel: one event to the receiver of a process id, waiting for its reply up to
// a time limit in ticks (1/60 s), or without waiting. Any thread may send; each call has its own
// connection.
#pragma once

#include <sys/types.h>

#include "platform/events/apple_event.h"

namespace events {

// The receiving process, by process id.
struct Address {
  pid_t pid = 0;
};

enum class SendMode { kWaitReply, kNoReply };

constexpr long kTicksPerSecond = 60;
// About a minute.
constexpr long kDefaultTimeout = -1;
// Wait as long as it takes.
constexpr long kNoTimeout = -2;

// Sends `event` to `to`. With kWaitReply, fills `reply` (which may be null) and answers the receiver's status
// or kTimeout, kProcessNotFound, kConnectionInvalid, kPeerRefused. With kNoReply, answers once the event is
// written. A return id of 0 is replaced by a generated one.
int32_t Send(const Address& to, AppleEvent event, SendMode mode, long timeoutTicks, AppleEvent* reply);

}  // namespace events
