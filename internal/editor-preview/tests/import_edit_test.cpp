/*
 * Applies the edit that create_import_edit returns to the document's own text and compares the
 * whole result, so each expected string fixes the insert position, the separators and the line
 * break at once. The helper loads the code as main.tarno into a temporary workspace, turns the
 * edit's position into an offset and inserts the new text there. Where nothing is to be imported
 * it gives back a marker string.
 */
#include "editor-preview/editing/import_edit.h"

#include <gtest/gtest.h>

#include "workspace.h"

namespace i_tarno_editor_preview::editing {

using i_tarno_common::protocol::TextEdit;
namespace {

// The document's text after the edit that imports `component` from `file`,
// or "no edit".
std::string imported(const std::string& code, std::string_view component, const char* file = "other.tarno") {
  testing::Workspace ws({{"main.tarno", code}}, {}, true);
  std::optional<TextEdit> edit =
      create_import_edit(ws.document("main.tarno"), component, std::string(file), i_tarno_compiler::ColumnUnit::Utf16);
  if (!edit) return "no edit";
  // An empty range means a pure insertion, which is why insert() below is enough and nothing has
  // to be erased.
  EXPECT_EQ(edit->range.start, edit->range.end);
  // The strict comparison still allows the last line, because the edit counts lines from 0 and
  // line_column from 1: for an empty text it reads 0 < 1.
  const auto& source = ws.document("main.tarno").node->source_file();
  // Inside the text: a position past its last line is not one an editor takes.
  EXPECT_LT(edit->range.start.line,
            source->line_column(source->text()->size(), i_tarno_compiler::ColumnUnit::Utf16).first);
  const std::size_t at =
      source->offset(edit->range.start.line + 1, edit->range.start.character + 1, i_tarno_compiler::ColumnUnit::Utf16);
  std::string text = *source->text();
  return text.insert(at, edit->new_text);
}

TEST(ImportEditTest, ANewImportGoesAboveTheFirstDeclarationAndItsComments) {
  struct Case {
    const char* code;
    const char* expected;
  };
  const Case cases[] = {
      {"component A { }\n", "import { C } from \"other.tarno\";\ncomponent A { }\n"},
      {"", "import { C } from \"other.tarno\";\n"},
      {"// licence\n\n// about A\ncomponent A { }\n",
       "// licence\n\nimport { C } from \"other.tarno\";\n// about A\ncomponent A { }\n"},
      {"// about A\r\ncomponent A { }\n", "// about A\r\nimport { C } from \"other.tarno\";\ncomponent A { }\n"},
      {"import \"font.ttf\";\nimport { X } from \"x.tarno\";\ncomponent A { }\n",
       "import \"font.ttf\";\nimport { X } from \"x.tarno\";\nimport { C } from \"other.tarno\";\ncomponent A { }\n"},
      // The last import ends the text: there is no line after it.
      {"import { X } from \"x.tarno\";", "import { X } from \"x.tarno\";\nimport { C } from \"other.tarno\";\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(imported(c.code, "C"), c.expected);
  }
}

TEST(ImportEditTest, ANameFromAnImportedFileJoinsItsLastImport) {
  EXPECT_EQ(imported("import { A, B } from \"other.tarno\";\ncomponent M { }\n", "C"),
            "import { A, B, C } from \"other.tarno\";\ncomponent M { }\n");
  EXPECT_EQ(imported("import { A } from \"other.tarno\";\nimport { B } from \"other.tarno\";\n", "C"),
            "import { A } from \"other.tarno\";\nimport { B, C } from \"other.tarno\";\n");
}

TEST(ImportEditTest, NamesKnownInTheDocumentNeedNoImport) {
  EXPECT_EQ(imported("component C { }\n", "C"), "no edit");
  // Rectangle is declared nowhere in this text and still counts as known.
  EXPECT_EQ(imported("component M { }\n", "Rectangle"), "no edit");
  auto ws = testing::single_file("component M { }");
  // C is unknown here, but without a file to import it from there is no edit either.
  EXPECT_FALSE(create_import_edit(ws.document("main.tarno"), "C", std::nullopt, i_tarno_compiler::ColumnUnit::Utf16));
}

}  // namespace
}  // namespace i_tarno_editor_preview::editing
