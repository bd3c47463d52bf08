// Record layouts: the text "(I5,2X,5F9.2)" parsed once into items and groups.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "frame/records_internal.hpp"

namespace kv {

namespace records {
namespace {

// Searches the items from index `from` to the end, descending into each group from its first item,
// so data nested at any depth counts.
bool hasData(const std::vector<Node>& items, size_t from) {
  for (size_t i = from; i < items.size(); ++i) {
    if (items[i].isData()) return true;
    if (items[i].kind == NodeKind::Group && hasData(items[i].items, 0)) return true;
  }
  return false;
}

// A recursive-descent parser: `s_` is the whole text and `i_` the cursor that every helper
// advances; any error throws `std::invalid_argument` quoting the full text.
class LayoutParser {
 public:
  explicit LayoutParser(std::string_view text) : s_(text) {}

  Node parse() {
    Node root;
    skipBlanks();
    if (!take('(')) fail("it must begin with '('");
    root.items = parseList();
    skipBlanks();
    if (i_ != s_.size()) fail("text after the closing parenthesis");
    // `revert` ends as the index of the last top-level group, or 0 when there is none; for
    // "(I5,(2F9.2),A)" it is 1, and `revertHasData` then checks items 1 and 2.
    root.revert = 0;
    for (size_t k = 0; k < root.items.size(); ++k) {
      if (root.items[k].kind == NodeKind::Group) root.revert = k;
    }
    root.revertHasData = hasData(root.items, root.revert);
    return root;
  }

 private:
  [[noreturn]] void fail(const char* why) const {
    throw std::invalid_argument("bad record layout \"" + std::string(s_) + "\": " + why);
  }
  void skipBlanks() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  // An unsigned number, or -1 when none is there.
  int number() {
    skipBlanks();
    if (!isDigit(peek())) return -1;
    // The bound is checked after every digit, so `v` stays below about 1000010 and the cast to int
    // is exact; "100001" fails on its sixth digit.
    long v = 0;
    while (isDigit(peek())) {
      v = v * 10 + (s_[i_++] - '0');
      if (v > 100000) fail("number too large");
    }
    return static_cast<int>(v);
  }

  // The items up to and including the closing parenthesis of a group.
  std::vector<Node> parseList() {
    std::vector<Node> items;
    skipBlanks();
    // An empty group "()" yields no items.
    if (take(')')) return items;
    for (;;) {
      items.push_back(parseItem());
      skipBlanks();
      if (take(')')) return items;
      if (take(',')) continue;
      // A record end needs no comma on either side of it.
      if (peek() == '/' || items.back().kind == NodeKind::Slash) continue;
      fail("expected ',' or ')'");
    }
  }

  Node parseItem() {
    Node n;
    // -1 means no count was written; an explicit 0 is rejected.
    int count = number();
    if (count == 0) fail("a count of 0");
    skipBlanks();
    char c = peek();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The cursor moves past `c` even at the end of the text; the default branch steps back before
    // failing.
    ++i_;
    switch (c) {
      case '\'':
        if (count != -1) fail("a count before a literal text");
        n.kind = NodeKind::Text;
        for (;;) {
          if (i_ >= s_.size()) fail("unclosed literal text");
          char t = s_[i_++];
          // A doubled quote keeps one quote: 'it''s' gives it's.
          if (t == '\'') {
            if (peek() != '\'') break;
            ++i_;
          }
          n.text += t;
        }
        return n;
      case 'X':
        n.kind = NodeKind::Skip;
        // Text and X return before `repeat` is set, so for X the count becomes the width: "3X"
        // skips 3, "X" skips 1.
        n.w = count == -1 ? 1 : count;
        return n;
      case '/':
        n.kind = NodeKind::Slash;
        break;
      case 'I':
        n.kind = NodeKind::Int;
        n.w = number();
        if (n.w < 1) fail("I needs a width");
        break;
      case 'F':
      case 'G':
        n.kind = c == 'F' ? NodeKind::Fixed : NodeKind::General;
        n.w = number();
        if (n.w < 1) fail("F and G need a width");
        skipBlanks();
        if (!take('.')) fail("F and G need '.d'");
        n.d = number();
        if (n.d < 0) fail("F and G need '.d'");
        if (n.d > 100) fail("more than 100 digits");
        break;
      case 'A':
        n.kind = NodeKind::Alpha;
        n.w = number();
        // A bare "A" leaves `w` at -1, which `itemName` prints as "A".
        if (n.w == 0) fail("A0");
        break;
      case '(':
        n.kind = NodeKind::Group;
        n.items = parseList();
        break;
      default:
        --i_;
        fail("unknown item");
    }
    // Only I, F, G, A, slash and group items carry the count as a repeat.
    n.repeat = count == -1 ? 1 : count;
    return n;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

// Any kind other than Int, Fixed or General is named as an A item; widths are capped at 100000, so
// the names fit `buf`.
std::string itemName(const Node& it) {
  char buf[32];
  switch (it.kind) {
    case NodeKind::Int: std::snprintf(buf, sizeof buf, "I%d", it.w); break;
    case NodeKind::Fixed: std::snprintf(buf, sizeof buf, "F%d.%d", it.w, it.d); break;
    case NodeKind::General: std::snprintf(buf, sizeof buf, "G%d.%d", it.w, it.d); break;
    default:
      if (it.w < 0) return "A";
      std::snprintf(buf, sizeof buf, "A%d", it.w);
  }
  return buf;
}

}  // namespace records

Layout::Layout(std::string_view text)
    : text_(text), root_(std::make_unique<Node>(records::LayoutParser(text).parse())) {}
Layout::~Layout() = default;
// Copies the parsed tree node by node instead of parsing the text again, so each Layout owns its
// own tree.
Layout::Layout(const Layout& o) : text_(o.text_), root_(std::make_unique<Node>(*o.root_)) {}
Layout& Layout::operator=(const Layout& o) {
  if (this != &o) {
    text_ = o.text_;
    root_ = std::make_unique<Node>(*o.root_);
  }
  return *this;
}

}  // namespace kv
