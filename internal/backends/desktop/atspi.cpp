/*
 * Puts the nodes of the program's windows on the AT-SPI accessibility bus and answers assistive
 * technology about them. Each window has a PlatformAccessibility, a mutex-guarded copy of its
 * nodes together with a record of what changed. One bridge thread, running Bus::run, owns the
 * D-Bus connections, makes a bus object for each node that is not a text run, and sends the
 * recorded changes as events. Calls from the bus are answered on that thread from the same guarded
 * state, and requests that alter the program leave through the bridge's sink. A change in that
 * state reaches clients once the bridge is woken through its eventfd.
 */
#include "backends/desktop/atspi.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <map>
#include <unordered_set>

#include "core/window/program_name.h"

namespace i_tarno_backend_desktop {

namespace {

using Clock = std::chrono::steady_clock;
using Reference = sdbus::Struct<std::string, sdbus::ObjectPath>;

// These names are fixed by the AT-SPI protocol and are matched literally by clients, so they have
// to be kept character for character.
constexpr const char* accessible_interface = "org.a11y.atspi.Accessible";
constexpr const char* application_interface = "org.a11y.atspi.Application";
constexpr const char* action_interface = "org.a11y.atspi.Action";
constexpr const char* component_interface = "org.a11y.atspi.Component";
constexpr const char* value_interface = "org.a11y.atspi.Value";
constexpr const char* text_interface = "org.a11y.atspi.Text";
constexpr const char* editable_text_interface = "org.a11y.atspi.EditableText";
constexpr const char* object_events = "org.a11y.atspi.Event.Object";
// Used twice: as the path of the application object made here, and as the path of the registry
// object that the application embeds itself into.
constexpr const char* root_path = "/org/a11y/atspi/accessible/root";
// The path that stands for no object. It is answered when an index is out of range, no child lies
// under a point, or a node has no parent.
constexpr const char* null_path = "/org/a11y/atspi/null";

// The code points of UTF-8 text: the bytes that do not continue a sequence.
std::int32_t code_points(std::string_view text) {
  // A continuation byte has the top bits 10. The two bytes C3 A9 of é count once: C3 masked with
  // C0 gives C0, A9 gives 80.
  std::int32_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// The byte where code point `index` starts (the end when past it).
std::size_t byte_of_code_point(std::string_view text, std::int32_t index) {
  // Here seen is the number of code points that start before byte i. In "aéb" index 2 gives byte
  // 3, because é takes bytes 1 and 2. A negative index matches nothing and gives the end, so
  // code_point_range clamps before it calls this.
  std::int32_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == index) return i;
    ++seen;
  }
  return text.size();
}

// A node's text as the Text interface counts it, in code points: the runs of a text input
// laid end to end, or the text of a node without runs.
struct FlatText {
  // Two units meet in a run. Positions from the UI count the run's characters, and a character may
  // be several code points; offsets on the bus count code points over the whole text. The
  // characters list converts between them.
  struct Run {
    NodeId id = 0;
    std::int32_t start = 0;
    // Code points of each of the run's characters.
    std::vector<std::int32_t> characters;
    // Whether the run starts a laid-out line.
    bool starts_line = true;
    // Points into the window's node, not at a copy. A FlatText with runs may therefore be used
    // only while the window's lock is held; results that leave the lock have to be plain values.
    const i_tarno_core::sharedrichtext::accessibility::TextRunNode* node = nullptr;
    // With start 5 and characters of 1, 2 and 1 code points the end is 9, one past the last code
    // point. An empty run ends where it starts.
    std::int32_t end() const {
      std::int32_t at = start;
      for (const std::int32_t c : characters) at += c;
      return at;
    }
  };
  std::string text;
  // In text order and without gaps: each run starts where the one before it ends. The searches
  // below rely on this.
  std::vector<Run> runs;
  std::optional<i_tarno_core::sharedrichtext::accessibility::TextSelection> selection;

  std::int32_t length() const { return code_points(text); }
  // Turns a position of the UI into an offset. With a run starting at 4 and characters of 1, 2 and
  // 1 code points, character 2 is at 4 + 1 + 2 = 7. An index past the run's characters stops at
  // the run's end, and a position in a node that is not one of the runs has no offset.
  std::optional<std::int32_t> offset_of(const i_tarno_core::sharedrichtext::accessibility::TextPosition& position) const {
    for (const Run& run : runs) {
      if (run.id != position.node) continue;
      std::int32_t offset = run.start;
      for (std::size_t i = 0; i < position.character_index && i < run.characters.size(); ++i) offset += run.characters[i];
      return offset;
    }
    return std::nullopt;
  }
  // The position of the character that starts at or covers `offset`; the end of the last
  // run past the text.
  std::optional<i_tarno_core::sharedrichtext::accessibility::TextPosition> position_of(std::int32_t offset) const {
    // The inverse of offset_of. An offset on the border of two runs belongs to the start of the
    // later one: with runs A of two characters and B of one, offset 2 is B at 0 and offset 3 is B
    // at 1. An offset inside a character of several code points gives that character's start.
    if (runs.empty()) return std::nullopt;
    for (const Run& run : runs) {
      std::int32_t at = run.start;
      for (std::size_t i = 0; i < run.characters.size(); ++i) {
        if (offset < at + run.characters[i]) return i_tarno_core::sharedrichtext::accessibility::TextPosition{run.id, i};
        at += run.characters[i];
      }
    }
    return i_tarno_core::sharedrichtext::accessibility::TextPosition{runs.back().id, runs.back().characters.size()};
  }
  // The run holding the character at `offset` (the last one past the text); none without runs.
  std::optional<std::size_t> run_at(std::int32_t offset) const {
    // Empty runs are passed over, since no offset is below their end that was not below an earlier
    // one. A negative offset lands in the first run that has text, so callers who must refuse it
    // check the range themselves.
    if (runs.empty()) return std::nullopt;
    for (std::size_t r = 0; r < runs.size(); ++r)
      if (offset < runs[r].end()) return r;
    return runs.size() - 1;
  }
  // The laid-out line at `offset`, as the runs chain on it; none without runs.
  std::optional<std::pair<std::int32_t, std::int32_t>> line_at(std::int32_t offset) const {
    const auto found = run_at(offset);
    if (!found) return std::nullopt;
    // Starts from the run that holds the offset and widens both ways until a run that starts a
    // line. For runs at 0, 3 and 5 where the middle one continues its line, offset 4 finds the
    // second run, goes back to the first and gives 0 to 5.
    std::size_t first = *found, last = *found;
    while (first > 0 && !runs[first].starts_line) --first;
    while (last + 1 < runs.size() && !runs[last + 1].starts_line) ++last;
    return std::pair{runs[first].start, runs[last].end()};
  }
  // The box of the character at `offset` in the window's physical pixels: x, y, width,
  // height; none past the text or without runs.
  std::optional<std::array<double, 4>> character_box(std::int32_t offset) const {
    const auto found = run_at(offset);
    // The range has to be checked here because run_at answers with the last run for offsets past
    // the text and with an early one for negative offsets.
    if (!found || offset < 0 || offset >= length()) return std::nullopt;
    const Run& run = runs[*found];
    std::int32_t at = run.start;
    for (std::size_t i = 0; i < run.characters.size(); ++i) {
      if (offset < at + run.characters[i]) {
        const auto& n = *run.node;
        // The position and width lists may be shorter than the list of characters; a missing entry
        // reads as 0, which gives a box without width. All code points of one character share the
        // box of that character.
        const double position = i < n.character_positions.size() ? n.character_positions[i] : 0;
        const double width = i < n.character_widths.size() ? n.character_widths[i] : 0;
        const bool rtl = n.text_direction == i_tarno_core::sharedrichtext::accessibility::TextDirection::right_to_left;
        // Positions are measured from the side where reading starts. For bounds from 10 to 110, a
        // position of 20 and a width of 8, the left edge is 30 in left-to-right text and 110 - 20
        // - 8 = 82 in right-to-left text.
        const double x = rtl ? n.bounds[2] - position - width : n.bounds[0] + position;
        return std::array<double, 4>{x, n.bounds[1], width, n.bounds[3] - n.bounds[1]};
      }
      at += run.characters[i];
    }
    return std::nullopt;
  }
  // The offset of the character whose box holds the point (window physical pixels); -1
  // where none does.
  std::int32_t offset_at(double x, double y) const {
    // Tries every offset in turn, and each try walks the runs again, so the cost grows faster than
    // the text. Right and bottom edges are outside the box, so a point on the border of two
    // neighbours belongs to the later one. Text without runs has no boxes and gives -1.
    for (std::int32_t offset = 0, count = length(); offset < count; ++offset) {
      const auto box = character_box(offset);
      if (box && x >= (*box)[0] && x < (*box)[0] + (*box)[2] && y >= (*box)[1] && y < (*box)[1] + (*box)[3]) return offset;
    }
    return -1;
  }
  // Start and end of the selection, in order; none without one.
  std::optional<std::pair<std::int32_t, std::int32_t>> selected() const {
    // A bare caret arrives as a selection whose two ends are equal, and it counts as no selection
    // here. Which end is the caret is lost by the ordering; callers who need the caret take the
    // offset of the focus end.
    if (!selection) return std::nullopt;
    const auto anchor = offset_of(selection->anchor), focus = offset_of(selection->focus);
    if (!anchor || !focus || *anchor == *focus) return std::nullopt;
    return std::pair{std::min(*anchor, *focus), std::max(*anchor, *focus)};
  }
};

// Reads the node's children through the state, so the caller holds the window's lock, both for
// this call and for as long as it uses the result.
FlatText flat_text(const PlatformAccessibility& state, const AccessNode& node) {
  FlatText flat;
  for (NodeId child : node.children) {
    const AccessNode* run = state.node(child);
    if (!run || run->role != NodeRole::text_run || !run->run) continue;
    // The run's start is the length of the text gathered so far. A run that names a previous run
    // on its line continues that line; line_at joins such runs again.
    FlatText::Run entry{child, code_points(flat.text), {}, !run->run->previous_on_line, &*run->run};
    std::size_t byte = 0;
    // The lengths are bytes per character, turned here into code points per character: "aé" with
    // lengths 1 and 2 becomes 1 and 1. The end is cut to the size of the value, so lengths that
    // add up to more than the text cannot read past it.
    for (const std::uint8_t length : run->run->character_lengths) {
      const std::size_t end = std::min(run->run->value.size(), byte + length);
      entry.characters.push_back(code_points(std::string_view(run->run->value).substr(byte, end - byte)));
      byte = end;
    }
    flat.text += run->run->value;
    flat.runs.push_back(std::move(entry));
  }
  // Without runs the value goes before the label. The selection is taken over only with runs,
  // because its two ends are given as run identifiers, and offset_of could resolve neither of them
  // here.
  if (flat.runs.empty()) {
    flat.text = node.value ? *node.value : node.label ? *node.label : std::string();
  } else {
    flat.selection = node.text_selection;
  }
  return flat;
}

// Code points [start, end) of `text`, clamped; an end of -1 is the end of the text.
std::string code_point_range(std::string_view text, std::int32_t start, std::int32_t end) {
  // The end is settled first because the start is then clamped into 0 to end, which needs an end
  // that is not negative. From "héllo" the range 1 to 3 is bytes 1 to 4, "él". A start past the
  // end gives an empty text, not an error.
  const std::int32_t length = code_points(text);
  if (end < 0 || end > length) end = length;
  start = std::clamp(start, 0, end);
  const std::size_t from = byte_of_code_point(text, start), to = byte_of_code_point(text, end);
  return std::string(text.substr(from, to - from));
}

enum class Unit : std::uint8_t { character, word, line };

// The code points [start, end) of the unit of `text` at code point `offset`: the character,
// the word (a run of non-space characters; between words, the spaces), or the line between
// line breaks, with its break.
// The code points of UTF-8 text, decoded.
std::vector<char32_t> decoded(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes follow, and the mask 3F shifted by that number leaves its
    // payload bits: 1F, 0F or 07. For E2 82 AC two bytes follow; E2 gives 2, then 2 shifted by 6
    // with 02 is 82, then 82 shifted by 6 with 2C is 20AC, the euro sign. A sequence cut off by
    // the end of the text stops there.
    const std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra ? b & (0x3F >> extra) : b;
    for (std::size_t k = 1; k <= extra && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    points.push_back(c);
    i += extra + 1;
  }
  return points;
}

// The offset has to lie between 0 and the number of code points, both included. In "ab  cd" the
// word at offset 1 is 0 to 2, at offset 2 the two spaces 2 to 4, and at offset 6, the end, the
// last word 4 to 6.
std::pair<std::int32_t, std::int32_t> unit_around(std::string_view text, std::int32_t offset, Unit unit) {
  const std::vector<char32_t> points = decoded(text);
  const auto length = static_cast<std::int32_t>(points.size());
  // At the end of the text both ends become the length, so the character there is empty.
  if (unit == Unit::character) return {std::min(offset, length), std::min(offset + 1, length)};
  auto space = [&](std::int32_t i) {
    const char32_t c = points[std::size_t(i)];
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x2028 || c == 0x2029;
  };
  // Line ends are the newline and U+2029. The line separator U+2028 counts as a space for words
  // but does not end a line here.
  auto is_break = [&](std::int32_t i) { return points[std::size_t(i)] == '\n' || points[std::size_t(i)] == 0x2029; };
  std::int32_t start = offset, end = offset;
  if (unit == Unit::line) {
    while (start > 0 && !is_break(start - 1)) --start;
    while (end < length && !is_break(end)) ++end;
    // The break belongs to the line it ends. In "a\nb" offsets 0 and 1 both give 0 to 2, and
    // offset 2 gives 2 to 3.
    if (end < length) ++end;
    return {start, end};
  }
  // At the end of the text, the word before it.
  if (offset == length) start = end = offset - 1;
  // Reached with a negative start only when the text is empty, where stepping back from the end
  // goes below 0. The lookup that follows would otherwise read outside the decoded text.
  if (start < 0) return {0, 0};
  const bool in_space = space(start);
  while (start > 0 && space(start - 1) == in_space) --start;
  while (end < length && space(end) == in_space) ++end;
  return {start, end};
}

// The role's number and its name in the protocol, kept side by side so that GetRole and
// GetRoleName cannot drift apart.
struct RoleEntry {
  std::uint32_t role;
  const char* name;
};

// By NodeRole.
constexpr RoleEntry roles[] = {
    {67, "unknown"},        {23, "frame"},          {43, "push button"},      {7, "check box"},
    {11, "combo box"},      {99, "grouping"},       {27, "image"},            {98, "list box"},
    {51, "slider"},         {52, "spin button"},    {37, "page tab"},         {38, "page tab list"},
    {39, "panel"},          {29, "label"},          {55, "table"},            {65, "tree"},
    {42, "progress bar"},   {79, "entry"},          {61, "text"},             {40, "password text"},
    {79, "entry"},          {79, "entry"},          {62, "toggle button"},    {32, "list item"},
    {44, "radio button"},   {99, "grouping"},       {104, "title bar"},       {110, "landmark"},
    {110, "landmark"},      {110, "landmark"},      {87, "form"},             {110, "landmark"},
    {110, "landmark"},      {110, "landmark"},      {110, "landmark"},        {116, "static"},
};
// The table is indexed with the enumerator's value, so a new NodeRole needs its row at the same
// place. This check catches a missing or extra row but not two rows in the wrong order, and it
// holds only while text_run stays the last enumerator.
static_assert(std::size(roles) == static_cast<std::size_t>(NodeRole::text_run) + 1);

// AT-SPI state bits; scoped, so that their common words stay out of the namespace.
enum class AtspiState : std::uint32_t {
  // These are bit numbers, not masks. The protocol carries the states as two 32-bit words, so
  // numbers from 32 up land in the second one: checkable, 41, is bit 9 there and read_only, 43, is
  // bit 11.
  active = 1, checked = 4, editable = 7, enabled = 8, expandable = 9, expanded = 10, focusable = 11, focused = 12,
  horizontal = 14, multi_line = 17, selectable = 22, selected = 23, sensitive = 24, showing = 25, single_line = 26,
  vertical = 29, visible = 30, checkable = 41, read_only = 43,
};

// The names of the state bits, as state-change events carry them.
struct StateName {
  AtspiState state;
  const char* name;
};
// told_changes walks this table, so a state that atspi_states can set but that is not listed would
// change without an event. The rows for focused and active find no difference there, as told_of
// leaves both bits out; sync sends those two itself.
constexpr StateName state_names[] = {
    {AtspiState::active, "active"},         {AtspiState::checked, "checked"},       {AtspiState::editable, "editable"},
    {AtspiState::enabled, "enabled"},       {AtspiState::expandable, "expandable"}, {AtspiState::expanded, "expanded"},
    {AtspiState::focusable, "focusable"},   {AtspiState::focused, "focused"},       {AtspiState::horizontal, "horizontal"},
    {AtspiState::multi_line, "multi-line"}, {AtspiState::selectable, "selectable"}, {AtspiState::selected, "selected"},
    {AtspiState::sensitive, "sensitive"},   {AtspiState::showing, "showing"},       {AtspiState::single_line, "single-line"},
    {AtspiState::vertical, "vertical"},     {AtspiState::visible, "visible"},       {AtspiState::checkable, "checkable"},
    {AtspiState::read_only, "read-only"},
};

// The accessible name of a node: its label, or the text of a label.
std::string name_of(const AccessNode* n) {
  // The label wins even when it is empty. The value serves as a name only for the label role; an
  // input's value is its content, not its name.
  if (n && n->label) return *n->label;
  return n && n->role == NodeRole::label && n->value ? *n->value : std::string();
}

struct ActionEntry {
  std::uint16_t bit;
  AccessibilityRequest::Action action;
  const char* name;
};
// The order of the rows decides the action numbers that clients see. The actions for setting a
// value, selecting text and replacing it are not listed, as they need data and are reached through
// the Value, Text and EditableText interfaces.
constexpr ActionEntry action_entries[] = {
    {node_actions::click, AccessibilityRequest::Action::click, "click"},
    {node_actions::focus, AccessibilityRequest::Action::focus, "focus"},
    {node_actions::expand, AccessibilityRequest::Action::expand, "expand"},
    {node_actions::decrement, AccessibilityRequest::Action::decrement, "decrement"},
    {node_actions::increment, AccessibilityRequest::Action::increment, "increment"},
};

// A client's action number is an index into this filtered list, not into the table. A node with
// click and increment offers click as 0 and increment as 1. If the node's actions change, the
// numbers may shift, so they are resolved anew at each call.
std::vector<const ActionEntry*> actions_of(const AccessNode* node) {
  std::vector<const ActionEntry*> result;
  if (!node) return result;
  for (const ActionEntry& entry : action_entries)
    if (node->actions & entry.bit) result.push_back(&entry);
  return result;
}

// The spin button is left out on purpose of the callers: has_text treats it separately, and it
// gets neither the editable nor the line states from this test.
bool is_textual(NodeRole role) {
  return role == NodeRole::text_input || role == NodeRole::multiline_text_input || role == NodeRole::search_input ||
         role == NodeRole::number_input || role == NodeRole::password_input;
}

}  // namespace

// Finds the one replaced stretch that turns the old text into the new one, as text-change events
// describe an edit by its place. Offsets count code points. Equal texts have no edit, and a
// negative caret means that the place cannot be narrowed by it.
std::optional<TextEdit> text_edit(std::string_view before, std::string_view after, std::int32_t caret) {
  if (before == after) return std::nullopt;
  const std::vector<char32_t> a = decoded(before), b = decoded(after);
  const auto old_length = static_cast<std::int32_t>(a.size()), new_length = static_cast<std::int32_t>(b.size());
  const std::int32_t limit = std::min(old_length, new_length);
  auto common_suffix = [&](std::int32_t bound) {
    std::int32_t n = 0;
    while (n < bound && a[std::size_t(old_length - 1 - n)] == b[std::size_t(new_length - 1 - n)]) ++n;
    return n;
  };
  std::int32_t prefix = 0;
  while (prefix < limit && a[std::size_t(prefix)] == b[std::size_t(prefix)]) ++prefix;
  // The suffix may only use what the prefix left over. From "aa" to "aaa" the prefix is 2, so the
  // suffix is held to 0 and one character was inserted; without the bound both would claim the
  // same characters and the removed length would be negative.
  const std::int32_t suffix = common_suffix(limit - prefix);
  const std::int32_t removed = old_length - prefix - suffix, inserted = new_length - prefix - suffix;
  // The same edit fits every start from the one that keeps the longest common end up to the
  // one that keeps the longest common start.
  // The caret after it picks one where it ends there; else it is the latest.
  const std::int32_t earliest = std::max(0, old_length - removed - common_suffix(limit));
  // Typing a into "aab" gives "aaab" wherever among the a's it went. The prefix is 2, the suffix
  // 1, one character was inserted, and any start from 0 to 2 explains it. A caret at 1 means that
  // the insertion ended there, so the start is 0; without a caret it is 2. When text was both
  // removed and inserted, the earliest start equals the prefix and there is no choice.
  const std::int32_t start = caret - inserted >= earliest && caret - inserted <= prefix ? caret - inserted : prefix;
  return TextEdit{start, code_point_range(before, start, start + removed), code_point_range(after, start, start + inserted)};
}

std::uint32_t atspi_role(NodeRole role) { return roles[static_cast<std::size_t>(role)].role; }

// The two flags are separate facts: whether the node is the window's focus, and whether the window
// has the keyboard. The focused state needs both, so a window in the background reports no focused
// control. told_of passes false for both to get the bits that depend on the node alone.
std::vector<std::uint32_t> atspi_states(const AccessNode& node, bool is_focus, bool window_focused) {
  using enum AtspiState;
  std::uint64_t bits = 0;
  auto set = [&](AtspiState state) { bits |= std::uint64_t{1} << static_cast<std::uint32_t>(state); };
  if (!(node.flags & node_flags::disabled)) set(enabled), set(sensitive);
  if (!(node.flags & node_flags::hidden)) set(visible), set(showing);
  // A hidden node keeps its focus action but is not offered as focusable: a
  // screen reader would otherwise stop on a control nobody can see or reach.
  if ((node.actions & node_actions::focus) && !(node.flags & node_flags::hidden)) set(focusable);
  if (is_focus && window_focused) set(focused);
  if (node.role == NodeRole::window && window_focused) set(active);
  // For toggled, expanded and selected alike, a value that is present but false still sets the
  // matching ability bit. This lets a client tell an unchecked box from something that cannot be
  // checked at all.
  if (node.toggled) {
    set(checkable);
    if (*node.toggled) set(checked);
  }
  if (node.expanded) {
    set(expandable);
    if (*node.expanded) set(expanded);
  }
  if (node.selected) {
    set(selectable);
    if (*node.selected) set(selected);
  }
  if (node.flags & node_flags::read_only) set(read_only);
  if (is_textual(node.role)) {
    if (!(node.flags & node_flags::read_only)) set(editable);
    set(node.role == NodeRole::multiline_text_input ? multi_line : single_line);
  }
  if (node.orientation) set(*node.orientation == NodeOrientation::horizontal ? horizontal : vertical);
  // The low word comes first; told_of puts the two words together again in the same order.
  return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
}

// --- Platform state ---

void PlatformAccessibility::apply(TreeUpdate&& update) {
  // Takes no lock and wakes nobody; both are left to the caller. An update with tree information
  // replaces the whole tree, while one without it overwrites the listed nodes and keeps the
  // others.
  if (update.tree) {
    nodes_.clear();
    parents_.clear();
    root_ = update.tree->root;
    toolkit_version_ = update.tree->toolkit_version;
    changes_.whole = true;
    // Single identifiers are pointless while everything is marked as changed, because sync then
    // walks all the nodes. The loop below records none for the same reason.
    changes_.nodes.clear();
  }
  for (auto& [id, node] : update.nodes) {
    // The children are read before the node is moved into the map on the last line of this loop;
    // after the move the list would be gone.
    for (NodeId child : node.children) parents_[child] = id;
    if (!changes_.whole) changes_.nodes.push_back(id);
    nodes_.insert_or_assign(id, std::move(node));
  }
  // Only a real change of focus is recorded, so rebuilding nodes under an unchanged focus causes
  // no focus events.
  if (update.focus != focus_) {
    focus_ = update.focus;
    changes_.focus = true;
  }
}

// Marks everything as changed, so that whatever is published next is treated as new. The window's
// position, its keyboard focus and the toolkit version are kept, as is the state, which callers
// set themselves. Like apply, it takes no lock.
void PlatformAccessibility::clear() {
  nodes_.clear();
  parents_.clear();
  root_ = focus_ = 0;
  changes_ = {};
  changes_.whole = true;
}

// The bridge is held weakly, so a window that outlives it can still report changes, which then go
// nowhere.
void PlatformAccessibility::changed() {
  if (auto bridge = bridge_.lock()) bridge->wake();
}

// Does not wake the bridge: no event reports the position. It is read when a client next asks for
// coordinates on the screen.
void PlatformAccessibility::set_window_position(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  window_x_ = x;
  window_y_ = y;
}

void PlatformAccessibility::set_window_focused(bool focused) {
  {
    std::lock_guard lock(mutex_);
    if (window_focused_ == focused) return;
    window_focused_ = focused;
    // The focused node is the same as before, but what clients must be told depends on the
    // window's keyboard focus too. The flag makes sync compare again.
    changes_.focus = true;
  }
  // Called after the block has released the lock, so that the woken bridge thread does not run
  // straight into it.
  changed();
}

// The pointer leads into the window's map and the lock is not taken here. The caller holds the
// lock and does not keep the pointer beyond it; null means that the node is not, or no longer,
// published.
const AccessNode* PlatformAccessibility::node(NodeId id) const {
  const auto found = nodes_.find(id);
  return found == nodes_.end() ? nullptr : &found->second;
}

std::optional<NodeId> PlatformAccessibility::parent(NodeId id) const {
  const auto found = parents_.find(id);
  if (found == parents_.end()) return std::nullopt;
  return found->second;
}

// A run's style as the text attributes of assistive technology: its size in points of the
// logical size (a logical pixel is 3/4 point).
std::map<std::string, std::string> run_attributes(const i_tarno_core::sharedrichtext::accessibility::TextRunNode& run,
                                                  float scale_factor) {
  std::map<std::string, std::string> attributes;
  if (run.font_family) attributes["family-name"] = *run.font_family;
  // A font of 32 physical pixels at a scale of 2 is 16 logical pixels, hence 12 points. A scale
  // that is not positive counts as 1, which keeps the division meaningful.
  const double points = double(run.font_size) / double(scale_factor > 0 ? scale_factor : 1) * 0.75;
  // Rounded to hundredths and printed without trailing zeros: 12 points read "12", and 10.125
  // reads "10.13".
  attributes["size"] = fmt::format("{:g}", std::round(points * 100) / 100);
  attributes["weight"] = std::to_string(run.font_weight);
  attributes["style"] = run.italic ? "italic" : "normal";
  attributes["direction"] =
      run.text_direction == i_tarno_core::sharedrichtext::accessibility::TextDirection::right_to_left ? "rtl" : "ltr";
  return attributes;
}

// --- The bus side ---

struct AtspiBridge::Bus {
  // The text, caret and selection of an object with the Text interface, and the value of one
  // with the Value interface, as last published.
  struct Told {
    // A copy of what clients have been told, kept by the bridge so that the next change can be
    // sent as a difference. It holds values and no pointers, so it outlives the window's lock.
    std::string name, description;
    std::uint32_t role = 0;
    // The state bits, without the focus and the window's activity, which are told apart.
    std::uint64_t states = 0;
    // Absent when the object has no Text interface, which is different from an empty text. The
    // caret is -1 when there is none.
    std::optional<std::string> text;
    std::int32_t caret = -1;
    std::optional<std::pair<std::int32_t, std::int32_t>> selection;
    std::optional<double> number;
    std::optional<std::string> value_text;
    // The children as objects, without the text runs.
    std::vector<NodeId> children;
  };
  // Uses the helpers that also answer the clients' calls, so that an event and a later question
  // agree. The caller holds the window's lock. The shape decides whether the text and the value
  // are gathered at all, which spares plain nodes the work.
  static Told told_of(const PlatformAccessibility& state, const AccessNode& node, std::uint8_t shape) {
    Told told;
    for (NodeId child : node.children)
      if (const AccessNode* child_node = state.node(child); child_node && child_node->role != NodeRole::text_run)
        told.children.push_back(child);
    told.name = name_of(&node);
    told.description = node.description.value_or(std::string());
    told.role = atspi_role(node.role);
    const std::vector<std::uint32_t> words = atspi_states(node, false, false);
    told.states = words[0] | std::uint64_t{words[1]} << 32;
    if (shape & with_text) {
      const FlatText flat = flat_text(state, node);
      told.caret = flat.selection ? flat.offset_of(flat.selection->focus).value_or(-1) : -1;
      told.selection = flat.selected();
      told.text = flat.text;
    }
    if (shape & with_value) {
      told.number = node.numeric_value;
      // The value text of a node with the Text interface is that text, told as it changes.
      if (!(shape & with_text)) told.value_text = node.value;
    }
    return told;
  }

  // One event of an object, to be sent once the window's lock is released.
  struct Event {
    // The object is named by its node and looked up when the event is sent, so an event may wait
    // while objects are removed or made anew.
    NodeId id = 0;
    const char* signal = "";
    std::string detail;
    std::int32_t detail1 = 0, detail2 = 0;
    sdbus::Variant data;
  };
  // What changed between two tellings, as the events of the protocol: the text's deletion
  // and insertion, then the caret and the selection; the value.
  static void told_changes(NodeId id, const Told& before, const Told& now, std::vector<Event>& events) {
    // Clients keep the name, description, role and states they read until told otherwise.
    if (now.name != before.name) events.push_back({id, "PropertyChange", "accessible-name", 0, 0, sdbus::Variant(now.name)});
    if (now.description != before.description)
      events.push_back({id, "PropertyChange", "accessible-description", 0, 0, sdbus::Variant(now.description)});
    if (now.role != before.role) events.push_back({id, "PropertyChange", "accessible-role", 0, 0, sdbus::Variant(now.role)});
    // Compares bit by bit and sends one event for each state that differs, with 1 for gained and 0
    // for lost.
    for (const StateName& state : state_names) {
      const std::uint64_t bit = std::uint64_t{1} << static_cast<std::uint32_t>(state.state);
      if ((now.states & bit) != (before.states & bit))
        events.push_back({id, "StateChanged", state.name, (now.states & bit) ? 1 : 0, 0, sdbus::Variant(std::int32_t{0})});
    }
    // Both sides need a text: an object that just gained the Text interface is new to clients, so
    // there is no earlier text to describe an edit against.
    if (before.text && now.text) {
      // A replacement is told as a deletion and then an insertion at the same start. From "cat" to
      // "cut" with the caret at 2, "a" is deleted at 1 and "u" is inserted at 1. Clients apply
      // them in this order, so the deletion has to come first.
      if (const auto edit = text_edit(*before.text, *now.text, now.caret)) {
        if (!edit->removed.empty())
          events.push_back({id, "TextChanged", "delete", edit->start, code_points(edit->removed), sdbus::Variant(edit->removed)});
        if (!edit->inserted.empty())
          events.push_back({id, "TextChanged", "insert", edit->start, code_points(edit->inserted), sdbus::Variant(edit->inserted)});
      }
    }
    // Losing the caret, which sets it to -1, sends nothing, since the event needs a real offset.
    if (now.text && now.caret >= 0 && now.caret != before.caret)
      events.push_back({id, "TextCaretMoved", "", now.caret, 0, sdbus::Variant(std::int32_t{0})});
    if (before.text && now.text && before.selection != now.selection)
      events.push_back({id, "TextSelectionChanged", "", 0, 0, sdbus::Variant(std::int32_t{0})});
    // NaN differs from itself, so without the extra test a value that stays NaN would be announced
    // again on every rebuild of its node.
    const bool number_changed = now.number != before.number && !(now.number && before.number && std::isnan(*now.number) &&
                                                                 std::isnan(*before.number));
    if ((now.number || now.value_text) && (number_changed || now.value_text != before.value_text))
      events.push_back({id, "PropertyChange", "accessible-value", 0, 0, sdbus::Variant(now.number.value_or(0.0))});
  }

  // The bridge's own record for one window. It is touched on the bridge thread alone and needs no
  // lock; the shared state behind the window pointer does.
  struct Published {
    std::shared_ptr<PlatformAccessibility> window;
    std::unordered_map<NodeId, std::unique_ptr<sdbus::IObject>> objects;
    // The interfaces each object was made with (`Shape` bits).
    std::unordered_map<NodeId, std::uint8_t> shapes;
    // What assistive technology was last told of each object (gone ones too).
    std::unordered_map<NodeId, Told> told;
    // The focus last told (none while the window lacks the keyboard focus), and whether the
    // window was told active.
    std::optional<NodeId> told_focus;
    bool told_active = false;
    // Whether the application object has announced this window's root as its child. It makes the
    // announcement happen once per activation and tells the removal whether there is anything to
    // take back.
    bool announced = false;
  };

  // The children gone from a node and those come, told from the node as clients keep its
  // list: each gone one at its index in the list as it shrinks, last first, then each new
  // one at its index in the new list. Children that stay keep their order, unless the list
  // was sorted anew (or a new child took a gone one's identifier): then everything between
  // the unchanged ends goes and comes again.
  void children_changes(const Published& window, NodeId id, const std::vector<NodeId>& before,
                        const std::vector<NodeId>& now, std::vector<Event>& events) const {
    if (before == now) return;
    const std::unordered_set<NodeId> in_now(now.begin(), now.end()), in_before(before.begin(), before.end());
    std::vector<bool> gone(before.size()), come(now.size());
    // A child is gone when the new list lacks it, and come when the old list lacks it. What
    // carries neither mark is in both lists and is checked for its order next.
    for (std::size_t i = 0; i < before.size(); ++i) gone[i] = !in_now.contains(before[i]);
    for (std::size_t i = 0; i < now.size(); ++i) come[i] = !in_before.contains(now[i]);
    bool same_order = true;
    // Steps through both lists at once, skipping the marked entries. The order is kept when the
    // remaining entries match pair by pair and both lists run out together.
    for (std::size_t i = 0, j = 0;; ++i, ++j) {
      while (i < before.size() && gone[i]) ++i;
      while (j < now.size() && come[j]) ++j;
      if (i == before.size() || j == now.size()) {
        same_order = i == before.size() && j == now.size();
        break;
      }
      if (before[i] != now[j]) {
        same_order = false;
        break;
      }
    }
    if (!same_order) {
      std::size_t head = 0, tail = 0;
      while (head < before.size() && head < now.size() && before[head] == now[head]) ++head;
      // The tail may only use what the head left, so no child is counted at both ends. From A B C
      // to A C B the head is 1 and the tail 0, so C and B are removed from 2 and 1, then C and B
      // are added at 1 and 2.
      while (tail < before.size() - head && tail < now.size() - head &&
             before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
      for (std::size_t i = 0; i < before.size(); ++i) gone[i] = i >= head && i < before.size() - tail;
      for (std::size_t i = 0; i < now.size(); ++i) come[i] = i >= head && i < now.size() - tail;
    }
    // Removing from the back keeps the indices of the earlier children valid. From A B C D to A D
    // E the events are remove 2, remove 1, then add E at 2, which fits the list A D that the
    // client holds by then.
    for (std::size_t i = before.size(); i-- > 0;)
      if (gone[i])
        events.push_back({id, "ChildrenChanged", "remove", static_cast<std::int32_t>(i), 0,
                          sdbus::Variant(reference(window, before[i]))});
    // Going forward means that all earlier children are already in place, so each index is right
    // at the moment the client inserts there.
    for (std::size_t i = 0; i < now.size(); ++i)
      if (come[i])
        events.push_back({id, "ChildrenChanged", "add", static_cast<std::int32_t>(i), 0,
                          sdbus::Variant(reference(window, now[i]))});
  }

  // The interfaces a node's object offers beyond the accessible and component ones, as bits.
  enum Shape : std::uint8_t { with_actions = 1, with_value = 2, value_settable = 4, with_text = 8, with_editable_text = 16 };
  // sync compares this with the shape an object was made with. Whatever decides which interfaces,
  // or which writable properties, an object registers has to show up as a bit here, or an old
  // object would go on offering the former set. No node gives no bits.
  static std::uint8_t shape_of(const AccessNode* n) {
    if (!n) return 0;
    std::uint8_t shape = 0;
    if (!actions_of(n).empty()) shape |= with_actions;
    if (n->numeric_value || n->value) shape |= with_value;
    if ((shape & with_value) && (n->actions & node_actions::set_value) && !(n->flags & node_flags::read_only))
      shape |= value_settable;
    if (has_text(*n)) shape |= with_text;
    if (editable(*n)) shape |= with_editable_text;
    return shape;
  }

  AtspiBridge& bridge;
  // The ordinary session bus, used just to learn whether assistive technology is on and where its
  // own bus is. The status proxy and the launcher watch hang on this connection.
  std::unique_ptr<sdbus::IConnection> session;
  std::unique_ptr<sdbus::IProxy> status;
  // The separate accessibility bus, on which the application object and all node objects are made.
  // They have to be gone before it is reset.
  std::unique_ptr<sdbus::IConnection> a11y;
  std::unique_ptr<sdbus::IObject> root;
  // Filled by the reply to Embed and then reported as the parent of the application object.
  Reference desktop{std::string(), sdbus::ObjectPath(null_path)};
  std::string unique_name;
  std::int32_t application_id = 0;
  // The first is what the session bus last said, the second whether this bridge is published.
  // Signal handlers change only the first; run brings the second in line.
  bool want_enabled = false, enabled = false;
  std::vector<Published> published;
  // The status is read at the start, when the launcher comes or goes (its name's owner
  // changes) and after a failure; between those the launcher's change signals carry it.
  // Nothing is asked for on a timer: an idle bridge sleeps.
  bool status_stale = true;
  sdbus::Slot launcher_watch;
  // A failed connection or activation is tried again later, less often each time.
  Clock::time_point retry_at{};
  // The wait before the next try doubles from 250 ms: 500, 1000 and so on up to 64 seconds. A
  // successful activation sets it back.
  std::chrono::milliseconds retry_delay = first_retry_delay;
  static constexpr std::chrono::milliseconds first_retry_delay{250};
  static constexpr std::chrono::milliseconds last_retry_delay{64000};

  explicit Bus(AtspiBridge& owner) : bridge(owner) {}

  Reference reference(const Published& window, NodeId id) const {
    return {unique_name, sdbus::ObjectPath(path_of(window.window->window_id(), id))};
  }
  // Window 3 and node 65537 give a path ending in w3_65537. The window number keeps equal node
  // identifiers of two windows apart, and an object that is made again for the same node has the
  // same path as before.
  static std::string path_of(std::uint32_t window, NodeId id) {
    return "/org/a11y/atspi/accessible/w" + std::to_string(window) + "_" + std::to_string(id);
  }
  Reference null_reference() const { return {unique_name, sdbus::ObjectPath(null_path)}; }

  // Asks the session bus whether assistive technology is on; follows its changes.
  void check_status() {
    try {
      // The connection, the subscription and the watch are made once and then kept, so later
      // checks only read the property.
      if (!session) {
        session = sdbus::createSessionBusConnection();
        status = sdbus::createProxy(*session, "org.a11y.Bus", "/org/a11y/bus");
        // The handler runs on the bridge thread, inside the processing of pending requests in run,
        // so it can set the flags without a lock.
        status->uponSignal("PropertiesChanged")
            .onInterface("org.freedesktop.DBus.Properties")
            .call([this](const std::string& interface, const std::map<std::string, sdbus::Variant>& changed,
                         const std::vector<std::string>& invalidated) {
              if (interface != "org.a11y.Status") return;
              if (auto found = changed.find("IsEnabled"); found != changed.end()) want_enabled = found->second.get<bool>();
              // A property listed as invalidated comes without its new value, so the value has to
              // be read again.
              if (std::find(invalidated.begin(), invalidated.end(), "IsEnabled") != invalidated.end()) status_stale = true;
            });
        status->finishRegistration();
        // The filter on the first argument limits the match to the launcher's name; otherwise each
        // program joining or leaving the bus would wake the thread.
        launcher_watch = session->addMatch(
            "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0='org.a11y.Bus'",
            [this](sdbus::Message&) { status_stale = true; });
      }
      want_enabled = status->getProperty("IsEnabled").onInterface("org.a11y.Status").get<bool>();
    } catch (const sdbus::Error&) {
      want_enabled = false;
      // Without the launcher the owner watch tells when it comes; without the session bus
      // nothing does.
      if (!session || session->getUniqueName().empty()) {
        // With no usable session connection no signal can arrive, so the next check has to start
        // from a fresh connection after a delay. In the other case the connection stays and the
        // status is not marked stale: the watch does that when the launcher appears.
        drop_session();
        status_stale = true;
        back_off();
      }
    }
  }

  // The watch and the proxy use the connection, so they are released before it.
  void drop_session() {
    launcher_watch.reset();
    status.reset();
    session.reset();
  }

  // One deadline serves both the status check and the activation, so a failure of either holds
  // back both.
  void back_off() {
    retry_at = Clock::now() + retry_delay;
    retry_delay = std::min(retry_delay * 2, last_retry_delay);
  }

  // Work to do before sleeping without a limit: a status to read or an activation to retry.
  bool has_pending_work() const { return status_stale || (want_enabled && !enabled && session); }

  void activate() {
    try {
      std::string address;
      auto launcher = sdbus::createProxy(*session, "org.a11y.Bus", "/org/a11y/bus");
      launcher->callMethod("GetAddress").onInterface("org.a11y.Bus").storeResultsTo(address);
      // The launcher returns the address of a bus of its own; everything that follows runs over
      // this second connection.
      a11y = sdbus::createSessionBusConnectionWithAddress(address);
      unique_name = a11y->getUniqueName();
      // The unique name must be known by now, because it is part of every reference handed out.
      // The application object is made before Embed, so that it already exists when the registry
      // learns of it.
      make_root();
      auto registry = sdbus::createProxy(*a11y, "org.a11y.atspi.Registry", root_path);
      registry->callMethod("Embed")
          .onInterface("org.a11y.atspi.Socket")
          .withArguments(Reference{unique_name, sdbus::ObjectPath(root_path)})
          .storeResultsTo(desktop);
    } catch (const sdbus::Error&) {
      // Undoes a half-finished activation. The object goes before its connection, and since
      // enabled is still false, run tries again when the delay is over.
      root.reset();
      a11y.reset();
      back_off();
      return;
    }
    retry_delay = first_retry_delay;
    enabled = true;
    bridge.on_bus_ = true;
    // No window has published anything for this activation, so each known one is asked for its
    // full tree.
    for (Published& window : published) request_tree(window);
  }

  void request_tree(Published& window) {
    {
      std::lock_guard lock(window.window->mutex());
      // The state becomes waiting under the lock and before the request leaves. run asks only
      // windows that are inactive, so this keeps it from asking again on every pass until the tree
      // arrives.
      window.window->clear();
      window.window->set_state(PlatformAccessibility::State::waiting);
    }
    AccessibilityRequest request;
    // The request is sent after the lock is released, so the receiving side can take the window's
    // lock itself.
    request.kind = AccessibilityRequest::Kind::initial_tree;
    (void)bridge.sink_(window.window->window_id(), std::move(request));
  }

  void deactivate() {
    for (Published& window : published) {
      {
        std::lock_guard lock(window.window->mutex());
        window.window->clear();
        window.window->set_state(PlatformAccessibility::State::inactive);
      }
      // Everything told to clients is forgotten together with the objects. After the next
      // activation the clients know nothing, and a leftover entry would make sync send differences
      // instead of the whole.
      window.objects.clear();
      window.shapes.clear();
      window.told.clear();
      window.told_focus.reset();
      window.told_active = false;
      window.announced = false;
      AccessibilityRequest request;
      request.kind = AccessibilityRequest::Kind::deactivated;
      (void)bridge.sink_(window.window->window_id(), std::move(request));
    }
    // The node objects were dropped in the loop above and the application object goes now, so none
    // is left on the connection when it closes.
    root.reset();
    a11y.reset();
    enabled = false;
    bridge.on_bus_ = false;
  }

  // All objects declare the same six signals whatever their interfaces. The parameter types have
  // to match what emit sends, and the declaration has to come before the object's registration is
  // finished.
  void register_events(sdbus::IObject& object) {
    for (const char* signal :
         {"StateChanged", "ChildrenChanged", "TextChanged", "TextCaretMoved", "TextSelectionChanged", "PropertyChange"})
      object.registerSignal(signal)
          .onInterface(object_events)
          .withParameters<std::string, std::int32_t, std::int32_t, sdbus::Variant, std::map<std::string, sdbus::Variant>>();
  }

  // A window counts as a child of the application once its tree has arrived and its root is there;
  // windows still waiting are left out. Each lock is held just for its own window.
  std::vector<Reference> window_roots() {
    std::vector<Reference> children;
    for (const Published& window : published) {
      std::lock_guard lock(window.window->mutex());
      if (window.window->state() == PlatformAccessibility::State::active && window.window->node(window.window->root()))
        children.push_back(reference(window, window.window->root()));
    }
    return children;
  }

  void make_root() {
    root = sdbus::createObject(*a11y, root_path);
    sdbus::IObject& o = *root;
    // The application is the program, by the name it was started under.
    o.registerProperty("Name").onInterface(accessible_interface).withGetter([] {
      const std::string_view name = i_tarno_core::window::default_window_title().as_str();
      return name.empty() ? std::string(program_invocation_short_name) : std::string(name);
    });
    o.registerProperty("Description").onInterface(accessible_interface).withGetter([] { return std::string(); });
    // Read at each call rather than captured, because Embed fills it in after this object was
    // made.
    o.registerProperty("Parent").onInterface(accessible_interface).withGetter([this] { return desktop; });
    o.registerProperty("ChildCount").onInterface(accessible_interface).withGetter([this] {
      return static_cast<std::int32_t>(window_roots().size());
    });
    o.registerProperty("Locale").onInterface(accessible_interface).withGetter([] { return std::string(); });
    o.registerProperty("AccessibleId").onInterface(accessible_interface).withGetter([] { return std::string(); });
    o.registerMethod("GetChildAtIndex").onInterface(accessible_interface).implementedAs([this](std::int32_t index) {
      const auto children = window_roots();
      if (index < 0 || std::size_t(index) >= children.size()) return null_reference();
      return children[std::size_t(index)];
    });
    o.registerMethod("GetChildren").onInterface(accessible_interface).implementedAs([this] { return window_roots(); });
    o.registerMethod("GetIndexInParent").onInterface(accessible_interface).implementedAs([] { return std::int32_t{-1}; });
    o.registerMethod("GetRelationSet").onInterface(accessible_interface).implementedAs([] {
      return std::vector<sdbus::Struct<std::uint32_t, std::vector<Reference>>>();
    });
    o.registerMethod("GetRole").onInterface(accessible_interface).implementedAs([] { return std::uint32_t{75}; });
    o.registerMethod("GetRoleName").onInterface(accessible_interface).implementedAs([] { return std::string("application"); });
    o.registerMethod("GetLocalizedRoleName").onInterface(accessible_interface).implementedAs([] {
      return std::string("application");
    });
    o.registerMethod("GetState").onInterface(accessible_interface).implementedAs([] { return std::vector<std::uint32_t>{0, 0}; });
    o.registerMethod("GetAttributes").onInterface(accessible_interface).implementedAs([] {
      return std::map<std::string, std::string>();
    });
    o.registerMethod("GetApplication").onInterface(accessible_interface).implementedAs([this] {
      return Reference{unique_name, sdbus::ObjectPath(root_path)};
    });
    o.registerMethod("GetInterfaces").onInterface(accessible_interface).implementedAs([] {
      return std::vector<std::string>{accessible_interface, application_interface};
    });
    o.registerProperty("ToolkitName").onInterface(application_interface).withGetter([] { return std::string("Tarno"); });
    // Toolkit versions arrive with the windows' trees, so the answer is empty until a window has
    // delivered one.
    o.registerProperty("Version").onInterface(application_interface).withGetter([this] {
      for (const Published& window : published) {
        std::lock_guard lock(window.window->mutex());
        if (!window.window->toolkit_version().empty()) return window.window->toolkit_version();
      }
      return std::string();
    });
    o.registerProperty("AtspiVersion").onInterface(application_interface).withGetter([] { return std::string("2.1"); });
    // The bridge only stores this number for whoever sets it; nothing else here reads it.
    o.registerProperty("Id")
        .onInterface(application_interface)
        .withGetter([this] { return application_id; })
        .withSetter([this](const std::int32_t& id) { application_id = id; });
    o.registerMethod("GetLocale").onInterface(application_interface).implementedAs([](std::uint32_t) { return std::string(); });
    register_events(o);
    // With sdbus-c++ the declarations above take effect here, so each method, property and signal
    // has to be declared before this call.
    o.finishRegistration();
  }

  // The node's object: every answer reads the window's published state under its lock.
  std::unique_ptr<sdbus::IObject> make_node(Published& window, NodeId id) {
    auto object = sdbus::createObject(*a11y, path_of(window.window->window_id(), id));
    sdbus::IObject& o = *object;
    // The handlers hold the window's state by shared ownership, so it stays valid for as long as
    // the object exists.
    const std::shared_ptr<PlatformAccessibility> state = window.window;
    const Published* self = &window;
    // Runs the given function under the window's lock and passes null when the node has gone in
    // the meantime, which each function has to allow for. Results are returned by value, so
    // nothing pointing into the node gets out. It must not be used where the lock is already held.
    auto read = [state, id](auto&& f) {
      std::lock_guard lock(state->mutex());
      return f(state->node(id));
    };
    // Leaves out the text runs, as told_of does. The count, the indexed access and the events have
    // to agree on this, or the indices a client keeps would point at the wrong child. It takes the
    // lock itself.
    auto children = [this, self, state, id] {
      std::vector<Reference> result;
      std::lock_guard lock(state->mutex());
      if (const AccessNode* node = state->node(id)) {
        for (NodeId child : node->children) {
          const AccessNode* child_node = state->node(child);
          if (child_node && child_node->role != NodeRole::text_run) result.push_back(reference(*self, child));
        }
      }
      return result;
    };
    o.registerProperty("Name").onInterface(accessible_interface).withGetter([read] {
      return read([](const AccessNode* n) { return name_of(n); });
    });
    o.registerProperty("Description").onInterface(accessible_interface).withGetter([read] {
      return read([](const AccessNode* n) { return n && n->description ? *n->description : std::string(); });
    });
    o.registerProperty("Parent").onInterface(accessible_interface).withGetter([this, self, state, id] {
      std::lock_guard lock(state->mutex());
      // A window's root has no parent node; its parent on the bus is the application object.
      if (id == state->root()) return Reference{unique_name, sdbus::ObjectPath(root_path)};
      if (const auto parent = state->parent(id)) return reference(*self, *parent);
      return null_reference();
    });
    o.registerProperty("ChildCount").onInterface(accessible_interface).withGetter([children] {
      return static_cast<std::int32_t>(children().size());
    });
    o.registerProperty("Locale").onInterface(accessible_interface).withGetter([] { return std::string(); });
    o.registerProperty("AccessibleId").onInterface(accessible_interface).withGetter([read] {
      return read([](const AccessNode* n) { return n && n->author_id ? *n->author_id : std::string(); });
    });
    o.registerMethod("GetChildAtIndex").onInterface(accessible_interface).implementedAs([this, children](std::int32_t index) {
      const auto all = children();
      if (index < 0 || std::size_t(index) >= all.size()) return null_reference();
      return all[std::size_t(index)];
    });
    o.registerMethod("GetChildren").onInterface(accessible_interface).implementedAs([children] { return children(); });
    o.registerMethod("GetIndexInParent").onInterface(accessible_interface).implementedAs([this, state, id] {
      std::lock_guard lock(state->mutex());
      if (id == state->root()) {
        std::int32_t index = 0;
        for (const Published& other : published) {
          if (other.window == state) return index;
          ++index;
        }
        return std::int32_t{-1};
      }
      const auto parent = state->parent(id);
      const AccessNode* parent_node = parent ? state->node(*parent) : nullptr;
      if (!parent_node) return std::int32_t{-1};
      // Counts just the siblings that clients can see. With two text runs followed by A and B, B
      // is at index 1.
      std::int32_t index = 0;
      for (NodeId child : parent_node->children) {
        if (child == id) return index;
        const AccessNode* child_node = state->node(child);
        if (child_node && child_node->role != NodeRole::text_run) ++index;
      }
      return std::int32_t{-1};
    });
    o.registerMethod("GetRelationSet").onInterface(accessible_interface).implementedAs([] {
      return std::vector<sdbus::Struct<std::uint32_t, std::vector<Reference>>>();
    });
    o.registerMethod("GetRole").onInterface(accessible_interface).implementedAs([read] {
      return read([](const AccessNode* n) { return n ? atspi_role(n->role) : std::uint32_t{0}; });
    });
    auto role_name = [read] {
      return read([](const AccessNode* n) { return std::string(n ? roles[static_cast<std::size_t>(n->role)].name : "invalid"); });
    };
    o.registerMethod("GetRoleName").onInterface(accessible_interface).implementedAs(role_name);
    o.registerMethod("GetLocalizedRoleName").onInterface(accessible_interface).implementedAs(role_name);
    // The states are worked out at each call from the present focus, so an answer can be ahead of
    // the events, which follow at the next sync. A node that has gone reports no states at all.
    o.registerMethod("GetState").onInterface(accessible_interface).implementedAs([state, id] {
      std::lock_guard lock(state->mutex());
      const AccessNode* node = state->node(id);
      if (!node) return std::vector<std::uint32_t>{0, 0};
      return atspi_states(*node, state->focus() == id, state->window_focused());
    });
    o.registerMethod("GetAttributes").onInterface(accessible_interface).implementedAs([read] {
      return read([](const AccessNode* n) {
        std::map<std::string, std::string> attributes;
        if (n && n->author_id) attributes["id"] = *n->author_id;
        if (n && n->placeholder) attributes["placeholder-text"] = *n->placeholder;
        if (n && n->position_in_set) attributes["posinset"] = std::to_string(*n->position_in_set);
        if (n && n->size_of_set) attributes["setsize"] = std::to_string(*n->size_of_set);
        if (n && n->live) attributes["live"] = *n->live == Live::off ? "off" : *n->live == Live::polite ? "polite" : "assertive";
        return attributes;
      });
    });
    o.registerMethod("GetApplication").onInterface(accessible_interface).implementedAs([this] {
      return Reference{unique_name, sdbus::ObjectPath(root_path)};
    });
    // The object offers what the node supported when it was made; a node that comes to
    // support other things gets a new object (`sync`).
    const std::uint8_t shape = read([](const AccessNode* n) { return shape_of(n); });
    // Stored for sync, which compares it with the node's later shape to decide whether this object
    // still fits.
    window.shapes[id] = shape;
    o.registerMethod("GetInterfaces").onInterface(accessible_interface).implementedAs([shape] {
      std::vector<std::string> interfaces{accessible_interface, component_interface};
      if (shape & with_actions) interfaces.emplace_back(action_interface);
      if (shape & with_value) interfaces.emplace_back(value_interface);
      if (shape & with_text) interfaces.emplace_back(text_interface);
      if (shape & with_editable_text) interfaces.emplace_back(editable_text_interface);
      return interfaces;
    });
    // Each interface is registered under the same bit that GetInterfaces lists it by, so the list
    // and the object agree. The two have to be changed together.
    if (shape & with_actions) register_actions(o, read, state, id);
    register_component(o, read, self, state, id);
    if (shape & with_value) register_value(o, read, state, id, shape & value_settable);
    if (shape & with_text) register_text(o, state, id, shape & with_editable_text);
    register_events(o);
    o.finishRegistration();
    return object;
  }

  template <typename Read>
  void register_actions(sdbus::IObject& o, Read read, const std::shared_ptr<PlatformAccessibility>& state, NodeId id) {

    o.registerProperty("NActions").onInterface(action_interface).withGetter([read] {
      return read([](const AccessNode* n) { return static_cast<std::int32_t>(actions_of(n).size()); });
    });
    auto action_name = [read](std::int32_t index) {
      return read([index](const AccessNode* n) {
        const auto actions = actions_of(n);
        return index >= 0 && std::size_t(index) < actions.size() ? std::string(actions[std::size_t(index)]->name) : std::string();
      });
    };
    o.registerMethod("GetName").onInterface(action_interface).implementedAs(action_name);
    o.registerMethod("GetLocalizedName").onInterface(action_interface).implementedAs(action_name);
    o.registerMethod("GetDescription").onInterface(action_interface).implementedAs([](std::int32_t) { return std::string(); });
    o.registerMethod("GetKeyBinding").onInterface(action_interface).implementedAs([](std::int32_t) { return std::string(); });
    o.registerMethod("GetActions").onInterface(action_interface).implementedAs([read] {
      return read([](const AccessNode* n) {
        std::vector<sdbus::Struct<std::string, std::string, std::string>> result;
        for (const ActionEntry* entry : actions_of(n)) result.push_back({std::string(entry->name), std::string(), std::string()});
        return result;
      });
    });
    // The number is looked up again among the node's present actions under the lock; one that no
    // longer exists gives false. The request is sent after the lock is released, and true means
    // that it was accepted, not that the action has run.
    o.registerMethod("DoAction").onInterface(action_interface).implementedAs([this, read, state, id](std::int32_t index) {
      const auto action = read([index](const AccessNode* n) -> std::optional<AccessibilityRequest::Action> {
        const auto actions = actions_of(n);
        if (index < 0 || std::size_t(index) >= actions.size()) return std::nullopt;
        return actions[std::size_t(index)]->action;
      });
      return action && request_action(*state, id, *action);
    });
  }

  template <typename Read>
  void register_component(sdbus::IObject& o, Read read, const Published* self, const std::shared_ptr<PlatformAccessibility>& state,
                          NodeId id) {
    auto extents = [state, id](std::uint32_t coordinates) {
      std::lock_guard lock(state->mutex());
      const AccessNode* node = state->node(id);
      if (!node || !node->bounds) return sdbus::Struct<std::int32_t, std::int32_t, std::int32_t, std::int32_t>{0, 0, 0, 0};
      const auto& b = *node->bounds;
      // Coordinate type 0 means the screen, and the others are taken as relative to the window.
      // With the window at 100, 50 and bounds of 10, 20, 110, 60 the answer is 110, 70 with size
      // 100 by 40 for the screen, and 10, 20 with the same size in the window.
      auto [x, y] = coordinates == 0 ? state->window_position() : std::pair<std::int32_t, std::int32_t>{0, 0};
      return sdbus::Struct<std::int32_t, std::int32_t, std::int32_t, std::int32_t>{
          static_cast<std::int32_t>(b[0]) + x, static_cast<std::int32_t>(b[1]) + y, static_cast<std::int32_t>(b[2] - b[0]),
          static_cast<std::int32_t>(b[3] - b[1])};
    };
    o.registerMethod("GetExtents").onInterface(component_interface).implementedAs(extents);
    o.registerMethod("GetPosition").onInterface(component_interface).implementedAs([extents](std::uint32_t coordinates) {
      const auto e = extents(coordinates);
      return std::tuple<std::int32_t, std::int32_t>{std::get<0>(e), std::get<1>(e)};
    });
    o.registerMethod("GetSize").onInterface(component_interface).implementedAs([extents] {
      // The size is the same in either coordinate type; asking for window coordinates spares the
      // look at the window's position.
      const auto e = extents(1);
      return std::tuple<std::int32_t, std::int32_t>{std::get<2>(e), std::get<3>(e)};
    });
    o.registerMethod("Contains").onInterface(component_interface).implementedAs(
        [extents](std::int32_t x, std::int32_t y, std::uint32_t coordinates) {
          const auto e = extents(coordinates);
          return x >= std::get<0>(e) && y >= std::get<1>(e) && x < std::get<0>(e) + std::get<2>(e) &&
                 y < std::get<1>(e) + std::get<3>(e);
        });
    // The child under the point, the topmost (the last drawn) where several are; clients go
    // down from there themselves.
    o.registerMethod("GetAccessibleAtPoint").onInterface(component_interface).implementedAs(
        [this, self, state, id](std::int32_t x, std::int32_t y, std::uint32_t coordinates) {
          std::lock_guard lock(state->mutex());
          const auto [left, top] = coordinates == 0 ? state->window_position() : std::pair<std::int32_t, std::int32_t>{0, 0};
          // The point is brought into the window's coordinates once, since all bounds are stored
          // that way.
          const double px = double(x) - left, py = double(y) - top;
          const AccessNode* node = state->node(id);
          if (!node) return null_reference();
          for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            const AccessNode* n = state->node(*child);
            // Hidden children are passed over, so that an invisible item drawn last does not cover
            // the visible one beneath it. Without bounds there is nothing to compare.
            if (!n || n->role == NodeRole::text_run || (n->flags & node_flags::hidden) || !n->bounds) continue;
            const auto& b = *n->bounds;
            if (px >= b[0] && px < b[2] && py >= b[1] && py < b[3]) return reference(*self, *child);
          }
          return null_reference();
        });
    o.registerMethod("GetLayer").onInterface(component_interface).implementedAs([] { return std::uint32_t{3}; });
    o.registerMethod("GetMDIZOrder").onInterface(component_interface).implementedAs([] { return std::int16_t{0}; });
    o.registerMethod("GetAlpha").onInterface(component_interface).implementedAs([] { return 1.0; });
    // Both parts take turns: read checks under the lock that the node can be focused, and the
    // request goes out after the lock is free again.
    o.registerMethod("GrabFocus").onInterface(component_interface).implementedAs([this, read, state, id] {
      return read([](const AccessNode* n) { return n && (n->actions & node_actions::focus); }) &&
             request_action(*state, id, AccessibilityRequest::Action::focus);
    });
  }

  template <typename Read>
  void register_value(sdbus::IObject& o, Read read, const std::shared_ptr<PlatformAccessibility>& state, NodeId id,
                      bool settable_value) {
    // Builds a getter for one optional number of the node, chosen by member pointer. The interface
    // has no way to say that a number is absent, so a missing one reads as 0.
    auto number = [read](std::optional<double> AccessNode::*field) {
      return [read, field] { return read([field](const AccessNode* n) { return n && n->*field ? *(n->*field) : 0.0; }); };
    };
    o.registerProperty("MinimumValue").onInterface(value_interface).withGetter(number(&AccessNode::min_numeric_value));
    o.registerProperty("MaximumValue").onInterface(value_interface).withGetter(number(&AccessNode::max_numeric_value));
    o.registerProperty("MinimumIncrement").onInterface(value_interface).withGetter(number(&AccessNode::numeric_value_step));
    // Without a setter the property is read-only on the bus, so a client learns from the bus
    // itself that the value cannot be set.
    if (settable_value) {
      o.registerProperty("CurrentValue")
          .onInterface(value_interface)
          .withGetter(number(&AccessNode::numeric_value))
          .withSetter([this, state, id](const double& value) {
            (void)request_action(*state, id, AccessibilityRequest::Action::set_value, std::nullopt, value);
          });
    } else {
      o.registerProperty("CurrentValue").onInterface(value_interface).withGetter(number(&AccessNode::numeric_value));
    }
    o.registerProperty("Text").onInterface(value_interface).withGetter([read] {
      return read([](const AccessNode* n) { return n && n->value ? *n->value : std::string(); });
    });
  }

  // Hands the action, with its data, on the node `id` of `window` to the UI thread; whether
  // it was taken.
  bool request_action(const PlatformAccessibility& window, NodeId id, AccessibilityRequest::Action action,
                      std::optional<std::string> text = std::nullopt, std::optional<double> number = std::nullopt,
                      std::optional<i_tarno_core::sharedrichtext::accessibility::TextSelection> selection = std::nullopt) {
    // The answer is the sink's and comes before the UI has acted. What the action changes shows up
    // later through new nodes and their events. Callers do not hold the window's lock here.
    AccessibilityRequest request;
    request.kind = AccessibilityRequest::Kind::action;
    request.target = id;
    request.action = action;
    request.text = std::move(text);
    request.number = number;
    request.selection = std::move(selection);
    return bridge.sink_(window.window_id(), std::move(request));
  }

  static bool has_text(const AccessNode& node) {
    // Plain text gets the interface only with some content to read. A text input gets it in any
    // case, since an empty field still has a caret and can be filled.
    if (node.role == NodeRole::label || node.role == NodeRole::text_run) return node.value || node.label;
    // A spin button is typed into like an input: its text is its value's.
    if (node.role == NodeRole::spin_button) return node.value.has_value();
    return is_textual(node.role);
  }
  // Whether the item takes a new text: a whole one, or a replacement of a selection it
  // can be given.
  static bool settable(const AccessNode& node) {
    return is_textual(node.role) && !(node.flags & node_flags::read_only) && (node.actions & node_actions::set_value);
  }
  static bool editable(const AccessNode& node) {
    // The second way is for items that take no whole value. It needs both actions, because the
    // place of an edit is given by selecting it first.
    return settable(node) || (is_textual(node.role) && !(node.flags & node_flags::read_only) &&
                              (node.actions & node_actions::replace_selected_text) &&
                              (node.actions & node_actions::set_text_selection));
  }

  // The Text and EditableText interfaces, over the runs of a text input (or the text of a
  // node without runs). Offsets count code points, as the interfaces define them; edits go
  // to the item as a selection followed by a replacement of the selected text.
  void register_text(sdbus::IObject& o, const std::shared_ptr<PlatformAccessibility>& state, NodeId id,
                     bool with_editing) {
    // Builds the flat text anew for each call and runs the function under the lock, because the
    // runs point into the nodes. A node that has gone gives an empty text. Functions passed in
    // must not lock the window again.
    auto text = [state, id](auto&& f) {
      std::lock_guard lock(state->mutex());
      const AccessNode* node = state->node(id);
      return f(node ? flat_text(*state, *node) : FlatText{});
    };
    // Several out arguments are a tuple; a structure would be one argument of that type.
    using Range = std::tuple<std::string, std::int32_t, std::int32_t>;
    o.registerProperty("CharacterCount").onInterface(text_interface).withGetter([text] {
      return text([](const FlatText& t) { return t.length(); });
    });
    o.registerProperty("CaretOffset").onInterface(text_interface).withGetter([text] {
      return text([](const FlatText& t) {
        const auto caret = t.selection ? t.offset_of(t.selection->focus) : std::nullopt;
        return caret.value_or(-1);
      });
    });
    o.registerMethod("GetText").onInterface(text_interface).implementedAs([text](std::int32_t start, std::int32_t end) {
      return text([&](const FlatText& t) { return code_point_range(t.text, start, end); });
    });
    o.registerMethod("GetCharacterAtOffset").onInterface(text_interface).implementedAs([text](std::int32_t offset) {
      return text([&](const FlatText& t) {
        const std::string character = code_point_range(t.text, offset, offset + 1);
        // A negative offset has to be refused here. For -5 the range would end at -4, which
        // code_point_range reads as the end of the text, and the first character would come back.
        if (character.empty() || offset < 0) return std::int32_t{0};
        // Decoded by hand: one to four bytes.
        const auto* b = reinterpret_cast<const unsigned char*>(character.data());
        if (b[0] < 0x80) return std::int32_t{b[0]};
        // The same decoding as in decoded, for the single code point that was cut out: C3 A9 gives
        // 3, then 3 shifted by 6 with 29, which is E9.
        const int extra = b[0] >= 0xF0 ? 3 : b[0] >= 0xE0 ? 2 : 1;
        std::int32_t value = b[0] & (0x3F >> extra);
        for (int i = 1; i <= extra && std::size_t(i) < character.size(); ++i) value = (value << 6) | (b[i] & 0x3F);
        return value;
      });
    });
    // A character, the word or the line at an offset; sentences and paragraphs are the
    // lines between line breaks.
    auto at_offset = [text](std::int32_t offset, Unit unit) {
      return text([&](const FlatText& t) {
        const std::int32_t length = t.length();
        // An offset equal to the length is allowed, since the caret can stand there; unit_around
        // is made for exactly this range.
        if (offset < 0 || offset > length) return Range{std::string(), 0, 0};
        // Laid-out lines, including soft wraps, are known only from runs. Text without runs falls
        // back to the line breaks in it.
        const auto line = unit == Unit::line ? t.line_at(offset) : std::nullopt;
        const auto [start, end] = line ? *line : unit_around(t.text, offset, unit);
        return Range{code_point_range(t.text, start, end), start, end};
      });
    };
    // Character boxes on the screen (coordinate type 0) or in the window (the others).
    using Box = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
    // Takes the window's lock itself, so it is called before or after the text helper and not
    // inside a function passed to it.
    auto shift = [state](std::uint32_t coordinates) {
      std::lock_guard lock(state->mutex());
      return coordinates == 0 ? state->window_position() : std::pair<std::int32_t, std::int32_t>{0, 0};
    };
    auto box_of = [](const std::array<double, 4>& b, std::pair<std::int32_t, std::int32_t> at) {
      // The near edges are rounded down and the far edges up, so the whole-pixel box covers the
      // exact one. An x of 10.4 with a width of 7.3 ends at 17.7, which gives x 10 and width 8.
      return Box{static_cast<std::int32_t>(std::floor(b[0])) + at.first, static_cast<std::int32_t>(std::floor(b[1])) + at.second,
                 static_cast<std::int32_t>(std::ceil(b[0] + b[2]) - std::floor(b[0])),
                 static_cast<std::int32_t>(std::ceil(b[1] + b[3]) - std::floor(b[1]))};
    };
    o.registerMethod("GetCharacterExtents").onInterface(text_interface).implementedAs(
        [text, shift, box_of](std::int32_t offset, std::uint32_t coordinates) {
          const auto box = text([&](const FlatText& t) { return t.character_box(offset); });
          return box ? box_of(*box, shift(coordinates)) : Box{0, 0, 0, 0};
        });
    o.registerMethod("GetRangeExtents").onInterface(text_interface).implementedAs(
        [text, shift, box_of](std::int32_t start, std::int32_t end, std::uint32_t coordinates) {
          const auto box = text([&](const FlatText& t) -> std::optional<std::array<double, 4>> {
            std::optional<std::array<double, 4>> all;
            // Limits the range to the text, so offsets outside it add nothing. An empty range
            // finds no box and is answered with zeros.
            for (std::int32_t offset = std::max(start, 0); offset < std::min(end, t.length()); ++offset) {
              const auto b = t.character_box(offset);
              if (!b) continue;
              if (!all) {
                all = *b;
                continue;
              }
              // The boxes store width and height, so the far edges have to be computed before the
              // near ones move. Once the left edge is replaced, the old right edge could no longer
              // be derived.
              const double x1 = std::max((*all)[0] + (*all)[2], (*b)[0] + (*b)[2]);
              const double y1 = std::max((*all)[1] + (*all)[3], (*b)[1] + (*b)[3]);
              (*all)[0] = std::min((*all)[0], (*b)[0]);
              (*all)[1] = std::min((*all)[1], (*b)[1]);
              (*all)[2] = x1 - (*all)[0];
              (*all)[3] = y1 - (*all)[1];
            }
            return all;
          });
          return box ? box_of(*box, shift(coordinates)) : Box{0, 0, 0, 0};
        });
    o.registerMethod("GetOffsetAtPoint").onInterface(text_interface).implementedAs(
        [text, shift](std::int32_t x, std::int32_t y, std::uint32_t coordinates) {
          const auto at = shift(coordinates);
          // Half a pixel is added to test the middle of the pixel that the client means. With the
          // window at 100, a point at 110 on the screen is tested at 10.5.
          return text([&](const FlatText& t) { return t.offset_at(x - at.first + 0.5, y - at.second + 0.5); });
        });
    // By granularity: character, word, sentence, line, paragraph.
    o.registerMethod("GetStringAtOffset").onInterface(text_interface).implementedAs(
        [at_offset](std::int32_t offset, std::uint32_t granularity) {
          return at_offset(offset, granularity == 0 ? Unit::character : granularity == 1 ? Unit::word : Unit::line);
        });
    // By boundary type: character, word start or end, sentence start or end, line start or end.
    o.registerMethod("GetTextAtOffset").onInterface(text_interface).implementedAs(
        [at_offset](std::int32_t offset, std::uint32_t boundary) {
          return at_offset(offset, boundary == 0 ? Unit::character : boundary <= 2 ? Unit::word : Unit::line);
        });
    o.registerMethod("GetNSelections").onInterface(text_interface).implementedAs([text] {
      // A text input has at most one selection, so index 0 is the one valid index in the methods
      // here. A bare caret counts as none.
      return text([](const FlatText& t) { return std::int32_t{t.selected() ? 1 : 0}; });
    });
    o.registerMethod("GetSelection").onInterface(text_interface).implementedAs([text](std::int32_t index) {
      return text([&](const FlatText& t) {
        const auto selected = index == 0 ? t.selected() : std::nullopt;
        return selected ? std::tuple<std::int32_t, std::int32_t>{selected->first, selected->second}
                        : std::tuple<std::int32_t, std::int32_t>{0, 0};
      });
    });
    // The attributes of the run at an offset, with the run's range; none, over the whole
    // text, where the text has no runs. No attribute has a default apart from its run's.
    using Attributes = std::map<std::string, std::string>;
    auto attributes_at = [state, id](std::int32_t offset) {
      std::lock_guard lock(state->mutex());
      const AccessNode* node = state->node(id);
      const FlatText t = node ? flat_text(*state, *node) : FlatText{};
      // The range check comes before run_at, which would otherwise answer with the last run for an
      // offset past the text.
      const auto run = offset >= 0 && offset < t.length() ? t.run_at(offset) : std::nullopt;
      // Text without runs is reported as one stretch from 0 to its length with no attributes; in
      // text with runs, an offset outside the text gives the empty range 0 to 0.
      if (!run) return std::tuple<Attributes, std::int32_t, std::int32_t>{{}, 0, t.runs.empty() ? t.length() : 0};
      const FlatText::Run& r = t.runs[*run];
      return std::tuple<Attributes, std::int32_t, std::int32_t>{run_attributes(*r.node, state->scale_factor()), r.start,
                                                                 r.end()};
    };
    o.registerMethod("GetDefaultAttributes").onInterface(text_interface).implementedAs([] { return Attributes(); });
    o.registerMethod("GetDefaultAttributeSet").onInterface(text_interface).implementedAs([] { return Attributes(); });
    o.registerMethod("GetAttributes").onInterface(text_interface).implementedAs(attributes_at);
    o.registerMethod("GetAttributeRun").onInterface(text_interface).implementedAs(
        [attributes_at](std::int32_t offset, bool) { return attributes_at(offset); });
    o.registerMethod("GetAttributeValue").onInterface(text_interface).implementedAs(
        [attributes_at](std::int32_t offset, const std::string& name) {
          const Attributes attributes = std::get<0>(attributes_at(offset));
          const auto found = attributes.find(name);
          return found != attributes.end() ? found->second : std::string();
        });

    // Asks for the selection [start, end) in the item; false when the node cannot take one.
    auto select = [this, state, id, text](std::int32_t start, std::int32_t end) {
      // The start becomes the anchor and the end the focus, so the caret ends up at the end given.
      // Offsets are clamped to the text. Without runs there are no positions to name, and the call
      // fails.
      const auto selection = text([&](const FlatText& t) -> std::optional<i_tarno_core::sharedrichtext::accessibility::TextSelection> {
        const auto anchor = t.position_of(std::clamp(start, 0, t.length()));
        const auto focus = t.position_of(std::clamp(end, 0, t.length()));
        if (!anchor || !focus) return std::nullopt;
        return i_tarno_core::sharedrichtext::accessibility::TextSelection{*anchor, *focus};
      });
      const bool selectable = [&] {
        std::lock_guard lock(state->mutex());
        const AccessNode* node = state->node(id);
        return node && (node->actions & node_actions::set_text_selection);
      }();
      return selection && selectable &&
             request_action(*state, id, AccessibilityRequest::Action::set_text_selection, std::nullopt, std::nullopt, selection);
    };
    // Replaces whatever is selected when the item handles the request, so callers send the
    // selection first and go on only when that was accepted.
    auto replace_selection = [this, state, id](std::string replacement) {
      return request_action(*state, id, AccessibilityRequest::Action::replace_selected_text, std::move(replacement));
    };
    o.registerMethod("SetCaretOffset").onInterface(text_interface).implementedAs([select](std::int32_t offset) {
      // A caret is a selection whose two ends are the same.
      return select(offset, offset);
    });
    o.registerMethod("SetSelection").onInterface(text_interface).implementedAs(
        [select](std::int32_t index, std::int32_t start, std::int32_t end) { return index == 0 && select(start, end); });
    o.registerMethod("AddSelection").onInterface(text_interface).implementedAs([select](std::int32_t start, std::int32_t end) {
      // With a single selection there is nothing to add to, so the new one takes the place of the
      // present one.
      return select(start, end);
    });
    o.registerMethod("RemoveSelection").onInterface(text_interface).implementedAs([select, text](std::int32_t index) {
      // Removing the selection collapses it onto the caret, which therefore stays where it is.
      // Without a caret there is nothing to do and the call fails.
      const auto caret = text([](const FlatText& t) { return t.selection ? t.offset_of(t.selection->focus) : std::nullopt; });
      return index == 0 && caret && select(*caret, *caret);
    });
    if (!with_editing) return;

    // Where the item takes a whole text, an edit is the text it makes; else a selection
    // followed by its replacement.
    auto whole_text = [state, id]() -> std::optional<std::string> {
      std::lock_guard lock(state->mutex());
      const AccessNode* node = state->node(id);
      if (!node || !settable(*node)) return std::nullopt;
      return node->value.value_or(std::string());
    };
    auto set_text = [this, state, id](std::string contents) {
      return request_action(*state, id, AccessibilityRequest::Action::set_value, std::move(contents));
    };
    o.registerMethod("SetTextContents").onInterface(editable_text_interface).implementedAs(
        [whole_text, set_text](const std::string& contents) { return whole_text() && set_text(contents); });
    o.registerMethod("InsertText").onInterface(editable_text_interface).implementedAs(
        [select, replace_selection, whole_text, set_text](std::int32_t position, const std::string& inserted,
                                                          std::int32_t length) {
          // The length counts code points of the inserted text, and a negative one takes all of
          // it.
          const std::string piece = code_point_range(inserted, 0, length);
          if (const auto current = whole_text()) {
            const std::int32_t at = std::clamp(position, 0, code_points(*current));
            // Inserting "XYZ" with length 2 at position 2 of "abcd" sends the whole text "abXYcd".
            // The tail is taken with an end of -1, which means up to the end.
            return set_text(code_point_range(*current, 0, at) + piece + code_point_range(*current, at, -1));
          }
          return select(position, position) && replace_selection(piece);
        });
    o.registerMethod("DeleteText").onInterface(editable_text_interface).implementedAs(
        [select, replace_selection, whole_text, set_text](std::int32_t start, std::int32_t end) {
          if (const auto current = whole_text()) {
            const std::int32_t length = code_points(*current);
            // The end is settled first because the start is limited by it; a negative end means
            // the end of the text. Deleting 1 to 3 from "abcdef" sends "adef", and a start past
            // the end deletes nothing.
            const std::int32_t to = end < 0 ? length : std::clamp(end, 0, length), from = std::clamp(start, 0, to);
            return set_text(code_point_range(*current, 0, from) + code_point_range(*current, to, -1));
          }
          return select(start, end) && replace_selection(std::string());
        });
    // The clipboard is the application's own business: these are not offered.
    o.registerMethod("CopyText").onInterface(editable_text_interface).implementedAs([](std::int32_t, std::int32_t) {});
    o.registerMethod("CutText").onInterface(editable_text_interface).implementedAs([](std::int32_t, std::int32_t) { return false; });
    o.registerMethod("PasteText").onInterface(editable_text_interface).implementedAs([](std::int32_t) { return false; });
  }

  void emit(sdbus::IObject& object, const char* signal, const std::string& detail, std::int32_t detail1,
            const sdbus::Variant& data, std::int32_t detail2 = 0) {
    // The argument types and their order have to stay as declared in register_events. The last
    // argument, a map of extra properties, is sent empty.
    object.emitSignal(signal).onInterface(object_events).withArguments(detail, detail1, detail2, data,
                                                                       std::map<std::string, sdbus::Variant>());
  }

  // Publishes what the window changed since the last look.
  void sync(Published& window) {
    // The first list holds the nodes whose objects must exist after this pass, the second those
    // whose object no longer fits its node. An identifier may appear twice when a node was rebuilt
    // twice; the second time finds nothing new to tell.
    std::vector<NodeId> wanted, reshaped;
    // The children's comings and goings are told after what changed in the objects, so that
    // a client asks a new child, whose path a gone one may have had, after it was told of it.
    std::vector<Event> events, structure;
    std::optional<NodeId> focus;
    bool focus_changed = false, active = false, whole = false, has_root = false;
    NodeId root_id = 0;
    {
      std::lock_guard lock(window.window->mutex());
      // Changes of a window that is not active are thrown away. Nothing is lost by it: a full
      // update marks the whole tree as changed again.
      if (window.window->state() != PlatformAccessibility::State::active) {
        (void)window.window->take_changes();
        return;
      }
      PlatformAccessibility::Changes changes = window.window->take_changes();
      whole = changes.whole;
      if (whole) {
        for (const auto& [id, node] : window.window->nodes())
          if (node.role != NodeRole::text_run) wanted.push_back(id);
      } else {
        for (NodeId id : changes.nodes) {
          // A node recorded as changed may have gone since, for instance through a later clear, so
          // it is looked up again.
          const AccessNode* node = window.window->node(id);
          if (node && node->role != NodeRole::text_run) wanted.push_back(id);
        }
      }
      // An object whose node now supports other things is made again.
      for (NodeId id : wanted) {
        const AccessNode* node = window.window->node(id);
        const std::uint8_t shape = shape_of(node);
        const auto made = window.shapes.find(id);
        if (made != window.shapes.end() && made->second != shape) reshaped.push_back(id);
        // What changed in a text or a value already told is told as its events; a new
        // object is only told as new.
        Told now = told_of(*window.window, *node, shape);
        if (const auto before = window.told.find(id); before != window.told.end()) {
          told_changes(id, before->second, now, events);
          children_changes(window, id, before->second.children, now.children, structure);
          before->second = std::move(now);
        } else {
          window.told.emplace(id, std::move(now));
        }
      }
      focus_changed = changes.focus || whole;
      active = window.window->window_focused();
      // Without the keyboard focus the window has no focus to tell, and the object that had it is
      // told that it lost it.
      if (active) focus = window.window->focus();
      root_id = window.window->root();
      has_root = window.window->node(root_id) != nullptr;
    }
    // The lock is released from here on: make_node takes it again to read the shape, and the
    // events are sent without holding up the UI thread.
    if (whole) {
      std::unordered_set<NodeId> keep(wanted.begin(), wanted.end());
      std::erase_if(window.objects, [&](const auto& entry) { return !keep.contains(entry.first); });
      std::erase_if(window.shapes, [&](const auto& entry) { return !keep.contains(entry.first); });
      // What was told of a gone object stays: clients keep it under the object's path, which
      // a new node with the gone one's identifier takes again, and are told what differs.
    }
    // Objects that no longer fit are removed before the next loop, which then makes them again
    // under the same path. The old one has to be gone first, since one path cannot carry both.
    for (NodeId id : reshaped) window.objects.erase(id);
    for (NodeId id : wanted)
      if (!window.objects.contains(id)) window.objects.emplace(id, make_node(window, id));
    // Done after the objects were made, so a client that follows the announcement finds the
    // window's root in place.
    if (has_root && !window.announced && root) {
      window.announced = true;
      emit(*root, "ChildrenChanged", "add", -1, sdbus::Variant(reference(window, root_id)));
    }
    auto tell_state = [&](std::optional<NodeId> id, const char* state, bool on) {
      if (!id) return;
      // The object that had the focus may have been removed above; then there is nobody left to
      // speak for it and the event is dropped.
      if (auto found = window.objects.find(*id); found != window.objects.end())
        emit(*found->second, "StateChanged", state, on ? 1 : 0, sdbus::Variant(std::int32_t{0}));
    };
    if (focus_changed) {
      // The object that had the focus is told it lost it, before the new one is told.
      if (window.told_focus != focus) tell_state(window.told_focus, "focused", false);
      if (active != window.told_active) tell_state(root_id, "active", active);
      if (window.told_focus != focus) tell_state(focus, "focused", true);
      // Recorded even if an object was missing, so the next comparison starts from the present
      // focus and not from an outdated one.
      window.told_focus = focus;
      window.told_active = active;
    }
    // Keeps the children's events behind those of the objects themselves, in the order they were
    // gathered.
    events.insert(events.end(), std::make_move_iterator(structure.begin()), std::make_move_iterator(structure.end()));
    for (const Event& event : events) {
      if (auto found = window.objects.find(event.id); found != window.objects.end())
        emit(*found->second, event.signal, event.detail, event.detail1, event.data, event.detail2);
    }
  }

  void run() {
    for (;;) {
      {
        // Takes over the windows queued by other threads; from then on they belong to this
        // thread's list. In the removal below a window's lock is taken while this one is held, so
        // code that holds a window's lock must not go for the bridge's.
        std::lock_guard lock(bridge.mutex_);
        for (auto& window : bridge.windows_) published.push_back({std::move(window), {}, {}, {}, std::nullopt, false, false});
        bridge.windows_.clear();
        for (const auto& removed : bridge.removed_) {
          std::erase_if(published, [&](const Published& p) {
            if (p.window != removed) return false;
            // The announcement is taken back while the window's root identifier can still be read.
            // An error from the bus is swallowed here, as the window has to leave the list either
            // way.
            if (p.announced && root) {
              std::lock_guard window_lock(p.window->mutex());
              try {
                emit(*root, "ChildrenChanged", "remove", -1, sdbus::Variant(reference(p, p.window->root())));
              } catch (const sdbus::Error&) {
              }
            }
            return true;
          });
        }
        bridge.removed_.clear();
      }
      if (bridge.stop_) break;
      const bool due = Clock::now() >= retry_at;
      if (status_stale && due) {
        // Cleared before the check, because the check sets it again when it needs another try. The
        // other way round, that request would be lost.
        status_stale = false;
        check_status();
      }
      try {
        if (want_enabled && !enabled && session && due) activate();
        if (!want_enabled && enabled) deactivate();
        if (enabled) {
          // A window added while the bridge is already published is still inactive and is asked
          // for its tree here; the ones known at activation were asked there. The lock is released
          // before the request, which takes it again.
          for (Published& window : published) {
            bool fresh = false;
            {
              std::lock_guard lock(window.window->mutex());
              fresh = window.window->state() == PlatformAccessibility::State::inactive;
            }
            if (fresh) request_tree(window);
            sync(window);
          }
        }
        // Runs until nothing is queued. The status handlers of the session bus run here, and the
        // clients' calls in the loop below it. The windows were synced just before, so clients are
        // answered with objects that match the latest nodes.
        while (session && session->processPendingRequest()) {
        }
        while (a11y && a11y->processPendingRequest()) {
        }
      } catch (const sdbus::Error&) {
        // The bus went away: start over.
        if (enabled) deactivate();
        // Nothing of the old connections is reused. The stale status together with the delay makes
        // the next passes sleep until the retry is due and then connect again from the beginning.
        drop_session();
        want_enabled = false;
        status_stale = true;
        back_off();
        continue;
      }
      // A signal handled above may have changed what is wanted.
      const Clock::time_point now = Clock::now();
      // Without this the thread could fall asleep with work at hand: the signal was already taken
      // from the connection, so nothing would wake poll for it.
      if ((!want_enabled && enabled) || (has_pending_work() && now >= retry_at)) continue;
      // The wake descriptor stays at index 0, where it is looked up after poll. The connections
      // follow, as far as they exist.
      std::vector<pollfd> fds{{bridge.wake_fd_, POLLIN, 0}};
      // A timeout of -1 sleeps until something happens. It becomes finite when a retry is waiting,
      // rounded up so that the thread does not wake just before the deadline and spin, or when a
      // connection asks for a shorter one.
      int timeout = -1;
      if (has_pending_work())
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(retry_at - now).count());
      for (sdbus::IConnection* connection : {session.get(), a11y.get()}) {
        if (!connection) continue;
        const auto data = connection->getEventLoopPollData();
        fds.push_back({data.fd, data.events, 0});
        const int wait = data.getPollTimeout();
        if (wait >= 0 && (timeout < 0 || wait < timeout)) timeout = wait;
      }
      (void)::poll(fds.data(), fds.size(), timeout);
      std::uint64_t count = 0;
      // Reading sets the eventfd's counter back to 0, so any number of wakes since the last pass
      // costs one pass. That is enough, as each pass looks at all windows. Left unread, it would
      // make every later poll return at once.
      if (fds[0].revents & POLLIN) (void)::read(bridge.wake_fd_, &count, sizeof count);
    }
    // On the way out the windows are told that nobody listens any more, just as when assistive
    // technology is switched off.
    if (enabled) {
      try {
        deactivate();
      } catch (const sdbus::Error&) {
      }
    }
    // Runs even if the step above failed midway: objects first, then the connection they live on,
    // then the session bus.
    published.clear();
    root.reset();
    a11y.reset();
    drop_session();
  }
};

std::shared_ptr<AtspiBridge> AtspiBridge::start(AccessibilityRequestSink sink) {
  std::shared_ptr<AtspiBridge> bridge(new AtspiBridge(std::move(sink)));
  bridge->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without a descriptor no thread is started. The bridge is returned all the same, so windows can
  // be added and removed as usual; nothing is published for them.
  if (bridge->wake_fd_ < 0) return bridge;
  // The thread gets a plain pointer on purpose: a shared one would keep the bridge alive from
  // within, and its destructor, which ends the thread, would not run. The pointer stays valid
  // because stop joins the thread before the bridge is gone.
  AtspiBridge* raw = bridge.get();
  bridge->thread_ = std::thread([raw] {
    Bus bus(*raw);
    bus.run();
  });
  return bridge;
}

AtspiBridge::~AtspiBridge() {
  // The thread polls and reads the descriptor, so it has to be joined before the descriptor is
  // closed.
  stop();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void AtspiBridge::stop() {
  // The flag is set before the wake. In the other order the thread could wake, find the flag unset
  // and sleep again, and the join would wait without end. A second call finds nothing to join and
  // does no harm.
  stop_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
}

void AtspiBridge::wake() {
  if (wake_fd_ < 0) return;
  // Adds 1 to the eventfd's counter, which makes it readable until the thread reads it. A wake
  // that comes while the thread is busy is therefore kept and ends its next poll at once.
  const std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
}

std::shared_ptr<PlatformAccessibility> AtspiBridge::add_window(std::uint32_t window_id) {
  // The window refers back to the bridge weakly, which requires the bridge itself to be held by a
  // shared pointer, as start returns it. The window is only queued here; the bridge thread picks
  // it up on its next pass.
  auto window = std::make_shared<PlatformAccessibility>(window_id, weak_from_this());
  {
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
  }
  wake();
  return window;
}

void AtspiBridge::remove_window(const std::shared_ptr<PlatformAccessibility>& window) {
  {
    std::lock_guard lock(mutex_);
    // A window added and removed between two passes is taken out of the queue and is not published
    // at all. The entry in the removed list then matches nothing; for a published window it keeps
    // the state alive until the bridge thread has let go of it.
    std::erase(windows_, window);
    removed_.push_back(window);
  }
  wake();
}

}  // namespace i_tarno_backend_desktop
