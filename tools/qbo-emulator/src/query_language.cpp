/*
 * Turns query text into a Query in two passes: tokenize cuts the whole text into tokens with their
 * columns, then Parser walks them from left to right and fills the Query as it goes. Keywords are
 * not reserved; they are identifiers that are compared, ignoring case, where the grammar allows
 * them. The helpers keyword, symbol, integer and literal move forward only when they match, so
 * alternatives can be tried one after another. fail describes the token at the current position,
 * so it has to be called before that token is passed.
 */
#include "tools/qbo-emulator/src/query_language.h"

#include <cctype>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

struct Token {
  enum class Kind { kIdentifier, kString, kNumber, kSymbol, kEnd } kind = Kind::kEnd;
  std::string text;
  size_t column = 1;  // 1-based
};

// Splits the query into tokens. False (with the offending column) on an unterminated string or a stray
// character.
bool tokenize(const std::string& s, std::vector<Token>* tokens, size_t* bad_column) {
  size_t i = 0;
  while (i < s.size()) {
    // The <cctype> functions are undefined for negative values, which a plain char can hold for
    // bytes outside ASCII.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    Token token;
    token.column = i + 1;
    // Dots belong to the identifier, so a path such as "MetaData.CreateTime" arrives as one token.
    if (std::isalpha(c) || c == '_') {
      size_t start = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.'))
        ++i;
      token.kind = Token::Kind::kIdentifier;
      token.text = s.substr(start, i - start);
    } else if (std::isdigit(c) || ((c == '-' || c == '.') && i + 1 < s.size() &&
                                   std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // The first character is taken untested, since the condition above has already accepted it:
      // a digit, or a '-' or '.' with a digit right after. A '-' standing alone is a stray
      // character.
      size_t start = i++;
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      token.kind = Token::Kind::kNumber;
      token.text = s.substr(start, i - start);
    } else if (c == '\'') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        // A backslash is dropped and the character after it kept, so 'O\'Brien' gives O'Brien and
        // the inner quote does not close the string. A backslash that ends the whole text is kept,
        // and the string is then unterminated.
        if (s[i] == '\\' && i + 1 < s.size()) {
          token.text += s[i + 1];
          i += 2;
        } else if (s[i] == '\'') {
          ++i;
          closed = true;
          break;
        } else {
          token.text += s[i++];
        }
      }
      // The column reported is that of the opening quote, not the end of the text.
      if (!closed) {
        *bad_column = token.column;
        return false;
      }
      token.kind = Token::Kind::kString;
    } else if (c == '<' || c == '>') {
      token.kind = Token::Kind::kSymbol;
      // "<=" and ">=" become one token, so the parser's test for "<" cannot match the front of
      // "<=" and the order of its operator table does not matter.
      token.text = s.substr(i, (i + 1 < s.size() && s[i + 1] == '=') ? 2 : 1);
      i += token.text.size();
    } else if (c == '=' || c == '(' || c == ')' || c == ',' || c == '*') {
      token.kind = Token::Kind::kSymbol;
      token.text = std::string(1, static_cast<char>(c));
      ++i;
    } else {
      *bad_column = i + 1;
      return false;
    }
    tokens->push_back(token);
  }
  // The closing token lets the parser look at the current token without a bounds check, and gives
  // errors at the end a column, one past the last character.
  Token end;
  end.column = s.size() + 1;
  tokens->push_back(end);
  return true;
}

// Good for one parse: pos_ is not set back.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  bool parse(Query* q, std::string* error) {
    if (!keyword("select")) return fail("\"select\" ...", error);
    // Without the bracket, "count" is an ordinary field name. The next token exists because an
    // identifier is never the last one.
    if (peek_identifier("count") && tokens_[pos_ + 1].text == "(") {
      pos_ += 2;
      if (!symbol("*") || !symbol(")")) return fail("\"*\" ...", error);
      q->count = true;
    } else if (symbol("*")) {
    } else {
      // "SELECT Id, FROM Customer" reads FROM as a second field and then fails at Customer, where
      // "from" is expected.
      do {
        if (current().kind != Token::Kind::kIdentifier) return fail("<IDENTIFIER> ...", error);
        q->fields.push_back(tokens_[pos_++].text);
      } while (symbol(","));
    }
    if (!keyword("from")) return fail("\"from\" ...\n    \",\" ...", error);
    if (current().kind != Token::Kind::kIdentifier) return fail("<IDENTIFIER> ...", error);
    q->entity = tokens_[pos_++].text;
    if (keyword("where")) {
      do {
        Condition condition;
        if (!parse_condition(&condition, error)) return false;
        q->conditions.push_back(condition);
      } while (keyword("and"));
    }
    bool seen_start = false, seen_max = false, seen_order = false;
    // The closing clauses may come in any order, each at most once: a repeated one is stopped by
    // its seen flag and ends in the error below. An OR after a condition ends there too, since
    // conditions are joined by AND alone.
    while (current().kind != Token::Kind::kEnd) {
      // "order by" is two tokens; pos_ += 2 passes both, runs only once both words have matched,
      // and is nonzero, so the test holds.
      if (!seen_order && (keyword("orderby") || (peek_identifier("order") && next_is("by") && (pos_ += 2)))) {
        seen_order = true;
        do {
          if (current().kind != Token::Kind::kIdentifier) return fail("<IDENTIFIER> ...", error);
          OrderTerm term;
          term.path = tokens_[pos_++].text;
          if (keyword("desc")) {
            term.descending = true;
          } else {
            // Called only to pass an optional ASC; the result does not matter.
            keyword("asc");
          }
          q->order.push_back(term);
        } while (symbol(","));
      } else if (!seen_start && keyword("startposition")) {
        seen_start = true;
        if (!integer(&q->start_position)) return fail("<INTEGER> ...", error);
      } else if (!seen_max && keyword("maxresults")) {
        seen_max = true;
        if (!integer(&q->max_results)) return fail("<INTEGER> ...", error);
      } else {
        return fail(
            "<EOF> \n    <AND> ...\n    \"iterator\" ...\n    \"maxresults\" ...\n    <OR> ...\n    "
            "\"order\" ...\n    \"orderby\" ...\n    \"startposition\" ...",
            error);
      }
    }
    return true;
  }

 private:
  const Token& current() const { return tokens_[pos_]; }
  bool peek_identifier(const char* word) const {
    return current().kind == Token::Kind::kIdentifier && EqualsIgnoreAsciiCase(current().text, word);
  }
  bool next_is(const char* word) const {
    return pos_ + 1 < tokens_.size() && tokens_[pos_ + 1].kind == Token::Kind::kIdentifier &&
           EqualsIgnoreAsciiCase(tokens_[pos_ + 1].text, word);
  }
  bool keyword(const char* word) {
    if (!peek_identifier(word)) return false;
    ++pos_;
    return true;
  }
  bool symbol(const char* text) {
    if (current().kind != Token::Kind::kSymbol || current().text != text) return false;
    ++pos_;
    return true;
  }
  bool integer(long long* value) {
    const Token& t = current();
    // At most 12 characters, sign included, keeps std::stoll within range, so it does not throw. A
    // negative number is accepted here; run_query raises a start below 1 to 1.
    if (t.kind != Token::Kind::kNumber || t.text.find('.') != std::string::npos || t.text.size() > 12)
      return false;
    *value = std::stoll(t.text);
    ++pos_;
    return true;
  }
  bool literal(Literal* value) {
    const Token& t = current();
    if (t.kind == Token::Kind::kString) {
      value->type = Literal::Type::kString;
    } else if (t.kind == Token::Kind::kNumber) {
      value->type = Literal::Type::kNumber;
    } else if (t.kind == Token::Kind::kIdentifier &&
               (EqualsIgnoreAsciiCase(t.text, "true") || EqualsIgnoreAsciiCase(t.text, "false"))) {
      value->type = Literal::Type::kBoolean;
      value->boolean = EqualsIgnoreAsciiCase(t.text, "true");
    } else {
      return false;
    }
    // Kept for booleans too, because PreparedLiteral reads true or false from the text and not
    // from the flag.
    value->text = t.text;
    ++pos_;
    return true;
  }
  bool parse_condition(Condition* condition, std::string* error) {
    if (current().kind != Token::Kind::kIdentifier) return fail("<IDENTIFIER> ...", error);
    condition->path = tokens_[pos_++].text;
    static const struct {
      const char* text;
      CompareOp op;
    } kOps[] = {{"=", CompareOp::kEq},
                {"<", CompareOp::kLt},
                {">", CompareOp::kGt},
                {"<=", CompareOp::kLe},
                {">=", CompareOp::kGe}};
    for (const auto& op : kOps) {
      if (symbol(op.text)) {
        condition->op = op.op;
        Literal value;
        // Unquoted words other than true and false are not literals, so Name = Smith fails here.
        if (!literal(&value)) return fail("<STRING> ...\n    <NUMBER> ...", error);
        condition->values.push_back(value);
        return true;
      }
    }
    if (keyword("like")) {
      condition->op = CompareOp::kLike;
      Literal value;
      // The kind is tested first because literal would also accept a number or a boolean.
      if (current().kind != Token::Kind::kString || !literal(&value)) return fail("<STRING> ...", error);
      condition->values.push_back(value);
      return true;
    }
    if (keyword("in")) {
      condition->op = CompareOp::kIn;
      if (!symbol("(")) return fail("\"(\" ...", error);
      // At least one literal must follow the bracket, so "IN ()" is refused. With the other
      // operators adding exactly one, values is not empty in a parsed condition, and matches
      // relies on that when it reads values[0].
      do {
        Literal value;
        if (!literal(&value)) return fail("<STRING> ...", error);
        condition->values.push_back(value);
      } while (symbol(","));
      if (!symbol(")")) return fail("\")\" ...\n    \",\" ...", error);
      return true;
    }
    return fail(
        "\"=\" ...\n    \"<\" ...\n    \">\" ...\n    \"<=\" ...\n    \">=\" ...\n    \"in\" ...\n    "
        "\"like\" ...",
        error);
  }
  // Returns false so that callers can return its result directly. For "SELECT Id Customer" it
  // names Customer, at column 11.
  bool fail(const std::string& expected, std::string* error) {
    const Token& t = current();
    std::string kind = t.kind == Token::Kind::kEnd          ? "<EOF>"
                       : t.kind == Token::Kind::kIdentifier ? "<IDENTIFIER>"
                       : t.kind == Token::Kind::kString     ? "<STRING>"
                       : t.kind == Token::Kind::kNumber     ? "<INTEGER>"
                                                            : "\"" + t.text + "\"";
    std::string shown = t.kind == Token::Kind::kString ? "'" + t.text + "'" : t.text;
    *error = "Encountered \" " + kind + " \"" + shown + " \"\" at line 1, column " +
             std::to_string(t.column) + ".\nWas expecting one of:\n    " + expected + "\n    ";
    return false;
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

}  // namespace

bool parse_query(const std::string& text, Query* query, Fault* fault) {
  std::vector<Token> tokens;
  size_t bad_column = 0;
  // The whole text is split before any grammar is checked, so a stray character near the end is
  // reported ahead of a grammar mistake near the start.
  if (!tokenize(text, &tokens, &bad_column)) {
    *fault = query_parser_fault("Lexical error at line 1, column " + std::to_string(bad_column) + ".");
    return false;
  }
  std::string error;
  Parser parser(std::move(tokens));
  // The parser appends to query as it reads, so the caller must pass a fresh one and not use it
  // after a failure, when it may be partly filled.
  if (!parser.parse(query, &error)) {
    *fault = query_parser_fault(error);
    return false;
  }
  return true;
}

}  // namespace qbo_emulator
