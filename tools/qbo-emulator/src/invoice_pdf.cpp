/*
 * Writes an invoice as a PDF in one pass: page_lines() turns the JSON into text lines,
 * pdf_string() makes each a literal in the page's content stream, and invoice_pdf() appends the
 * numbered objects while noting where each begins. The cross-reference table is built from those
 * positions, so nothing may be inserted before an object once its offset is taken.
 */
#include "tools/qbo-emulator/src/invoice_pdf.h"

#include <cstdio>
#include <vector>

#include "tools/qbo-emulator/src/answer_json.h"
#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

namespace {

// A PDF string literal of `text`: printable ASCII, with the three characters PDF escapes escaped.
std::string pdf_string(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // The backslash goes in front of the character, which still follows: "a(b)" becomes
    // "(a\(b\))".
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    // Works on bytes, so a two-byte UTF-8 character comes out as two question marks.
    out += u >= 0x20 && u < 0x7F ? c : '?';
  }
  return out + ")";
}

std::string money_of(const json_t* object, const char* key) {
  const json_t* value = json_object_get(object, key);
  // A missing amount, or one sent as a string, shows as 0.
  return json_is_number(value) ? money_text(value) : "0";
}

// The page's text, one line per entry, top to bottom.
std::vector<std::string> page_lines(const json_t* invoice, const std::string& company_name) {
  std::vector<std::string> lines = {
      company_name,
      "",
      "Invoice " + string_member(invoice, "DocNumber"),
      "Date: " + string_member(invoice, "TxnDate"),
      "Due: " + string_member(invoice, "DueDate"),
      "Bill to: " + string_member(json_object_get(invoice, "CustomerRef"), "name"),
      ""};
  size_t index;
  json_t* line;
  json_array_foreach(json_object_get(invoice, "Line"), index, line) {
    std::string kind = string_member(line, "DetailType");
    if (kind == "SubTotalLineDetail") {
      lines.push_back("Subtotal  " + money_of(line, "Amount"));
      continue;
    }
    std::string what = string_member(line, "Description");
    if (what.empty())
      what = string_member(json_object_get(json_object_get(line, "SalesItemLineDetail"), "ItemRef"), "name");
    // Replaces even a description the line has.
    if (kind == "DiscountLineDetail") what = "Discount";
    lines.push_back(what + "  " + money_of(line, "Amount"));
  }
  lines.push_back("");
  lines.push_back("Total  " + money_of(invoice, "TotalAmt"));
  lines.push_back("Balance due  " + money_of(invoice, "Balance"));
  return lines;
}

}  // namespace

std::string invoice_pdf(const json_t* invoice, const std::string& company_name) {
  std::string content = "BT\n/F1 11 Tf\n14 TL\n72 740 Td\n";
  for (const std::string& line : page_lines(invoice, company_name)) content += pdf_string(line) + " Tj T*\n";
  content += "ET\n";
  // An object's number is its index plus one, and the references such as "5 0 R" rely on this
  // order. The content must be complete here, as /Length counts its bytes.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  // The second line, a comment of bytes above 127, tells transfer programs that the file is binary and must
  // not be changed as text.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // One entry more than there are objects, for the free entry 0 that heads the table.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[24];
    // Each entry must be exactly 20 bytes, hence the space before the newline. The header takes 15
    // bytes, so object 1 gives "0000000015 00000 n ".
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace qbo_emulator
