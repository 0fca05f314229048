// The bytes of one message on the channel: a request (an event and whether a reply is wanted) or a reply
// (a status and an event). Big-endian, length-prefixed, bounded: a message over kMaxMessageBytes, more than
// kMaxParams parameters or more than kMaxListItems items in a list does not decode.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/events/apple_event.h"

namespace events {

constexpr size_t kMaxMessageBytes = 1 << 20;
constexpr size_t kMaxParams = 64;
constexpr size_t kMaxListItems = 4096;
// The fixed head of every message: the magic "QAE1" and the length of what follows.
constexpr size_t kHeadBytes = 8;

struct Request {
  AppleEvent event;
  bool wantsReply = true;
};

struct Reply {
  int32_t status = kNoErr;
  AppleEvent event;
};

std::string EncodeRequest(const Request& request);
std::string EncodeReply(const Reply& reply);
// The body length a head announces; nothing when it is not a head of ours or announces too much.
std::optional<size_t> BodyLength(const std::string& head);
// `body` is what follows the head.
std::optional<Request> DecodeRequest(const std::string& body);
std::optional<Reply> DecodeReply(const std::string& body);

}  // namespace events
