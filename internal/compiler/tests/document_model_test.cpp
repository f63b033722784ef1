// Documents built from whole files: components, types, the export table with
// its deprecated implicit export, re-exports, font imports and the warnings
// about unused and replaced components.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "compiler/loader/experimental_features.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/tests/parse_util.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {
namespace {

// Turns small source strings into a Document and compares the result with text. build_document
// parses a source and feeds its root to Document::from_node, and a BuiltDocument keeps source,
// parse result, messages and document together. diagnostics_text then cuts the quoted source out
// of the kept text by span, while export_table flattens the exports into a line. Members are
// initialized in declaration order, so text must stay ahead of parsed: it copies the string that
// parsed then moves from.
struct BuiltDocument {
  explicit BuiltDocument(std::string source) : text(source), parsed(testing::parse_text(std::move(source))) {}
  std::string text;
  testing::ParseResult parsed;
  BuildDiagnostics diag;
  Document document;
};

// "level: message @`source`", one line each; "@-" without a location.
std::string diagnostics_text(const std::string& text, const BuildDiagnostics& diags) {
  std::string out;
  for (const auto& d : diags) {
    // Whatever is not an Error is printed as a warning, so a further level would not be told apart
    // here.
    std::string_view level = d.level == DiagnosticLevel::Error ? "error" : "warning";
    std::string at = "-";
    if (d.location.source_file) {
      // Spans are offsets into the parsed source, so text must be exactly that source. An offset
      // past its end makes substr throw std::out_of_range.
      at = text.substr(d.location.span.offset, d.location.span.length);
      // Drops trailing spaces and newlines that a span may cover. If the slice is all blank,
      // find_last_not_of gives npos, npos + 1 wraps to 0 and the whole slice is erased, leaving
      // empty backquotes.
      at.erase(at.find_last_not_of(" \n") + 1);
    }
    out += fmt::format("{}: {} @`{}`\n", level, d.message, at);
  }
  return out;
}

// Parser messages stay in parsed.diags and from_node's go to diag, so the texts compared by
// callers come from document building. The features mask reaches the document through the root
// register that parent is made from.
std::unique_ptr<BuiltDocument> build_document(std::string text, std::uint32_t features = 0,
                                              std::vector<ImportedTypes> imports = {}, Exports reexports = {}) {
  auto built = std::make_unique<BuiltDocument>(std::move(text));
  // EXPECT records a failure and carries on, so a source with a syntax error still gets built and
  // may cause follow-up mismatches.
  EXPECT_TRUE(built->parsed.diags.empty()) << testing::render_diagnostics(built->parsed.diags);
  auto parent = TypeRegister::child_of(root_register(features));
  // The false is the flag that FileImports sets to true in its second run, where a font that was
  // not found is accepted.
  built->document = Document::from_node(built->parsed.root, std::move(imports), std::move(reexports), built->diag,
                                        parent, false, SymbolCounters::shared());
  return built;
}

// Entries are printed in stored order, components as name=id and other types as the bare name. For
// 'component B { } export { B as C_d }' that gives "C-d=B", for an exported struct S just "S".
std::string export_table(const Document& document) {
  std::string out;
  for (const auto& [name, item] : document.exports.entries) {
    if (!out.empty()) out += " ";
    out += name.name;
    // get_if yields null when the entry holds something other than a component, which is how
    // structs and enums end up without '='.
    if (auto* component = std::get_if<ComponentRc>(&item)) out += "=" + (*component)->id;
  }
  return out;
}

// Both strings are compared whole, so an extra message, a missing one or a changed order fails the
// case. The rows also pin the sorting: S declared before E is listed as "E S".
TEST(DocumentModel, ExportsAndTheirDiagnostics) {
  struct Case {
    std::string_view source, exports, diagnostics;
  } cases[] = {
      {"export component A { }", "A=A", ""},
      {"component B { } export { B as C_d }", "C-d=B", ""},
      // Once per line that holds an occurrence.
      {"export component A { } export { A }", "A=A", "error: Duplicated export 'A' @`A`\n"},
      {"export component A { }\nexport { A }", "A=A",
       "error: Duplicated export 'A' @`A`\nerror: Duplicated export 'A' @`A`\n"},
      {"export { Nope }", "", "error: 'Nope' not found @`Nope`\n"},
      {"export { Rectangle }", "", "error: Cannot export 'Rectangle' because it is not a component @`Rectangle`\n"},
      {"export struct S { a: int } export enum E { x, y }", "E S", ""},
      {"component A { } export component B { A { } }", "B=B", ""},
      {"component Lone { }", "Lone=Lone",
       "warning: Component is implicitly marked for export. This is deprecated and it should be explicitly exported "
       "@`component Lone { }`\n"},
      // The implicit export goes after every name lower than or equal to it.
      {"export struct Z { } export struct A { } component M { }", "A M=M Z",
       "warning: Component is implicitly marked for export. This is deprecated and it should be explicitly exported "
       "@`component M { }`\n"},
      {"global G { }", "G=G",
       "warning: Global singleton is implicitly marked for export. This is deprecated and it should be explicitly "
       "exported @`global G { }`\n"},
      {"export struct S { } global G { }", "S", ""},
      {"export component A { } component Unused { } export component B { }", "A=A B=B",
       "warning: Component is neither used nor exported @`component Unused { }`\n"},
      // Both declarations export the later component, which the name now means.
      {"export component A { } export component A { }", "A=A",
       "warning: Component 'A' is replacing a previously defined component with the same name @`A`\n"
       "error: Duplicated export 'A' @`A`\n"
       "warning: Component is neither used nor exported @`component A { }`\n"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto built = build_document(std::string(c.source));
    EXPECT_EQ(export_table(built->document), c.exports);
    EXPECT_EQ(diagnostics_text(built->text, built->diag), c.diagnostics);
  }
}

TEST(DocumentModel, ImplicitExportIsTheLastExportedComponent) {
  auto built = build_document("export component A { } export component B { } component Main { }");
  // Main is not exported implicitly: something non-global is exported.
  EXPECT_EQ(built->document.last_exported_component()->id, "B");
  // With nothing exported, the last component becomes the implicit export. X is used inside Main,
  // so it is not the one picked.
  auto lone = build_document("component X { } component Main { X { } }");
  EXPECT_EQ(lone->document.last_exported_component()->id, "Main");
}

TEST(DocumentModel, ExportNamesAndOriginalNames) {
  auto built = build_document("export component A { } export { A as B_c, A as Z }");
  const ComponentRc& a = built->document.components.front();
  // The normalized spelling is returned, with B_c as "B-c".
  EXPECT_EQ(built->document.export_names(a), (std::vector<std::string>{"A", "B-c", "Z"}));
  // Entry 1 is B-c, between A and Z. The underscore survives in original_name, although the lookup
  // name has a dash.
  EXPECT_EQ(built->document.exports.entries[1].first.original_name(), "B_c");
  // Three names refer to one component, which counts once as a root.
  EXPECT_EQ(built->document.exported_roots().size(), 1u);
}

// Spellings that normalize alike clash: after with-dash, both withDash and WithDash are reported.
// In 'enum E { E }' the sole value is refused, which leaves the enum empty and brings the second
// error.
TEST(DocumentModel, TypesAndEnumValues) {
  struct Case {
    std::string_view source, diagnostics;
  } cases[] = {
      {"export enum E { with-dash, withDash, WithDash, other }",
       "error: Duplicated enum value 'withDash' @`withDash`\nerror: Duplicated enum value 'WithDash' @`WithDash`\n"},
      {"export enum E { E }",
       "error: Enum 'E' can't have a value with the same name @`E`\nerror: Enums must have at least one value @`enum E "
       "{ E }`\n"},
      {"export struct S { a: int } export struct S { b: int }",
       "warning: Struct 'S' is replacing a previously defined type with the same name @`S`\n"
       "error: Duplicated export 'S' @`S`\n"},
      {"export struct S { a: { b: int = 1 } }",
       "error: Field default values are only supported in named struct declarations @`1`\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto built = build_document(std::string(c.source));
    EXPECT_EQ(diagnostics_text(built->text, built->diag), c.diagnostics);
  }
  auto e = build_document("@rust-attr(derive(X)) export enum E { b, a }");
  ASSERT_EQ(e->document.types.size(), 1u);
  const auto& enumeration = e->document.types[0].shared_enumeration();
  // Values keep declaration order, b before a, and are not sorted.
  EXPECT_EQ(enumeration->values, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(enumeration->rust_attributes, (std::vector<std::string>{"derive(X)"}));
  auto s = build_document("export struct S { b: int, a: string, b: float }");
  const auto& record = s->document.types[0].shared_struct();
  EXPECT_EQ(record->fields.size(), 2u);
  EXPECT_TRUE(record->fields.at("b").is(TypeKind::Float32));  // the last declaration wins
  // The field map merges the two declarations of b into one entry, so it has 2 fields, but
  // field_order lists every declaration and has 3 names.
  EXPECT_EQ(std::get<StructName::User>(record->name.value).field_order, (std::vector<std::string>{"b", "a", "b"}));
}

TEST(DocumentModel, ComponentKindsAndSlots) {
  struct Case {
    std::string_view source;
    // Bit mask of enabled experimental features. The same interface source is rejected with 0 and
    // accepted with the Interfaces bit.
    std::uint32_t features;
    std::string_view diagnostics;
  } cases[] = {
      {"export interface I { }", 0,
       "error: 'interface' is experimental. Add 'interfaces' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment "
       "variable or to 'experimental-features' in the project file @`interface I { }`\n"},
      {"export interface I { }", i_tarno_compiler::feature_bit(ExperimentalFeature::Interfaces), ""},
      {"export component W inherits Window { x: 1px; }", 0,
       "warning: Setting 'x' on a Window is deprecated, it doesn't affect the position of the window @`1px;`\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto built = build_document(std::string(c.source), c.features);
    EXPECT_EQ(diagnostics_text(built->text, built->diag), c.diagnostics);
  }
  auto built = build_document("export component A { Rectangle { r := Rectangle { } } }");
  const ComponentRc& a = built->document.components.front();
  // r sits two levels below the root, yet its enclosing component is A itself. The back reference
  // is weak, so it has to be locked, and built must stay alive while it is compared.
  EXPECT_EQ(find_element_by_id(a->root_element, "r")->enclosing_component.lock(), a);
}

TEST(DocumentModel, ReexportsLoseToLocalExports) {
  auto local = build_document("export component A { }");
  Exports reexports;
  // Both names point to the same foreign component: A collides with the local export, B does not.
  reexports.entries.emplace_back(ExportedName{"A", local->parsed.root}, local->document.components[0]);
  reexports.entries.emplace_back(ExportedName{"B", local->parsed.root}, local->document.components[0]);
  auto built = build_document("export component A { }", 0, {}, std::move(reexports));
  EXPECT_EQ(export_table(built->document), "A=A B=A");
  // Both components have the id "A", so the table above reads the same whichever one won.
  // Comparing the pointers shows that the local component was kept.
  EXPECT_NE(std::get<ComponentRc>(*built->document.exports.find("A")), local->document.components[0]);
  // The two sources are identical, so the quoted text does not tell which document the warning is
  // located in.
  EXPECT_EQ(diagnostics_text(built->text, built->diag),
            "warning: 'A' is already exported in this file; it will not be "
            "re-exported @`export component A { }`\n");
}

// The imports carry tokens of the parsed tree, so the source is parsed first and from_node is
// called directly; build_document would parse its own copy.
TEST(DocumentModel, FileImports) {
  auto parsed = testing::parse_text(R"(import "a.ttf"; import "b.tarno"; import "c.png"; export component A { })");
  std::vector<ImportedTypes> imports;
  for (const auto& child : parsed.root.children()) {
    if (child.kind() != SyntaxKind::ImportSpecifier) continue;
    auto token = *child.child_token(SyntaxKind::StringLiteral);
    // Strips the quotes: the 7 characters of "a.ttf" with quotes become substr(1, 5), a.ttf.
    std::string file(token.text().substr(1, token.text().size() - 2));
    // The "not found" message below relies on there being no such file under /nowhere.
    imports.push_back(
        {ImportKind::FileImport, std::nullopt, file, std::nullopt, SourcePath::file("/nowhere/" + file), token});
  }
  BuildDiagnostics diag;
  auto parent = TypeRegister::child_of(root_register(0));
  Document document = Document::from_node(parsed.root, imports, {}, diag, parent, false, SymbolCounters::shared());
  // Must repeat the parsed source character for character, since the spans are cut out of it.
  std::string text = R"(import "a.ttf"; import "b.tarno"; import "c.png"; export component A { })";
  EXPECT_EQ(
      diagnostics_text(text, diag),
      "error: File \"a.ttf\" not found @`\"a.ttf\"`\n"
      "error: Import names are missing. Please specify which types you would like to import @`import \"b.tarno\";`\n"
      "error: Unsupported foreign import \"c.png\" @`\"c.png\"`\n");
  EXPECT_TRUE(document.font_imports.empty());
  BuildDiagnostics unchecked;
  // Same imports with the flag set: the missing font is now recorded. The count of 1 shows that
  // b.tarno and c.png are not taken for fonts. The messages of this run are not compared.
  Document accepted = Document::from_node(parsed.root, imports, {}, unchecked, parent, true, SymbolCounters::shared());
  EXPECT_EQ(accepted.font_imports.size(), 1u);
}

TEST(DocumentModel, SymbolCountersShareOneSequence) {
  // Expecting 0 first requires counters that nothing has drawn from yet.
  auto counters = SymbolCounters::shared();
  EXPECT_EQ(counters->generate_name("tmpobj_conv_"), "tmpobj_conv_0");
  EXPECT_EQ(counters->generate_name("tmpobj_conv_"), "tmpobj_conv_1");
  // A counter per prefix would give 0 here; the number 2 continues the sequence begun with the
  // other prefix.
  EXPECT_EQ(counters->generate_name("forward_reference_"), "forward_reference_2");
}

}  // namespace
}  // namespace i_tarno_compiler
