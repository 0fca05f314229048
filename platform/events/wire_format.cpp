/*
 * Turns requests and replies into framed bytes and back. Encoding builds the body first and puts
 * the head before it, because the head carries the body's length. Decoding takes two steps:
 * BodyLength reads the length from the head, and DecodeRequest or DecodeReply then parses the body
 * of that length. The Put functions and Reader mirror each other field by field, so a change of
 * order or width on one side needs the same change on the other.
 */
#include "platform/events/wire_format.h"

namespace events {
namespace {

constexpr char kMagic[] = "QAE1";
constexpr unsigned char kKindText = 1;
constexpr unsigned char kKindList = 2;

// Most significant byte first: 258 (0x00000102) becomes the bytes 00 00 01 02.
void PutU32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

void PutText(std::string* out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out->append(text);
}

// The four fixed fields take 16 bytes and the parameters follow. A text parameter holding "abc"
// adds 12: 4 for the keyword, 1 for the kind, 4 for the length and 3 for the text.
void PutEvent(std::string* out, const AppleEvent& event) {
  PutU32(out, event.eventClass);
  PutU32(out, event.eventId);
  PutU32(out, static_cast<uint32_t>(event.returnId));
  PutU32(out, static_cast<uint32_t>(event.params.size()));
  for (const auto& [keyword, value] : event.params) {
    PutU32(out, keyword);
    if (const std::string* text = std::get_if<std::string>(&value)) {
      out->push_back(static_cast<char>(kKindText));
      PutText(out, *text);
    } else {
      const TextList& list = std::get<TextList>(value);
      out->push_back(static_cast<char>(kKindList));
      PutU32(out, static_cast<uint32_t>(list.size()));
      for (const std::string& item : list) PutText(out, item);
    }
  }
}

std::string Frame(const std::string& body) {
  std::string out(kMagic, 4);
  PutU32(&out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// A cursor over bytes it refers to without copying, so the string must outlive it. at_ never
// passes the end, which keeps bytes_.size() - at_ from wrapping. After a failed read the outputs
// may be partly filled, and the decoders discard them.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool U32(uint32_t* v) {
    if (bytes_.size() - at_ < 4) return false;
    *v = 0;
    for (size_t i = 0; i < 4; ++i) *v = (*v << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
    at_ += 4;
    return true;
  }
  bool Byte(unsigned char* v) {
    if (at_ >= bytes_.size()) return false;
    *v = static_cast<unsigned char>(bytes_[at_++]);
    return true;
  }
  bool Text(std::string* text) {
    uint32_t length = 0;
    // The length is compared with what is left instead of being added to at_, so a huge one cannot
    // overflow the sum. With 5 bytes left, a length of 6 fails.
    if (!U32(&length) || bytes_.size() - at_ < length) return false;
    text->assign(bytes_, at_, length);
    at_ += length;
    return true;
  }
  bool Event(AppleEvent* event) {
    uint32_t returnId = 0, count = 0;
    if (!U32(&event->eventClass) || !U32(&event->eventId) || !U32(&returnId) || !U32(&count)) return false;
    event->returnId = static_cast<int32_t>(returnId);
    if (count > kMaxParams) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t keyword = 0;
      unsigned char kind = 0;
      if (!U32(&keyword) || !Byte(&kind)) return false;
      if (kind == kKindText) {
        std::string text;
        if (!Text(&text)) return false;
        // A keyword that occurs twice keeps its last value.
        event->params[keyword] = std::move(text);
      } else if (kind == kKindList) {
        uint32_t items = 0;
        if (!U32(&items) || items > kMaxListItems) return false;
        TextList list;
        for (uint32_t k = 0; k < items; ++k) {
          std::string item;
          if (!Text(&item)) return false;
          list.push_back(std::move(item));
        }
        event->params[keyword] = std::move(list);
      } else {
        return false;
      }
    }
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

}  // namespace

// An event without parameters gives a body of 1 + 16 = 17 bytes and, with the head, a message of
// 25.
std::string EncodeRequest(const Request& request) {
  std::string body(1, request.wantsReply ? 1 : 0);
  PutEvent(&body, request.event);
  return Frame(body);
}

std::string EncodeReply(const Reply& reply) {
  std::string body;
  PutU32(&body, static_cast<uint32_t>(reply.status));
  PutEvent(&body, reply.event);
  return Frame(body);
}

std::optional<size_t> BodyLength(const std::string& head) {
  if (head.size() != kHeadBytes || head.compare(0, 4, kMagic) != 0) return std::nullopt;
  uint32_t length = 0;
  // The cast matters where char is signed: a byte of 0xFF would otherwise widen to 0xFFFFFFFF and
  // spoil the higher bytes.
  for (size_t i = 4; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(head[i]);
  if (length > kMaxMessageBytes) return std::nullopt;
  return length;
}

std::optional<Request> DecodeRequest(const std::string& body) {
  Reader reader(body);
  unsigned char flag = 0;
  Request request;
  // Bytes left over after the event are refused as well, so a body must match the format exactly.
  if (!reader.Byte(&flag) || flag > 1 || !reader.Event(&request.event) || !reader.AtEnd())
    return std::nullopt;
  request.wantsReply = flag == 1;
  return request;
}

std::optional<Reply> DecodeReply(const std::string& body) {
  Reader reader(body);
  uint32_t status = 0;
  Reply reply;
  if (!reader.U32(&status) || !reader.Event(&reply.event) || !reader.AtEnd()) return std::nullopt;
  reply.status = static_cast<int32_t>(status);
  return reply;
}

}  // namespace events
