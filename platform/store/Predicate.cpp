/*
 * Turns a format string and its arguments into a tree of nodes, then evaluates the tree against an
 * object or prints it as text. Parser splits the whole string into tokens before it builds nodes
 * by recursive descent, and the first failure becomes the error. Evaluation walks the tree and
 * reads key paths through a getter, which is the only difference between the two evaluate methods
 * of Predicate. Comparisons end in compare, which uses equal, order and the string functions.
 * Finished nodes are shared as const, so new predicates can point into existing trees.
 */
#include "platform/store/Predicate.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/PredicateNode.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

using Node = Predicate::Node;
using NodePtr = std::shared_ptr<const Node>;

namespace {

Error parseError(const QString &format, const QString &why) {
  return Error::withDescription(
      ErrorCocoaDomain, 2048,
      QStringLiteral("Unable to parse the format string \"%1\": %2").arg(format, why));
}

// For words, symbols and flags the content is in text; for numbers, strings and arguments it is in
// value. A Word with a valid value came from %K and is a key path even if it is spelled like a
// keyword, such as "AND".
struct Token {
  enum class Type { End, Word, Number, String, Symbol, Argument, Flags };
  Type type = Type::End;
  QString text;
  QVariant value;
};

// Used for one parse, since tokens, position and failure reason stay in the object. Each
// precedence level has a method that calls the next tighter one: OR, AND, NOT, then a single
// comparison. "a = 1 OR b = 2 AND c = 3" therefore groups as a = 1 OR (b = 2 AND c = 3).
class Parser {
public:
  Parser(const QString &format, const QVariantList &args) : _format(format), _args(args) {}

  NodePtr parse(Error *error) {
    if (!tokenize()) {
      parseError(_format, _why).assignTo(error);
      return nullptr;
    }
    NodePtr node = parseOr();
    // A complete expression followed by more tokens is an error: "a = 1 b" stops at "b".
    if (node && peek().type != Token::Type::End) {
      fail("unexpected \"" + peek().text + "\"");
      node = nullptr;
    }
    if (!node) {
      parseError(_format, _why).assignTo(error);
    }
    return node;
  }

private:
  // Keeps the first reason, which is the one closest to the problem, because outer methods may
  // fail again while the recursion unwinds. The false result lets callers write return fail(...).
  bool fail(const QString &why) {
    if (_why.isEmpty()) {
      _why = why;
    }
    return false;
  }

  // Runs over the whole format before any parsing. Each branch moves i past what it has read or
  // fails, so the loop ends.
  bool tokenize() {
    const QString &f = _format;
    int i = 0;
    int argIndex = 0;
    while (i < f.size()) {
      const QChar c = f.at(i);
      if (c.isSpace()) {
        ++i;
        continue;
      }
      Token t;
      if (c == '%') {
        static const QRegularExpression spec(QStringLiteral("%([@K]|l{0,2}[diuf]|lu|lf|g|%)"));
        // Anchored at i, so only a specifier that starts at this very percent sign matches and not
        // one further on.
        const QRegularExpressionMatch m =
            spec.match(f, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) {
          return fail("unknown format specifier");
        }
        if (argIndex >= _args.size()) {
          return fail("too few arguments");
        }
        t.type = Token::Type::Argument;
        t.text = m.captured(1);
        QVariant arg = _args.at(argIndex++);
        if (t.text == "K") {
          t.type = Token::Type::Word; // a key path given as an argument
          t.text = arg.toString();
          // Only the validity of this value is tested, not its text. It stops the word from being
          // read as a keyword, an operator or a constant such as YES.
          t.value = QStringLiteral("keypath");
        } else {
          // The specifier decides the type that is compared later: the string "42" passed for %d
          // becomes the integer 42, while %@ keeps the argument as it is.
          if (t.text.endsWith('d') || t.text.endsWith('i') || t.text.endsWith('u')) {
            arg = QVariant(arg.toLongLong());
          } else if (t.text.endsWith('f') || t.text == "g") {
            arg = QVariant(arg.toDouble());
          }
          t.value = arg;
        }
        i += int(m.capturedLength());
      } else if (c == '"' || c == '\'') {
        int j = i + 1;
        QString s;
        while (j < f.size() && f.at(j) != c) {
          // A backslash takes the next character literally, so \" does not end the string and \n
          // is just the letter n. A lone backslash at the very end leaves the string unterminated.
          if (f.at(j) == '\\' && j + 1 < f.size()) {
            ++j;
          }
          s += f.at(j++);
        }
        if (j >= f.size()) {
          return fail("unterminated string");
        }
        t.type = Token::Type::String;
        t.value = s;
        i = j + 1;
      } else if (c.isDigit() || (c == '-' && i + 1 < f.size() && f.at(i + 1).isDigit())) {
        // A minus sign counts only directly before a digit. The dot chooses the type: "3" becomes
        // a 64-bit integer and "3.0" a double.
        int j = i + 1;
        while (j < f.size() && (f.at(j).isDigit() || f.at(j) == '.')) {
          ++j;
        }
        const QString num = f.mid(i, j - i);
        t.type = Token::Type::Number;
        t.value = num.contains('.') ? QVariant(num.toDouble()) : QVariant(num.toLongLong());
        i = j;
      } else if (c.isLetter() || c == '_' || c == '$' || c == '@') {
        // Dots and @ belong to the word, so a key path such as owner.name is one token.
        int j = i + 1;
        while (j < f.size() &&
               (f.at(j).isLetterOrNumber() || f.at(j) == '_' || f.at(j) == '.' || f.at(j) == '@')) {
          ++j;
        }
        t.type = Token::Type::Word;
        t.text = f.mid(i, j - i);
        i = j;
      } else if (c == '[') {
        const int j = int(f.indexOf(']', i));
        if (j < 0) {
          return fail("unterminated option");
        }
        t.type = Token::Type::Flags;
        // Lower case here lets parseOperator test single letters: [CD] and [cd] are the same.
        t.text = f.mid(i + 1, j - i - 1).toLower();
        i = j + 1;
      } else {
        // The first match wins, so the two-character symbols must come before the one-character
        // ones. With "<" first, "<=" would be split into "<" and "=".
        static const QStringList symbols = {"==", "!=", "<>", "<=", "=<", ">=", "=>", "&&", "||",
                                            "=",  "<",  ">",  "!",  "(",  ")",  "{",  "}",  ","};
        bool found = false;
        for (const QString &s : symbols) {
          if (QStringView(f).mid(i).startsWith(s)) {
            t.type = Token::Type::Symbol;
            t.text = s;
            i += int(s.size());
            found = true;
            break;
          }
        }
        if (!found) {
          return fail(QStringLiteral("unexpected character '%1'").arg(c));
        }
      }
      _tokens.append(t);
    }
    return true;
  }

  // Past the last token this gives a static End token, so callers can look ahead without a range
  // check and the reference stays valid.
  const Token &peek() const {
    static const Token end;
    return _pos < _tokens.size() ? _tokens.at(_pos) : end;
  }
  // Returns a copy and does not advance past the end, so reading on after the last token keeps
  // giving End.
  Token next() { return _pos < _tokens.size() ? _tokens.at(_pos++) : Token(); }
  bool isWord(const Token &t, const char *word) const {
    return t.type == Token::Type::Word && !t.value.isValid() &&
           t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
  }
  bool isSymbol(const Token &t, const char *s) const { return t.type == Token::Type::Symbol && t.text == s; }

  // A null result from this and the other parse methods means that fail has already recorded a
  // reason; callers just pass it on.
  NodePtr parseOr() {
    NodePtr left = parseAnd();
    while (left && (isWord(peek(), "OR") || isSymbol(peek(), "||"))) {
      next();
      NodePtr right = parseAnd();
      if (!right) {
        return nullptr;
      }
      left = combine(Node::Kind::Or, left, right);
    }
    return left;
  }

  NodePtr parseAnd() {
    NodePtr left = parseNot();
    while (left && (isWord(peek(), "AND") || isSymbol(peek(), "&&"))) {
      next();
      NodePtr right = parseNot();
      if (!right) {
        return nullptr;
      }
      left = combine(Node::Kind::And, left, right);
    }
    return left;
  }

  // Joins two operands into a new node and flattens operands of the same kind, so "a = 1 OR b = 2
  // OR c = 3" is one Or with three children instead of a nested pair. The operands themselves are
  // not changed, as they may be shared.
  static NodePtr combine(Node::Kind kind, const NodePtr &a, const NodePtr &b) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    for (const NodePtr &part : {a, b}) {
      if (part->kind == kind) {
        n->children += part->children;
      } else {
        n->children.append(part);
      }
    }
    return n;
  }

  // Calls itself for the operand, so repeated NOTs nest. It binds tighter than AND: "NOT a = 1 AND
  // b = 2" negates only the first comparison.
  NodePtr parseNot() {
    if (isWord(peek(), "NOT") || isSymbol(peek(), "!")) {
      next();
      NodePtr inner = parseNot();
      if (!inner) {
        return nullptr;
      }
      auto n = std::make_shared<Node>();
      n->kind = Node::Kind::Not;
      n->children.append(inner);
      return n;
    }
    return parsePrimary();
  }

  // A parenthesis opens a whole predicate here, not one side of a comparison, so "(a) = 1" is
  // refused where the operator is expected.
  NodePtr parsePrimary() {
    if (isSymbol(peek(), "(")) {
      next();
      NodePtr inner = parseOr();
      if (!inner) {
        return nullptr;
      }
      if (!isSymbol(next(), ")")) {
        fail("missing )");
        return nullptr;
      }
      return inner;
    }
    if (isWord(peek(), "TRUEPREDICATE") || isWord(peek(), "FALSEPREDICATE")) {
      auto n = std::make_shared<Node>();
      n->kind = isWord(next(), "TRUEPREDICATE") ? Node::Kind::True : Node::Kind::False;
      return n;
    }
    return parseComparison();
  }

  // Reads one side of a comparison, either a constant or a key path. The constant words are
  // matched in any case, so an attribute named "yes" or "null" has to be passed through %K.
  bool parseExpression(PredicateExpression &e) {
    const Token t = next();
    switch (t.type) {
    case Token::Type::Argument:
    case Token::Type::Number:
    case Token::Type::String:
      e.constant = t.value;
      return true;
    case Token::Type::Word:
      if (!t.value.isValid()) {
        const QString w = t.text.toUpper();
        if (w == "YES" || w == "TRUE") {
          e.constant = true;
          return true;
        }
        if (w == "NO" || w == "FALSE") {
          e.constant = false;
          return true;
        }
        if (w == "NIL" || w == "NULL") {
          e.constant = QVariant();
          return true;
        }
      }
      e.isKeyPath = true;
      e.keyPath = t.text;
      return true;
    case Token::Type::Symbol:
      if (t.text == "{") {
        // Items must be constants, because the list is stored as one constant and no object is at
        // hand to resolve a key path. Lists may nest, "{}" is an empty list and a comma before the
        // brace is accepted. A missing brace ends in a failure, since the End token is not a
        // value.
        QVariantList list;
        while (!isSymbol(peek(), "}")) {
          PredicateExpression item;
          if (!parseExpression(item) || item.isKeyPath) {
            return fail("bad list");
          }
          list.append(item.constant);
          if (isSymbol(peek(), ",")) {
            next();
          } else if (!isSymbol(peek(), "}")) {
            return fail("bad list");
          }
        }
        next();
        e.constant = list;
        return true;
      }
      break;
    default:
      break;
    }
    return fail("expected a value or key path");
  }

  // Reads the operator and the options behind it, as in ==[cd]. Operator words match in any case,
  // but a word from %K is not taken as an operator.
  bool parseOperator(Node &n) {
    const Token t = next();
    static const QList<QPair<QString, PredicateNodeOperator>> symbols = {
        {"==", PredicateNodeOperator::Equal},        {"=", PredicateNodeOperator::Equal},
        {"!=", PredicateNodeOperator::NotEqual},     {"<>", PredicateNodeOperator::NotEqual},
        {"<", PredicateNodeOperator::Less},          {"<=", PredicateNodeOperator::LessEqual},
        {"=<", PredicateNodeOperator::LessEqual},    {">", PredicateNodeOperator::Greater},
        {">=", PredicateNodeOperator::GreaterEqual}, {"=>", PredicateNodeOperator::GreaterEqual},
    };
    static const QList<QPair<QString, PredicateNodeOperator>> words = {
        {"BEGINSWITH", PredicateNodeOperator::BeginsWith},
        {"ENDSWITH", PredicateNodeOperator::EndsWith},
        {"CONTAINS", PredicateNodeOperator::Contains},
        {"LIKE", PredicateNodeOperator::Like},
        {"IN", PredicateNodeOperator::In},
    };
    bool found = false;
    if (t.type == Token::Type::Symbol) {
      for (const auto &[s, op] : symbols) {
        if (t.text == s) {
          n.op = op;
          found = true;
        }
      }
    } else if (t.type == Token::Type::Word && !t.value.isValid()) {
      for (const auto &[s, op] : words) {
        if (t.text.compare(s, Qt::CaseInsensitive) == 0) {
          n.op = op;
          found = true;
        }
      }
    }
    if (!found) {
      return fail("expected an operator");
    }
    if (peek().type == Token::Type::Flags) {
      const QString flags = next().text;
      // The letter n is accepted without setting a flag; an unknown letter fails the parse.
      for (QChar f : flags) {
        if (f == 'c') {
          n.flags |= CaseInsensitive;
        } else if (f == 'd') {
          n.flags |= DiacriticInsensitive;
        } else if (f != 'n') {
          return fail("unknown option");
        }
      }
    }
    return true;
  }

  NodePtr parseComparison() {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Comparison;
    // The modifier words are taken before the left side is read, so an attribute named "any" or
    // "all" needs %K.
    if (isWord(peek(), "ANY") || isWord(peek(), "SOME")) {
      next();
      n->modifier = Node::Modifier::Any;
    } else if (isWord(peek(), "ALL")) {
      next();
      n->modifier = Node::Modifier::All;
    } else if (isWord(peek(), "NONE")) {
      next();
      n->modifier = Node::Modifier::None;
    }
    // The order of the calls is the order of the tokens, and the short circuit stops at the first
    // part that fails.
    if (!parseExpression(n->lhs) || !parseOperator(*n) || !parseExpression(n->rhs)) {
      return nullptr;
    }
    return n;
  }

  QString _format;
  QVariantList _args;
  QList<Token> _tokens;
  int _pos = 0;
  QString _why;
};

// Writes a constant in the syntax the parser reads where there is one: nil, YES and NO, quoted
// strings and lists in braces. Managed objects appear as their URI.
QString formatValue(const QVariant &v) {
  if (!v.isValid() || v.isNull()) {
    return "nil";
  }
  if (v.typeId() == QMetaType::QString) {
    QString s = v.toString();
    // Backslashes are doubled first. In the other order, the backslash added before each quote
    // would be doubled too and the quote would end the string.
    s.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + s + '"';
  }
  if (v.typeId() == QMetaType::Bool) {
    return v.toBool() ? "YES" : "NO";
  }
  if (v.typeId() == QMetaType::QVariantList) {
    QStringList items;
    for (const QVariant &item : v.toList()) {
      items << formatValue(item);
    }
    return '{' + items.join(", ") + '}';
  }
  if (ManagedObject *o = PredicateEvaluation::objectFromVariant(v)) {
    return o->objectID().URIRepresentation().toString();
  }
  return v.toString();
}

QString formatNode(const Node &n) {
  // Indexed by the numeric value of PredicateNodeOperator, as mods below is by Node::Modifier. A
  // new or moved enumerator needs the same change here.
  static const QStringList ops = {
      "==", "!=", "<", "<=", ">", ">=", "BEGINSWITH", "ENDSWITH", "CONTAINS", "LIKE", "IN"};
  switch (n.kind) {
  case Node::Kind::True:
    return "TRUEPREDICATE";
  case Node::Kind::False:
    return "FALSEPREDICATE";
  case Node::Kind::Not:
    return "NOT (" + formatNode(*n.children.first()) + ")";
  case Node::Kind::And:
  case Node::Kind::Or: {
    QStringList parts;
    for (const NodePtr &c : n.children) {
      // Every child gets its own parentheses, so the text keeps its grouping whatever the
      // precedence: (a == 1) AND (b == 2).
      parts << '(' + formatNode(*c) + ')';
    }
    return parts.join(n.kind == Node::Kind::And ? " AND " : " OR ");
  }
  case Node::Kind::Comparison: {
    static const QStringList mods = {"", "ANY ", "ALL ", "NONE "};
    QString flags;
    if (n.flags) {
      flags = QStringLiteral("[%1%2]").arg(n.flags & CaseInsensitive ? "c" : "",
                                           n.flags & DiacriticInsensitive ? "d" : "");
    }
    auto side = [](const PredicateExpression &e) {
      return e.isKeyPath ? e.keyPath : formatValue(e.constant);
    };
    return mods.at(int(n.modifier)) + side(n.lhs) + ' ' + ops.at(int(n.op)) + flags + ' ' + side(n.rhs);
  }
  }
  return {};
}

using PredicateValues::isIntegral;
using PredicateValues::isNil;
using PredicateValues::isNumber;

// Three-way comparison of two non-nil values; nullopt when they cannot be ordered.
std::optional<int> order(const QVariant &a, const QVariant &b, int flags) {
  // Two integers are compared as 64-bit values, which stays exact where a double would round,
  // above 2 to the power of 53. As soon as one side is floating point both become doubles, so 3
  // sorts before 3.5. Booleans count as integers, so YES equals 1.
  if (isNumber(a) && isNumber(b)) {
    if (isIntegral(a) && isIntegral(b)) {
      const qint64 x = a.toLongLong(), y = b.toLongLong();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Both sides are folded with the same flags, and the result of compare is reduced to -1, 0 or 1.
  if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
    const int c =
        PredicateStrings::fold(a.toString(), flags).compare(PredicateStrings::fold(b.toString(), flags));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Compared as milliseconds since the epoch, so the same instant in two time zones is equal.
  if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
    const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Mixed types such as a string and a number have no order. The ordering operators then give
  // false, and equal falls back to the comparison of QVariant.
  return std::nullopt;
}

// The order of the tests matters: nil equals only nil, and managed objects are compared by pointer
// before any value comparison is tried. Byte arrays come next, and one on either side is enough to
// compare both as bytes.
bool equal(const QVariant &a, const QVariant &b, int flags) {
  if (isNil(a) || isNil(b)) {
    return isNil(a) && isNil(b);
  }
  ManagedObject *oa = PredicateEvaluation::objectFromVariant(a);
  ManagedObject *ob = PredicateEvaluation::objectFromVariant(b);
  if (oa || ob) {
    return oa == ob;
  }
  if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray) {
    return a.toByteArray() == b.toByteArray();
  }
  std::optional<int> o = order(a, b, flags);
  return o ? *o == 0 : a == b;
}

// Gives the members of either list form as variants. Objects are wrapped one by one so that
// objectFromVariant recognises them. A value that is no list gives an empty list, which looks like
// an empty relationship, so callers ask isList first.
QVariantList asList(const QVariant &v) {
  if (v.typeId() == QMetaType::QVariantList) {
    return v.toList();
  }
  if (v.canConvert<ManagedObjectList>() && v.metaType() == QMetaType::fromType<ManagedObjectList>()) {
    QVariantList out;
    for (ManagedObject *o : v.value<ManagedObjectList>()) {
      out.append(QVariant::fromValue(o));
    }
    return out;
  }
  return {};
}

bool isList(const QVariant &v) {
  return v.typeId() == QMetaType::QVariantList || v.metaType() == QMetaType::fromType<ManagedObjectList>();
}

} // namespace

// True when some comparison in the tree has a dotted key path, or a modifier such as ANY on a key
// path at its left. The modifier does not count for the right side, because evaluation applies it
// to the left side only.
bool Predicate::Node::hasRelationshipKeyPath() const {
  if (kind == Kind::Comparison) {
    return (lhs.isKeyPath && (lhs.keyPath.contains('.') || modifier != Modifier::Direct)) ||
           (rhs.isKeyPath && rhs.keyPath.contains('.'));
  }
  for (const NodePtr &c : children) {
    if (c->hasRelationshipKeyPath()) {
      return true;
    }
  }
  return false;
}

bool PredicateValues::isNil(const QVariant &v) {
  return !v.isValid() || v.isNull();
}

bool PredicateValues::isNumber(const QVariant &v) {
  switch (v.typeId()) {
  case QMetaType::Bool:
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Double:
  case QMetaType::Float:
    return true;
  default:
    return false;
  }
}

// Includes Bool, so order compares truth values and whole numbers without going through double.
bool PredicateValues::isIntegral(const QVariant &v) {
  return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

QString PredicateStrings::fold(const QString &s, int flags) {
  QString out = s;
  if (flags & DiacriticInsensitive) {
    // Form D splits an accented letter into base letter and mark, and the loop drops the marks:
    // "é" becomes "e" plus an accent, then "e". Form C afterwards puts together again what was
    // split but not dropped.
    const QString decomposed = out.normalized(QString::NormalizationForm_D);
    out.clear();
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
      if (c.category() != QChar::Mark_NonSpacing) {
        out += c;
      }
    }
    out = out.normalized(QString::NormalizationForm_C);
  }
  if (flags & CaseInsensitive) {
    out = out.toCaseFolded();
  }
  return out;
}

// Applies an operator to two strings after folding both with the same flags, so neither side needs
// to be prepared by the caller.
bool PredicateStrings::match(PredicateNodeOperator op, int flags, const QString &lhs, const QString &rhs) {
  const QString a = fold(lhs, flags);
  const QString b = fold(rhs, flags);
  switch (op) {
  case PredicateNodeOperator::Equal:
    return a == b;
  case PredicateNodeOperator::NotEqual:
    return a != b;
  case PredicateNodeOperator::Less:
    return a.compare(b) < 0;
  case PredicateNodeOperator::LessEqual:
    return a.compare(b) <= 0;
  case PredicateNodeOperator::Greater:
    return a.compare(b) > 0;
  case PredicateNodeOperator::GreaterEqual:
    return a.compare(b) >= 0;
  case PredicateNodeOperator::BeginsWith:
    return a.startsWith(b);
  case PredicateNodeOperator::EndsWith:
    return a.endsWith(b);
  case PredicateNodeOperator::Contains:
    return a.contains(b);
  case PredicateNodeOperator::In:
    // Between strings, IN looks for the left side inside the right one: "bc" IN "abcd" is true.
    // This is CONTAINS with the sides exchanged.
    return b.contains(a);
  case PredicateNodeOperator::Like: {
    // '*' any run, '?' one character; everything else literal.
    QString pattern;
    // Built character by character so that everything except the two wildcards is escaped: "a.b*"
    // becomes a\.b.* and its dot matches only a dot.
    for (QChar c : b) {
      if (c == '*') {
        pattern += ".*";
      } else if (c == '?') {
        pattern += '.';
      } else {
        pattern += QRegularExpression::escape(QString(c));
      }
    }
    // Anchored at both ends because LIKE has to cover the whole string: "b*" does not match "abc",
    // but "*b*" does. The option lets a wildcard match line breaks too.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                QRegularExpression::DotMatchesEverythingOption);
    return re.match(a).hasMatch();
  }
  }
  return false;
}

// The type flag is tested before the value is read as a QObject pointer. The cast gives null for a
// QObject of another class. It looks into the object, so a pointer held in the variant must still
// be alive.
ManagedObject *PredicateEvaluation::objectFromVariant(const QVariant &v) {
  if (!v.isValid() || !(v.metaType().flags() & QMetaType::PointerToQObject)) {
    return nullptr;
  }
  return qobject_cast<ManagedObject *>(v.value<QObject *>());
}

// Applies one operator to two values that are already resolved. Operands that do not fit the
// operator make it false instead of raising an error; NotEqual is the plain opposite of equal.
bool PredicateEvaluation::compare(PredicateNodeOperator op, int flags, const QVariant &lhs,
                                  const QVariant &rhs) {
  switch (op) {
  case PredicateNodeOperator::Equal:
    return equal(lhs, rhs, flags);
  case PredicateNodeOperator::NotEqual:
    return !equal(lhs, rhs, flags);
  case PredicateNodeOperator::Less:
  case PredicateNodeOperator::LessEqual:
  case PredicateNodeOperator::Greater:
  case PredicateNodeOperator::GreaterEqual: {
    // nil has no order, so nil < 5 and nil >= 5 are both false. A NOT around such a comparison is
    // therefore true for nil.
    if (isNil(lhs) || isNil(rhs)) {
      return false;
    }
    std::optional<int> o = order(lhs, rhs, flags);
    if (!o) {
      return false;
    }
    switch (op) {
    case PredicateNodeOperator::Less:
      return *o < 0;
    case PredicateNodeOperator::LessEqual:
      return *o <= 0;
    case PredicateNodeOperator::Greater:
      return *o > 0;
    default:
      return *o >= 0;
    }
  }
  case PredicateNodeOperator::In:
    // Membership uses equal, so 1 is found in {1.0} and nil is found in a list that holds nil. An
    // empty list gives false.
    if (isList(rhs)) {
      for (const QVariant &item : asList(rhs)) {
        if (equal(lhs, item, flags)) {
          return true;
        }
      }
      return false;
    }
    if (lhs.typeId() == QMetaType::QString && rhs.typeId() == QMetaType::QString) {
      return PredicateStrings::match(op, flags, lhs.toString(), rhs.toString());
    }
    return false;
  case PredicateNodeOperator::Contains:
    // On a list CONTAINS tests membership; anything else falls through to the string test below.
    if (isList(lhs)) {
      for (const QVariant &item : asList(lhs)) {
        if (equal(item, rhs, flags)) {
          return true;
        }
      }
      return false;
    }
    [[fallthrough]];
  case PredicateNodeOperator::BeginsWith:
  case PredicateNodeOperator::EndsWith:
  case PredicateNodeOperator::Like:
    // Numbers are not turned into text: 12 BEGINSWITH "1" is false.
    if (lhs.typeId() != QMetaType::QString || rhs.typeId() != QMetaType::QString) {
      return false;
    }
    return PredicateStrings::match(op, flags, lhs.toString(), rhs.toString());
  }
  return false;
}

// Walks the tree recursively; And and Or stop at the first child that decides the result, so later
// key paths may not be read.
bool PredicateEvaluation::evaluate(const Node &node, const ManagedObject *object,
                                   const KeyPathGetter &getter) {
  switch (node.kind) {
  case Node::Kind::True:
    return true;
  case Node::Kind::False:
    return false;
  case Node::Kind::Not:
    return !evaluate(*node.children.first(), object, getter);
  case Node::Kind::And:
    for (const NodePtr &c : node.children) {
      if (!evaluate(*c, object, getter)) {
        return false;
      }
    }
    return true;
  case Node::Kind::Or:
    for (const NodePtr &c : node.children) {
      if (evaluate(*c, object, getter)) {
        return true;
      }
    }
    return false;
  case Node::Kind::Comparison: {
    // The getter is called only with an object. Without one every key path is nil, while constants
    // still compare normally.
    auto value = [&](const PredicateExpression &e) {
      return e.isKeyPath ? (object ? getter(object, e.keyPath) : QVariant()) : e.constant;
    };
    const QVariant lhs = value(node.lhs);
    const QVariant rhs = value(node.rhs);
    if (node.modifier == Node::Modifier::Direct) {
      // CONTAINS is left out because it needs the list as a whole, and a constant list on the left
      // is compared as a whole too. For != one differing member is enough: members 1 and 2 satisfy
      // "!= 1". An empty relationship gives false.
      if (isList(lhs) && node.op != PredicateNodeOperator::Contains && node.lhs.isKeyPath) {
        // A to-many key path without ANY: any member counts.
        for (const QVariant &item : asList(lhs)) {
          if (compare(node.op, node.flags, item, rhs)) {
            return true;
          }
        }
        return false;
      }
      return compare(node.op, node.flags, lhs, rhs);
    }
    // A single value is treated as a list of one, so the modifiers also work on a path that leads
    // to one value, even nil.
    const QVariantList items = isList(lhs) ? asList(lhs) : QVariantList{lhs};
    int matches = 0;
    for (const QVariant &item : items) {
      if (compare(node.op, node.flags, item, rhs)) {
        ++matches;
      }
    }
    // For the members 1, 2 and 3 with "> 1" there are 2 matches: ANY is true, ALL and NONE are
    // false. With no members ANY is false, while ALL and NONE are true.
    switch (node.modifier) {
    case Node::Modifier::Any:
      return matches > 0;
    case Node::Modifier::All:
      return matches == items.size();
    case Node::Modifier::None:
      return matches == 0;
    default:
      return false;
    }
  }
  }
  return false;
}

// Returns null with *error filled when the format does not parse. The tree is held by shared
// pointers and outlives the parser.
std::shared_ptr<const Predicate> Predicate::withFormat(const QString &format, const QVariantList &arguments,
                                                       Error *error) {
  Parser parser(format, arguments);
  NodePtr root = parser.parse(error);
  return root ? std::make_shared<const Predicate>(root) : nullptr;
}

namespace {
// Null parts are skipped, so callers can pass optional conditions without filtering them first.
std::shared_ptr<const Predicate> compound(Node::Kind kind,
                                          const QList<std::shared_ptr<const Predicate>> &parts) {
  auto n = std::make_shared<Node>();
  n->kind = kind;
  for (const auto &p : parts) {
    if (p) {
      // This shared pointer points at the root but shares ownership of the whole Predicate, so the
      // part stays alive as long as the new node does and nothing is copied.
      n->children.append(std::shared_ptr<const Node>(p, p->root()));
    }
  }
  // With nothing to combine the node becomes the neutral value: an empty AND accepts every object
  // and an empty OR accepts none.
  if (n->children.isEmpty()) {
    n->kind = kind == Node::Kind::And ? Node::Kind::True : Node::Kind::False;
  }
  return std::make_shared<const Predicate>(n);
}
} // namespace

std::shared_ptr<const Predicate>
Predicate::andPredicate(const QList<std::shared_ptr<const Predicate>> &parts) {
  return compound(Node::Kind::And, parts);
}

std::shared_ptr<const Predicate>
Predicate::orPredicate(const QList<std::shared_ptr<const Predicate>> &parts) {
  return compound(Node::Kind::Or, parts);
}

// The part is dereferenced at once and must not be null, unlike the parts given to andPredicate
// and orPredicate. Ownership is shared in the same way as there.
std::shared_ptr<const Predicate> Predicate::notPredicate(const std::shared_ptr<const Predicate> &part) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Not;
  n->children.append(std::shared_ptr<const Node>(part, part->root()));
  return std::make_shared<const Predicate>(n);
}

// A null object is allowed: the getter is then not called and key paths evaluate as nil.
bool Predicate::evaluateWithObject(const ManagedObject *object) const {
  return PredicateEvaluation::evaluate(*_root, object, [](const ManagedObject *o, const QString &keyPath) {
    return o->valueForKeyPath(keyPath);
  });
}

// The same evaluation, but key paths are read through primitiveValueForKeyPath instead of
// valueForKeyPath.
bool Predicate::evaluateWithStoredValues(const ManagedObject *object) const {
  return PredicateEvaluation::evaluate(*_root, object, [](const ManagedObject *o, const QString &keyPath) {
    return o->primitiveValueForKeyPath(keyPath);
  });
}

// Objects are written as bare URIs, so a predicate that holds one gives text that withFormat does
// not read back.
QString Predicate::predicateFormat() const {
  return formatNode(*_root);
}
