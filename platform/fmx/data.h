// One FileMaker value with its native type, and the argument vector of an external function.
#pragma once

#include <utility>
#include <vector>

#include "platform/fmx/binary_data.h"
#include "platform/fmx/datetime.h"
#include "platform/fmx/fixpt.h"
#include "platform/fmx/locale.h"
#include "platform/fmx/text.h"

namespace fmx {

class Data {
 public:
  enum NativeType {
    kDTInvalid = 0,
    kDTText = 1,
    kDTNumber = 2,
    kDTDate = 3,
    kDTTime = 4,
    kDTTimeStamp = 5,
    kDTBinary = 6,
    kDTBoolean = 7
  };

  Data() = default;

  int GetNativeType() const { return nativeType_; }
  const Locale& GetLocale() const { return locale_; }

  // The value as FileMaker shows it as text: text as it is, numbers in FileMaker's number form, dates and
  // times in the value's locale, containers as the name in their "FNAM" stream (or empty).
  // The reference stays valid until the value is next changed. A value of another type keeps its text
  // form in the value itself, so two threads must not read the text of one non-text value at once.
  const Text& GetAsText() const;
  // The value as a date: a date or timestamp as it is; a number as a day number; text read in the value's
  // locale (FileMaker's own conversion). A value that is no date gives the empty DateTime.
  DateTime GetAsDate() const;
  // The value as a timestamp: date and time parts; a date gives midnight, a time value only its time part,
  // a number the seconds since 0001-01-01 00:00:00, text both parts read in the value's locale.
  DateTime GetAsTimeStamp() const;
  // The value as a number: numbers as they are; text read up to its first non-numeric character (0 if none);
  // a date its day number, a time its seconds since midnight, a timestamp its seconds since 0001-01-01.
  FixPt GetAsNumber() const;
  const BinaryData& GetBinaryData() const { return binary_; }

  // A native type other than text converts the text as FileMaker reads it (GetAsNumber, GetAsDate, ...).
  void SetAsText(const Text& text, const Locale& locale, int nativeType = kDTText);
  void SetAsText(Text&& text, const Locale& locale, int nativeType = kDTText);
  // kDTDate, kDTTime and kDTTimeStamp take the number as a day number or seconds (see GetAsNumber).
  void SetAsNumber(const FixPt& number, int nativeType = kDTNumber);
  void SetAsDate(const DateTime& date, const Locale& locale);
  void SetAsTime(const DateTime& time);
  void SetAsTimeStamp(const DateTime& stamp, const Locale& locale);
  void SetBinaryData(const BinaryData& data);

 private:
  int nativeType_ = kDTInvalid;
  Locale locale_{Locale::kType_System};
  Text text_;
  mutable Text shownText_;  // GetAsText of a value that is not text
  FixPt number_;
  DateTime dateTime_;
  BinaryData binary_;
};

class DataVect {
 public:
  DataVect() = default;
  // The values in order, taken over without copying them.
  explicit DataVect(std::vector<Data>&& items) : items_(std::move(items)) {}

  uint32 Size() const { return static_cast<uint32>(items_.size()); }
  // REQUIRES: position < Size().
  const Data& At(uint32 position) const { return items_.at(position); }
  const Text& AtAsText(uint32 position) const { return At(position).GetAsText(); }
  FixPt AtAsNumber(uint32 position) const { return At(position).GetAsNumber(); }
  void PushBack(const Data& item) { items_.push_back(item); }
  void PushBack(Data&& item) { items_.push_back(std::move(item)); }
  void Reserve(uint32 count) { items_.reserve(count); }
  void Clear() { items_.clear(); }

 private:
  std::vector<Data> items_;
};

}  // namespace fmx
