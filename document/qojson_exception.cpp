/*
 * Carries the place and cause of a JSON failure: the constructor keeps bounded copies of the
 * texts, and GetMessage builds the readable report only when asked.
 */
#include "document/qojson_exception.h"

// The cuts count bytes, so a multi-byte UTF-8 character at the limit may be split.
QOJSON_Exception::QOJSON_Exception(int32_t kind, int32_t line, int32_t column, int32_t position,
                                   const std::string& source, const std::string& text)
    : std::runtime_error("QOJSON_Exception"),
      m_Kind(kind),
      m_Line(line),
      m_Column(column),
      m_Position(position),
      m_Source(source.substr(0, kMaxSourceBytes)),
      m_Text(text.substr(0, kMaxTextBytes)) {}

QOJSON_Exception::~QOJSON_Exception() = default;

int32_t QOJSON_Exception::GetKind() const {
  return m_Kind;
}

std::string QOJSON_Exception::GetMessage() const {
  if (m_Kind != kParseError) return std::string();
  return "Error: " + m_Text + "\nLine: " + std::to_string(m_Line) + "\nColumn: " + std::to_string(m_Column) +
         "\nPosition: " + std::to_string(m_Position) + "\n";
}
