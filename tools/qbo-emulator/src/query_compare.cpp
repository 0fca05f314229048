/*
 * Compares JSON members with query literals, and rows with each other, by going down a ladder of
 * readings: boolean, JSON number, whole-number digits, decimal number, date or time, and last
 * lower-case text. The first reading that fits both sides decides. PreparedLiteral holds the
 * readings of a query's literal and OrderKey those of a row's member; matches and compare_value
 * share compare_prepared, while compare_keys goes down the ladder for two keys. compare_prepared
 * returns 2 for "cannot be compared", which callers must tell apart from "greater".
 */
#include "tools/qbo-emulator/src/query_compare.h"

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

// The text a member compares by: strings as they are, references ({"value":…}) by their value.
bool member_text(const json_t* member, std::string* text) {
  // An object without "value" turns member into null, which the string test below rejects.
  if (json_is_object(member)) member = json_object_get(member, "value");
  if (json_is_string(member)) {
    text->assign(json_string_value(member), json_string_length(member));
    return true;
  }
  return false;
}

int sign(double d) {
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

template <typename T>
int compare_plain(const T& a, const T& b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

bool is_whole_number(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The digits of a whole number without its leading zeros ("0" for zero).
std::string significant_digits(const std::string& digits) {
  // "007" gives "7" and "000" gives "0".
  size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Ids are whole numbers of up to 19 digits, more than a double tells apart: compared digit by digit.
int compare_digits(const std::string& a, const std::string& b) {
  // Both must have lost their leading zeros: then the longer number is the larger ("99" before
  // "100"), and at equal length character order is numeric order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return compare_plain(a, b);
}

// '%' matches any run of characters; both are in lower case already.
bool like_match_lowered(const std::string& t, const std::string& p) {
  // star is the place of the last '%' met and mark the text position up to which it has matched.
  // On a mismatch that '%' takes one more character and the rest of the pattern is tried again.
  // For "abcbd" and "a%bd", the first "b" fails at "c", mark moves on to 2 and then 3, and "bd"
  // fits there.
  size_t ti = 0, pi = 0, star = std::string::npos, mark = 0;
  while (ti < t.size()) {
    // Tested before equality, or a '%' in the text itself would use up the wildcard as an ordinary
    // character.
    if (pi < p.size() && p[pi] == '%') {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  // Pattern left over means the text ended too soon, as with "ab" against "abc".
  return pi == p.size();
}

// compare_value with a prepared literal.
int compare_prepared(const json_t* member, const PreparedLiteral& literal, const Zone& zone,
                     std::string* text) {
  // A boolean on either side forces a boolean comparison, so a quoted 'true' works against a JSON
  // boolean, and an unquoted true against the text "True". Other words give 2.
  if (json_is_boolean(member) || literal.boolean) {
    bool want;
    if (literal.true_word) {
      want = true;
    } else if (literal.false_word) {
      want = false;
    } else {
      return 2;
    }
    bool have;
    if (json_is_boolean(member)) {
      have = json_is_true(member);
    } else {
      if (!member_text(member, text) ||
          !(EqualsIgnoreAsciiCase(*text, "true") || EqualsIgnoreAsciiCase(*text, "false")))
        return 2;
      have = EqualsIgnoreAsciiCase(*text, "true");
    }
    return have == want ? 0 : (have ? 1 : -1);
  }
  if (json_is_number(member))
    return literal.number ? sign(json_number_value(member) - literal.number_value) : 2;
  if (!member_text(member, text)) return 2;
  // Must come before the comparison as doubles, where 9007199254740993 and 9007199254740992 would
  // be equal.
  if (literal.whole && is_whole_number(*text))
    return compare_digits(significant_digits(*text), literal.digits);
  double member_number;
  if (literal.number && parse_number(*text, &member_number))
    return sign(member_number - literal.number_value);
  int64_t instant;
  if (literal.time && text->size() >= 10 && parse_iso_time(*text, zone, &instant))
    return compare_plain(instant, literal.instant);
  // The last resort fits any two texts, so a string member against a literal not written as a
  // boolean never gives 2.
  return compare_plain(ToLowerAscii(*text), literal.lower);
}

}  // namespace

// Members are initialized in the order the header declares them, whatever the order here.
// number_value and instant must stay declared before number and time, or their default of 0 would
// overwrite what the parse stored; whole must stay before digits, which reads it.
PreparedLiteral::PreparedLiteral(const std::string& literal, bool literal_is_boolean, const Zone& zone)
    : text(literal),
      boolean(literal_is_boolean),
      true_word(EqualsIgnoreAsciiCase(literal, "true")),
      false_word(EqualsIgnoreAsciiCase(literal, "false")),
      number(parse_number(literal, &number_value)),
      whole(is_whole_number(literal)),
      digits(whole ? significant_digits(literal) : ""),
      time(literal.size() >= 10 && parse_iso_time(literal, zone, &instant)),
      lower(ToLowerAscii(literal)) {}

PreparedCondition::PreparedCondition(const Condition& condition, const Zone& zone)
    : op(condition.op), path(path_names(condition.path)) {
  for (const Literal& value : condition.values)
    values.emplace_back(value.text, value.type == Literal::Type::kBoolean, zone);
}

bool matches(const json_t* object, const PreparedCondition& condition, const Zone& zone,
             std::string* scratch) {
  const json_t* member = find_path(object, condition.path);
  // A missing or null member satisfies no condition, whatever the operator.
  if (!member || json_is_null(member)) return false;
  // JSON numbers and booleans have no member_text, so LIKE does not match them.
  if (condition.op == CompareOp::kLike)
    return member_text(member, scratch) &&
           like_match_lowered(ToLowerAscii(*scratch), condition.values[0].lower);
  if (condition.op == CompareOp::kIn) {
    for (const PreparedLiteral& value : condition.values) {
      if (compare_prepared(member, value, zone, scratch) == 0) return true;
    }
    return false;
  }
  int c = compare_prepared(member, condition.values[0], zone, scratch);
  // Has to precede the switch: 2 would pass as "greater" in kGt and kGe.
  if (c == 2) return false;
  switch (condition.op) {
    case CompareOp::kEq:
      return c == 0;
    case CompareOp::kLt:
      return c < 0;
    case CompareOp::kGt:
      return c > 0;
    case CompareOp::kLe:
      return c <= 0;
    case CompareOp::kGe:
      return c >= 0;
    default:
      return false;
  }
}

OrderKey::OrderKey(const json_t* member, const Zone& zone) {
  // Leaves kind at kMissing. A JSON null is not missing: it goes on to kOther and so sorts after
  // rows without the member.
  if (!member) return;
  if (json_is_number(member)) {
    kind = Kind::kNumber;
    number_value = json_number_value(member);
    return;
  }
  if (json_is_boolean(member)) {
    kind = Kind::kBoolean;
    truth = json_is_true(member);
    return;
  }
  std::string text;
  if (!member_text(member, &text)) {
    kind = Kind::kOther;
    return;
  }
  kind = Kind::kText;
  whole = is_whole_number(text);
  if (whole) digits = significant_digits(text);
  number = parse_number(text, &number_value);
  time = text.size() >= 10 && parse_iso_time(text, zone, &instant);
  lower = ToLowerAscii(text);
}

int compare_keys(const OrderKey& a, const OrderKey& b) {
  using Kind = OrderKey::Kind;
  if (a.kind == Kind::kMissing || b.kind == Kind::kMissing)
    return (a.kind != Kind::kMissing ? 1 : 0) - (b.kind != Kind::kMissing ? 1 : 0);
  if (a.kind == Kind::kNumber && b.kind == Kind::kNumber) return sign(a.number_value - b.number_value);
  if (a.kind == Kind::kBoolean && b.kind == Kind::kBoolean) return (a.truth ? 1 : 0) - (b.truth ? 1 : 0);
  if (a.kind != Kind::kText || b.kind != Kind::kText) return 0;
  // As compare_value of the first with the second's text, which always compares one way or another.
  if (a.whole && b.whole) return compare_digits(a.digits, b.digits);
  if (a.number && b.number) return sign(a.number_value - b.number_value);
  if (a.time && b.time) return compare_plain(a.instant, b.instant);
  return compare_plain(a.lower, b.lower);
}

int compare_value(const json_t* member, const std::string& literal, bool literal_is_boolean,
                  const Zone& zone) {
  std::string text;
  return compare_prepared(member, PreparedLiteral(literal, literal_is_boolean, zone), zone, &text);
}

bool like_match(const std::string& text, const std::string& pattern) {
  return like_match_lowered(ToLowerAscii(text), ToLowerAscii(pattern));
}

}  // namespace qbo_emulator
