// The invoice as the PDF the service answers to GET …/invoice/{id}/pdf: one page of text.
#pragma once

#include <jansson.h>

#include <string>

namespace qbo_emulator {

// A complete, valid PDF 1.4 document (catalog, page tree, one page, a standard font, its content stream,
// a cross-reference table whose offsets are exact) showing the invoice's number, dates, customer, lines,
// total and balance. Characters outside printable ASCII are shown as '?'.
std::string invoice_pdf(const json_t* invoice, const std::string& company_name);

}  // namespace qbo_emulator
