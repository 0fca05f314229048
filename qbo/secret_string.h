// Text that holds a secret (a token, a client secret): its memory is wiped when it is replaced or freed.
// It has no stream operator on purpose; code that must hand the value on reads value() explicitly.
#pragma once

#include <string>
#include <utility>

class SecretString {
 public:
  SecretString() = default;
  SecretString(std::string value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  SecretString(const char* value) : value_(value) {}             // NOLINT
  SecretString(const SecretString& o) : value_(o.value_) {}
  SecretString& operator=(const SecretString& o) {
    if (this != &o) {
      Wipe();
      value_ = o.value_;
    }
    return *this;
  }
  SecretString& operator=(std::string value) {
    Wipe();
    value_ = std::move(value);
    return *this;
  }
  ~SecretString() { Wipe(); }

  const std::string& value() const { return value_; }
  bool empty() const { return value_.empty(); }
  bool operator==(const SecretString& o) const { return value_ == o.value_; }

 private:
  void Wipe() {
    volatile char* p = value_.data();
    for (size_t i = 0; i < value_.capacity(); ++i) p[i] = 0;
    value_.clear();
  }
  std::string value_;
};
