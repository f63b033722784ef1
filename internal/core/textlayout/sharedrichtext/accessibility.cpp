/*
 * Describes a laid-out text input as accessibility text nodes and converts between byte offsets
 * and positions given as a node and a character index. Emitting walks paragraphs, lines, runs and
 * clusters, and fills two maps per paragraph: the byte starts of each node's characters, and the
 * node and character at which each cluster begins. Composing a selection reads both maps to turn
 * offsets into positions. Decoding a selection goes the other way through the first map, against a
 * fresh layout, so it resolves only nodes that an earlier emit recorded. Node ids are kept between
 * emits, so the same place in a paragraph keeps its node.
 */
#include "core/textlayout/sharedrichtext/accessibility.h"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "core/item_tree/item_window.h"
#include "core/textlayout/sharedrichtext/measure.h"

namespace i_tarno_core::sharedrichtext::accessibility {
namespace {

// Word starts are stored as 8-bit character indices, so 256 characters, numbered 0 to 255, are the
// most whose indices all fit.
constexpr std::size_t max_span_characters = 256;

// The views point into the paragraphs of `laid_out`, which must outlive them.
std::vector<ParagraphView> views_of(const layout::Layout& laid_out) {
  std::vector<ParagraphView> views;
  for (const shaping::TextParagraph& paragraph : laid_out.paragraphs)
    views.push_back({paragraph.layout.text(), &paragraph, paragraph.range.start, paragraph.range.end,
                     paragraph.y + laid_out.y_offset});
  return views;
}

// The input laid out as it is drawn, with its paragraph list.
struct LaidOutInput {
  LaidOutText text;
  float scale_factor = 1;
};

// Gives nothing when the renderer has no rich text layout for the input, the adapter or cache is
// absent, or the input has no area. With `window_context_only` the window must also have a context
// already; emitting asks for that, decoding a selection does not.
std::optional<LaidOutInput> lay_out(item_rendering::RendererSealed& renderer, const items::TextInput& input,
                                    const item_tree::ItemRc& item, bool window_context_only) {
  if (!renderer.text_input_has_rich_text_layout(input, item)) return std::nullopt;
  window::WindowAdapterRc adapter = renderer.window_adapter();
  item_rendering::TextLayoutCache* cache = renderer.text_layout_cache();
  if (!adapter || cache == nullptr) return std::nullopt;
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones.
  if (!(input.width.get().value > 0) || !(input.height.get().value > 0)) return std::nullopt;
  if (window_context_only && item_tree::window_of(*adapter).try_context() == nullptr) return std::nullopt;
  const float scale = renderer.scale_factor();
  items::TextInputText source(input);
  std::optional<LaidOutText> text = lay_out_text_input(scale, adapter, source, item, *cache);
  if (!text) return std::nullopt;
  return LaidOutInput{std::move(*text), scale};
}

// The family name of the font's naming table: the first record of name 1.
std::optional<std::string> family_name(const LoadedFace* face) {
  if (face == nullptr) return std::nullopt;
  // The face is borrowed from the font, so it is not destroyed here.
  hb_face_t* hb_face = hb_font_get_face(face->hb_font);
  unsigned count = 0;
  const hb_ot_name_entry_t* entries = hb_ot_name_list_names(hb_face, &count);
  for (unsigned i = 0; i < count; ++i) {
    if (entries[i].name_id != HB_OT_NAME_ID_FONT_FAMILY) continue;
    // The first call, without a buffer, only asks for the length in bytes.
    unsigned size = hb_ot_name_get_utf8(hb_face, entries[i].name_id, entries[i].language, nullptr, nullptr);
    if (size == 0) return std::nullopt;
    std::string name(size, '\0');
    // `length` goes in as the capacity with room for the terminating NUL and comes back without
    // it: a five-byte name passes 6 and gets 5. The NUL lands on the string's own terminator.
    unsigned length = size + 1;
    hb_ot_name_get_utf8(hb_face, entries[i].name_id, entries[i].language, &length, name.data());
    name.resize(length);
    return name;
  }
  return std::nullopt;
}

// Byte offsets where a word starts (UAX #29), ascending.
std::vector<std::size_t> word_boundaries(std::string_view text) {
  // The iterator reports every boundary, not just those before words: "hi yo" gives 0, 2, 3 and 5.
  // The emitting loop drops the space at 2 by its whitespace test, and 5 is never the start of a
  // character. If ICU fails the list is empty and no word starts are reported.
  std::vector<std::size_t> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !words) return out;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return out;
  words->setText(utext, status);
  for (std::int32_t at = words->first(); at != icu::BreakIterator::DONE; at = words->next())
    out.push_back(static_cast<std::size_t>(at));
  // The text is read in place, so it is closed only after the last boundary has been fetched.
  utext_close(utext);
  return out;
}

// Byte offsets where a grapheme starts, ascending, the text's end included.
std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
  // An "e" with a combining acute accent followed by "x" gives 0, 3 and 4. An empty result after
  // an ICU failure still works for the caller, which then treats each cluster as one character.
  std::vector<std::size_t> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !characters) return out;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return out;
  characters->setText(utext, status);
  for (std::int32_t at = characters->first(); at != icu::BreakIterator::DONE; at = characters->next())
    out.push_back(static_cast<std::size_t>(at));
  utext_close(utext);
  return out;
}

// A span being filled: its node and the running width of its characters.
struct Span {
  NodeId id = 0;
  TextRunNode node;
  float width = 0;
  // Widths of the spans before it in the same run.
  float before = 0;
};

}  // namespace

// Sets the value, children and selection of `input_node` and appends the text nodes to `nodes`.
// `origin` is logical and is scaled, so all bounds come out in physical pixels. When no layout can
// be made, only the value is set and the maps of the previous call stay.
void CachedTextInputAccessibilityState::emit(const items::TextInput& input, const item_tree::ItemRc& item,
                                             TextInputNode& input_node,
                                             std::vector<std::pair<NodeId, TextRunNode>>& nodes, NodeId input_id,
                                             LogicalPosition origin, item_rendering::RendererSealed& renderer,
                                             const SubNodeEncoder& encoder) {
  items::TextInputText source(input);
  const string::SharedString displayed = std::get<string::SharedString>(source.text());
  input_node.value = std::string(displayed.as_str());

  auto [with_preedit, preedit_start, preedit_end] = input.text_with_preedit();
  std::size_t anchor = 0, cursor = 0;
  engine::Affinity affinity = engine::Affinity::downstream;
  // While text is being composed the selection collapses to a caret at the end of the preedit.
  if (preedit_start != preedit_end) {
    anchor = cursor = preedit_end;
  } else {
    anchor = input.anchor_position(with_preedit.as_str());
    cursor = input.cursor_position(with_preedit.as_str());
    if (input.visual_representation().cursor_affinity != 0) affinity = engine::Affinity::upstream;
  }
  // A password is laid out as its mask, so the offsets must be moved from the real text into the
  // masked text before they are compared with the layout.
  if (input.input_type.get() == items::InputType::password) {
    anchor = items::masked_offset(with_preedit.as_str(), anchor);
    cursor = items::masked_offset(with_preedit.as_str(), cursor);
  }

  std::optional<LaidOutInput> laid_out = lay_out(renderer, input, item, true);
  if (!laid_out) return;
  const layout::Layout& text = laid_out->text.layout();
  const std::vector<ParagraphView> views = views_of(text);
  // Resizing keeps the state of paragraphs that still exist, and with it their `span_ids`, which
  // the loop below reuses.
  paragraphs.resize(views.size());
  const float scale = laid_out->scale_factor;
  const double origin_x = double{origin.x} * scale, origin_y = double{origin.y} * scale;

  for (std::size_t p = 0; p < views.size(); ++p) {
    LayoutAccessibility& state = paragraphs[p];
    // Only the two maps are rebuilt. Entries left from the last layout would let a node that is no
    // longer emitted resolve to an offset.
    state.span_character_starts.clear();
    state.cluster_positions.clear();
    const engine::Layout& engine_layout = views[p].paragraph->layout;
    const std::vector<std::size_t> words = word_boundaries(views[p].text);
    const std::vector<std::size_t> graphemes = grapheme_boundaries(views[p].text);
    // Reads each face's name once per paragraph; a face without a name is remembered too.
    std::unordered_map<const LoadedFace*, std::optional<std::string>> families;
    std::size_t span_index = 0;

    // A line without runs (an empty paragraph) takes the paragraph's first style.
    auto start_span = [&](const engine::Run* run) {
      Span span;
      // Ids are handed out by the span's place in the paragraph. With ids 10 and 11 stored, spans
      // 0 and 1 take them again and span 2 gets a new one. Callers must therefore raise
      // `span_index` once for each finished span, before starting the next.
      if (span_index < state.span_ids.size()) {
        span.id = state.span_ids[span_index];
      } else {
        span.id = encoder(input_id, next_span_id);
        // The counter stops at its maximum instead of wrapping to 0.
        if (next_span_id != std::numeric_limits<std::uint32_t>::max()) ++next_span_id;
        state.span_ids.push_back(span.id);
      }
      state.span_character_starts[span.id].clear();
      span.node.text_align = text.record.alignment;
      if (run == nullptr) {
        if (!engine_layout.styles().empty()) {
          const engine::Style& style = engine_layout.styles()[0];
          span.node.font_size = style.font_size;
          span.node.font_weight = style.weight;
          span.node.italic = style.italic;
        }
        return span;
      }
      const engine::Style& style = engine_layout.styles()[run->style];
      auto family = families.find(run->face);
      if (family == families.end()) family = families.emplace(run->face, family_name(run->face)).first;
      span.node.text_direction = run->is_rtl() ? TextDirection::right_to_left : TextDirection::left_to_right;
      span.node.font_family = family->second;
      span.node.font_size = run->font_size;
      span.node.font_weight = style.weight;
      span.node.italic = style.italic;
      return span;
    };
    // The characters of `span` end at `end` (bytes into the paragraph).
    auto close_characters = [&](const Span& span, std::size_t end) { state.span_character_starts[span.id].push_back(end); };
    // The line feed (and a dropped carriage return before it) after the paragraph.
    auto add_separator = [&](Span& span) {
      // Needs a following paragraph. In "ab\r\ncd" the first paragraph ends at 2 and the next
      // starts at 4, so the separator is one character of length 2 and width 0, and the starts 2
      // and 4 are appended, both relative to this paragraph.
      const std::size_t separator = views[p + 1].start - views[p].end;
      state.span_character_starts[span.id].push_back(views[p].end - views[p].start);
      span.node.value += std::string_view(input_node.value).substr(views[p].end, separator);
      span.node.character_lengths.push_back(static_cast<std::uint8_t>(separator));
      span.node.character_positions.push_back(span.width);
      span.node.character_widths.push_back(0);
      close_characters(span, views[p + 1].start - views[p].start);
    };

    for (std::uint32_t l = 0; l < engine_layout.lines().size(); ++l) {
      const engine::Line& line = engine_layout.lines()[l];
      const bool last_line = l + 1 == engine_layout.lines().size();
      const double top = origin_y + views[p].top + line.top, bottom = origin_y + views[p].top + line.bottom();
      if (line.items.empty()) {
        // An empty line still has a place for the caret, and carries the separator after it.
        Span span = start_span(nullptr);
        // This key, with run and cluster 0, is the one the offset lookup asks for when a paragraph
        // is empty or the caret falls on an empty last line.
        state.cluster_positions[{l, 0, 0}] = {span_index, 0, 0};
        const std::size_t at = line.range.start;
        if (last_line && p + 1 < views.size()) {
          add_separator(span);
        } else {
          close_characters(span, at);
        }
        // Left and right are equal: the node has the line's height but no width.
        span.node.bounds[0] = span.node.bounds[2] = origin_x + line.offset;
        span.node.bounds[1] = top;
        span.node.bounds[3] = bottom;
        ++span_index;
        input_node.children.push_back(span.id);
        nodes.emplace_back(span.id, std::move(span.node));
        continue;
      }
      // Runs in logical order, each with its x on the line.
      std::vector<std::uint32_t> order(line.items.size());
      // The indices are sorted, not the items, because an item's index on the line is part of the
      // cluster path and the lookup later counts items in their unsorted order.
      for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      auto run_start = [&](std::uint32_t i) {
        const engine::LineItem& piece = line.items[i];
        const engine::Run& run = engine_layout.runs()[piece.run];
        return piece.cluster_start < piece.cluster_end ? run.clusters[piece.cluster_start].range.start
                                                       : run.range.start;
      };
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return run_start(a) < run_start(b); });
      std::optional<Span> pending;

      for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t r = order[k];
        const engine::LineItem& piece = line.items[r];
        const engine::Run& run = engine_layout.runs()[piece.run];
        const float run_x = line.offset + piece.x;
        auto finish = [&](Span& span) {
          // In a right-to-left run the earlier characters lie further right. With the run at 10,
          // an advance of 100 and spans 60 and 40 wide, the first starts at 10 + 100 - 0 - 60 = 50
          // and the second at 10 + 100 - 60 - 40 = 10. Left to right they start at 10 and 70.
          const float x = run.is_rtl() ? run_x + piece.advance - span.before - span.width : run_x + span.before;
          span.node.bounds[0] = origin_x + x;
          span.node.bounds[1] = top;
          span.node.bounds[2] = origin_x + x + span.width;
          span.node.bounds[3] = bottom;
        };
        // A span is held back until its successor on the line has an id, since each of the two
        // nodes names the other. Only then is it moved into `nodes`, which keeps the children in
        // logical order.
        auto flush_pending = [&](Span& next) {
          if (!pending) return;
          pending->node.next_on_line = next.id;
          next.node.previous_on_line = pending->id;
          input_node.children.push_back(pending->id);
          nodes.emplace_back(pending->id, std::move(pending->node));
          pending.reset();
        };
        Span span = start_span(&run);
        // A run piece without clusters still gets a position, though its span holds no characters.
        if (piece.cluster_start == piece.cluster_end) state.cluster_positions[{l, r, 0}] = {span_index, 0, 0};
        flush_pending(span);
        // Closes the span at the run's start if the loop below has no cluster to advance it.
        std::size_t end = piece.cluster_start < piece.cluster_end ? run.clusters[piece.cluster_start].range.start
                                                                   : run.range.start;
        for (std::uint32_t c = piece.cluster_start; c < piece.cluster_end; ++c) {
          const engine::Cluster& cluster = run.clusters[c];
          const ClusterPath path{l, r, c - piece.cluster_start};
          // The cluster's characters: its graphemes, as a ligature draws several in one.
          std::vector<std::size_t> starts{cluster.range.start};
          // Only boundaries strictly inside the cluster are added, as its start is already listed.
          // A ligature covering bytes 0 to 3 of "ffi" gives the starts 0, 1 and 2.
          for (auto g = std::upper_bound(graphemes.begin(), graphemes.end(), cluster.range.start);
               g != graphemes.end() && *g < cluster.range.end; ++g)
            starts.push_back(*g);
          // The split comes before a cluster, never within it, because a cluster's position names
          // a single span: at 255 characters, a cluster of three opens a new span. The second test
          // keeps a cluster that is over the limit by itself from leaving an empty span behind.
          if (span.node.character_lengths.size() + starts.size() > max_span_characters &&
              !span.node.character_lengths.empty()) {
            close_characters(span, cluster.range.start);
            finish(span);
            // The sum has to be taken before the span is moved away; it tells the next span how
            // far into the run it begins.
            float before = span.before + span.width;
            ++span_index;
            pending = std::move(span);
            span = start_span(&run);
            span.before = before;
            flush_pending(span);
          }
          const std::size_t index = span.node.character_lengths.size();
          // The graphemes of a cluster share its advance equally: three in a cluster 30 wide take
          // 10 each, placed 0, 10 and 20 past the span's width so far.
          const float share = cluster.advance / static_cast<float>(starts.size());
          // Looked up after the possible split, which changes the span's id.
          std::vector<std::size_t>& span_starts = state.span_character_starts[span.id];
          for (std::size_t g = 0; g < starts.size(); ++g) {
            const std::size_t from = starts[g], to = g + 1 < starts.size() ? starts[g + 1] : cluster.range.end;
            span_starts.push_back(from);
            if (!cluster.is_whitespace() && std::binary_search(words.begin(), words.end(), from))
              span.node.word_starts.push_back(static_cast<std::uint8_t>(span.node.character_lengths.size()));
            span.node.value += views[p].text.substr(from, to - from);
            // The length is stored in 8 bits, so a longer grapheme is clipped to 255.
            span.node.character_lengths.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(to - from, 255)));
            span.node.character_positions.push_back(span.width + share * static_cast<float>(g));
            span.node.character_widths.push_back(share);
          }
          state.cluster_positions[path] = {span_index, index, starts.size()};
          span.width += cluster.advance;
          end = cluster.range.end;
        }
        if (last_line && k + 1 == order.size() && p + 1 < views.size()) {
          add_separator(span);
        } else {
          // The closing entry gives a span of n characters n + 1 starts: "abc" holds 0, 1, 2 and
          // 3. Character index n then means the place after the last character.
          close_characters(span, end);
        }
        finish(span);
        ++span_index;
        pending = std::move(span);
      }
      // The last span of the line has no successor and goes out without a forward link.
      if (pending) {
        input_node.children.push_back(pending->id);
        nodes.emplace_back(pending->id, std::move(pending->node));
      }
    }
  }

  // Runs last because it reads the maps filled above. If either end has no position, the node's
  // selection is left as it was.
  std::optional<TextSelection> selection = compose_text_selection(views, paragraphs, anchor, cursor, affinity);
  if (selection) input_node.selection = selection;
}

// The character starts come from the last emit, while the paragraph offsets come from a layout
// made now. Both ends must resolve or nothing is returned, and for a password both are mapped back
// from the mask to the real text.
std::optional<std::pair<std::size_t, std::size_t>> CachedTextInputAccessibilityState::decode_selection(
    item_rendering::RendererSealed& renderer, const items::TextInput& input, const item_tree::ItemRc& item,
    TextPosition anchor, TextPosition focus) const {
  std::optional<LaidOutInput> laid_out = lay_out(renderer, input, item, false);
  if (!laid_out) return std::nullopt;
  const std::vector<ParagraphView> views = views_of(laid_out->text.layout());
  std::optional<std::size_t> anchor_offset = byte_offset(paragraphs, views, anchor);
  std::optional<std::size_t> focus_offset = byte_offset(paragraphs, views, focus);
  if (!anchor_offset || !focus_offset) return std::nullopt;
  return std::pair{to_actual_offset(input, *anchor_offset), to_actual_offset(input, *focus_offset)};
}

std::optional<std::size_t> byte_offset(const std::vector<LayoutAccessibility>& states,
                                       const std::vector<ParagraphView>& paragraphs, TextPosition position) {
  // The states may belong to an earlier text with a different number of paragraphs, so only the
  // paragraphs both lists have are searched.
  const std::size_t count = std::min(states.size(), paragraphs.size());
  for (std::size_t p = 0; p < count; ++p) {
    auto found = states[p].span_character_starts.find(position.node);
    if (found == states[p].span_character_starts.end()) continue;
    const std::vector<std::size_t>& starts = found->second;
    if (starts.empty()) return std::nullopt;
    // Past the span: its end. The text may have changed since: never past the paragraph
    // and what follows it.
    const std::size_t at = starts[std::min(position.character_index, starts.size() - 1)];
    // The limit reaches the next paragraph's start, so that a position after the separator is
    // still valid. For a paragraph at 10 with starts 0, 1 and 3, character index 9 is cut to the
    // last entry and gives 13, if the limit allows it.
    const std::size_t limit = p + 1 < paragraphs.size() ? paragraphs[p + 1].start : paragraphs[p].end;
    return std::min(paragraphs[p].start + at, std::max(limit, paragraphs[p].start));
  }
  return std::nullopt;
}

std::optional<TextPosition> position_for_byte_offset(const std::vector<ParagraphView>& paragraphs,
                                                     const std::vector<LayoutAccessibility>& states, std::size_t offset,
                                                     engine::Affinity affinity) {
  const std::size_t count = std::min(states.size(), paragraphs.size());
  for (std::size_t p = 0; p < count; ++p) {
    const ParagraphView& view = paragraphs[p];
    // Both ends are included, so an offset at a paragraph's end belongs to that paragraph and not
    // to the separator. An offset between a carriage return and its line feed lies in no paragraph
    // and gives nothing.
    if (offset < view.start || offset > view.end) continue;
    const LayoutAccessibility& state = states[p];
    // The character of the cluster at `path` where `index` lies, or the one after the
    // cluster's last when `after`.
    auto position_of = [&](ClusterPath path, std::size_t index, bool after) -> std::optional<TextPosition> {
      auto found = state.cluster_positions.find(path);
      if (found == state.cluster_positions.end() || found->second.span >= state.span_ids.size()) return std::nullopt;
      const SpanPosition& at = found->second;
      const NodeId id = state.span_ids[at.span];
      if (after) return TextPosition{id, at.character + at.characters};
      std::size_t character = at.character;
      auto starts = state.span_character_starts.find(id);
      // Moves on to the last character of the cluster that starts at or before `index`. In a
      // ligature with starts 0, 1 and 2, index 1 selects the second character. The bound on
      // `characters` keeps the search inside the cluster.
      if (starts != state.span_character_starts.end())
        while (character + 1 < at.character + at.characters && character + 1 < starts->second.size() &&
               starts->second[character + 1] <= index)
          ++character;
      return TextPosition{id, character};
    };
    const engine::Layout& engine_layout = view.paragraph->layout;
    if (view.text.empty()) {
      if (std::optional<TextPosition> position = position_of({0, 0, 0}, 0, false)) return position;
      continue;
    }
    const std::size_t index = offset - view.start;
    // At a line wrap one index fits both the end of a line and the start of the next; the affinity
    // decides which line is searched.
    const std::size_t l = engine_layout.line_for_index(index, affinity);
    if (l >= engine_layout.lines().size()) continue;
    const engine::Line& line = engine_layout.lines()[l];
    // The cluster at the index, else the one ending there (after its last character).
    std::optional<std::pair<ClusterPath, bool>> at, before;
    for (std::uint32_t r = 0; r < line.items.size(); ++r) {
      const engine::LineItem& piece = line.items[r];
      const engine::Run& run = engine_layout.runs()[piece.run];
      for (std::uint32_t c = piece.cluster_start; c < piece.cluster_end; ++c) {
        const i_tarno_common::TextRange range = run.clusters[c].range;
        const ClusterPath path{static_cast<std::uint32_t>(l), r, c - piece.cluster_start};
        // The clusters are visited in the order of the line's items, which need not be text order,
        // so the scan does not stop at the first match.
        if (range.start <= index && index < range.end) at = {path, false};
        if (range.end == index) before = {path, true};
      }
    }
    std::optional<std::pair<ClusterPath, bool>> chosen = at ? at : before;
    if (!chosen) continue;
    // The index is the end of the text, yet another line follows: the caret belongs on that line,
    // at its first position. If nothing is recorded there, the place after the last cluster is
    // used.
    if (!at && index == view.text.size() && l + 1 < engine_layout.lines().size()) {
      if (std::optional<TextPosition> position = position_of({static_cast<std::uint32_t>(l + 1), 0, 0}, 0, false))
        return position;
    }
    if (std::optional<TextPosition> position = position_of(chosen->first, index, chosen->second)) return position;
  }
  return std::nullopt;
}

std::optional<TextSelection> compose_text_selection(const std::vector<ParagraphView>& paragraphs,
                                                    const std::vector<LayoutAccessibility>& states, std::size_t anchor,
                                                    std::size_t focus, engine::Affinity focus_affinity) {
  // Only the focus, where the caret is drawn, carries an affinity; the anchor is looked up as
  // downstream.
  std::optional<TextPosition> anchor_position =
      position_for_byte_offset(paragraphs, states, anchor, engine::Affinity::downstream);
  std::optional<TextPosition> focus_position = position_for_byte_offset(paragraphs, states, focus, focus_affinity);
  if (!anchor_position || !focus_position) return std::nullopt;
  return TextSelection{*anchor_position, *focus_position};
}

// Undoes the masking applied when the selection was emitted. For other input types the displayed
// offsets are already the real ones.
std::size_t to_actual_offset(const items::TextInput& input, std::size_t offset) {
  if (input.input_type.get() != items::InputType::password) return offset;
  const string::SharedString text = std::get<0>(input.text_with_preedit());
  return password_offset_to_text(text.as_str(), offset);
}

}  // namespace i_tarno_core::sharedrichtext::accessibility
