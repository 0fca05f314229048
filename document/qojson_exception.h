#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The document's exception for JSON that cannot be read or a tree that cannot be made.
// what() is always "QOJSON_Exception"; the details travel in the fields below.
class QOJSON_Exception : public std::runtime_error {
 public:
  static constexpr int32_t kParseError = 1;
  static constexpr size_t kMaxSourceBytes = 80;
  static constexpr size_t kMaxTextBytes = 160;

  // `source` is cut to 80 bytes and `text` to 160 bytes.
  QOJSON_Exception(int32_t kind, int32_t line, int32_t column, int32_t position, const std::string& source,
                   const std::string& text);
  virtual ~QOJSON_Exception();

  virtual int32_t GetKind() const;
  // For kind 1: "Error: <text>\nLine: <line>\nColumn: <column>\nPosition: <position>\n"; else "".
  virtual std::string GetMessage() const;

  int32_t GetLine() const { return m_Line; }
  int32_t GetColumn() const { return m_Column; }
  int32_t GetPosition() const { return m_Position; }
  const std::string& GetSource() const { return m_Source; }
  const std::string& GetText() const { return m_Text; }

 private:
  int32_t m_Kind;
  int32_t m_Line;
  int32_t m_Column;
  int32_t m_Position;
  std::string m_Source;
  std::string m_Text;
};
