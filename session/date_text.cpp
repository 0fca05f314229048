#include "session/date_text.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

namespace {

// ICU's formatters keep a calendar they change while parsing and formatting, so one may serve only one
// thread at a time: every use holds `mutex`.
struct Formatters {
  std::mutex mutex;
  std::unique_ptr<icu::SimpleDateFormat> parsers[3];
  std::unique_ptr<icu::DateFormat> writer;
};

Formatters& Shared() {
  static Formatters formatters;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* patterns[3] = {"yyyy-MM-dd", "yyyy-MM-dd'T'HH:mm:ss.SSSZ", "yyyy-MM-dd'T'HH:mm:ssZ"};
    for (int i = 0; i < 3; ++i) {
      UErrorCode status = U_ZERO_ERROR;
      auto parser = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(patterns[i]),
                                                            icu::Locale::getDefault(), status);
      if (U_SUCCESS(status)) {
        parser->setLenient(false);
        formatters.parsers[i] = std::move(parser);
      }
    }
    formatters.writer.reset(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kShort, icu::DateFormat::kShort, icu::Locale::getDefault()));
  });
  return formatters;
}

// The service writes zone offsets with a colon (-08:00) or as Z; the pattern letter Z reads -0800.
std::string NormalizeZone(const std::string& text) {
  size_t n = text.size();
  if (n >= 6 && (text[n - 6] == '+' || text[n - 6] == '-') && text[n - 3] == ':')
    return text.substr(0, n - 3) + text.substr(n - 2);
  if (n >= 1 && text[n - 1] == 'Z') return text.substr(0, n - 1) + "+0000";
  return text;
}

}  // namespace

std::string FormatServiceDate(const std::string& text, DatePattern pattern) {
  if (text.empty()) return "";
  Formatters& f = Shared();
  icu::SimpleDateFormat* parser = f.parsers[static_cast<int>(pattern)].get();
  if (parser == nullptr || !f.writer) return "";
  std::string input = pattern == DatePattern::kDateOnly ? text : NormalizeZone(text);
  std::unique_lock<std::mutex> hold(f.mutex);
  icu::ParsePosition position(0);
  UDate moment = parser->parse(icu::UnicodeString::fromUTF8(input), position);
  if (position.getErrorIndex() >= 0 || position.getIndex() == 0) return "";
  icu::UnicodeString written;
  f.writer->format(moment, written);
  std::string out;
  written.toUTF8String(out);
  hold.unlock();
  std::string cleaned;
  cleaned.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == ',') continue;
    // A narrow no-break space (before AM/PM in some locales) is written as a plain space.
    if (out.compare(i, 3, "\xE2\x80\xAF") == 0) {
      cleaned += ' ';
      i += 2;
      continue;
    }
    cleaned += out[i];
  }
  return cleaned;
}
