// The edit iterator, offset adjustments, and applying and reversing edits.
#include "editor-preview/editing/text_edit.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "compiler/syntax/source_path.h"

namespace i_tarno_editor_preview::editing {

using i_tarno_common::protocol::offset_of;
using i_tarno_common::protocol::TextEdit;
using i_tarno_common::protocol::WorkspaceEdit;
using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::SourceFile;
using i_tarno_compiler::Url;

using i_tarno_common::protocol::OneOfTextEdit;
using i_tarno_common::protocol::Position;
using i_tarno_common::protocol::Range;
using i_tarno_common::protocol::TextDocumentEdit;

namespace {

std::uint32_t offset_of(const SourceFile& file, const Position& position, ColumnUnit columns) {
  return static_cast<std::uint32_t>(file->offset(std::size_t{position.line} + 1, std::size_t{position.character} + 1, columns));
}

// Tells whether a cut at `offset` leaves UTF-8 characters whole. Both ends of the text pass;
// elsewhere the byte at the cut must not be a continuation byte (0x80 to 0xBF). In "é", bytes C3
// A9, offsets 0 and 2 pass and 1 fails. An offset past the end is refused before the text is
// indexed.
bool on_boundary(const std::string& text, std::size_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  const auto byte = static_cast<unsigned char>(text[offset]);
  return byte < 0x80 || byte > 0xBF;
}

// Empty when the URI does not parse, when the loader holds no such document, or when the document
// has no syntax node; callers can't tell these apart.
std::optional<SourceFile> loaded_source(const DocumentSource& source, const std::string& uri) {
  std::optional<Url> url = i_tarno_compiler::parse_url(uri);
  if (!url) return std::nullopt;
  const auto* document = source.loader.get_document(i_tarno_compiler::SourcePath::from_url(*url));
  if (!document || !document->node) return std::nullopt;
  return document->node->source_file();
}

// Shifted positions are computed in signed 64 bits and pinned to the unsigned range here, so a
// negative sum becomes 0 instead of wrapping.
std::uint32_t saturated(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Counts only '\n', so a "\r\n" pair is one line break.
std::int64_t line_feeds(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

// Length of the text's last line in protocol columns.
std::uint32_t last_line_length(std::string_view text, ColumnUnit columns) {
  const std::size_t line_feed = text.rfind('\n');
  std::string_view last = line_feed == std::string_view::npos ? text : text.substr(line_feed + 1);
  // In UTF-8 columns a byte is a column, so the byte count is the answer.
  if (columns == ColumnUnit::Utf8) return static_cast<std::uint32_t>(last.size());
  std::uint32_t units = 0;
  for (unsigned char byte : last) {
    // Other units are counted as UTF-16: continuation bytes add nothing, and a lead byte of 0xF0
    // or above starts a character that takes a surrogate pair. "a😀" gives 1 + 2 = 3.
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Strict order, false for equal positions, as the sort in `reversed_edit_with_source` requires.
bool before(const Position& a, const Position& b) {
  return a.line < b.line || (a.line == b.line && a.character < b.character);
}

// The position a clamped offset reads back as; differs from the one written
// when that lay outside the text or inside a character.
bool reads_back_as(const SourceFile& file, std::uint32_t offset, const Position& position, ColumnUnit columns) {
  auto [line, column] = file->line_column(offset, columns);
  return line == std::size_t{position.line} + 1 && column == std::size_t{position.character} + 1;
}

}  // namespace

// All three numbers are byte counts, and `start` and `end` are offsets in the unedited file.
// Ordering the two ends guarantees `start <= end`, which `adjust` relies on for its unsigned
// subtraction.
TextOffsetAdjustment TextOffsetAdjustment::create(const TextEdit& edit, const SourceFile& file, ColumnUnit columns) {
  const std::uint32_t a = offset_of(file, edit.range.start, columns);
  const std::uint32_t b = offset_of(file, edit.range.end, columns);
  return {std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(edit.new_text.size())};
}

// Maps an offset of the unedited text to where it lands after this one edit. With start 4, end 10
// and new length 3, offset 12 becomes 12 - 6 + 3 = 9. The `end` test comes first so that an offset
// exactly at a pure insertion moves behind the inserted text; later insertions at the same place
// thus follow earlier ones.
std::uint32_t TextOffsetAdjustment::adjust(std::uint32_t offset) const {
  if (offset >= end) return offset - (end - start) + new_length;
  if (offset < start) return offset;
  // An offset inside the replaced range keeps its distance from the end, but stays between `start`
  // and the smaller of the new and old ends. For 4 to 10 with new length 3, offset 8 gives 5,
  // while offset 4 would give 1 and is raised to 4.
  const std::int64_t limit = std::min<std::int64_t>(std::int64_t{start} + new_length, end);
  const std::int64_t moved = std::int64_t{offset} + new_length - (std::int64_t{end} - start);
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(moved, start, limit));
}

// Yields the edits of `changes` first, then those of `document_changes`, one per call. `document_`
// and `index_` are the cursor for both passes. The returned item points at the stored edit, so
// that storage must outlive the item.
std::optional<EditIterator::Item> EditIterator::next() {
  if (in_changes_) {
    if (edit_.changes) {
      const auto& changes = *edit_.changes;
      while (document_ < changes.size()) {
        const auto& [uri, edits] = changes[document_];
        if (index_ < edits.size()) return Item{uri, std::nullopt, &edits[index_++]};
        ++document_;
        index_ = 0;
      }
    }
    // The cursor is shared, so it must return to zero before the second pass, or leading documents
    // would be passed over.
    in_changes_ = false;
    document_ = 0;
    index_ = 0;
  }
  if (!edit_.document_changes) return std::nullopt;
  // Only the alternative holding plain text document edits is walked; any other yields nothing.
  const auto* documents = std::get_if<std::vector<TextDocumentEdit>>(&*edit_.document_changes);
  if (!documents) return std::nullopt;
  while (document_ < documents->size()) {
    const TextDocumentEdit& document = (*documents)[document_];
    if (index_ < document.edits.size())
      return Item{document.text_document.uri, document.text_document.version,
                  &i_tarno_common::protocol::plain_edit(document.edits[index_++])};
    ++document_;
    index_ = 0;
  }
  return std::nullopt;
}

tl::expected<AppliedEdit, std::string> apply_workspace_edit(const DocumentSource& source, const WorkspaceEdit& edit) {
  return apply_workspace_edit_with_source([&](const std::string& uri) { return loaded_source(source, uri); },
                                          source.columns, edit);
}

tl::expected<AppliedEdit, std::string> apply_workspace_edit_with_source(SourceLookup lookup, ColumnUnit columns,
                                                                        const WorkspaceEdit& edit) {
  // One editor per URI: `text` is the working copy, while `file` stays unedited, since all
  // incoming ranges refer to it.
  struct TextEditor {
    std::string uri;
    std::string text;
    std::vector<TextOffsetAdjustment> adjustments;
    SourceFile file;
  };
  // Few documents per edit: kept in the order first met.
  std::vector<TextEditor> editors;
  AppliedEdit result;
  EditIterator edits(edit);
  while (std::optional<EditIterator::Item> item = edits.next()) {
    auto editor = std::find_if(editors.begin(), editors.end(), [&](const TextEditor& e) { return e.uri == item->uri; });
    if (editor == editors.end()) {
      // A URI whose lookup failed is listed once, and its further edits are dropped without
      // another lookup.
      if (std::find(result.skipped.begin(), result.skipped.end(), item->uri) != result.skipped.end()) continue;
      std::optional<SourceFile> file = lookup(item->uri);
      if (!file) {
        result.skipped.push_back(item->uri);
        continue;
      }
      if (!(*file)->text())
        return tl::make_unexpected("Source file " + (*file)->path().debug() + " had no contents set");
      editors.push_back({item->uri, *(*file)->text(), {}, *file});
      // `push_back` may reallocate, so the iterator is taken anew.
      editor = editors.end() - 1;
    }
    const TextEdit& text_edit = *item->edit;
    const std::uint32_t base_start = offset_of(editor->file, text_edit.range.start, columns);
    const std::uint32_t base_end = offset_of(editor->file, text_edit.range.end, columns);
    std::int64_t start = base_start;
    std::int64_t end = base_end;
    // Each adjustment speaks in unedited offsets, so it is given the base offset and only the
    // differences are summed. In "abcdef", after replacing 0 to 1 with "XYZ" (+2), an edit of 3 to
    // 4 lands on 5 to 6 of "XYZbcdef", still the "d".
    for (const TextOffsetAdjustment& adjustment : editor->adjustments) {
      start += std::int64_t{adjustment.adjust(base_start)} - base_start;
      end += std::int64_t{adjustment.adjust(base_end)} - base_end;
    }
    const std::string& text = editor->text;
    // Overlapping edits can push the sums below zero; the cast then makes a huge offset, which
    // `on_boundary` refuses. A failure here returns no texts at all, even for documents already
    // edited.
    if (start > end || end > static_cast<std::int64_t>(text.size()) || !on_boundary(text, static_cast<std::size_t>(start)) ||
        !on_boundary(text, static_cast<std::size_t>(end)))
      return tl::make_unexpected(std::string("Text edit range is out of bounds or splits a character"));
    editor->text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), text_edit.new_text);
    editor->adjustments.push_back(TextOffsetAdjustment::create(text_edit, editor->file, columns));
  }
  // Documents whose text ends up unchanged are left out of the result.
  for (TextEditor& editor : editors)
    if (editor.text != *editor.file->text()) result.texts.push_back({std::move(editor.uri), std::move(editor.text)});
  return result;
}

std::optional<WorkspaceEdit> reversed_edit(const DocumentSource& source, const WorkspaceEdit& edit) {
  return reversed_edit_with_source([&](const std::string& uri) { return loaded_source(source, uri); }, source.columns,
                                   edit);
}

std::optional<WorkspaceEdit> reversed_edit_with_source(SourceLookup lookup, ColumnUnit columns,
                                                       const WorkspaceEdit& edit) {
  struct UndoHelper {
    std::string uri;
    std::vector<TextEdit> edits;
    SourceFile file;
  };
  std::vector<UndoHelper> helpers;
  EditIterator edits(edit);
  while (std::optional<EditIterator::Item> item = edits.next()) {
    auto helper = std::find_if(helpers.begin(), helpers.end(), [&](const UndoHelper& h) { return h.uri == item->uri; });
    if (helper == helpers.end()) {
      std::optional<SourceFile> file = lookup(item->uri);
      // Unlike applying, which skips unknown documents, one failed lookup gives up the whole undo.
      if (!file) return std::nullopt;
      helpers.push_back({item->uri, {}, *file});
      helper = helpers.end() - 1;
    }
    helper->edits.push_back(*item->edit);
  }

  std::vector<TextDocumentEdit> documents;
  for (UndoHelper& helper : helpers) {
    if (!helper.file->text()) return std::nullopt;
    const std::string& base = *helper.file->text();
    // The shifts below are running totals and need ascending edits. Stability keeps insertions at
    // the same position in their given order, the order in which applying places them.
    std::stable_sort(helper.edits.begin(), helper.edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return before(a.range.start, b.range.start); });
    TextDocumentEdit reversed{{helper.uri, std::nullopt}, {}};
    // `line_shift` holds for everything after the edits so far; `character_shift` holds only on
    // the line where the previous edit ended.
    std::int64_t line_shift = 0;
    std::int64_t character_shift = 0;
    std::uint32_t previous_end_line = 0;
    std::uint32_t previous_end_offset = 0;
    for (const TextEdit& text_edit : helper.edits) {
      const Range& range = text_edit.range;
      const std::uint32_t start = offset_of(helper.file, range.start, columns);
      const std::uint32_t end = offset_of(helper.file, range.end, columns);
      // Positions that do not read back lay outside the text or inside a
      // character; an undo built from them would corrupt the text.
      if (before(range.end, range.start) || start < previous_end_offset ||
          !reads_back_as(helper.file, start, range.start, columns) || !reads_back_as(helper.file, end, range.end, columns))
        return std::nullopt;
      previous_end_offset = end;
      const std::string_view old_text = std::string_view(base).substr(start, end - start);
      const std::string& new_text = text_edit.new_text;
      const std::int64_t new_line_feeds = line_feeds(new_text);
      const std::uint32_t new_start_line = saturated(range.start.line + line_shift);
      // The undo's ranges are positions in the edited text. In "ab cd", turning "ab" into "xyz"
      // leaves a character shift of 3 - 2 = 1, so an edit at character 3 of that line starts at 4.
      const std::uint32_t new_start_character = range.start.line == previous_end_line
                                                    ? saturated(range.start.character + character_shift)
                                                    : range.start.character;
      const std::uint32_t new_end_line = saturated(std::int64_t{new_start_line} + new_line_feeds);
      std::int64_t new_end_character = last_line_length(new_text, columns);
      // Without a line break the new text ends on its starting line, so the start column counts
      // too; after a break its last line begins at column 0.
      if (new_line_feeds == 0) new_end_character += new_start_character;
      reversed.edits.emplace_back(TextEdit{{{new_start_line, new_start_character}, {new_end_line, saturated(new_end_character)}},
                                           std::string(old_text)});
      line_shift += new_line_feeds - line_feeds(old_text);
      // Assigned, not added: `new_end_character` already contains the earlier shift on this line.
      character_shift = new_end_character - range.end.character;
      previous_end_line = range.end.line;
    }
    documents.push_back(std::move(reversed));
  }
  WorkspaceEdit result;
  result.document_changes = std::move(documents);
  return result;
}

}  // namespace i_tarno_editor_preview::editing
