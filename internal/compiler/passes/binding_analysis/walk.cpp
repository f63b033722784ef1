// The dependency walk: every binding of every element is a root, every read
// of a property walks the binding that gives it its value, depth first, on a
// stack of paths that finds loops and bounds the chain at 256 paths. The
// recursion from path to path is native and bounded by that limit; the walk
// inside one expression keeps its own stack (reads.h).
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include <boost/container/small_vector.hpp>

#include "common/internal_error.h"
#include "compiler/expression_tree/queries.h"
#include "compiler/passes/binding_analysis/analysis_state.h"
#include "compiler/passes/binding_analysis/binding_analysis.h"

namespace i_tarno_compiler::passes {

namespace {

// How the reports of chains past the depth limit begin.
constexpr std::string_view kChainTooDeep = "The dependency chain of property ";
constexpr std::string_view kLayoutChainTooDeep = "The layout of this element depends on a chain deeper than ";

constexpr ReadKind kMarksRead = ReadKind::MarksRead;

// The path of `elements` to the slot's property, which has a binding.
void analyze_binding_of(Instances elements, Slot& slot, AnalysisContext& ctx, const ReverseAliases& aliases,
                        BuildDiagnostics& diag);
// A read of the path of `elements` to the slot's property.
void process_property_of(Instances elements, Slot& slot, ReadKind kind, AnalysisContext& ctx,
                         const ReverseAliases& aliases, BuildDiagnostics& diag);

// The handler of the element analysis: every read is a read of the element's
// own context.
struct ElementReads {
  AnalysisContext& ctx;
  const ReverseAliases& aliases;
  BuildDiagnostics& diag;
  void operator()(PathView path, ReadKind kind) { process_property(path, kind, ctx, aliases, diag); }
};

void read_direct(const NamedReference& reference, AnalysisContext& ctx, const ReverseAliases& aliases,
                 BuildDiagnostics& diag) {
  process_property_of({}, ctx.slot(reference), kMarksRead, ctx, aliases, diag);
}
void read_direct(const std::optional<NamedReference>& reference, AnalysisContext& ctx, const ReverseAliases& aliases,
                 BuildDiagnostics& diag) {
  if (reference) read_direct(*reference, ctx, aliases, diag);
}

const std::vector<NamedReference>* linked_references(const ReverseAliases& aliases, const NamedReference& reference) {
  if (aliases.empty()) return nullptr;
  auto it = aliases.find(&reference.inner());
  return it == aliases.end() ? nullptr : &it->second;
}

void settle_onward(Slot& slot, AnalysisContext& ctx);

// Settles which properties are read with a read of the slot's: those linked
// to it, or else those linked to the same name on the root of a base
// component that the element instantiates without setting or declaring it.
void settle_links(Slot& slot, AnalysisContext& ctx, const ReverseAliases& aliases) {
  slot.links_settled = true;
  if (aliases.empty() || (slot.linked = linked_references(aliases, slot.reference))) return;
  for (Slot* step = &slot;;) {
    if (step->binding) return;
    if (step->onward == Slot::Onward::Unsettled) settle_onward(*step, ctx);
    if (step->onward != Slot::Onward::BaseRoot) return;
    step = step->base;
    if ((slot.linked = linked_references(aliases, step->reference))) {
      slot.linked_through_base = true;
      return;
    }
  }
}

// A path of instances and those pushed after it. It stays where it starts while each
// pushed instance is the one that follows it in the context's buffer already (a read
// that climbs to the instance holding the walked path's component, then goes down the
// same way), grows in place where it ends where the buffer does, and is copied to the
// buffer's end only where it goes another way: a copy of the instances before it at
// each read made nested layouts quadratic. Past the buffer's capacity a path is a
// vector of its own. The buffer is cut back to where it was when the path goes.
class LongerPath {
 public:
  LongerPath(AnalysisContext& ctx, Instances start)
      : ctx_(ctx), buffer_(ctx.path_buffer), kept_(buffer_.size()), data_(start.data()), size_(start.size()) {}
  LongerPath(const LongerPath&) = delete;
  LongerPath& operator=(const LongerPath&) = delete;
  ~LongerPath() { ctx_.cut_path_buffer(kept_); }

  void push_back(const ElementRc& element) {
    if (own_) {
      own_->push_back(element);
      return;
    }
    const ElementRc* end = buffer_.data() + buffer_.size();
    const bool in_buffer = size_ > 0 && data_ >= buffer_.data() && data_ + size_ <= end;
    // The elements of the buffer stay where they are until the paths holding them go,
    // which is after this one.
    if (in_buffer && data_ + size_ < end && data_[size_] == element) {
      ++size_;
      return;
    }
    const bool at_end = in_buffer && data_ + size_ == end;
    if (!at_end) {
      if (buffer_.size() + size_ + 1 > buffer_.capacity()) {
        own_.emplace(data_, data_ + size_);
        own_->push_back(element);
        return;
      }
      // Within the capacity, so the elements copied stay where they are.
      const std::size_t begin = buffer_.size();
      for (std::size_t i = 0; i < size_; ++i) buffer_.push_back(data_[i]);
      data_ = buffer_.data() + begin;
    } else if (buffer_.size() == buffer_.capacity()) {
      own_.emplace(data_, data_ + size_);
      own_->push_back(element);
      return;
    }
    buffer_.push_back(element);
    if (size_ == 0) data_ = buffer_.data() + buffer_.size() - 1;
    ++size_;
  }
  Instances view() const {
    if (own_) return *own_;
    return Instances(data_, size_);
  }

 private:
  AnalysisContext& ctx_;
  std::vector<ElementRc>& buffer_;
  std::size_t kept_;
  const ElementRc* data_;
  std::size_t size_;
  std::optional<std::vector<ElementRc>> own_;
};

// The handler of one binding's walk: reads are re-rooted on the binding's
// path, and the properties linked to a read one are read with it.
struct BindingReads {
  // The instances of the walked binding's path.
  Instances current;
  AnalysisContext& ctx;
  const ReverseAliases& aliases;
  BuildDiagnostics& diag;

  // Where the reads are kept while the walk keeps them.
  boost::container::small_vector<KeptRead, 16>* keeping = nullptr;

  void operator()(PathView path, ReadKind kind) {
    Slot& slot = ctx.slot(*path.prop);
    if (keeping) {
      // A read names its own property, or the base layout info one instance has.
      if (path.elements.size() > 1) i_tarno_common::internal_error("a binding's read goes through two instances");
      keeping->push_back({&slot, path.elements.empty() ? nullptr : path.elements.front(), kind});
    }
    read(path, slot, kind);
  }

  // A read of `path`, whose property has `slot`, and of those linked to it.
  void read(PathView path, Slot& slot, ReadKind kind) {
    read_rooted(path, slot, kind);
    // Links are what the alias map records; without any there is nothing to read with it.
    if (aliases.empty()) return;
    if (!slot.links_settled) settle_links(slot, ctx, aliases);
    if (!slot.linked) return;
    if (path.elements.empty() && current.empty() && !slot.linked_through_base && read_unsettled_links(slot)) return;
    std::vector<PropertyPath> linked;
    if (!slot.linked_through_base) {
      for (const NamedReference& other : *slot.linked)
        linked.emplace_back(std::vector<ElementRc>(path.elements.begin(), path.elements.end()), other);
    } else {
      // A link set on a base component's root names the property there; it
      // is read on the instance.
      const ElementRc target = path.elements.empty() ? path.prop->element() : path.elements.front();
      for (const NamedReference& other : *slot.linked)
        linked.emplace_back(PropertyPath(NamedReference::make(target, other.name())));
    }
    for (const PropertyPath& other : linked)
      if (!(other.prop == *path.prop)) read_rooted(other.view(), ctx.slot(other.prop), kMarksRead);
  }

  // The reads of the properties linked to the slot's, read from their component's own
  // context, where those walked and marked read already are left out: with no walk
  // of a linked property on the stack, no walk recorded and room below the depth
  // limit, their reads would return at once. False, with nothing read, where that
  // cannot be known.
  bool read_unsettled_links(Slot& slot) {
    if (slot.unsettled_in_use || ctx.recording || ctx.stack.size() >= kMaxDependencyDepth) return false;
    if (!slot.unsettled_made) {
      slot.unsettled_made = true;
      for (const NamedReference& other : *slot.linked) {
        Slot& target = ctx.slot(other);
        if (&target == &slot) continue;
        if (!target.link_target) {
          target.link_target = true;
          ctx.link_target_walks += target.walking;
        }
        slot.unsettled_links.push_back(&target);
      }
    }
    if (ctx.link_target_walks != 0) return false;
    slot.unsettled_in_use = true;
    std::size_t kept = 0;
    for (Slot* target : slot.unsettled_links) {
      process_property_of({}, *target, kMarksRead, ctx, aliases, diag);
      if (!(target->binding && target->walked_without_instances && target->marked_read))
        slot.unsettled_links[kept++] = target;
    }
    slot.unsettled_links.resize(kept);
    slot.unsettled_in_use = false;
    return true;
  }

  // A read of `path`, whose property has `slot`, named from the walked
  // binding's context: without instances to copy in, the re-rooted path is a
  // prefix of the walked one and no path is made.
  void read_rooted(PathView path, Slot& slot, ReadKind kind) {
    // From a component's own context a path stays as it is.
    if (current.empty())
      process_property_of(path.elements, slot, kind, ctx, aliases, diag);
    else
      read_rerooted(path, slot, kind);
  }
  [[gnu::noinline]] void read_rerooted(PathView path, Slot& slot, ReadKind kind) {
    // The slot's element is the property's, so no reference is asked for it.
    const bool through_instances = !path.elements.empty();
    Rerooting rerooted = reroot(current, through_instances ? path.elements.front() : slot.element, through_instances);
    if (rerooted.unchanged) {
      process_property_of(path.elements, slot, kind, ctx, aliases, diag);
    } else if (path.elements.empty()) {
      Slot& target =
          rerooted.moved ? ctx.slot(NamedReference::make(rerooted.element, path.prop->name()), &rerooted.element) : slot;
      process_property_of(current.first(rerooted.kept), target, kind, ctx, aliases, diag);
    } else {
      // A read one instance deeper grows the walked path where it ends: a copy of the
      // instances before it at each read made a thousand nested components quadratic.
      LongerPath elements(ctx, current.first(rerooted.kept));
      elements.push_back(rerooted.element);
      for (auto it = path.elements.begin() + 1; it != path.elements.end(); ++it) elements.push_back(*it);
      process_property_of(elements.view(), slot, kind, ctx, aliases, diag);
    }
  }
};

// Collects the reads of a linked binding, leaving out the walked property.
struct LinkedReads {
  const NamedReference& walked;
  std::vector<std::pair<PropertyPath, ReadKind>>& reads;
  void operator()(PathView path, ReadKind kind) {
    if (path.elements.empty() && *path.prop == walked) return;
    reads.emplace_back(PropertyPath(path), kind);
  }
};

// Whether the binding of `reference`, if any, reads anything.
bool binding_reads_anything(const NamedReference& reference) {
  struct AnyRead {
    bool found = false;
    void operator()(PathView, ReadKind) { found = true; }
  };
  ElementRc element = reference.element();
  auto it = element->bindings.find(reference.name());
  if (it == element->bindings.end()) return false;
  AnyRead any;
  recurse_expression(element, it->second.expression, any);
  return any.found;
}

std::uint32_t group_root(std::vector<std::uint32_t>& parents, std::uint32_t at) {
  while (parents[at] != at) at = parents[at] = parents[parents[at]];
  return at;
}

LinkGroups make_link_groups(const ReverseAliases& aliases) {
  LinkGroups made;
  std::vector<std::uint32_t> parents;
  auto index_of = [&](LinkGroups::Inner inner) {
    auto [it, added] = made.group_of.try_emplace(inner, static_cast<std::uint32_t>(parents.size()));
    if (added) parents.push_back(it->second);
    return it->second;
  };
  // Every linked property once, with whether its binding reads anything.
  boost::unordered_flat_map<LinkGroups::Inner, const NamedReference*> linked;
  for (const auto& [target, others] : aliases) {
    const std::uint32_t at = index_of(target);
    for (const NamedReference& other : others) {
      const std::uint32_t other_at = index_of(&other.inner());
      parents[group_root(parents, other_at)] = group_root(parents, at);
      made.listed_under[&other.inner()].push_back(target);
      linked.try_emplace(&other.inner(), &other);
    }
  }
  boost::unordered_flat_map<std::uint32_t, std::uint32_t> group_of_root;
  for (auto& [inner, index] : made.group_of) {
    const std::uint32_t root = group_root(parents, index);
    auto [it, added] = group_of_root.try_emplace(root, static_cast<std::uint32_t>(made.groups.size()));
    if (added) made.groups.emplace_back();
    index = it->second;
  }
  for (const auto& [inner, reference] : linked) {
    if (!binding_reads_anything(*reference)) continue;
    LinkGroups::Group& group = made.groups[made.group_of.at(inner)];
    if (++group.readers == 1) group.reader = *reference;
  }
  return made;
}

// The properties whose gathering of linked properties meets `group`'s one reader:
// those it is listed under, and theirs, to any depth.
void settle_reaching(LinkGroups& groups, LinkGroups::Group& group) {
  group.reaching_settled = true;
  std::vector<LinkGroups::Inner> work{&group.reader->inner()};
  while (!work.empty()) {
    const LinkGroups::Inner at = work.back();
    work.pop_back();
    auto listed = groups.listed_under.find(at);
    if (listed == groups.listed_under.end()) continue;
    for (const LinkGroups::Inner target : listed->second)
      if (group.reaching.insert(target).second) work.push_back(target);
  }
}

// Which bindings of the properties linked to `reference`, transitively, the walk of
// its own reads: none, one (`reader`), or more, whose order the gathering settles.
struct LinkedReaders {
  enum class Count : std::uint8_t { None, One, Several };
  Count count = Count::None;
  const NamedReference* reader = nullptr;
};

LinkedReaders linked_readers(AnalysisContext& ctx, const ReverseAliases& aliases, const NamedReference& reference) {
  if (!ctx.link_groups) ctx.link_groups = make_link_groups(aliases);
  LinkGroups& groups = *ctx.link_groups;
  auto found = groups.group_of.find(&reference.inner());
  if (found == groups.group_of.end()) return {};
  LinkGroups::Group& group = groups.groups[found->second];
  if (group.readers == 0) return {};
  if (group.readers > 1) return {LinkedReaders::Count::Several};
  if (!group.reaching_settled) settle_reaching(groups, group);
  // The walked property is no property linked to itself, even round a loop of links.
  if (*group.reader == reference || !group.reaching.contains(&reference.inner())) return {};
  return {LinkedReaders::Count::One, &*group.reader};
}

SourceLocation binding_location(const BindingExpression& binding, const Element& element) {
  if (binding.span) return *binding.span;
  return element.to_source_location();
}

BindingExpression& binding_of(const Slot& slot) {
  if (!slot.binding)
    i_tarno_common::internal_error(fmt::format("{}: a walked path has no binding", slot.reference.debug_string()));
  return *slot.binding;
}

int origin_of(const BindingExpression& binding, const SourceFile& file) {
  if (!binding.from_source) return 2;
  return file->path().as_builtin() ? 1 : 0;
}

bool edition_at_least_1_19(const SourceFile& file) {
  const auto& edition = file->edition();
  return edition && *edition >= TarnoEdition{1, 19};
}

void handle_loop(Instances elements, const Slot& slot, AnalysisContext& ctx, BuildDiagnostics& diag) {
  ctx.doubtful = true;
  std::vector<PropertyPath> loop;
  std::vector<const Slot*> slots;
  for (auto it = ctx.stack.rbegin(); it != ctx.stack.rend(); ++it) {
    loop.push_back(PropertyPath(std::vector<ElementRc>(it->elements.begin(), it->elements.end()), it->slot->reference));
    slots.push_back(it->slot);
    if (it->is(elements, slot)) break;
  }
  const bool window_in_loop =
      ctx.window_layout_property &&
      std::find(loop.begin(), loop.end(), *ctx.window_layout_property) != loop.end();
  bool all_already_flagged = true;
  std::vector<LoopLocation> locations;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const BindingExpression& binding = binding_of(*slots[i]);
    if (!binding.analysis) i_tarno_common::internal_error("a binding on the analysis stack has no analysis");
    all_already_flagged = all_already_flagged && binding.analysis->is_in_binding_loop;
    binding.analysis->is_in_binding_loop = true;
    SourceLocation location = binding_location(binding, *slots[i]->element);
    if (location.source_file) {
      const int origin = origin_of(binding, location.source_file);
      locations.push_back({loop[i], std::move(location), origin});
    }
  }
  const bool is_error = ctx.window_loops_are_errors || !window_in_loop;
  if (!all_already_flagged) {
    report_binding_loop(loop, locations, is_error, ctx, diag);
    return;
  }
  const bool new_edition = std::any_of(locations.begin(), locations.end(), [](const LoopLocation& location) {
    return edition_at_least_1_19(location.location.source_file);
  });
  if (is_error && new_edition) report_binding_loop(loop, locations, is_error, ctx, diag);
}

// `elements` lead to the window size property of `slot`.
void window_rule(Instances elements, const Slot& slot, bool vertical, AnalysisContext& ctx,
                 const ReverseAliases& aliases, BuildDiagnostics& diag) {
  auto is_component_root = [](const ElementRc& element) {
    ComponentRc component = element->enclosing_component.lock();
    if (!component) i_tarno_common::internal_error("a window's size is read outside any component");
    return component->root_element == element;
  };
  if (!is_component_root(slot.element)) return;
  for (auto it = elements.rbegin(); it != elements.rend(); ++it)
    if (!is_component_root(*it)) return;
  const ElementRc& root = elements.empty() ? slot.element : elements.front();
  if (!root->layout_info_prop) return;
  PropertyPath layout_info(
      reads_detail::own_layout_info_reference(*root, vertical ? Orientation::Vertical : Orientation::Horizontal));
  std::optional<PropertyPath> saved = std::exchange(ctx.window_layout_property, layout_info);
  process_property(layout_info.view(), ReadKind::DependencyOnly, ctx, aliases, diag);
  ctx.window_layout_property = std::move(saved);
}

bool is_constant_link(const TwoWayBinding& link, AnalysisContext& ctx) {
  const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
  return property && ctx.is_constant(property->property);
}

}  // namespace

void analyze_element(const ElementRc& element, AnalysisContext& ctx, const ReverseAliases& aliases,
                     BuildDiagnostics& diag) {
  // An animation's element, walked from a binding: its reads are no instance's.
  if (ctx.recording) ctx.recording->summary.usable = false;
  for (auto& [name, binding] : element->bindings) {
    if (binding.analysis) continue;
    if (const auto* hook = binding.expression.as<Expression::DebugHook>(); hook && hook->synthetic) continue;
    // The walk adds no binding and removes none: the entry stays where it is.
    analyze_binding_of({}, ctx.slot(NamedReference::make(element, name), &element, const_cast<BindingExpression*>(&binding)),
                       ctx, aliases, diag);
  }

  ElementReads reads{ctx, aliases, diag};
  for (const auto& [name, callbacks] : element->change_callbacks)
    for (const Expression& callback : callbacks) recurse_expression(element, callback, reads);

  for (const auto& [name, reference] : element->accessibility_props.properties)
    read_direct(reference, ctx, aliases, diag);

  if (const auto& geometry = element->geometry_props) {
    read_direct(geometry->x, ctx, aliases, diag);
    read_direct(geometry->y, ctx, aliases, diag);
    read_direct(geometry->width, ctx, aliases, diag);
    read_direct(geometry->height, ctx, aliases, diag);
  }

  if (ComponentRc component = element->enclosing_component.lock(); component && component->root_element == element) {
    const InitCode& init = component->init_code;
    for (const Expression& code : init.font_registration_code) recurse_expression(element, code, reads);
    for (const Expression& code : init.focus_setting_code) recurse_expression(element, code, reads);
    for (const InitCodeEntry& entry : init.constructor_code) recurse_expression(element, entry.code, reads);
    for (const auto& [key, entries] : init.inlined_init_code)
      for (const InitCodeEntry& entry : entries) recurse_expression(element, entry.code, reads);

    const LayoutConstraints& constraints = component->root_constraints;
    for (const auto* reference :
         {&constraints.max_width, &constraints.min_width, &constraints.max_height, &constraints.min_height,
          &constraints.preferred_width, &constraints.preferred_height, &constraints.horizontal_stretch,
          &constraints.vertical_stretch})
      read_direct(*reference, ctx, aliases, diag);
    for (const PopupWindow& popup : component->popup_windows) {
      read_direct(popup.x, ctx, aliases, diag);
      read_direct(popup.y, ctx, aliases, diag);
    }
    for (const Timer& timer : component->timers) {
      read_direct(timer.interval, ctx, aliases, diag);
      read_direct(timer.running, ctx, aliases, diag);
      read_direct(timer.triggered, ctx, aliases, diag);
    }
  }

  if (const auto& repeated = element->repeated) {
    recurse_expression(element, repeated->model, reads);
    if (const auto& list_view = repeated->listview) {
      read_direct(list_view->content_y, ctx, aliases, diag);
      read_direct(list_view->content_height, ctx, aliases, diag);
      read_direct(list_view->content_width, ctx, aliases, diag);
      read_direct(list_view->visible_height, ctx, aliases, diag);
      read_direct(list_view->visible_width, ctx, aliases, diag);
    }
  }

  if (const auto& layout_info = element->layout_info_prop) {
    read_direct(layout_info->first, ctx, aliases, diag);
    read_direct(layout_info->second, ctx, aliases, diag);
  }

  for (const ElementDebugInfo& info : element->debug) {
    const auto* grid = info.layout ? std::get_if<GridLayout>(&info.layout->value) : nullptr;
    if (!grid || !grid->uses_auto) continue;
    for (std::string_view name : {"row", "col"}) {
      for (const GridLayoutElement& cell : grid->elems) {
        const ElementRc& cell_element = cell.item.element;
        auto record = cell_element->property_analysis.find(name);
        if (record == cell_element->property_analysis.end()) continue;
        if (!record->second.is_set && !record->second.is_set_in_derived) continue;
        diag.push_error(fmt::format("Cannot set property '{}' on '{}' because parent GridLayout uses auto-numbering",
                                    name, cell_element->id),
                        *cell_element);
      }
    }
  }
}

namespace {

// The reads of the slot's binding's expression, on the path of `reads`, for
// a binding walked before.
[[gnu::noinline]] void read_expression_again(Slot& slot, BindingReads& reads) {
  AnalysisContext& ctx = reads.ctx;
  switch (slot.reads) {
    case Slot::Reads::Kept:
      for (std::uint32_t i = slot.first_read; i < slot.first_read + slot.read_count; ++i) {
        // The walks below keep reads of their own, and the list grows.
        const KeptRead read = ctx.kept_reads[i];
        const Instances instances = read.instance ? Instances(&read.instance, 1) : Instances();
        reads.read(PathView{instances, &read.slot->reference}, *read.slot, read.kind);
      }
      return;
    case Slot::Reads::Unwalked:
    case Slot::Reads::Keeping: recurse_expression(slot.element, slot.binding->expression, reads); return;
    case Slot::Reads::WalkedOnce: {
      slot.reads = Slot::Reads::Keeping;
      boost::container::small_vector<KeptRead, 16> kept;
      reads.keeping = &kept;
      recurse_expression(slot.element, slot.binding->expression, reads);
      reads.keeping = nullptr;
      slot.first_read = static_cast<std::uint32_t>(ctx.kept_reads.size());
      slot.read_count = static_cast<std::uint32_t>(kept.size());
      ctx.kept_reads.insert(ctx.kept_reads.end(), std::make_move_iterator(kept.begin()),
                            std::make_move_iterator(kept.end()));
      slot.reads = Slot::Reads::Kept;
      return;
    }
  }
}

bool starts_with(Instances elements, Instances prefix) {
  return elements.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), elements.begin());
}

// Whether the binding reads nothing and nothing is read with it: its walk is the
// same wherever it is read from.
bool reads_nothing(Slot& slot, AnalysisContext& ctx, const ReverseAliases& aliases) {
  const BindingExpression& binding = *slot.binding;
  if (!binding.two_way_bindings.empty() || binding.animation) return false;
  const Expression& expression = binding.expression;
  if (!expression.is<Expression::StringLiteral>() && !expression.is<Expression::NumberLiteral>() &&
      !expression.is<Expression::BoolLiteral>())
    return false;
  if (!slot.links_settled) settle_links(slot, ctx, aliases);
  return slot.linked == nullptr;
}

// A read of `elements` to the slot's property while a walk into an instance is
// recorded: inside the instance it is the same for every instance; a read of the
// instance's own property or of a global's is kept; anything else makes the summary
// unusable. Reads made by the walks of those outside properties are theirs.
void note_for_summary(Instances elements, Slot& slot, ReadKind kind, AnalysisContext& ctx,
                      const ReverseAliases& aliases) {
  AnalysisContext::Recording& recording = *ctx.recording;
  InstanceSummary& summary = recording.summary;
  if (!summary.usable) return;
  summary.depth = std::max(summary.depth, ctx.stack.size() - recording.base);
  const Instances inside = recording.path;
  if (!starts_with(ctx.stack.back().elements, inside) || starts_with(elements, inside)) return;
  if (elements.size() + 1 == inside.size() && starts_with(inside, elements) && slot.element == inside.back()) {
    if (slot.binding && !reads_nothing(slot, ctx, aliases)) {
      summary.usable = false;
      return;
    }
    summary.escapes.push_back({slot.reference.name(), nullptr, kind, slot.binding != nullptr});
    return;
  }
  if (elements.empty()) {
    if (ComponentRc component = slot.element->enclosing_component.lock(); component && component->is_global()) {
      summary.escapes.push_back({{}, &slot, kind, false});
      return;
    }
  }
  summary.usable = false;
}

// The walk of `elements` to the slot's property read back from the summary made on
// another instance's path: only the reads outside the instance are made. False,
// with nothing done, where this instance binds what the recorded one left, or the
// other way round, or where the walk could pass the depth limit.
bool read_summary(Instances elements, Slot& slot, const InstanceSummary& summary, AnalysisContext& ctx,
                  const ReverseAliases& aliases, BuildDiagnostics& diag) {
  if (ctx.stack.size() + summary.depth + 2 >= kMaxDependencyDepth) return false;
  const ElementRc& instance = elements.back();
  boost::container::small_vector<Slot*, 16> targets;
  targets.reserve(summary.escapes.size());
  for (const InstanceSummary::Escape& escape : summary.escapes) {
    if (escape.global) {
      targets.push_back(escape.global);
      continue;
    }
    Slot& target = ctx.slot(NamedReference::make(instance, escape.name), &instance);
    if ((target.binding != nullptr) != escape.bound) return false;
    if (target.binding && !reads_nothing(target, ctx, aliases)) return false;
    targets.push_back(&target);
  }
  ctx.stack.push_back({elements, &slot});
  ctx.begin_walk(slot);
  const Instances outside = elements.first(elements.size() - 1);
  for (std::size_t i = 0; i < targets.size(); ++i)
    process_property_of(summary.escapes[i].global ? Instances() : outside, *targets[i], summary.escapes[i].kind, ctx,
                        aliases, diag);
  ctx.stack.pop_back();
  ctx.end_walk(slot);
  return true;
}

void analyze_binding_of(Instances elements, Slot& slot, AnalysisContext& ctx, const ReverseAliases& aliases,
                        BuildDiagnostics& diag) {
  if (ctx.ended()) return;
  const std::string_view name = slot.reference.name();
  const ElementRc& element = slot.element;
  BindingExpression& binding = *slot.binding;

  // A chain past the limit fails the build: walking on would meet the limit again from
  // every property above it, each time through a path as long as the nesting, which
  // made a thousand nested grid layouts take 16 s to report their one error.
  if (ctx.depth_limit_reported) return;
  if (!ctx.stack.empty() && ctx.stack.back().is(elements, slot) && !binding.two_way_bindings.empty()) {
    diag.push_error_with_span(fmt::format("Property '{}' cannot refer to itself", name),
                              binding_location(binding, *element));
    return;
  }
  if (ctx.is_on_stack(elements, slot)) {
    handle_loop(elements, slot, ctx, diag);
    return;
  }
  if (ctx.stack.size() >= kMaxDependencyDepth) {
    if (!ctx.depth_limit_reported) {
      ctx.depth_limit_reported = true;
      // Named after the innermost property of the chain that the user wrote a binding for:
      // the chain passes through properties the compiler made (layout information, sizes)
      // whose names the user never saw. The walk counts them all.
      auto written = [](const BindingExpression& candidate, const Element& owner) {
        const SourceLocation at = binding_location(candidate, owner);
        return candidate.from_source && at.source_file && !at.source_file->path().as_builtin();
      };
      const Slot* told = written(binding, *element) ? &slot : nullptr;
      for (auto walk = ctx.stack.rbegin(); walk != ctx.stack.rend() && told == nullptr; ++walk)
        if (written(binding_of(*walk->slot), *walk->slot->element)) told = walk->slot;
      if (told != nullptr) {
        diag.push_error_with_span(
            fmt::format("{}'{}' is deeper than {} bindings; simplify the bindings, or report a compiler bug",
                        kChainTooDeep, told->reference.name(), kMaxDependencyDepth),
            binding_location(binding_of(*told), *told->element));
      } else {
        // Only bindings the compiler made, as nested layouts make: the element is named.
        diag.push_error_with_span(
            fmt::format("{}{} bindings; nest fewer layouts, or report a compiler bug", kLayoutChainTooDeep,
                        kMaxDependencyDepth),
            element->to_source_location());
      }
    }
    return;
  }
  if (!ctx.first_visit(elements, slot)) return;

  // A walk into an instance from outside it, once per instance of a component.
  std::optional<AnalysisContext::Recording> recording;
  if (ctx.summarising && !elements.empty() && !ctx.recording &&
      (ctx.stack.empty() || !starts_with(ctx.stack.back().elements, elements))) {
    if (auto found = ctx.instance_summaries.find(&slot); found != ctx.instance_summaries.end()) {
      if (found->second.usable && read_summary(elements, slot, found->second, ctx, aliases, diag)) return;
    } else {
      recording.emplace();
      recording->path.assign(elements.begin(), elements.end());
      recording->base = ctx.stack.size();
      ctx.recording = &*recording;
    }
  }

  if (slot.walking == 0) {
    if (ctx.summarising) ctx.replaced_records.emplace_back(&binding, binding.analysis);
    binding.analysis = BindingAnalysis{};
  }
  ctx.stack.push_back({elements, &slot});
  ctx.begin_walk(slot);

  BindingReads reads{elements, ctx, aliases, diag};
  for (const TwoWayBinding& link : binding.two_way_bindings) {
    const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
    if (property && !(property->property == slot.reference))
      reads.read_rooted(PathView{{}, &property->property}, ctx.slot(property->property), kMarksRead);
  }

  if (slot.reads == Slot::Reads::Unwalked) {
    slot.reads = Slot::Reads::WalkedOnce;
    recurse_expression(element, binding.expression, reads);
  } else {
    read_expression_again(slot, reads);
  }

  // The properties linked to this one, transitively, with the reads of their
  // own bindings. Without links in the document there are none.
  if (!slot.links_settled) settle_links(slot, ctx, aliases);
  const LinkedReaders readers =
      slot.linked && !slot.linked_through_base ? linked_readers(ctx, aliases, slot.reference) : LinkedReaders{};
  if (readers.count == LinkedReaders::Count::One) {
    std::vector<std::pair<PropertyPath, ReadKind>> linked_reads;
    LinkedReads collect{slot.reference, linked_reads};
    ElementRc reader_element = readers.reader->element();
    recurse_expression(reader_element, reader_element->bindings.at(readers.reader->name()).expression, collect);
    for (const auto& [path, kind] : linked_reads) reads(path.view(), kind);
  } else if (readers.count == LinkedReaders::Count::Several) {
    // Two bindings or more are read in the order the gathering meets them. A set beside
    // the list: a chain of thousands of links is met in full at each of its properties.
    std::vector<NamedReference> linked;
    std::unordered_set<NamedReference> seen{slot.reference};
    std::vector<NamedReference> work{slot.reference};
    while (!work.empty()) {
      NamedReference reference = std::move(work.back());
      work.pop_back();
      const std::vector<NamedReference>* listed =
          reference == slot.reference ? slot.linked : linked_references(aliases, reference);
      if (!listed) continue;
      for (const NamedReference& other : *listed) {
        if (!seen.insert(other).second) continue;
        linked.push_back(other);
        work.push_back(other);
      }
    }
    std::vector<std::pair<PropertyPath, ReadKind>> linked_reads;
    LinkedReads collect{slot.reference, linked_reads};
    for (const NamedReference& other : linked) {
      ElementRc other_element = other.element();
      auto it = other_element->bindings.find(other.name());
      if (it != other_element->bindings.end()) recurse_expression(other_element, it->second.expression, collect);
    }
    for (const auto& [path, kind] : linked_reads) reads(path.view(), kind);
  }

  const auto reference_is_constant = [&](const NamedReference& reference) { return ctx.is_constant(reference); };
  bool is_const = i_tarno_compiler::is_constant(binding.expression, ctx.summary, reference_is_constant) &&
                  std::all_of(binding.two_way_bindings.begin(), binding.two_way_bindings.end(),
                              [&](const TwoWayBinding& link) { return is_constant_link(link, ctx); });
  if (is_const && binding.expression.is<Expression::Invalid>() && !element->repeated &&
      element->base_type.is(ElementTypeKind::Component) && element->base_type.as_component())
    is_const = ctx.is_constant(NamedReference::make(element->base_type.as_component()->root_element, name));
  if (slot.walking == 1) binding.analysis->is_const = is_const;

  if (binding.animation) {
    if (const auto* animation = std::get_if<PropertyAnimation::Static>(&binding.animation->value)) {
      if (animation->animation) analyze_element(animation->animation, ctx, aliases, diag);
    } else if (const auto* transition = std::get_if<PropertyAnimation::Transition>(&binding.animation->value)) {
      recurse_expression(element, transition->state_ref, reads);
      for (const auto& state : transition->animations)
        if (state.animation) analyze_element(state.animation, ctx, aliases, diag);
    }
  }

  if (ctx.stack.back().slot != &slot || ctx.stack.back().elements.data() != elements.data())
    i_tarno_common::internal_error("the binding analysis stack lost its order");
  ctx.stack.pop_back();
  ctx.end_walk(slot);
  if (recording) {
    ctx.recording = nullptr;
    ctx.instance_summaries.emplace(&slot, std::move(recording->summary));
  }
}

}  // namespace

namespace {

// Where a read of the slot's property goes on when the element has no
// binding for it.
void settle_onward(Slot& slot, AnalysisContext& ctx) {
  const std::string_view name = slot.reference.name();
  const Element& element = *slot.element;
  const ElementType& base = element.base_type;
  slot.onward = Slot::Onward::Stops;
  if (base.is(ElementTypeKind::Component) && base.as_component()) {
    if (element.property_declarations.contains(name)) return;
    slot.onward = Slot::Onward::BaseRoot;
    const ElementRc& root = base.as_component()->root_element;
    slot.base = &ctx.slot(NamedReference::make(root, name), &root);
    return;
  }
  if (base.is(ElementTypeKind::Builtin) && base.as_builtin()) {
    const auto& builtin = *base.as_builtin();
    if (builtin.name == "Window" && (name == "width" || name == "height") && builtin.properties.contains(name))
      slot.onward = Slot::Onward::WindowSize;
  }
}

}  // namespace

void process_property(PathView path, ReadKind kind, AnalysisContext& ctx, const ReverseAliases& aliases,
                      BuildDiagnostics& diag) {
  process_property_of(path.elements, ctx.slot(*path.prop), kind, ctx, aliases, diag);
}

namespace {

void process_property_of(Instances elements, Slot& path_slot, ReadKind kind, AnalysisContext& ctx,
                         const ReverseAliases& aliases, BuildDiagnostics& diag) {
  if (ctx.ended()) return;
  Slot* slot = &path_slot;
  if (ctx.recording) note_for_summary(elements, *slot, kind, ctx, aliases);
  AnalysisContext::note_read(*slot, kind == kMarksRead);
  if (slot->binding) {
    // Most reads are of a binding walked already, on no path being walked
    // and within the depth limit: `analyze_binding_of` would only find the
    // path visited.
    if (elements.empty() && slot->walked_without_instances && slot->walking == 0 &&
        ctx.stack.size() < kMaxDependencyDepth)
      return;
    analyze_binding_of(elements, *slot, ctx, aliases, diag);
    return;
  }
  // Whether a read through `at` of the slot's property, which has no
  // binding, goes on into a base component's root; a window's size goes on
  // into its layout info.
  const auto goes_on = [&](Instances at) {
    if (slot->onward == Slot::Onward::Unsettled) settle_onward(*slot, ctx);
    switch (slot->onward) {
      case Slot::Onward::Unsettled:
      case Slot::Onward::Stops: return false;
      case Slot::Onward::WindowSize:
        window_rule(at, *slot, slot->reference.name() == "height", ctx, aliases, diag);
        return false;
      case Slot::Onward::BaseRoot: return true;
    }
    return false;
  };
  if (!goes_on(elements)) return;
  LongerPath through(ctx, elements);
  do {
    Slot& base = *slot->base;
    if (kind == kMarksRead) base.recorded = base.marked_read_externally = true;
    through.push_back(slot->element);
    slot = &base;
    if (slot->binding) {
      analyze_binding_of(through.view(), *slot, ctx, aliases, diag);
      return;
    }
  } while (goes_on(through.view()));
}

}  // namespace

bool tells_of_too_deep_a_chain(std::string_view message) {
  return message.starts_with(kChainTooDeep) || message.starts_with(kLayoutChainTooDeep);
}

}  // namespace i_tarno_compiler::passes
