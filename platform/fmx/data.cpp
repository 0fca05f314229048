/*
 * Keeps one value under a type tag and converts it on demand to text, number, date or timestamp.
 * The tag decides which stored member counts: a setter writes its own member and the tag but
 * leaves old content in the others, so each conversion switches on the tag first. Text given with
 * another native type is stored as text, read back through the getters and stored again by the
 * matching setter.
 */
#include "platform/fmx/data.h"

#include <cctype>
#include <charconv>

namespace fmx {
namespace {

const QuadChar kFileNameStream("FNAM");

// The longest prefix of the text (after leading white space) that is a decimal number; 0 when there is none.
double LeadingNumber(const std::string& text) {
  size_t p = 0;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  size_t start = p;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
  size_t digitsStart = p;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
  size_t intDigits = p - digitsStart;
  size_t fracDigits = 0;
  if (p < text.size() && text[p] == '.') {
    size_t q = p + 1;
    while (q < text.size() && std::isdigit(static_cast<unsigned char>(text[q]))) ++q;
    fracDigits = q - p - 1;
    // The point is taken only next to a digit, so "5." and ".5" are read but "." is not.
    if (intDigits > 0 || fracDigits > 0) p = q;
  }
  if (intDigits == 0 && fracDigits == 0) return 0;
  // from_chars takes no "+" sign.
  const char* first = text.data() + (text[start] == '+' ? start + 1 : start);
  double value = 0;
  std::from_chars_result r = std::from_chars(first, text.data() + p, value);
  // A number outside the range of a double counts as 0. An exponent is not part of the prefix, so
  // "1e5" gives 1.
  return r.ec == std::errc() ? value : 0;
}

DateTime DatePart(const DateTime& v) {
  return DateTime{v.year, v.month, v.day, 0, 0, 0};
}
DateTime TimePart(const DateTime& v) {
  return DateTime{0, 0, 0, v.hour, v.minute, v.second};
}

// Goes through the timestamp form and drops its date, so whole days fall away: 90000 gives
// 1:00:00. A negative count gives 0:00:00.
DateTime TimeFromSeconds(int64 seconds) {
  DateTime out = DateTime::FromSecondsNumber(seconds);
  return TimePart(out);
}

}  // namespace

// Text is handed out directly; the other types rebuild shownText_ on each call, so no stale form
// survives a change of the value.
const Text& Data::GetAsText() const {
  switch (nativeType_) {
    case kDTText:
      return text_;
    case kDTNumber:
    case kDTBoolean:
      shownText_ = Text(number_.ToText());
      break;
    case kDTDate:
      shownText_ = Text(dateTime_.DateText(locale_));
      break;
    case kDTTime:
      shownText_ = Text(dateTime_.TimeText());
      break;
    case kDTTimeStamp:
      shownText_ = Text(dateTime_.TimeStampText(locale_));
      break;
    case kDTBinary: {
      const auto* name = binary_.Stream(binary_.GetIndex(kFileNameStream));
      shownText_ = name ? Text(std::string(name->begin(), name->end())) : Text();
      break;
    }
    default:
      shownText_ = Text();
  }
  return shownText_;
}

DateTime Data::GetAsDate() const {
  switch (nativeType_) {
    case kDTText:
      return DatePart(DateTime::FromText(text_.GetUTF8(), locale_));
    case kDTNumber:
    case kDTBoolean:
      return DateTime::FromDayNumber(number_.AsLong());
    case kDTDate:
    case kDTTimeStamp:
      return DatePart(dateTime_);
    default:
      return DateTime();
  }
}

DateTime Data::GetAsTimeStamp() const {
  switch (nativeType_) {
    case kDTText:
      return DateTime::FromText(text_.GetUTF8(), locale_);
    case kDTNumber:
    case kDTBoolean:
      return DateTime::FromSecondsNumber(number_.AsLong());
    case kDTDate:
      return DatePart(dateTime_);
    case kDTTime:
      return TimePart(dateTime_);
    case kDTTimeStamp:
      return dateTime_;
    default:
      return DateTime();
  }
}

FixPt Data::GetAsNumber() const {
  switch (nativeType_) {
    case kDTText:
      // The text carries no precision of its own, so the one held in number_ is used.
      return FixPt(LeadingNumber(text_.GetUTF8()), number_.precision());
    case kDTNumber:
    case kDTBoolean:
      return number_;
    case kDTDate:
      return FixPt(dateTime_.DayNumber());
    case kDTTime:
      return FixPt(TimePart(dateTime_).SecondsNumber());
    case kDTTimeStamp:
      return FixPt(dateTime_.SecondsNumber());
    default:
      return FixPt();
  }
}

void Data::SetAsText(const Text& text, const Locale& locale, int nativeType) {
  // The copy is a temporary, so this picks the moving overload instead of calling itself.
  SetAsText(Text(text), locale, nativeType);
}

void Data::SetAsText(Text&& text, const Locale& locale, int nativeType) {
  locale_ = locale;
  text_ = std::move(text);
  // Locale, text and tag must be in place before the switch: the getters called there read text_
  // only under kDTText and parse dates by locale_. Unreadable text still takes the requested type,
  // as number 0 or an empty date.
  nativeType_ = kDTText;
  // A text stored under another native type is converted as FileMaker would read it.
  switch (nativeType) {
    case kDTNumber:
    case kDTBoolean:
      SetAsNumber(GetAsNumber(), nativeType);
      break;
    case kDTDate:
      SetAsDate(GetAsDate(), locale);
      break;
    case kDTTime:
      // SetAsTime drops any date that was read, so "3/5/2024 14:30" becomes 14:30:00.
      SetAsTime(GetAsTimeStamp());
      break;
    case kDTTimeStamp:
      SetAsTimeStamp(GetAsTimeStamp(), locale);
      break;
    default:
      break;
  }
}

void Data::SetAsNumber(const FixPt& number, int nativeType) {
  switch (nativeType) {
    case kDTDate:
      SetAsDate(DateTime::FromDayNumber(number.AsLong()), locale_);
      return;
    case kDTTime:
      SetAsTime(TimeFromSeconds(number.AsLong()));
      return;
    case kDTTimeStamp:
      SetAsTimeStamp(DateTime::FromSecondsNumber(number.AsLong()), locale_);
      return;
    // Apart from kDTBoolean, a type without a case above, kDTText included, ends up as kDTNumber.
    default:
      number_ = number;
      nativeType_ = nativeType == kDTBoolean ? kDTBoolean : kDTNumber;
      return;
  }
}

void Data::SetAsDate(const DateTime& date, const Locale& locale) {
  dateTime_ = DatePart(date);
  locale_ = locale;
  nativeType_ = kDTDate;
}

void Data::SetAsTime(const DateTime& time) {
  dateTime_ = TimePart(time);
  nativeType_ = kDTTime;
}

void Data::SetAsTimeStamp(const DateTime& stamp, const Locale& locale) {
  dateTime_ = stamp;
  locale_ = locale;
  nativeType_ = kDTTimeStamp;
}

void Data::SetBinaryData(const BinaryData& data) {
  binary_ = data;
  nativeType_ = kDTBinary;
}

}  // namespace fmx
