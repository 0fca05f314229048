/*
 * Parses one script line by recursive descent, moving a single position through it from left to
 * right. Loop steps are tried first; anything else is read as an optional assignment and a call,
 * whose arguments can be calls in turn, so Call and Argument recurse into each other. Failures
 * return false up the chain while the first message stays in error_. Literals become host values
 * here, at parse time, so that running a statement later needs no conversion for them.
 */
#include "tools/fmhost/script_parser.h"

#include <strings.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "tools/fmhost/values.h"

namespace fmhost {
namespace {

// Arguments nest no deeper than this, so that a hostile line cannot exhaust the stack.
constexpr int kMaxDepth = 100;

struct Builtin {
  const char* name;
  Expr::Kind kind;
  size_t args;
};
constexpr Builtin kBuiltins[] = {
    {"Date", Expr::kDate, 3}, {"Time", Expr::kTime, 3}, {"Timestamp", Expr::kTimestamp, 2},
    {"File", Expr::kFile, 1}, {"ZLib", Expr::kZLib, 1},
};

// Whether `name` is `word` without regard to the case of ASCII letters.
bool SameWord(std::string_view name, const char* word) {
  // The view need not end in a zero byte, so the lengths must agree before the characters are
  // compared; this also keeps "Dat" from matching "Date".
  const size_t length = std::strlen(word);
  return name.size() == length && strncasecmp(name.data(), word, length) == 0;
}

const Builtin* FindBuiltin(std::string_view name) {
  for (const Builtin& b : kBuiltins) {
    if (SameWord(name, b.name)) return &b;
  }
  return nullptr;
}

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  bool Statement(fmhost::Statement* out) {
    Skip();
    // LoopStep also returns true for a malformed loop step, so only error_ tells whether the line
    // was accepted.
    if (LoopStep(out)) return error_.empty();
    if (!error_.empty()) return false;
    if (Peek() == '$') {
      if (!Variable(&out->assignTo)) return false;
      Skip();
      if (!Consume('=')) return Fail("expected \"=\" after " + out->assignTo);
    }
    Skip();
    size_t mark = p_;
    std::string_view word;
    // "step" is a prefix only when another name follows: "step Foo(1)" sets the flag and goes on
    // at Foo, while "step(1)" goes back to the mark and calls a function named step.
    if (Name(&word) && word == "step") {
      Skip();
      if (IsNameStart(Peek())) {
        out->step = true;
      } else {
        p_ = mark;
      }
    } else {
      p_ = mark;
    }
    Skip();
    if (!IsNameStart(Peek())) return Fail("expected a function call");
    if (!Call(&out->call, 0)) return false;
    if (out->call.kind != Expr::kCall) return Fail(out->call.text + " is no plug-in function");
    Skip();
    if (p_ < s_.size()) return Fail("unexpected text after the call");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // True when the line is one of the loop steps (with error_ set when it is malformed); false, with the
  // position unchanged, for anything else.
  bool LoopStep(fmhost::Statement* out) {
    size_t mark = p_;
    // Without the AtEnd test a call such as "Loop(1)" would be taken for the step; here it is left
    // to be parsed as a call.
    if (Words({"Loop"}) && AtEnd()) {
      out->kind = fmhost::Statement::kLoop;
      return true;
    }
    p_ = mark;
    if (Words({"End", "Loop"}) && AtEnd()) {
      out->kind = fmhost::Statement::kEndLoop;
      return true;
    }
    p_ = mark;
    if (!Words({"Exit", "Loop", "If"})) {
      p_ = mark;
      return false;
    }
    // From these three words on the line can be nothing else, so failures below return true (Fail
    // gives false, hence the negation) and leave the reason in error_.
    out->kind = fmhost::Statement::kExitLoopIf;
    Skip();
    if (!Consume('[')) return !Fail("expected \"[\" after Exit Loop If");
    out->operands.resize(2);
    if (!Argument(&out->operands[0], 1)) return true;
    Skip();
    if (Consume('=')) {
      out->notEqual = false;
    } else if (s_.compare(p_, 2, "<>") == 0 || s_.compare(p_, 3, "\xE2\x89\xA0") == 0) {
      p_ += s_[p_] == '<' ? 2u : 3u;
      out->notEqual = true;
    } else {
      return !Fail("expected \"=\", \"\xE2\x89\xA0\" or \"<>\"");
    }
    if (!Argument(&out->operands[1], 1)) return true;
    Skip();
    if (!Consume(']')) return !Fail("expected \"]\"");
    Skip();
    if (!AtEnd()) Fail("unexpected text after \"]\"");
    return true;
  }

  // The words in order, ignoring case, each a whole name, separated by white space.
  bool Words(std::initializer_list<const char*> words) {
    for (const char* word : words) {
      Skip();
      std::string_view name;
      if (!Name(&name) || !SameWord(name, word)) return false;
    }
    return true;
  }
  bool AtEnd() {
    Skip();
    return p_ >= s_.size();
  }

  // The zero byte stands for the end of the line, so callers can test the next character without a
  // bounds check of their own.
  char Peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
  void Skip() {
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
  }
  bool Consume(char c) {
    if (Peek() != c) return false;
    ++p_;
    return true;
  }
  bool Fail(const std::string& why) {
    // Only the first reason is kept, with the column counted from 1 in bytes; a routine that wants
    // the column elsewhere moves p_ before it fails.
    if (error_.empty()) error_ = why + " at column " + std::to_string(p_ + 1);
    return false;
  }

  // A view into the line.
  bool Name(std::string_view* out) {
    if (!IsNameStart(Peek())) return false;
    size_t start = p_;
    while (p_ < s_.size() && IsNameChar(s_[p_])) ++p_;
    *out = std::string_view(s_).substr(start, p_ - start);
    return true;
  }

  bool Variable(std::string* out) {
    size_t start = p_;
    // Takes one or two signs, and both stay in the stored name, so $x and $$x are different
    // variables.
    Consume('$');
    Consume('$');
    size_t nameStart = p_;
    while (p_ < s_.size() && IsNameChar(s_[p_])) ++p_;
    if (p_ == nameStart) return Fail("expected a variable name");
    *out = s_.substr(start, p_ - start);
    return true;
  }

  bool String(std::string* out) {
    ++p_;  // the opening quote
    while (p_ < s_.size()) {
      char c = s_[p_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (p_ >= s_.size()) break;
      char e = s_[p_++];
      switch (e) {
        case '"':
        case '\\':
          out->push_back(e);
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        default:
          // Back onto the escape's letter, so that the column names it: in "a\x" at the line's
          // start that is column 4.
          --p_;
          return Fail(std::string("unknown escape \\") + e);
      }
    }
    return Fail("unterminated string");
  }

  bool Number(double* out) {
    size_t start = p_;
    if (Peek() == '-' || Peek() == '+') ++p_;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers while "-" and "." are
    // not.
    size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) ++p_, ++digits;
    if (Peek() == '.') {
      ++p_;
      while (std::isdigit(static_cast<unsigned char>(Peek()))) ++p_, ++digits;
    }
    if (digits == 0) {
      p_ = start;
      return Fail("expected a number");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      size_t mark = p_++;
      if (Peek() == '-' || Peek() == '+') ++p_;
      if (!std::isdigit(static_cast<unsigned char>(Peek()))) {
        // An "e" without digits is no exponent: "2e" gives 2 and leaves the "e" for the caller to
        // refuse.
        p_ = mark;
      } else {
        while (std::isdigit(static_cast<unsigned char>(Peek()))) ++p_;
      }
    }
    // from_chars accepts a leading minus but no plus, so a plus is stepped over.
    const char* first = s_.data() + start + (s_[start] == '+' ? 1 : 0);
    std::from_chars_result r = std::from_chars(first, s_.data() + p_, *out);
    if (r.ec != std::errc() || r.ptr != s_.data() + p_) {
      p_ = start;
      return Fail("number out of range");
    }
    return true;
  }

  // A function call or a built-in, after its name has been seen.
  bool Call(Expr* out, int depth) {
    std::string_view view;
    Name(&view);
    const std::string name(view);
    const Builtin* builtin = FindBuiltin(name);
    out->kind = builtin ? builtin->kind : Expr::kCall;
    out->text = name;
    Skip();
    if (Consume('(')) {
      Skip();
      if (!Consume(')')) {
        for (;;) {
          out->args.emplace_back();
          if (!Argument(&out->args.back(), depth + 1)) return false;
          Skip();
          if (Consume(')')) break;
          if (!Consume(';')) return Fail("expected \";\" or \")\" in the arguments of " + name);
        }
      }
    }
    if (builtin && out->args.size() != builtin->args) {
      return Fail(std::string(builtin->name) + " takes " + std::to_string(builtin->args) + " arguments");
    }
    // Only text and number literals carry a value. In "Foo(1; Date(1;2;2024))" the inner list is
    // kept ready but the outer one is not, since Date is worked out at run time.
    bool literal = !out->args.empty();
    for (const Expr& arg : out->args) literal = literal && arg.value != nullptr;
    if (literal) {
      std::vector<fmx::Data> values;
      values.reserve(out->args.size());
      for (const Expr& arg : out->args) values.push_back(*arg.value);
      out->literalArgs = std::make_shared<const fmx::DataVect>(std::move(values));
    }
    return true;
  }

  bool Argument(Expr* out, int depth) {
    // A statement's own arguments are at depth 1 and each call around an argument adds one, so
    // depth 100 passes and 101 fails.
    if (depth > kMaxDepth) return Fail("arguments nested too deeply");
    Skip();
    char c = Peek();
    if (c == '"') {
      out->kind = Expr::kText;
      if (!String(&out->text)) return false;
      out->value = std::make_shared<const fmx::Data>(TextValue(out->text));
      return true;
    }
    if (c == '$') {
      out->kind = Expr::kVariable;
      return Variable(&out->text);
    }
    // A sign belongs to the number literal, there being no arithmetic: "-$x" fails with "expected
    // a number".
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      out->kind = Expr::kNumber;
      if (!Number(&out->number)) return false;
      out->value = std::make_shared<const fmx::Data>(NumberValue(out->number));
      return true;
    }
    if (IsNameStart(c)) return Call(out, depth);
    return Fail(c == '\0' ? "unexpected end of line" : std::string("unexpected \"") + c + "\"");
  }

  const std::string& s_;
  size_t p_ = 0;
  std::string error_;
};

}  // namespace

bool ParseStatement(const std::string& line, Statement* out, std::string* error) {
  *out = Statement();
  Parser parser(line);
  if (parser.Statement(out)) return true;
  *error = parser.error();
  return false;
}

}  // namespace fmhost
