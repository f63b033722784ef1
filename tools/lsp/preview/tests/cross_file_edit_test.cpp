// Edits that span two files: an element moved out of one file into another takes its
// text, its import and both editor versions along, and what it leaves compiles; a library
// component of another file is dropped with its import; and the compile check that
// guards every edit refuses what it cannot check.
#include <algorithm>
#include <coroutine>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "editor-preview/component_catalog.h"
#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "helpers/testing/annotations.h"
#include "lsp/preview/design/drop_location.h"
#include "lsp/preview/design/drop_search.h"
#include "lsp/preview/design/edited_text.h"
#include "lsp/preview/design/outline.h"

namespace tarno_lsp::preview {
namespace {

namespace lsp = i_tarno_common::protocol;
using drop_location::EditedTextCompiles;
using i_tarno_editor_preview::ComponentInformation;
using i_tarno_editor_preview::DocumentCache;
using i_tarno_editor_preview::ElementRcNode;
using tarno_testing::Annotations;

const std::string kEditedMain = "file:///w/main.tarno";
const std::string kEditedOther = "file:///w/other.tarno";

// The card and its badge live in other.tarno; main.tarno shows a card.
const Annotations kOtherText(
    "export component Badge { Rectangle {} }\n"
    "export component Card {\n"
    "    Rectangle {\n"
    "        $moved^Badge { width: 4px; }\n"
    "        Text { text: \"card\"; }\n"
    "    }\n"
    "}\n");
const Annotations kMainText(
    "import { Card } from \"other.tarno\";\n"
    "export component Main {\n"
    "    $target^VerticalLayout {\n"
    "        Card {}\n"
    "    }\n"
    "}\n");

class CrossFileEditTest : public ::testing::Test {
 protected:
  CrossFileEditTest() {
    i_tarno_compiler::BuildDiagnostics diagnostics;
    cache_->load_url(kEditedOther, 4, kOtherText.code(), diagnostics);
    cache_->load_url(kEditedMain, 9, kMainText.code(), diagnostics);
    EXPECT_FALSE(diagnostics.has_errors());
    i_tarno_editor_preview::all_exported_components(
        cache_->type_loader(), [](const ComponentInformation&) { return true; }, known_);
    std::sort(known_.begin(), known_.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  }
  ElementRcNode element(const std::string& url, const Annotations& text, std::string_view point) const {
    auto found = cache_->element_at_offset(url, text.point(point));
    if (!found) {
      ADD_FAILURE() << "no element at " << point;
      std::abort();
    }
    return *found;
  }
  drop_location::VersionLookup versions() const {
    return [this](const std::string& url) -> std::optional<std::optional<std::int32_t>> {
      return cache_->document_version(url);
    };
  }
  // The edited texts by URL, each edit's version by URL; fails the test when it does not apply.
  std::map<std::string, std::string> texts_of(const lsp::WorkspaceEdit& edit) const {
    auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(
        i_tarno_editor_preview::editing::document_source(*cache_), edit);
    std::map<std::string, std::string> out;
    if (!applied) {
      ADD_FAILURE() << "the edit does not apply";
      return out;
    }
    EXPECT_EQ(drop_location::edited_text_compiles(*cache_, applied->texts), EditedTextCompiles::Compiles);
    for (const auto& text : applied->texts) out[text.uri] = text.contents;
    return out;
  }
  static std::map<std::string, std::optional<std::int32_t>> versions_of(const lsp::WorkspaceEdit& edit) {
    std::map<std::string, std::optional<std::int32_t>> out;
    if (!edit.document_changes) return out;
    for (const auto& change : std::get<std::vector<lsp::TextDocumentEdit>>(*edit.document_changes))
      out[change.text_document.uri] = change.text_document.version;
    return out;
  }

  std::shared_ptr<DocumentCache> cache_ =
      std::make_shared<DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});
  std::vector<ComponentInformation> known_;
};

const std::string kOtherAfter =
    "export component Badge { Rectangle {} }\n"
    "export component Card {\n"
    "    Rectangle {\n"
    "        Text { text: \"card\"; }\n"
    "    }\n"
    "}\n";
const std::string kMainAfter =
    "import { Card, Badge } from \"other.tarno\";\n"
    "export component Main {\n"
    "    VerticalLayout {\n"
    "        Card {}\n"
    "        Badge { width: 4px; }\n"
    "    }\n"
    "}\n";

TEST_F(CrossFileEditTest, AnElementMovedToAnotherFileLeavesOneAndEntersTheOther) {
  const ElementRcNode moved = element(kEditedOther, kOtherText, "moved");
  const ElementRcNode target = element(kEditedMain, kMainText, "target");
  auto point = drop_location::insert_position_at_end(target, versions());
  ASSERT_TRUE(point);
  auto edit = drop_location::create_move_element_workspace_edit(
      *cache_, {*point, target, drop_location::kAtTheEnd, std::nullopt}, moved, known_, [] { return std::nullopt; });
  ASSERT_TRUE(edit);
  EXPECT_EQ(versions_of(edit->first),
            (std::map<std::string, std::optional<std::int32_t>>{{kEditedMain, 9}, {kEditedOther, 4}}));
  const auto texts = texts_of(edit->first);
  EXPECT_EQ(texts, (std::map<std::string, std::string>{{kEditedMain, kMainAfter}, {kEditedOther, kOtherAfter}}));
  // The moved element is selected where it now stands, in its new file.
  EXPECT_EQ(edit->second.path.display(), "/w/main.tarno");
  EXPECT_EQ(edit->second.selection_offset, kMainAfter.find("Badge {"));
}

TEST_F(CrossFileEditTest, AComponentOfAnotherFileIsDroppedWithItsImport) {
  const auto badge = std::find_if(known_.begin(), known_.end(), [](const auto& c) { return c.name == "Badge"; });
  ASSERT_NE(badge, known_.end());
  const ElementRcNode target = element(kEditedMain, kMainText, "target");
  auto point = drop_location::insert_position_at_end(target, versions());
  ASSERT_TRUE(point);
  const drop_location::DropInformation info{*point, target, drop_location::kAtTheEnd, std::nullopt};
  // The checked edit compiles, and it is the edit the drop sends.
  auto edit = drop_location::checked_drop_edit(*cache_, *badge, info);
  ASSERT_TRUE(edit);
  // Only the receiving file changes; the defining file is read, never written.
  EXPECT_EQ(versions_of(edit->first), (std::map<std::string, std::optional<std::int32_t>>{{kEditedMain, 9}}));
  const std::string main_after =
      "import { Card, Badge } from \"other.tarno\";\n"
      "export component Main {\n"
      "    VerticalLayout {\n"
      "        Card {}\n"
      "        Badge { }\n"
      "    }\n"
      "}\n";
  EXPECT_EQ(texts_of(edit->first), (std::map<std::string, std::string>{{kEditedMain, main_after}}));
  EXPECT_EQ(edit->second.selection_offset, main_after.find("Badge {"));
}

// The outline offers no moves between documents.
TEST_F(CrossFileEditTest, TheOutlineRefusesAnElementOfAnotherDocument) {
  const outline::DropContext context{*cache_, known_, versions()};
  const DragItem item{DragItem::Element{kEditedOther, static_cast<std::int32_t>(kOtherText.point("moved"))}};
  const auto target = static_cast<std::int32_t>(kMainText.point("target"));
  EXPECT_FALSE(outline::drop_edit(context, item, kEditedMain, target, ui::DropLocation::onto));
  EXPECT_FALSE(outline::can_drop(context, item, kEditedMain, target, ui::DropLocation::onto));
}

// Files served from memory under /w/; a file named in `stalled` is never answered, so a
// load that imports it stays in flight.
struct StalledFiles {
  std::map<std::string, std::string> texts;
  std::set<std::string> stalled;

  i_tarno_editor_preview::VersionedFileSource source() {
    return std::make_shared<i_tarno_editor_preview::VersionedFileSource::element_type>(
        [this](const i_tarno_compiler::SourcePath& path) { return read(path); });
  }
  i_tarno_compiler::Task<i_tarno_editor_preview::VersionedFileResult> read(i_tarno_compiler::SourcePath path) {
    if (stalled.contains(path.display())) co_await std::suspend_always{};
    auto found = texts.find(path.display());
    if (found == texts.end()) co_return std::nullopt;
    co_return i_tarno_editor_preview::VersionedFileResult{i_tarno_editor_preview::VersionedText{1, found->second}};
  }
};

TEST(EditedTextCompiles, ACacheWithALoadInFlightCountsAsErrors) {
  for (bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "stalled" : "answered");
    StalledFiles files;
    files.texts["/w/b.tarno"] = "export component B {}";
    if (stall) files.stalled.insert("/w/b.tarno");
    DocumentCache cache(i_tarno_editor_preview::CacheConfiguration{{}, files.source()});
    i_tarno_compiler::BuildDiagnostics diagnostics;
    cache.load_url("file:///w/a.tarno", 1, "import { B } from \"b.tarno\"; export component A { B {} }", diagnostics);
    EXPECT_EQ(cache.snapshot().has_value(), !stall);
    // A text that compiles on its own is refused while nothing can be checked.
    EXPECT_EQ(drop_location::edited_text_compiles(cache, {{"file:///w/c.tarno", "export component C {}"}}),
              stall ? EditedTextCompiles::HasErrors : EditedTextCompiles::Compiles);
  }
}

// An edit that makes a file import one that imports it back is refused, though each file
// compiled over the other as it stands: the next build of either finds the loop.
TEST(EditedTextCompiles, ATextImportingAFileThatImportsItIsRefused) {
  DocumentCache cache(i_tarno_editor_preview::CacheConfiguration{});
  i_tarno_compiler::BuildDiagnostics diagnostics;
  cache.load_url("file:///w/b.tarno", 1, "export component B { Rectangle {} }\n", diagnostics);
  cache.load_url("file:///w/c.tarno", 1, "export component C { Rectangle {} }\n", diagnostics);
  cache.load_url("file:///w/a.tarno", 1,
                 "import { B } from \"b.tarno\";\nexport component A inherits Window { B {} }\n", diagnostics);
  ASSERT_FALSE(diagnostics.has_errors());
  EXPECT_EQ(drop_location::edited_text_compiles(
                cache, {{"file:///w/b.tarno",
                         "import { A } from \"a.tarno\";\nexport component B { Rectangle {} A { } }\n"}}),
            EditedTextCompiles::HasErrors);
  // Importing a file that does not import it back is fine.
  EXPECT_EQ(drop_location::edited_text_compiles(
                cache, {{"file:///w/b.tarno",
                         "import { C } from \"c.tarno\";\nexport component B { Rectangle {} C { } }\n"}}),
            EditedTextCompiles::Compiles);
}

}  // namespace
}  // namespace tarno_lsp::preview
