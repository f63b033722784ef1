// The accessibility view of a text input laid out by the rich text layout: text-run nodes
// (at most 256 characters each) with per-character lengths, positions, widths and word
// starts, a character being a grapheme (a ligature's letters are characters of their own), their bounds, style and same-line neighbours; the input's selection as (node,
// character) positions, and such positions mapped back to byte offsets when assistive
// technology sets a selection.
//
// Span identifiers are kept per paragraph and span index from one rebuild to the next,
// so assistive technology keeps its place while the user types; new ones come from the
// bridge's encoder and are never reused. The nodes are plain records the desktop bridge
// translates for the platform. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/item_rendering/renderer_sealed.h"
#include "core/items/text/text_input.h"
#include "core/textlayout/sharedrichtext/layout.h"

namespace i_tarno_core::sharedrichtext::accessibility {

using NodeId = std::uint64_t;

enum class TextDirection : std::uint8_t { left_to_right, right_to_left };

struct TextRunNode {
  TextDirection text_direction = TextDirection::left_to_right;
  std::optional<std::string> font_family;
  // Physical pixels, as laid out.
  float font_size = 0;
  std::uint16_t font_weight = 400;
  bool italic = false;
  engine::Alignment text_align = engine::Alignment::left;
  std::string value;
  std::vector<std::uint8_t> character_lengths;
  std::vector<std::uint8_t> word_starts;
  std::vector<float> character_positions;
  std::vector<float> character_widths;
  // x0, y0, x1, y1 in physical pixels of the window.
  double bounds[4] = {0, 0, 0, 0};
  std::optional<NodeId> next_on_line, previous_on_line;
};

struct TextPosition {
  NodeId node = 0;
  std::size_t character_index = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct TextSelection {
  TextPosition anchor, focus;
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// What the text input's own node receives.
struct TextInputNode {
  std::string value;
  std::vector<NodeId> children;
  std::optional<TextSelection> selection;
};

// Lines, runs within a line and clusters within a run (logical order).
struct ClusterPath {
  std::uint32_t line = 0, run = 0, cluster = 0;
  friend bool operator==(const ClusterPath&, const ClusterPath&) = default;
};
struct ClusterPathHash {
  std::size_t operator()(const ClusterPath& path) const {
    return std::hash<std::uint64_t>()((std::uint64_t{path.line} << 40) ^ (std::uint64_t{path.run} << 20) ^
                                      path.cluster);
  }
};

// The span of a cluster, the index of its first character there and its characters.
struct SpanPosition {
  std::size_t span = 0;
  std::size_t character = 0;
  std::size_t characters = 0;
};

struct LayoutAccessibility {
  // Identifier of span k at position k; only ever extended.
  std::vector<NodeId> span_ids;
  // Byte offsets into the paragraph where each character of a span starts, and its end.
  std::unordered_map<NodeId, std::vector<std::size_t>> span_character_starts;
  std::unordered_map<ClusterPath, SpanPosition, ClusterPathHash> cluster_positions;
};

// A paragraph of the laid-out text: its slice, shaping, byte range and top.
struct ParagraphView {
  std::string_view text;
  const shaping::TextParagraph* paragraph = nullptr;
  std::size_t start = 0, end = 0;
  float top = 0;
};

// The bridge's identifier for the `counter`-th span of the text input `parent`.
using SubNodeEncoder = std::function<NodeId(NodeId parent, std::uint32_t counter)>;

struct CachedTextInputAccessibilityState {
  std::vector<LayoutAccessibility> paragraphs;
  std::uint32_t next_span_id = 0;

  // Rebuilds the text runs of `input` into `nodes` (appended after the input's node is
  // filled in): nothing without rich text layout, scale factor, window, area or context.
  void emit(const items::TextInput& input, const item_tree::ItemRc& item, TextInputNode& node,
            std::vector<std::pair<NodeId, TextRunNode>>& nodes, NodeId input_id, LogicalPosition origin,
            item_rendering::RendererSealed& renderer, const SubNodeEncoder& encoder);
  // (anchor, focus) byte offsets into the input's text for a selection assistive
  // technology asks for; none when a position names no current span.
  std::optional<std::pair<std::size_t, std::size_t>> decode_selection(item_rendering::RendererSealed& renderer,
                                                                      const items::TextInput& input,
                                                                      const item_tree::ItemRc& item,
                                                                      TextPosition anchor, TextPosition focus) const;
};

// The byte offset of (node, character) in the laid-out text.
std::optional<std::size_t> byte_offset(const std::vector<LayoutAccessibility>& states,
                                       const std::vector<ParagraphView>& paragraphs, TextPosition position);
std::optional<TextPosition> position_for_byte_offset(const std::vector<ParagraphView>& paragraphs,
                                                     const std::vector<LayoutAccessibility>& states, std::size_t offset,
                                                     engine::Affinity affinity);
std::optional<TextSelection> compose_text_selection(const std::vector<ParagraphView>& paragraphs,
                                                    const std::vector<LayoutAccessibility>& states, std::size_t anchor,
                                                    std::size_t focus, engine::Affinity focus_affinity);
// A displayed offset (masked for a password input) as an offset into the input's text
// with the composition inserted.
std::size_t to_actual_offset(const items::TextInput& input, std::size_t offset);

}  // namespace i_tarno_core::sharedrichtext::accessibility
