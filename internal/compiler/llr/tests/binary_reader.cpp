// The grammar of the binary form and the stack machine that walks it.
//
// A rule is "Name = a, b, c" (the fields in order) or "Name = a | b | c" (a
// tag, then the alternative it numbers). Terms: another rule, a primitive,
// "list<t>" (a count, then the elements), "opt<t>" (0, or 1 and the value),
// "map<k, v>" (a list of pairs), "enum<N>" (one byte below N), "(a, b)" (a
// group) and "()" (nothing).
#include "compiler/llr/tests/binary_reader.h"

#include <cctype>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"

namespace i_tarno_compiler::llr::testing {

namespace {

// The position of an alternative is its tag, so the text is made by a loop instead of being
// written out: tag 92 is followed by an Orientation byte, the other tags by nothing at all.
std::string builtin_function_rule() {
  // 117 builtins; only ImplicitLayoutInfo (92) carries its orientation.
  std::string rule = "Builtin = ";
  for (int i = 0; i < 117; ++i) {
    if (i > 0) rule += " | ";
    rule += i == 92 ? "Orientation" : "()";
  }
  return rule;
}

// Kind 23 names the rule itself, so a type can hold a type to any depth. The recursion goes
// through the rule's number and costs nothing until bytes are walked.
std::string type_rule() {
  // 35 kinds; five carry a payload.
  std::string rule = "Type = ";
  for (int i = 0; i < 35; ++i) {
    if (i > 0) rule += " | ";
    switch (i) {
      case 4:
      case 5: rule += "Signature"; break;
      case 23: rule += "Type"; break;
      case 24: rule += "StructRef"; break;
      case 25: rule += "EnumRef"; break;
      case 28: rule += "list<(enum<7>, byte)>"; break;
      default: rule += "()"; break;
    }
  }
  return rule;
}

// The order of the rules is free, as a name may be used before its rule comes. The order of
// alternatives within a rule is fixed, as the tag counts them from 0: by "ItemIndex = u | u32" the
// bytes 01 05 are tag 1 and then the u32 5. A group takes commas but no bar, so a choice inside a
// field needs a rule of its own. Adjacent literals without a comma between them form one rule.
constexpr const char* kGrammar[] = {
    "Body = list<NativeClass>, Unit",
    "NativeClass = str, opt<str>, list<(str, Type)>",
    "Unit = list<PublicComponent>, list<SubComponent>, list<u>, list<Global>, opt<PopupMenu>, opt<Translations>",
    "PublicComponent = map<str, PublicProperty>, list<(str, Type)>, ItemTree, str, bool",
    "PublicProperty = str, Type, MR, enum<8>",
    "ItemTree = u, TreeNode",
    "TreeNode = list<u>, ItemIndex, list<TreeNode>, bool, opt<list<ZSource>>",
    "ItemIndex = u | u32",
    "ZSource = Expression | ()",
    "SubComponent = str, list<Property>, list<Callback>, list<Function>, list<ItemInstance>, list<RepeatedElement>,"
    " list<ComponentContainer>, list<PopupWindow>, list<ItemTree>, list<Timer>, list<NestedSubComponent>,"
    " list<(MR, Binding)>, list<(MR, Expression)>, map<LMR, Expression>, list<TwoWayBinding>, list<LMR>,"
    " list<Expression>, list<Expression>, list<opt<Expression>>, Expression, Expression, bool, opt<Expression>,"
    " opt<Expression>, opt<(Orientation, Expression)>, opt<(Orientation, Expression)>, opt<Expression>,"
    " opt<Expression>, opt<Expression>, bool, list<(Expression, Expression)>, opt<list<RowChildTemplate>>,"
    " map<(u32, str), Expression>",
    "Property = str, Type, u",
    "Callback = str, Type, list<Type>, Type, u, bool",
    "Function = str, Type, list<Type>, Expression, u",
    "ItemInstance = str, str, u32",
    "RepeatedElement = Expression, opt<u>, opt<u>, opt<MR>, ItemTree, u32, opt<ListView>, opt<u>",
    "ListView = MR, opt<MR>, opt<MR>, MR, MR, MR, MR",
    "ComponentContainer = u32, u, u32",
    "PopupWindow = ItemTree, Expression, bool",
    "Timer = Expression, Expression, Expression",
    "NestedSubComponent = u, str, u32, u32, u32",
    "TwoWayBinding = LMR, MR, opt<u>, list<str>",
    "RowChildTemplate = u | (u, bool)",
    "Global = str, list<Property>, list<Callback>, list<Function>, map<LMI, Binding>, map<u, Expression>,"
    " list<bool>, map<str, PublicProperty>, list<(str, Type)>, bool, list<str>, bool, bool",
    "Binding = Expression, opt<Animation>, enum<3>, u",
    "Animation = Expression | Expression",
    "MR = (u, LMI) | (u, LMR)",
    "LMR = list<u>, LMI",
    "LMI = u | u | u | u | u | (u, str, enum<2>)",
    "PopupMenu = ItemTree, MR, MR, MR, MR",
    "Translations = list<list<opt<str>>>, list<list<opt<list<str>>>>, list<opt<Expression>>, list<(str, char)>",
    "Orientation = enum<2>",
    "Signature = Type, list<Type>, list<str>",
    "StructRef = enum<37> | StructRecord",
    "StructRecord = list<(str, Type)>, list<(str, Constant)>, StructName",
    "StructName = () | (str, list<str>, list<str>) | enum<37>",
    "EnumRef = enum<40> | (str, list<str>, u, bool, list<str>)",
    "Constant = str | (f64, enum<7>) | bool | (u, EnumRef) | (Constant, Type) | (Constant, char)"
    " | (StructRef, map<str, Constant>) | (Type, list<Constant>)",
    "Expression = str | f64 | bool | Keys | MR | u | (str, Expression) | (str, Type) | (Expression, str)"
    " | (Expression, Expression) | (Expression, Type) | list<Expression> | (Builtin, list<Expression>)"
    " | (MR, list<Expression>) | (MR, list<Expression>) | (Type, str, list<Expression>) | (MR, Expression)"
    " | (u, Expression) | (Expression, Expression, Expression) | (str, u, Expression)"
    " | (Expression, Expression, char) | (Expression, char) | (ImageRef, opt<(u16, u16, u16, u16)>)"
    " | (Expression, Expression, Expression) | (Type, list<Expression>, enum<3>) | (StructRef, map<str, Expression>)"
    " | Easing | MouseCursor | (Expression, list<Stop>) | (opt<(Expression, Expression)>, RadialShape, list<Stop>)"
    " | (Expression, opt<(Expression, Expression)>, list<Stop>) | (u, EnumRef) | (MR, u, opt<Expression>, u)"
    " | (MR, u, Expression, Expression, u, opt<Expression>, u)"
    " | (str, opt<str>, opt<str>, list<LayoutElement>, Orientation, opt<Expression>, Expression)"
    " | (str, str, opt<str>, opt<str>, list<FlexElement>, opt<Expression>, Expression)"
    " | (Expression, Expression, list<FlexCell>) | (Expression, Expression, list<BoxCell>)"
    " | (list<Expression>, list<FlexCell>) | (str, str, str, list<GridElement>, Expression)"
    " | (Type, enum<2>, Expression, Expression) | () | () | (Expression, u, opt<Expression>) | (str, Expression)"
    " | list<f32> | (Expression, str)",
    "Keys = str, bool, bool, bool, bool, bool, bool",
    "ImageRef = () | str | str | (u, str) | u",
    "Easing = () | (f32, f32, f32, f32) | () | () | () | () | () | () | f32",
    "MouseCursor = Expression | (Expression, Expression, Expression)",
    "Stop = Expression, Expression",
    "RadialShape = opt<Expression> | opt<(Expression, Expression)>",
    "LayoutRepeated = u, opt<list<RowChildTemplate>>, opt<Expression>",
    "LayoutElement = Expression | LayoutRepeated",
    "FlexElement = (Expression, Expression, Expression) | LayoutRepeated",
    "FlexCell = Expression | LayoutRepeated | ()",
    "BoxCell = Expression | LayoutRepeated",
    "GridElement = Expression | (bool, u, opt<list<RowChildTemplate>>)",
    "Resource = opt<PreRendered>",
    "PreRendered = Textures | Font",
    "Textures = u32, u32, u32, u32, bytes, list<Texture>",
    "Texture = i32, i32, i32, i32, enum<5>, u32, u",
    "Font = bytes, list<char>, f32, f32, f32, f32, f32, list<Glyphs>, u16, byte, byte",
    "Glyphs = i16, list<Glyph>",
    "Glyph = i16, i16, i16, i16, i16, bytes",
};

// U, U16, U32, I16 and I32 are variable-length integers that differ here in the width allowed.
// Byte and the floats have a fixed size; Str, Char and Bytes start with their length.
enum class Primitive : std::uint8_t { Byte, Bool, U, U16, U32, I16, I32, F32, F64, Str, Char, Bytes };

// One piece of a rule. Nodes refer to each other by index into Grammar::nodes and not by pointer,
// so the vector may grow and a whole Grammar may be copied without mending anything.
struct Node {
  enum class Kind : std::uint8_t { Primitive, Sequence, Choice, List, Optional, Enum, Rule };
  Kind kind = Kind::Sequence;
  Primitive primitive = Primitive::Byte;
  // Sequence, choice: the parts; list, optional: the element.
  std::vector<std::size_t> items;
  // Enum: the bound; rule: the rule's number.
  std::size_t number = 0;
};

Node node_of(Node::Kind kind) {
  Node node;
  node.kind = kind;
  return node;
}

// rule_names and rule_bodies run in parallel, indexed by a rule's number, and rule_numbers leads
// from the name to that number. A body of SIZE_MAX marks a rule that has been named but not yet
// defined. Both vectors must be extended together whenever a name is added to the map.
struct Grammar {
  std::vector<Node> nodes;
  std::vector<std::string> rule_names;
  std::vector<std::size_t> rule_bodies;
  // The transparent comparison lets read_as look up a string_view without building a string.
  std::map<std::string, std::size_t, std::less<>> rule_numbers;

  std::size_t add(Node node) {
    nodes.push_back(std::move(node));
    return nodes.size() - 1;
  }
};

// Parses the fixed grammar text; its nesting is that of the text above.
class GrammarParser {
 public:
  GrammarParser(Grammar& grammar, std::string_view text) : grammar_(grammar), text_(text) {}

  // Parses the alternatives and returns the index of the node that stands for all of them. A comma
  // binds tighter than a bar, so "a, b | c" is a choice between the pair and c.
  std::size_t right_side() {
    std::vector<std::size_t> alternatives{sequence()};
    while (accept('|')) alternatives.push_back(sequence());
    // A rule without a bar gets no Choice node, and so no tag is read for it: "Orientation =
    // enum<2>" is one byte in all.
    if (alternatives.size() == 1) return alternatives.front();
    Node choice = node_of(Node::Kind::Choice);
    choice.items = std::move(alternatives);
    return grammar_.add(std::move(choice));
  }
  // right_side stops quietly at the first character it has no use for. This check turns a
  // leftover, such as the bracket in "u)", into an error.
  void expect_end() {
    skip_space();
    if (position_ != text_.size()) fail("end of rule");
  }

 private:
  // A single part is returned as it is, so "(u)" and "u" give the same kind of node.
  std::size_t sequence() {
    std::vector<std::size_t> parts{term()};
    while (accept(',')) parts.push_back(term());
    if (parts.size() == 1) return parts.front();
    Node sequence = node_of(Node::Kind::Sequence);
    sequence.items = std::move(parts);
    return grammar_.add(std::move(sequence));
  }

  // Tries the reserved words, then the primitives, and takes what is left as the name of a rule.
  // "list" and "opt" hold one term, so an element of several fields has to be a group, as in
  // "list<(str, Type)>".
  std::size_t term() {
    if (accept('(')) {
      // "()" becomes a Sequence without items: the walker pushes nothing for it and reads no byte.
      if (accept(')')) return grammar_.add(node_of(Node::Kind::Sequence));
      std::size_t group = sequence();
      expect(')');
      return group;
    }
    std::string name = identifier();
    if (name == "list" || name == "opt") {
      expect('<');
      Node node = node_of(name == "list" ? Node::Kind::List : Node::Kind::Optional);
      node.items = {term()};
      expect('>');
      return grammar_.add(std::move(node));
    }
    // A map is built as a list of two-part sequences, so the walker needs no case for it. The keys
    // are read like other values; neither their order nor their being distinct is looked at.
    if (name == "map") {
      expect('<');
      Node pair = node_of(Node::Kind::Sequence);
      pair.items.push_back(term());
      expect(',');
      pair.items.push_back(term());
      expect('>');
      Node list = node_of(Node::Kind::List);
      list.items = {grammar_.add(std::move(pair))};
      return grammar_.add(std::move(list));
    }
    if (name == "enum") {
      expect('<');
      Node node = node_of(Node::Kind::Enum);
      // identifier() accepts digits as well as letters, so it also reads the bound.
      node.number = std::stoul(identifier());
      expect('>');
      return grammar_.add(std::move(node));
    }
    static const std::map<std::string, Primitive, std::less<>> kPrimitives = {
        {"byte", Primitive::Byte}, {"bool", Primitive::Bool}, {"u", Primitive::U},     {"u16", Primitive::U16},
        {"u32", Primitive::U32},   {"i16", Primitive::I16},   {"i32", Primitive::I32}, {"f32", Primitive::F32},
        {"f64", Primitive::F64},   {"str", Primitive::Str},   {"char", Primitive::Char}, {"bytes", Primitive::Bytes},
    };
    if (auto found = kPrimitives.find(name); found != kPrimitives.end()) {
      Node node = node_of(Node::Kind::Primitive);
      node.primitive = found->second;
      return grammar_.add(std::move(node));
    }
    Node rule = node_of(Node::Kind::Rule);
    // A name met for the first time takes the next free number and a body of SIZE_MAX until
    // add_rule fills it in. For a known name emplace changes nothing and gives the number it
    // already has. Storing the number and not the body is what lets rules refer to themselves and
    // to later ones.
    auto [it, inserted] = grammar_.rule_numbers.emplace(name, grammar_.rule_names.size());
    if (inserted) {
      grammar_.rule_names.push_back(name);
      grammar_.rule_bodies.push_back(SIZE_MAX);
    }
    rule.number = it->second;
    return grammar_.add(std::move(rule));
  }

  // The cast to unsigned char is needed because isalnum is undefined for negative values. The
  // result is never empty: a missing name, as in "list<>", ends in fail.
  std::string identifier() {
    skip_space();
    std::size_t start = position_;
    while (position_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[position_])) != 0)) ++position_;
    if (start == position_) fail("a name");
    return std::string(text_.substr(start, position_ - start));
  }
  // Leading spaces are consumed even when the character does not match; apart from that a miss
  // leaves the position alone, so callers can try one character after another.
  bool accept(char c) {
    skip_space();
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!accept(c)) fail(std::string(1, c));
  }
  void skip_space() {
    while (position_ < text_.size() && text_[position_] == ' ') ++position_;
  }
  // A faulty rule text is a mistake in the program or the test, so it ends here and is not
  // returned as an error, unlike faults in the bytes, which Walker reports to its caller.
  [[noreturn]] void fail(const std::string& what) {
    i_tarno_common::internal_error(fmt::format("grammar: expected {} at {} of \"{}\"", what, position_, text_));
  }

  Grammar& grammar_;
  std::string_view text_;
  std::size_t position_ = 0;
};

// The rule must contain " = " with one space on each side; the 3 below is its length.
void add_rule(Grammar& grammar, std::string_view rule) {
  auto equals = rule.find(" = ");
  std::string name(rule.substr(0, equals));
  GrammarParser parser(grammar, rule.substr(equals + 3));
  std::size_t body = parser.right_side();
  parser.expect_end();
  // The right side has been parsed by now, so the names in it were numbered first: after "Body =
  // list<NativeClass>, Unit" NativeClass is 0, Unit is 1 and Body is 2. If an earlier rule already
  // mentioned this name, its number is reused and only the body is set.
  auto [it, inserted] = grammar.rule_numbers.emplace(name, grammar.rule_names.size());
  if (inserted) {
    grammar.rule_names.push_back(name);
    grammar.rule_bodies.push_back(SIZE_MAX);
  }
  grammar.rule_bodies[it->second] = body;
}

// Can run only after the last rule is added, since until then an open name is legal. A misspelt
// name would otherwise leave SIZE_MAX as a body, which the walker would use as an index into the
// nodes.
void check_complete(const Grammar& grammar) {
  for (std::size_t i = 0; i < grammar.rule_names.size(); ++i) {
    if (grammar.rule_bodies[i] == SIZE_MAX) i_tarno_common::internal_error("grammar: no rule " + grammar.rule_names[i]);
  }
}

Grammar build_grammar() {
  Grammar grammar;
  for (const char* rule : kGrammar) add_rule(grammar, rule);
  add_rule(grammar, builtin_function_rule());
  add_rule(grammar, type_rule());
  check_complete(grammar);
  return grammar;
}

// Built on the first call and shared by the later ones. It is const, so read_as has to copy it
// before adding a rule.
const Grammar& grammar() {
  static const Grammar kGrammarTables = build_grammar();
  return kGrammarTables;
}

// The length of the UTF-8 sequence that `lead` starts; 0 for a byte that
// starts none.
std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  // Continuation bytes end up here, as do 0xF8 and above: 0xA9 shifted by 5, 4 and 3 gives 0x5,
  // 0xA and 0x15, which match none of the patterns.
  return 0;
}

// Goes from lead byte to lead byte and wants a byte of the form 10xxxxxx at each place between: E2
// 82 AC is one sequence of three. Empty input passes.
bool valid_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t length = sequence_length(bytes[i]);
    // Must come before the inner loop, which reads up to bytes[i + length - 1].
    if (length == 0 || i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Walks one input once: nothing sets the position or the error back, so each reading needs a new
// Walker. The reading methods report a failure through error_ and return a zero or an empty span,
// so a caller has to test error_ before it relies on a value.
class Walker {
 public:
  Walker(const Grammar& grammar, std::span<const std::uint8_t> bytes) : grammar_(grammar), bytes_(bytes) {}

  // Pops a node, lets it read its own bytes and pushes the nodes that must follow. Nesting in the
  // data therefore grows this vector and not the call stack.
  tl::expected<ReadCounts, std::string> walk(std::size_t rule) {
    struct Task {
      std::size_t node;
      // For a list being read: the elements still to come.
      std::uint64_t remaining = 0;
    };
    std::vector<std::size_t> rule_counts(grammar_.rule_names.size());
    // The starting rule is entered through its body and never as a Rule node, so its match is
    // counted here.
    ++rule_counts[rule];
    current_rule_ = rule;
    std::vector<Task> stack{{grammar_.rule_bodies[rule]}};
    while (!stack.empty() && !error_) {
      // Copied before the pop, as the pushes below may move the stack's storage.
      Task task = stack.back();
      stack.pop_back();
      const Node& node = grammar_.nodes[task.node];
      switch (node.kind) {
        case Node::Kind::Rule:
          ++rule_counts[node.number];
          current_rule_ = node.number;
          stack.push_back({grammar_.rule_bodies[node.number]});
          break;
        case Node::Kind::Primitive: primitive(node.primitive); break;
        case Node::Kind::Sequence:
          // Pushed from last to first, so that the first part is on top and is read first.
          for (auto it = node.items.rbegin(); it != node.items.rend(); ++it) stack.push_back({*it});
          break;
        case Node::Kind::Choice: {
          std::uint64_t tag = varint(64, "a variant number");
          if (error_) break;
          // Checked before the tag is used as an index; tags run from 0 to the number of
          // alternatives less one.
          if (tag >= node.items.size()) {
            fail(fmt::format("a variant number below {}, found {}", node.items.size(), tag));
            break;
          }
          stack.push_back({node.items[tag]});
          break;
        }
        case Node::Kind::List: {
          // Zero means that the count has not been read yet. A list is pushed back only with at
          // least 1 remaining, so the two cases cannot be confused.
          std::uint64_t count = task.remaining;
          if (count == 0) {
            count = varint(64, "a count");
            // Each element takes a byte at least: a longer count cannot fit.
            if (!error_ && count > bytes_.size() - position_) fail(fmt::format("a count that fits, found {}", count));
            if (error_ || count == 0) break;
          }
          // The rest of the list goes below the element, which is thus read completely first. For
          // a count of 3 the list returns with 2, then with 1, and then not at all. One entry
          // stands for all remaining elements, so a long list does not fill the stack.
          if (count > 1) stack.push_back({task.node, count - 1});
          stack.push_back({node.items.front()});
          break;
        }
        case Node::Kind::Optional: {
          std::uint8_t present = byte("an optional's 0 or 1");
          if (present > 1) fail(fmt::format("an optional's 0 or 1, found {}", present));
          if (!error_ && present == 1) stack.push_back({node.items.front()});
          break;
        }
        case Node::Kind::Enum: {
          std::uint8_t value = byte("a one-byte variant");
          if (!error_ && value >= node.number) fail(fmt::format("a one-byte variant below {}, found {}", node.number, value));
          break;
        }
      }
    }
    // Bytes left over mean that the writer and the grammar disagree, even if each step matched.
    if (!error_ && position_ != bytes_.size()) {
      fail(fmt::format("the end, {} bytes are left", bytes_.size() - position_));
    }
    if (error_) return tl::unexpected(*error_);
    ReadCounts counts;
    for (std::size_t i = 0; i < rule_counts.size(); ++i) {
      // Rules that never matched are left out; ReadCounts::count gives 0 for them.
      if (rule_counts[i] != 0) counts.rules.emplace(grammar_.rule_names[i], rule_counts[i]);
    }
    return counts;
  }

 private:
  // Keeps the first failure, since those after it are mere consequences. The position is that of
  // the next unread byte, so for a bad one-byte tag it is one past the tag.
  void fail(const std::string& what) {
    if (error_) return;
    error_ = fmt::format("at byte {} in {}: expected {}", position_, grammar_.rule_names[current_rule_], what);
  }

  std::uint8_t byte(std::string_view what) {
    if (position_ >= bytes_.size()) {
      fail(std::string(what) + " past the end");
      return 0;
    }
    return bytes_[position_++];
  }

  // Seven bits per byte, lowest group first, the high bit set while more bytes follow: AC 02 is 44
  // + (2 << 7) = 300. The number of bytes allowed is the width divided by 7, rounded up: 3 for 16
  // bits, 5 for 32, 10 for 64.
  std::uint64_t varint(int bits, std::string_view what) {
    std::uint64_t value = 0;
    int groups = (bits + 6) / 7;
    for (int i = 0; i < groups; ++i) {
      std::uint8_t b = byte(what);
      if (error_) return 0;
      value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) {
        // Three groups hold 21 bits, so a 16-bit value can still be too large: FF FF 03 is 65535
        // and passes, FF FF 07 is 131071 and fails. The test for 64 comes first because shifting
        // by the full width is undefined.
        if (bits < 64 && (value >> bits) != 0) fail(fmt::format("{} of {} bits, found {}", what, bits, value));
        return value;
      }
    }
    fail(fmt::format("{} of at most {} bytes", what, groups));
    return 0;
  }

  // Compares with what is left instead of adding to the position, as a huge length read from the
  // input could overflow the sum.
  std::span<const std::uint8_t> run(std::uint64_t length, std::string_view what) {
    if (length > bytes_.size() - position_) {
      fail(fmt::format("{} of {} bytes, {} are left", what, length, bytes_.size() - position_));
      return {};
    }
    auto run = bytes_.subspan(position_, length);
    position_ += length;
    return run;
  }

  // Checks a value and drops it. Signed integers are checked for their width alone, and a float
  // may have any bit pattern.
  void primitive(Primitive primitive) {
    switch (primitive) {
      case Primitive::Byte: byte("a byte"); return;
      case Primitive::Bool: {
        std::uint8_t b = byte("a boolean");
        if (b > 1) fail(fmt::format("a boolean, found {}", b));
        return;
      }
      case Primitive::U: varint(64, "an unsigned integer"); return;
      case Primitive::U16: varint(16, "an unsigned integer"); return;
      case Primitive::U32: varint(32, "an unsigned integer"); return;
      case Primitive::I16: varint(16, "a signed integer"); return;
      case Primitive::I32: varint(32, "a signed integer"); return;
      case Primitive::F32: run(4, "a float"); return;
      case Primitive::F64: run(8, "a float"); return;
      case Primitive::Str: {
        // If the length itself fails, varint returns 0 and run yields an empty span; the first
        // error stands.
        auto text = run(varint(64, "a string length"), "a string");
        if (!error_ && !valid_utf8(text)) fail("a string of UTF-8");
        return;
      }
      case Primitive::Char: {
        std::uint8_t length = byte("a character's length");
        if (error_) return;
        if (length < 1 || length > 4) {
          fail(fmt::format("a character of 1 to 4 bytes, found {}", length));
          return;
        }
        auto text = run(length, "a character");
        // The second test refuses several characters under one length: "ab" with length 2 is valid
        // UTF-8, but its first byte starts a sequence of 1. text[0] exists, because the length is
        // at least 1 and run did not fail.
        if (!error_ && (!valid_utf8(text) || sequence_length(text[0]) != length)) fail("one character of UTF-8");
        return;
      }
      case Primitive::Bytes: run(varint(64, "a byte count"), "bytes"); return;
    }
  }

  const Grammar& grammar_;
  std::span<const std::uint8_t> bytes_;
  // Never beyond bytes_.size(), as byte and run check before they advance it; the subtractions
  // from the size rely on this.
  std::size_t position_ = 0;
  // The rule entered last, used for messages alone. Leaving a rule does not set it back.
  std::size_t current_rule_ = 0;
  std::optional<std::string> error_;
};

}  // namespace

// A rule's name uses the shared tables. Other text, even a bare "u", is parsed as the right side
// of a new rule "Read" in a copy, and "Read" then shows up in the counts with 1.
tl::expected<ReadCounts, std::string> read_as(std::string_view rule, std::span<const std::uint8_t> bytes) {
  const Grammar& g = grammar();
  if (auto found = g.rule_numbers.find(rule); found != g.rule_numbers.end()) return Walker(g, bytes).walk(found->second);
  Grammar extended = g;
  add_rule(extended, "Read = " + std::string(rule));
  // A name in `rule` that the grammar lacks was just registered without a body, and is caught
  // here.
  check_complete(extended);
  return Walker(extended, bytes).walk(extended.rule_numbers.at("Read"));
}

}  // namespace i_tarno_compiler::llr::testing
