#include "lsp/fmt/fmt.h"

#include "lsp/fmt/engine.h"
#include "lsp/fmt/tool.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "helpers/testing/expected_file.h"

namespace tarno_lsp::formatter {
namespace {

namespace fs = std::filesystem;
using i_tarno_compiler::BuildDiagnostics;

std::string format(const std::string& source) {
  BuildDiagnostics diags;
  auto root = i_tarno_compiler::parse(source, std::nullopt, diags);
  return format_to_string(root);
}

// What the engine's lookaround over views answers, computed over cursors
// the plain way, token by token.
bool cursor_has_newline_before(const i_tarno_compiler::SyntaxToken& token) {
  auto before = token.prev_token();
  return before && before->kind() == i_tarno_compiler::SyntaxKind::Whitespace &&
         before->text().find('\n') != std::string_view::npos;
}
std::optional<i_tarno_compiler::SyntaxKind> cursor_next_non_trivia_kind(const i_tarno_compiler::NodeOrToken& element) {
  if (element.as_node()) return element.kind();
  for (std::optional<i_tarno_compiler::SyntaxToken> token = *element.as_token(); token; token = token->next_token())
    if (!i_tarno_compiler::is_trivia(token->kind())) return token->kind();
  return std::nullopt;
}
std::optional<i_tarno_compiler::SyntaxKind> cursor_prev_non_trivia_kind(const i_tarno_compiler::SyntaxToken& token) {
  for (std::optional<i_tarno_compiler::SyntaxToken> t = token; t; t = t->prev_token())
    if (!i_tarno_compiler::is_trivia(t->kind())) return t->kind();
  return std::nullopt;
}

using tarno_testing::read_file;

// The tokens that carry meaning, with the commas before a closing brace left
// out: the formatter adds those to long import and export lists.
std::vector<std::string> significant_tokens(const std::string& text) {
  auto tokens = i_tarno_compiler::lex(text);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == i_tarno_compiler::SyntaxKind::Whitespace) continue;
    if (tokens[i].kind == i_tarno_compiler::SyntaxKind::Comma) {
      std::size_t next = i + 1;
      while (next < tokens.size() && i_tarno_compiler::is_trivia(tokens[next].kind)) ++next;
      if (next < tokens.size() && tokens[next].kind == i_tarno_compiler::SyntaxKind::RBrace) continue;
    }
    out.emplace_back(tokens[i].text);
  }
  return out;
}

// Golden pairs: every NAME.tarno in the cases directory formats to
// NAME.expected. TARNO_UPDATE_EXPECT=1 rewrites the expected files (read the
// diff before committing it).
TEST(Format, GoldenCases) {
  std::size_t cases = 0;
  for (const auto& entry : fs::directory_iterator(TARNO_FMT_CASES_DIR)) {
    if (entry.path().extension() != ".tarno") continue;
    SCOPED_TRACE(entry.path().filename().string());
    fs::path expected_path = entry.path();
    expected_path.replace_extension(".expected");
    const std::string source = read_file(entry.path());
    const std::string formatted = format(source);
    tarno_testing::expect_file(expected_path, formatted);
    EXPECT_EQ(format(formatted), formatted) << "not idempotent";
    EXPECT_EQ(significant_tokens(formatted), significant_tokens(source));
    ++cases;
  }
  EXPECT_GT(cases, 20u);
}

struct Case {
  const char* source;
  const char* expected;
};

TEST(Format, Rules) {
  const Case cases[] = {
      // Three empty lines between top-level items survive as they are, spaces included.
      {"component A {}\n\n  \n\ncomponent B {}", "component A { }\n\n  \n\ncomponent B { }\n"},
      // However many empty lines end the source, one line feed ends the output.
      {"component A {}\n\n\n\n", "component A { }\n"},
      {"", ""},
      // An element holding only a comment: the brace goes on its own line.
      {"component A { Rectangle { /* c */ } }", "component A {\n    Rectangle { /* c */\n    }\n}\n"},
      // Without a semicolon the two-way binding ends no line; the brace does.
      {"component A { x <=> y }", "component A {\n    x <=> y\n}\n"},
      {"component A { f => { if a { b(); } else if c { d(); } } }",
       "component A {\n    f => { if a { b(); } else if c { d(); } }\n}\n"},
      {"component A { x: a  +  b  +  c; }", "component A {\n    x: a + b + c;\n}\n"},
      // A comment keeps the source text after it up to the next token.
      {"component A { x: { a: 1 // c\n}; }", "component A {\n    x: { a: 1 // c\n};\n}\n"},
      {"component A {\n    transitions [\n        out hovered : {\n            animate x { duration: 2ms; }\n        "
       "}\n    ]\n\n    T {}\n}\n",
       "component A {\n    transitions [\n        out hovered: {\n            animate x { duration: 2ms; }\n        "
       "}\n    ]\n\n    T { }\n}\n"},
      {"export { A } from \"x.tarno\";", "export { A } from \"x.tarno\";\n"},
      {"struct S { a: int = 1, b: string, }", "struct S {\n    a: int = 1,\n    b: string,\n}\n"},
      {"component A { @children }", "component A {\n    @children\n}\n"},
      {"component A { changed x => { a(); } }", "component A {\n    changed x => { a(); }\n}\n"},
      // A declaration's binding is spaced as a binding is.
      {"component A { in property<int>  a :   1+2; }", "component A {\n    in property <int> a: 1 + 2;\n}\n"},
      {"component A { property <string> t:\"x\"; text:\"x\"; }",
       "component A {\n    property <string> t: \"x\";\n    text: \"x\";\n}\n"},
      {"component A { in-out property <int> a:{ 1 } }", "component A {\n    in-out property <int> a: { 1 }\n}\n"},
      {"component A { in property <int> a <=> b; }", "component A {\n    in property <int> a <=> b;\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(format(c.source), c.expected);
  }
}

// Lists switch to one item per line at a measured length of 80.
TEST(Format, ListLengthThresholds) {
  auto array_of = [](std::size_t content) {
    // Two elements: content length + 2 * 2.
    std::string a(content / 2, 'a');
    std::string b(content - content / 2, 'b');
    return "component A { x: [" + a + ", " + b + "]; }";
  };
  EXPECT_EQ(format(array_of(75)),
            "component A {\n    x: [" + std::string(37, 'a') + ", " + std::string(38, 'b') + "];\n}\n");
  EXPECT_EQ(format(array_of(76)), "component A {\n    x: [\n        " + std::string(38, 'a') + ",\n        " +
                                      std::string(38, 'b') + "\n    ];\n}\n");

  auto object_type_of = [](std::size_t name_length) {
    // Members "n: int," and "<name>: int": 5 + 1 + name_length + 4 bytes.
    return "struct S { n: int, " + std::string(name_length, 'm') + ": int }";
  };
  EXPECT_EQ(format(object_type_of(69)), "struct S { n: int, " + std::string(69, 'm') + ": int }\n");
  EXPECT_EQ(format(object_type_of(70)), "struct S {\n    n: int,\n    " + std::string(70, 'm') + ": int\n}\n");
  // A comment forces several lines; it keeps the space in front of it.
  EXPECT_EQ(format("struct S { /* c */ n: int }"), "struct S { /* c */ n: int\n}\n");

  auto exports_of = [](std::size_t length) {
    // "export { A, " + name + " }" is 14 bytes plus the name.
    return "export { A, " + std::string(length - 14, 'B') + " }";
  };
  EXPECT_EQ(format(exports_of(80)), exports_of(80) + "\n");
  EXPECT_EQ(format(exports_of(81)), "export {\n    A,\n    " + std::string(67, 'B') + ",\n}\n");

  // Written tightly, a list can fit in 80 bytes and pass them once formatted:
  // it is measured as it would stand on one line too, so that the next run
  // lays it out as the first did.
  // The source of a list "A, BBB…" that is `length` bytes on one line, where
  // all but the B's take `fixed` bytes; and the B's.
  auto tight = [](std::size_t length, const std::string& before, const std::string& after, std::size_t fixed) {
    return std::pair{before + "A," + std::string(length - fixed, 'B') + after, std::string(length - fixed, 'B')};
  };
  // The import keeps the source whitespace after its keyword: a space.
  const auto [import_80, import_name_80] = tight(80, "import {", "}from\"x\";", 24);
  const auto [import_81, import_name_81] = tight(81, "import {", "}from\"x\";", 24);
  EXPECT_EQ(format(import_80), "import { A, " + import_name_80 + " } from \"x\";\n");
  EXPECT_EQ(format(import_81), "import {\n    A,\n    " + import_name_81 + ",\n} from \"x\";\n");
  const auto [export_80, export_name_80] = tight(80, "export{", "}", 14);
  const auto [export_81, export_name_81] = tight(81, "export{", "}", 14);
  EXPECT_EQ(format(export_80), "export { A, " + export_name_80 + " }\n");
  EXPECT_EQ(format(export_81), "export {\n    A,\n    " + export_name_81 + ",\n}\n");
  for (const std::string& source : {import_80, import_81, export_80, export_81}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(format(format(source)), format(source));
  }

  const std::string long_value(80, 'v');
  EXPECT_EQ(format("enum E { " + long_value + " }"), "enum E {\n    " + long_value + "\n}\n");
}

// A buffer receives exactly the bytes a run wrote, in order, when the run
// returns: across the writer's block size, with pieces longer than a block
// (a long comment, deep indentation) and with plain writes in between.
TEST(Format, FileWriterBufferHoldsEveryByteInOrder) {
  for (const std::size_t members : {1, 60, 61, 400}) {
    for (const std::size_t comment : {0, 10, 5000}) {
      SCOPED_TRACE(std::to_string(members) + " members, comment " + std::to_string(comment));
      std::string source = "component A {";
      for (std::size_t i = 0; i < members; ++i) source += " x" + std::to_string(i) + ":  " + std::to_string(i) + ";";
      if (comment > 0) source += " /*" + std::string(comment, 'c') + "*/";
      source += " }";
      BuildDiagnostics diags;
      auto root = i_tarno_compiler::parse(source, std::nullopt, diags);
      const std::string expected = format_to_string(root);

      std::string buffer = "head;";
      FileWriter writer(buffer);
      FormatState state;
      ASSERT_TRUE(format_node(root, writer, state));
      EXPECT_EQ(buffer, "head;" + expected);
      ASSERT_TRUE(writer.write("tail;"));
      EXPECT_EQ(buffer, "head;" + expected + "tail;");
      FormatState again;
      ASSERT_TRUE(format_node(root, writer, again));
      EXPECT_EQ(buffer, "head;" + expected + "tail;" + expected);
    }
  }
}

// Pieces of every length around the sizes the writer copies differently
// (nothing, up to 3, 4 to 7, 8 to 16, longer) arrive whole and in order.
TEST(Format, FileWriterCopiesPiecesOfEveryLength) {
  std::string buffer;
  std::string expected;
  {
    FileWriter writer(buffer);
    for (std::size_t size = 0; size <= 40; ++size) {
      std::string piece;
      for (std::size_t i = 0; i < size; ++i) piece += static_cast<char>('a' + (size + i) % 26);
      ASSERT_TRUE(writer.insert_content(piece));
      expected += piece;
    }
    writer.sync();
    EXPECT_EQ(buffer, expected);
  }
  EXPECT_EQ(buffer, expected);
}

// Values and errors survive their packing into one word, at the edges of
// what each half holds.
TEST(Format, OutcomeCarriesValuesAndErrors) {
  EXPECT_TRUE(Result());
  EXPECT_TRUE(*Outcome<bool>(true));
  EXPECT_FALSE(*Outcome<bool>(false));
  EXPECT_TRUE(Outcome<bool>(false));
  const std::optional<i_tarno_compiler::SyntaxKind> kinds[] = {
      std::nullopt, i_tarno_compiler::SyntaxKind(0), i_tarno_compiler::SyntaxKind::Comma,
      i_tarno_compiler::SyntaxKind(std::numeric_limits<std::uint16_t>::max())};
  for (const auto kind : kinds) {
    const Outcome<std::optional<i_tarno_compiler::SyntaxKind>> found = kind;
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, kind);
  }
  const WriteError errors[] = {{IoErrorKind::InvalidData, 0},
                               {IoErrorKind::BrokenPipe, EPIPE},
                               {IoErrorKind::IsADirectory, std::numeric_limits<int>::max()},
                               {IoErrorKind::Other, -1}};
  for (const WriteError error : errors) {
    const Result failed = tl::unexpected(error);
    const Outcome<bool> failed_flag = tl::unexpected(error);
    for (const WriteError carried : {failed.error(), failed_flag.error()}) {
      EXPECT_FALSE(failed);
      EXPECT_FALSE(failed_flag);
      EXPECT_EQ(carried.kind, error.kind);
      EXPECT_EQ(carried.error_number, error.error_number);
    }
  }
}

// A failing write stops the run and comes back as the run's result, with
// the number the system gave.
TEST(Format, WriteFailureEndsTheRun) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  std::setvbuf(full, nullptr, _IONBF, 0);
  BuildDiagnostics diags;
  auto root = i_tarno_compiler::parse("component A { x: 1; y: 2; }", std::nullopt, diags);
  FileWriter writer(full);
  FormatState state;
  const Result result = format_node(root, writer, state);
  std::fclose(full);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, IoErrorKind::Other);
  EXPECT_EQ(result.error().error_number, ENOSPC);
  EXPECT_EQ(state.tokens_written, 1u);
}

// A stream written in blocks: the calls it gets and the bytes they carry.
struct RecordedStream {
  std::vector<std::size_t> writes;
  std::string bytes;
};

std::FILE* recording_stream(RecordedStream& recorded) {
  cookie_io_functions_t functions{};
  functions.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
    auto* r = static_cast<RecordedStream*>(cookie);
    r->writes.push_back(size);
    r->bytes.append(data, size);
    return static_cast<ssize_t>(size);
  };
  std::FILE* stream = fopencookie(&recorded, "w", functions);
  if (stream) std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

std::string members_source(std::size_t members) {
  std::string source = "component A {";
  for (std::size_t i = 0; i < members; ++i) source += " x" + std::to_string(i) + ":  " + std::to_string(i) + ";";
  return source + " }";
}

// Written in blocks, a stream gets the bytes a buffer gets, in calls of a
// whole block each but the last; what comes after `flush` and what is left
// when the writer goes follow in order.
TEST(Format, StreamInBlocksGetsEveryByteInLargeWrites) {
  for (const std::size_t members : {0, 3, 20'000}) {
    SCOPED_TRACE(std::to_string(members) + " members");
    BuildDiagnostics diags;
    auto root = i_tarno_compiler::parse(members_source(members), std::nullopt, diags);
    const std::string expected = format_to_string(root);
    RecordedStream recorded;
    std::FILE* stream = recording_stream(recorded);
    ASSERT_TRUE(stream);
    {
      FileWriter writer(stream, StreamWrites::in_blocks);
      FormatState state;
      ASSERT_TRUE(format_node(root, writer, state));
      ASSERT_TRUE(writer.write("tail;"));
      ASSERT_TRUE(writer.flush());
      EXPECT_EQ(recorded.bytes, expected + "tail;");
      ASSERT_TRUE(writer.insert_content("left;"));
    }
    std::fclose(stream);
    EXPECT_EQ(recorded.bytes, expected + "tail;left;");
    ASSERT_GE(recorded.writes.size(), 2u);
    for (std::size_t i = 0; i + 2 < recorded.writes.size(); ++i) EXPECT_GE(recorded.writes[i], FileWriter::kBlockSize);
    if (members == 20'000) {
      EXPECT_GE(recorded.writes.size(), 4u);
    }
  }
}

// A stream that refuses a block stops the run there, with the number the
// system gave; the tokens after the block are not formatted.
TEST(Format, WriteFailureInBlocksEndsTheRun) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  std::setvbuf(full, nullptr, _IONBF, 0);
  BuildDiagnostics diags;
  auto root = i_tarno_compiler::parse(members_source(20'000), std::nullopt, diags);
  FormatState state;
  Result result;
  {
    FileWriter writer(full, StreamWrites::in_blocks);
    result = format_node(root, writer, state);
  }
  std::fclose(full);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, IoErrorKind::Other);
  EXPECT_EQ(result.error().error_number, ENOSPC);
  EXPECT_LT(state.tokens_written, 20'000u);
}

TEST(Format, WhitespaceRequests) {
  FormatState state;
  state.indent_level = 2;
  state.new_line();
  state.new_line();
  EXPECT_EQ(state.pending_whitespace, "\n\n        ");

  FormatState after_space;
  after_space.insert_whitespace();
  after_space.new_line();
  EXPECT_EQ(after_space.pending_whitespace, "\n ");

  FormatState single;
  single.single_line = true;
  single.new_line();
  EXPECT_EQ(single.pending_whitespace, " ");

  FormatState after_comment;
  after_comment.verbatim_after_comment = true;
  after_comment.new_line();
  after_comment.insert_whitespace();
  EXPECT_FALSE(after_comment.pending_whitespace);
  EXPECT_FALSE(after_comment.whitespace_decided);
}

// Indentation deeper than any short text the engine keeps at hand comes out
// exactly as shallow indentation does.
TEST(Format, DeepIndentation) {
  for (const std::size_t depth : {3, 63, 64, 100}) {
    SCOPED_TRACE(depth);
    std::string source = "component A {";
    std::string expected = "component A {\n";
    for (std::size_t level = 1; level <= depth; ++level) {
      source += " B {";
      expected += std::string(4 * level, ' ') + "B {\n";
    }
    source += " x: 1; ";
    expected += std::string(4 * (depth + 1), ' ') + "x: 1;\n";
    for (std::size_t level = depth + 1; level-- > 0;) {
      source += "}";
      expected += std::string(4 * level, ' ') + "}\n";
    }
    EXPECT_EQ(format(source), expected);
  }
}

TEST(Format, Lookahead) {
  BuildDiagnostics diags;
  auto root = i_tarno_compiler::parse("component A {} \n// c\n", std::nullopt, diags);
  const i_tarno_compiler::syntax_tree::ViewAnchor anchor(root.cursor());
  const i_tarno_compiler::syntax_tree::NodeView& document = anchor.view();
  // The whitespace after the component's brace belongs to the document.
  std::optional<i_tarno_compiler::syntax_tree::ElementView> trailing;
  for (std::uint32_t i = 0; i < document.child_count() && !trailing; ++i)
    if (document.child(i).is_token() &&
        document.child(i).kind() == static_cast<std::uint16_t>(i_tarno_compiler::SyntaxKind::Whitespace))
      trailing = document.child(i);
  ASSERT_TRUE(trailing);
  // Past the comment and to the end; back into the component.
  EXPECT_EQ(next_non_trivia_token_kind(*trailing), i_tarno_compiler::SyntaxKind::Eof);
  EXPECT_EQ(prev_non_trivia_token_kind(*trailing), i_tarno_compiler::SyntaxKind::RBrace);
}

// The view helpers look at neighbours inside the parent first and walk only
// when they must; they answer as the cursors do for every token, across node
// borders and past empty nodes left by syntax errors.
TEST(Format, ViewLookaroundMatchesCursors) {
  const std::string source =
      "component A {\n  x: a\n + b * (c\n- d);\n  y: +;\n  if : T { }\n  z: f(\n) + [1,\n2];\n}\n// end\n";
  BuildDiagnostics diags;
  auto root = i_tarno_compiler::parse(source, std::nullopt, diags);
  ASSERT_TRUE(diags.has_errors());  // the empty nodes this is about
  std::vector<i_tarno_compiler::SyntaxToken> cursors;
  for (auto t = root.first_token(); t; t = t->next_token()) cursors.push_back(*t);
  const i_tarno_compiler::syntax_tree::ViewAnchor anchor(root.cursor());
  // Views point at the frames of their parents: collect inside one walk.
  std::vector<
      std::tuple<bool, std::optional<i_tarno_compiler::SyntaxKind>, std::optional<i_tarno_compiler::SyntaxKind>>>
      seen;
  std::function<void(const i_tarno_compiler::syntax_tree::NodeView&)> walk =
      [&](const i_tarno_compiler::syntax_tree::NodeView& node) {
        for (std::uint32_t i = 0; i < node.child_count(); ++i) {
          const i_tarno_compiler::syntax_tree::ElementView child = node.child(i);
          if (child.is_token()) {
            seen.emplace_back(has_newline_before(child), next_non_trivia_token_kind(child),
                              prev_non_trivia_token_kind(child));
          } else {
            const i_tarno_compiler::syntax_tree::NodeView inner = child.node();
            walk(inner);
          }
        }
      };
  walk(anchor.view());
  ASSERT_EQ(seen.size(), cursors.size());
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + std::string(cursors[i].text()));
    EXPECT_EQ(std::get<0>(seen[i]), cursor_has_newline_before(cursors[i]));
    EXPECT_EQ(std::get<1>(seen[i]), cursor_next_non_trivia_kind(i_tarno_compiler::NodeOrToken(cursors[i])));
    EXPECT_EQ(std::get<2>(seen[i]), cursor_prev_non_trivia_kind(cursors[i]));
  }
}

// A missing kind is written all the same and answers false.
TEST(Format, WhitespaceToMissingKind) {
  BuildDiagnostics diags;
  auto root = i_tarno_compiler::parse("component A {}", std::nullopt, diags);
  auto component = *root.child_node(i_tarno_compiler::SyntaxKind::Component);
  ChildSequence children(component);
  std::string text;
  FileWriter writer(text);
  FormatState state;
  auto found = whitespace_to(children, i_tarno_compiler::SyntaxKind::LBrace, writer, state, Prefix::None);
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  EXPECT_EQ(text, "component");
  ASSERT_TRUE(finish_node(children, writer, state));
  auto at_end = whitespace_to(children, i_tarno_compiler::SyntaxKind::LBrace, writer, state, Prefix::None);
  ASSERT_TRUE(at_end);
  EXPECT_FALSE(*at_end);
}

// Broken sources: nothing of the text is lost and the indentation does not
// leak into what follows.
TEST(Format, BrokenSourcesKeepEveryToken) {
  const char* sources[] = {
      "component A { x: [1, 2 // c\n]; }\ncomponent B { y: 1; }",
      "component A { states foo }\ncomponent B {}",
      "component A { x: [1 2 3]; y: {a: 1 b: 2}; }",
      "component A { for x[i j] in m: R {} }",
      "component A { @deprecated(\"x\" y) property <int> p; }",
      "struct S { a: int b: int }\ncomponent B {}",
      "component A { match x { 1: { } y } }",
      "export { A B C }",
      "import { A B } from \"x\";",
      "component A { x: a +; y: ? : ; f => { return 1 2; } }",
      "component A { Rectangle { x: 1; // c\n}}\n",
      "component A { x: 1 // c\n}",
      "component A { f => { a; // c\n} }",
      "enum E { A B, }",
      "component A inherits { } }}}} {{{",
      "/* unterminated",
      // An unterminated comment lexes as its punctuation, which a later "*/"
      // must not close.
      "global A{/*match/{* /",
      // Nested, so unterminated; spaces put between its later marks would
      // make the first "/*" a comment that ends at the last "*/".
      "global U{/*match/{/*/",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    const std::string formatted = format(source);
    EXPECT_EQ(significant_tokens(formatted), significant_tokens(source)) << formatted;
  }
  EXPECT_TRUE(format("component A { x: [1, 2 // c\n]; }\ncomponent B { y: 1; }")
                  .ends_with("\n];\n}\n\ncomponent B {\n    y: 1;\n}\n"));
}

// After an error token, such as the quote of an unterminated string, no
// whitespace can be placed without changing how the rest lexes: it and the
// rest are kept as they stand, while what comes before is formatted.
TEST(Format, ErrorTokensKeepTheRestAsItStands) {
  const Case cases[] = {
      // A backslash and a quote apart would end a string the input never had.
      {"component A{match\"{\\\"", "component A {\n    match  \"{\\\""},
      {"component A { x: \"a\\\" ;  y:1; }", "component A {\n    x:\n \"a\\\" ;  y:1; }"},
      {"component A{ x:1;  y: \"{ a }\n  z:  2; }", "component A {\n    x: 1;\n    y:\n \"{ a }\n  z:  2; }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string formatted = format(c.source);
    EXPECT_EQ(formatted, c.expected);
    EXPECT_EQ(significant_tokens(formatted), significant_tokens(c.source));
    EXPECT_EQ(format(formatted), formatted);
  }
}

// Operators nest one tree level each however flat the text: a chain of any
// length formats, its links laid out as in a short one.
TEST(Format, LongChainsOfOperators) {
  struct Chain {
    const char* first;
    const char* link;      // repeated in the source
    const char* expected;  // each repetition in the output
  };
  const Chain chains[] = {
      {"1", "  +  1", " + 1"},
      {"1", " +\n 1", " +\n        1"},
      {"1", "\n - 1", "\n        - 1"},
      {"a", ".b", ".b"},
      {"f", "(1, 2)", "(1, 2)"},
      {"a", "[0]", "[0]"},
      {"1", " * a.b(c)[d]", " * a.b(c)[d]"},
      {"a", " && [1] ", " && [1]"},
  };
  for (const std::size_t length : {3, 100'000}) {
    for (const Chain& chain : chains) {
      SCOPED_TRACE(std::string(chain.link) + " x " + std::to_string(length));
      std::string source = std::string("component A { x: ") + chain.first;
      std::string expected = std::string("component A {\n    x: ") + chain.first;
      for (std::size_t i = 0; i < length; ++i) {
        source += chain.link;
        expected += chain.expected;
      }
      BuildDiagnostics diags;
      auto root = i_tarno_compiler::parse(source + "; }", std::nullopt, diags);
      ASSERT_FALSE(diags.has_errors());
      EXPECT_EQ(format_to_string(root), expected + ";\n}\n");
    }
  }
}

// Dropping the whitespace between two tokens must not join them.
TEST(Format, TokensNeverRunTogether) {
  const std::string sources[] = {
      "component A { x: a - -b; }",
      "component A { f => { a.b . c(); } }",
      "component A { x: [a / /* c */ b]; }",
      "component A { x: foo( a , b ); }",
      // Past the parser's nesting limit the rest of the text is one node's
      // children, written without their whitespace: "/ **/" must not become a
      // comment, which a '/' and a '*' alone do not show.
      "component A { x: " + std::string(300, '(') + "1 / **/ 2; }",
      "component A { x: " + std::string(300, '(') + "1 /** / 2; }",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const std::string formatted = format(source);
    EXPECT_EQ(significant_tokens(formatted), significant_tokens(source)) << formatted;
    EXPECT_EQ(format(formatted), formatted);
  }
}

// What the formatter wrote it writes again unchanged, comments included: an
// editor that formats on every save must not see the text grow.
TEST(Format, FormattingAgainChangesNothing) {
  struct Case {
    std::string source;
    std::string expected;
  };
  const Case cases[] = {
      // A blank written after a comment keeps the comment's "*/" and a '*' apart.
      {"component A { x: 2 /* two */ * 3; y: a /* b */ / c; }",
       "component A {\n    x: 2 /* two */ * 3;\n    y: a /* b */ / c;\n}\n"},
      // A member laid out on its own line that ends in a comment ends the line
      // with the source's line break, once.
      {"component A { x: {\n    te: \"Wotes\", done: false, due: \"Mon\", more: \"text\", longer: \"and longer\",\n"
       "    last: \"Mon\" // the last\n}; }",
       "component A {\n    x: {\n        te: \"Wotes\",\n        done: false,\n        due: \"Mon\",\n        more: \"text\",\n"
       "        longer: \"and longer\",\n        last: \"Mon\" // the last\n};\n}\n"},
      // A comment beside the `as` of an import keeps the blanks after it as
      // they stand: no space is added to them.
      {"import { A /* a */ as B, C as // c\n D } from \"e.tarno\";",
       "import { A /* a */ as B, C as // c\n D } from \"e.tarno\";\n"},
      {"import { A/* a */as B } from \"e.tarno\";", "import { A /* a */as B } from \"e.tarno\";\n"},
      // A statement of a one-line block that ends in a comment keeps the
      // blanks after it, and no space is added to them.
      {"component A { f => { label/* c */ } g => { a(); b /* d */ } }",
       "component A {\n    f => { label/* c */ }\n    g => { a(); b /* d */ }\n}\n"},
      {"component A { f => { label/* c */} }", "component A {\n    f => { label/* c */ }\n}\n"},
      // The comma added after the last name of a long exports list goes in
      // front of the comments that follow the name.
      {"export { AAAAAAAAAAAAAAAAAAAA, BBBBBBBBBBBBBBBBBBBBBBBBB, CCCCCCCCCCCCCCCCCCCCCCC /* c */} from \"x.tarno\";",
       "export {\n    AAAAAAAAAAAAAAAAAAAA,\n    BBBBBBBBBBBBBBBBBBBBBBBBB,\n    CCCCCCCCCCCCCCCCCCCCCCC, /* c */} from "
       "\"x.tarno\";\n"},
      {"export { AAAAAAAAAAAAAAAAAAAA, BBBBBBBBBBBBBBBBBBBBBBBBB, CCCCCCCCCCCCCCCCCCCCCCC // c\n} from \"x.tarno\";",
       "export {\n    AAAAAAAAAAAAAAAAAAAA,\n    BBBBBBBBBBBBBBBBBBBBBBBBB,\n    CCCCCCCCCCCCCCCCCCCCCCC, // c\n} from "
       "\"x.tarno\";\n"},
      {"export { AAAAAAAAAAAAAAAAAAAA, BBBBBBBBBBBBBBBBBBBBBBBBB, CCCCCCCCCCCCCCCCCCCCCCC/* c */} from \"x.tarno\";",
       "export {\n    AAAAAAAAAAAAAAAAAAAA,\n    BBBBBBBBBBBBBBBBBBBBBBBBB,\n    CCCCCCCCCCCCCCCCCCCCCCC, /* c */} from "
       "\"x.tarno\";\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string once = format(c.source);
    EXPECT_EQ(once, c.expected);
    EXPECT_EQ(format(once), once);
    EXPECT_EQ(significant_tokens(once), significant_tokens(c.source));
  }
}

// The bundled examples stand as the formatter writes them, and formatting
// them again changes nothing.
// The source's line ends, written as another system writes them.
std::string with_line_ends(std::string_view text, std::string_view line_end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.append(line_end);
    else out.push_back(c);
  }
  return out;
}

// A file whose line ends are CR LF or a lone CR formats as its LF twin does:
// every line end of the output is a line feed, the blank lines and the breaks
// after comments included, and a second run changes nothing. Only a block
// comment keeps the line ends inside it, as every character of it is kept.
TEST(Format, EveryLineEndOfTheOutputIsALineFeed) {
  const std::string_view sources[] = {
      "component A { // a\n    x: 1; // b\n    y: 2;\n}\n",
      "// head\n\nimport { B } from \"b.tarno\";\n\n\n// before\ncomponent A {\n    // own line\n    x: 1;\n\n    "
      "y: 2;\n}\n",
      "component A { f => { a(); // c\n b(); } }\n",
      "export { A, // a\n B } from \"b.tarno\";\n",
      "component A { x: 1 /* c */\n    ; }\n",
  };
  for (std::string_view line_end : {std::string_view("\r\n"), std::string_view("\r")}) {
    for (std::string_view source : sources) {
      const std::string other = with_line_ends(source, line_end);
      SCOPED_TRACE(other);
      const std::string once = format(other);
      EXPECT_EQ(once, format(std::string(source)));
      EXPECT_EQ(format(once), once);
      EXPECT_EQ(significant_tokens(once), significant_tokens(other));
    }
    const std::string_view block_lf = "component A { /* one\ntwo */\n    x: 1; }\n";
    const std::string block = with_line_ends(block_lf, line_end);
    SCOPED_TRACE(block);
    std::string expected = format(std::string(block_lf));
    expected.replace(expected.find("one\n"), 4, "one" + std::string(line_end));
    const std::string once = format(block);
    EXPECT_EQ(once, expected);
    EXPECT_EQ(format(once), once);
  }
}

TEST(Format, ExamplesAreStable) {
  fs::path examples = fs::path(TARNO_FMT_CASES_DIR) / ".." / ".." / ".." / ".." / ".." / "examples";
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(examples)) {
    const fs::path extension = entry.path().extension();
    if (extension == ".md" || extension == ".rs") {
      // The Tarno inside other files, formatted by the command's own treatment.
      SCOPED_TRACE(entry.path().string());
      ::testing::internal::CaptureStdout();
      auto result = run({entry.path()}, false);
      std::fflush(stdout);
      const std::string printed = ::testing::internal::GetCapturedStdout();
      EXPECT_TRUE(result) << (result ? "" : result.error().message);
      EXPECT_EQ(printed, read_file(entry.path()));
      continue;
    }
    if (extension != ".tarno") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string source = read_file(entry.path());
    const std::string formatted = format(source);
    EXPECT_EQ(formatted, source);
    EXPECT_EQ(format(formatted), formatted);
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace tarno_lsp::formatter
