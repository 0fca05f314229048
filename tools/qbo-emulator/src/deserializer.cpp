/*
 * Turns a request body into the types the service would hold, or refuses it with a fault.
 * deserialize_entity runs three passes over the same tree: it looks for unknown members, converts
 * strings and numbers in place, then checks what could not be converted. Which type a member has
 * is decided by its name alone, through the predicates of the entity catalog. parse_entity_id
 * stands apart and reads Ids from text.
 */
#include "tools/qbo-emulator/src/deserializer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/entity_catalog.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/known_members.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

// Arrays and objects each count as a level. check_values does not look at values nested deeper
// than this.
constexpr int kMaxDepth = 64;

// The deserializer's name for the JSON token a value starts with.
const char* token_name(const json_t* value) {
  if (json_is_object(value)) return "START_OBJECT";
  if (json_is_array(value)) return "START_ARRAY";
  if (json_is_true(value)) return "VALUE_TRUE";
  if (json_is_false(value)) return "VALUE_FALSE";
  if (json_is_string(value)) return "VALUE_STRING";
  // What is left here is a number, since check_values skips null members before it asks for a
  // name.
  return "VALUE_NUMBER_INT";
}

std::string text_of(const json_t* value) {
  // Takes the length from jansson, so text with an embedded NUL is kept whole. The value must be a
  // string.
  return std::string(json_string_value(value), json_string_length(value));
}

// The first member at any depth whose value the deserializer cannot read as its type.
bool check_values(const json_t* value, int depth, Fault* fault) {
  if (depth > kMaxDepth) return true;
  if (json_is_array(value)) {
    size_t index;
    json_t* item;
    json_array_foreach(value, index, item) {
      if (!check_values(item, depth + 1, fault)) return false;
    }
    return true;
  }
  if (!json_is_object(value)) return true;
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(value), key, member) {
    // Null is accepted for a member of any type.
    if (json_is_null(member)) continue;
    if (is_numeric_member(key) && !json_is_number(member)) {
      *fault = request_not_parsed_fault(
          json_is_string(member)
              ? "Can not construct instance of java.math.BigDecimal from String value '" + text_of(member) +
                    "': not a valid representation"
              : std::string("Can not deserialize instance of java.math.BigDecimal out of ") +
                    token_name(member) + " token");
      return false;
    }
    if (is_boolean_member(key) && !json_is_boolean(member)) {
      *fault = request_not_parsed_fault(
          json_is_string(member) ? "Can not construct instance of java.lang.Boolean from String value '" +
                                       text_of(member) + "': only \"true\" or \"false\" recognized"
                                 : std::string("Can not deserialize instance of java.lang.Boolean out of ") +
                                       token_name(member) + " token");
      return false;
    }
    int64_t ms;
    // Only the verdict of the parse matters here; the time itself is dropped and the member keeps
    // its text.
    if (is_date_member(key) && json_is_string(member) && !parse_iso_time(text_of(member), Zone(0), &ms)) {
      *fault = request_not_parsed_fault("Can not construct instance of java.util.Date from String value '" +
                                        text_of(member) + "': not a valid representation");
      return false;
    }
    if (!check_values(member, depth + 1, fault)) return false;
  }
  return true;
}

}  // namespace

bool deserialize_entity(const std::string& entity, json_t* object, Fault* fault) {
  UnknownMember unknown;
  if (find_unknown_member(entity, object, &unknown)) {
    *fault = unknown_member_fault(unknown.class_name, unknown.member);
    return false;
  }
  // Has to come before check_values: "TotalAmt":"12.5" becomes 12.5 here and passes, while "abc"
  // stays a string and is refused. The object may therefore be changed already when false is
  // returned.
  normalize_member_types(object);
  return check_values(object, 0, fault);
}

void normalize_member_types(json_t* value) {
  if (json_is_array(value)) {
    size_t index;
    json_t* item;
    json_array_foreach(value, index, item) normalize_member_types(item);
    return;
  }
  if (!json_is_object(value)) return;
  const char* key;
  json_t* member;
  void* next;
  // The safe form of the loop fetches the next member beforehand, so the current one can be
  // deleted in the body.
  json_object_foreach_safe(value, next, key, member) {
    if (json_is_integer(member) && is_text_id_member(key)) {
      // The service reads these as their text: "Id":173 is "173".
      json_object_set_new(value, key, json_string(std::to_string(json_integer_value(member)).c_str()));
    } else if (json_is_string(member)) {
      // Copied first, because replacing or deleting the member below can free the string it came
      // from.
      std::string text = text_of(member);
      double number;
      bool numeric = is_numeric_member(key), boolean = is_boolean_member(key);
      if ((numeric || boolean) && text.empty()) {
        json_object_del(value, key);
      } else if (numeric && parse_number(text, &number)) {
        // "100" becomes the integer 100, while "100.00" and "1e3" become reals because of how they
        // are written. Below 1e15 a double holds whole numbers exactly, so the cast loses nothing.
        json_object_set_new(value, key,
                            number == std::floor(number) && std::fabs(number) < 1e15 &&
                                    text.find_first_of(".eE") == std::string::npos
                                ? json_integer(static_cast<json_int_t>(number))
                                : json_real(number));
      } else if (boolean && (text == "true" || text == "false")) {
        json_object_set_new(value, key, json_boolean(text == "true"));
      }
    } else {
      normalize_member_types(member);
    }
  }
}

bool parse_entity_id(const std::string& text, long long* id) {
  // Up to 19 digits: the service issues Ids such as 5000000000000503624, past what a double holds exactly.
  if (text.empty() || text.size() > 19) return false;
  // Rules out the signs and leading spaces that strtoll would accept.
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // Nineteen digits can still be too large: 9223372036854775808 is one past the maximum and sets
  // ERANGE. Zero is refused here as well, and *id is left untouched on each failure.
  if (errno == ERANGE || *end != '\0' || value <= 0) return false;
  *id = value;
  return true;
}

}  // namespace qbo_emulator
