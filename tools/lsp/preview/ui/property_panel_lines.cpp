/*
 * Flattens a model of groups, each with its own rows model, into one line model by keeping a
 * cached row count and first line per group. Reads go from a line number to its group by binary
 * search and then to the row in that group's model. Changes come the other way: a listener per
 * rows model and one on the groups model update the cached counts and places first and then tell
 * the shared notifier, so whoever reads lines in answer to a notification finds the new layout.
 */
#include "lsp/preview/ui/property_panel_lines.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tarno_lsp::preview::ui {

namespace {

using i_tarno_core::model::ModelChangeListener;
using i_tarno_core::model::ModelChangeListenerContainer;
using i_tarno_core::model::ModelNotify;
using tarno_interpreter::ModelValue;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

Value line_kind(const char* kind) { return Value::enumeration("PropertyPanelLineKind", kind); }

}  // namespace

// The listeners keep a plain pointer to this object, so it must stay at one address; the owner
// holds it through a unique_ptr for that.
struct PropertyPanelLines::State {
  struct Group;

  // Hears one group's rows.
  struct RowsListener final : ModelChangeListener {
    RowsListener(State* state, std::size_t group) : state(state), group(group) {}
    State* state;
    std::size_t group;
    void row_changed(std::size_t row) override { state->rows_changed(group, row); }
    void row_added(std::size_t index, std::size_t count) override { state->rows_added(group, index, count); }
    void row_removed(std::size_t index, std::size_t count) override { state->rows_removed(group, index, count); }
    void reset() override { state->rows_reset(group); }
  };

  // Hears the groups model: any change of it is told as a reset.
  struct GroupsListener final : ModelChangeListener {
    explicit GroupsListener(State* state) : state(state) {}
    State* state;
    void row_changed(std::size_t) override { state->regroup(false); }
    void row_added(std::size_t, std::size_t) override { state->regroup(false); }
    void row_removed(std::size_t, std::size_t) override { state->regroup(false); }
    // New groups altogether start open, as a new listing does.
    void reset() override { state->regroup(true); }
  };

  struct Group {
    Value name;
    ModelValue rows;
    // The row count as last told to the views, not a live one; comparing it with the model's count
    // gives the number of lines that came or went.
    std::size_t count = 0;
    // The line of the title; its rows follow it, then the end line.
    std::size_t first = 0;
    bool open = true;
    // On the heap, so that its address stays the same when the group is moved into the vector.
    std::unique_ptr<ModelChangeListenerContainer<RowsListener>> listener;
  };

  ModelValue groups;
  ModelNotify notify;
  std::vector<Group> entries;
  ModelChangeListenerContainer<GroupsListener> groups_listener{this};

  std::size_t line_count() const { return entries.empty() ? 1 : entries.back().first + entries.back().count + 2; }

  void place_from(std::size_t group) {
    std::size_t line = group == 0 ? 1 : entries[group - 1].first + entries[group - 1].count + 2;
    for (std::size_t g = group; g < entries.size(); ++g) {
      entries[g].first = line;
      line += entries[g].count + 2;
    }
  }

  // Reads the groups again; unless `reopen`, a group keeps its open state by its place.
  void build(bool reopen) {
    // The folds are saved before the entries are cleared; a place beyond the old groups starts
    // open.
    std::vector<bool> open;
    if (!reopen)
      for (const Group& group : entries) open.push_back(group.open);
    entries.clear();
    const std::size_t count = groups.row_count();
    entries.reserve(count);
    for (std::size_t g = 0; g < count; ++g) {
      Group group;
      if (std::optional<Value> data = groups.row_data(g))
        if (const Struct* fields = data->get_if<Struct>()) {
          if (const Value* name = fields->get_field("group-name")) group.name = *name;
          if (const Value* rows = fields->get_field("properties"))
            if (const ModelValue* model = rows->get_if<ModelValue>()) group.rows = *model;
        }
      group.count = group.rows.row_count();
      group.open = g < open.size() ? open[g] : true;
      group.listener = std::make_unique<ModelChangeListenerContainer<RowsListener>>(this, g);
      entries.push_back(std::move(group));
    }
    place_from(0);
    // Attached once all groups are in place, since a listener finds its group by index in
    // `entries`.
    for (Group& group : entries) group.rows.model_tracker().attach_peer(group.listener->model_peer());
  }

  void regroup(bool reopen) {
    build(reopen);
    notify.reset();
  }

  // Row 0 is the line after the title, hence the 1 added.
  void rows_changed(std::size_t g, std::size_t row) {
    if (g < entries.size() && row < entries[g].count) notify.row_changed(entries[g].first + 1 + row);
  }
  void rows_added(std::size_t g, std::size_t index, std::size_t count) {
    if (g >= entries.size() || count == 0) return;
    Group& group = entries[g];
    const std::size_t before = group.count;
    group.count = group.rows.row_count();
    place_from(g + 1);
    notify.row_added(group.first + 1 + std::min(index, before), group.count - std::min(group.count, before));
    // The group was empty until now, so `empty-group` flips on its title and end lines.
    if (before == 0) ends_changed(g);
  }
  void rows_removed(std::size_t g, std::size_t index, std::size_t count) {
    if (g >= entries.size() || count == 0) return;
    Group& group = entries[g];
    const std::size_t before = group.count;
    group.count = group.rows.row_count();
    place_from(g + 1);
    if (index < before) notify.row_removed(group.first + 1 + index, before - std::min(before, group.count));
    if (group.count == 0) ends_changed(g);
  }
  // The group keeps its open state, as only its count is read again.
  void rows_reset(std::size_t g) {
    if (g >= entries.size()) return;
    entries[g].count = entries[g].rows.row_count();
    place_from(g + 1);
    notify.reset();
  }
  // The title and end lines tell whether the group is empty.
  void ends_changed(std::size_t g) {
    notify.row_changed(entries[g].first);
    notify.row_changed(entries[g].first + entries[g].count + 1);
  }

  // The group a line other than the id line belongs to.
  std::size_t group_of(std::size_t line) const {
    auto after = std::upper_bound(entries.begin(), entries.end(), line,
                                  [](std::size_t l, const Group& group) { return l < group.first; });
    return static_cast<std::size_t>(after - entries.begin()) - 1;
  }

  Value line(std::size_t row) const {
    if (row == 0) return Value(Struct{{"kind", line_kind("element-id")}, {"group", Value::number(-1)}});
    const std::size_t g = group_of(row);
    const Group& group = entries[g];
    const std::size_t offset = row - group.first;
    const char* kind = offset == 0 ? "group-title" : offset <= group.count ? "property" : "group-end";
    Struct fields{{"kind", line_kind(kind)},
                  {"group", Value::number(static_cast<double>(g))},
                  {"group-name", group.name},
                  {"open", Value::boolean(group.open)},
                  {"empty-group", Value::boolean(group.count == 0)},
                  {"last-group", Value::boolean(g + 1 == entries.size())}};
    if (offset >= 1 && offset <= group.count)
      if (std::optional<Value> property = group.rows.row_data(offset - 1))
        fields.set_field("property", std::move(*property));
    return Value(std::move(fields));
  }
};

PropertyPanelLines::PropertyPanelLines() : state_(std::make_unique<State>()) {}

PropertyPanelLines::~PropertyPanelLines() = default;

std::shared_ptr<PropertyPanelLines> PropertyPanelLines::make(ModelValue groups) {
  std::shared_ptr<PropertyPanelLines> lines(new PropertyPanelLines());
  lines->state_->groups = std::move(groups);
  lines->state_->build(true);
  // The groups are read before the listener is attached, so a first change already finds the
  // entries built.
  lines->state_->groups.model_tracker().attach_peer(lines->state_->groups_listener.model_peer());
  return lines;
}

std::size_t PropertyPanelLines::row_count() const { return state_->line_count(); }

std::optional<tarno_interpreter::Value> PropertyPanelLines::row_data(std::size_t row) const {
  if (row >= state_->line_count()) return std::nullopt;
  return state_->line(row);
}

void PropertyPanelLines::set_row_data(std::size_t row, tarno_interpreter::Value data) {
  if (row == 0 || row >= state_->line_count()) return;
  const std::size_t g = state_->group_of(row);
  State::Group& group = state_->entries[g];
  if (row != group.first) return;
  const Struct* fields = data.get_if<Struct>();
  const Value* open = fields ? fields->get_field("open") : nullptr;
  const bool* flag = open ? open->get_if<bool>() : nullptr;
  // Writing back the state a group already has tells nothing.
  if (!flag || *flag == group.open) return;
  group.open = *flag;
  // Folding leaves the number of lines as it is: every line carries `open`, so title, rows and end
  // line are told as changed, not as removed.
  for (std::size_t line = group.first; line <= group.first + group.count + 1; ++line) state_->notify.row_changed(line);
}

const i_tarno_core::model::ModelTracker& PropertyPanelLines::model_tracker() const { return state_->notify; }

// Each call makes a new list with its own folds, all open; the returned model shares ownership of
// it.
void answer_property_panel_lines(const Api& api) {
  api.on_property_panel_lines([](Model groups) {
    return Model(std::shared_ptr<i_tarno_core::model::Model<Value>>(PropertyPanelLines::make(groups)));
  });
}

}  // namespace tarno_lsp::preview::ui
