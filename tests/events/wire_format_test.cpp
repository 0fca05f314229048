/*
 * Encodes requests and replies, cuts off the head and decodes the body again, then feeds the
 * decoders damaged input. The head carries the body's length and is read by BodyLength, while
 * DecodeRequest and DecodeReply get the body alone, so a receiver needs the head first to know how
 * much to read.
 */
#include "platform/events/wire_format.h"

#include <gtest/gtest.h>

namespace events {
namespace {

std::string BodyOf(const std::string& message) {
  return message.substr(kHeadBytes);
}

TEST(WireFormat, RequestsAndRepliesRoundTrip) {
  AppleEvent event;
  event.eventClass = Code("VELo");
  event.eventId = Code("VEL1");
  event.returnId = -7;
  // The explicit length 10 keeps the zero byte and what follows it; without it the string would
  // end at "nul".
  event.SetList(Code("list"), {"a", "", std::string("nul\0inside", 10), "\xC3\xA9t\xC3\xA9"});
  event.SetText(Code("errs"), "0");
  for (bool wantsReply : {true, false}) {
    std::string message = EncodeRequest({event, wantsReply});
    ASSERT_EQ(BodyLength(message.substr(0, kHeadBytes)), message.size() - kHeadBytes);
    std::optional<Request> back = DecodeRequest(BodyOf(message));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->wantsReply, wantsReply);
    EXPECT_EQ(back->event.eventClass, event.eventClass);
    EXPECT_EQ(back->event.eventId, event.eventId);
    EXPECT_EQ(back->event.returnId, -7);
    EXPECT_EQ(back->event.List(Code("list")), event.List(Code("list")));
    EXPECT_EQ(back->event.Text(Code("errs")), "0");
    EXPECT_FALSE(back->event.Text(Code("list")));  // a list is not a text
  }
  std::optional<Reply> reply = DecodeReply(BodyOf(EncodeReply({kEventNotHandled, event})));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, kEventNotHandled);
  EXPECT_EQ(reply->event.List(Code("list"))->size(), 4u);
}

TEST(WireFormat, DamagedOrOversizedMessagesDoNotDecode) {
  AppleEvent event;
  event.SetList(Code("list"), {"one", "two"});
  std::string body = BodyOf(EncodeRequest({event, true}));
  // Every truncation and a trailing extra byte.
  for (size_t cut = 0; cut < body.size(); ++cut) EXPECT_FALSE(DecodeRequest(body.substr(0, cut))) << cut;
  EXPECT_FALSE(DecodeRequest(body + "x"));

  AppleEvent huge;
  // The list is one item over the limit and encodes without complaint, so the refusal has to come
  // from the decoder.
  huge.SetList(Code("list"), TextList(kMaxListItems + 1, "x"));
  EXPECT_FALSE(DecodeRequest(BodyOf(EncodeRequest({huge, true}))));

  EXPECT_FALSE(BodyLength("QAE1\x7F\xFF\xFF\xFF"));  // announces more than the limit
  // The first has eight bytes but the wrong opening, the second the right opening and no length.
  EXPECT_FALSE(BodyLength("HTTP/1.1"));
  EXPECT_FALSE(BodyLength("QAE1"));
}

}  // namespace
}  // namespace events
