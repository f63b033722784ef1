// The state of one run of binding analysis and the steps that share it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "compiler/expression_tree/binding_analysis_summary.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/passes/binding_analysis/property_path.h"
#include "compiler/passes/binding_analysis/reads.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

// For a property that other properties link to two-way, those properties, in
// the order the links were met. Keyed by the reference's inner, which its
// element keeps for the whole pass; only looked up, never iterated as a whole.
using ReverseAliases = boost::unordered_flat_map<const NamedReferenceInner*, std::vector<NamedReference>>;

// What the walk of a linked property needs of the properties linked to it, settled once
// for the whole document: the reads of a linked property's binding are walked with it,
// and most groups of links hold one binding that reads anything, or none. Gathering the
// group anew at each of its properties made a chain of links quadratic.
struct LinkGroups {
  using Inner = const NamedReferenceInner*;
  // The group of links a property is in (joined in either direction), for every
  // property a link names.
  boost::unordered_flat_map<Inner, std::uint32_t> group_of;
  struct Group {
    // How many linked properties of the group have a binding that reads anything.
    std::uint32_t readers = 0;
    // The one such property while there is one, and the properties whose gathering
    // reaches it; made the first time it is asked for.
    std::optional<NamedReference> reader;
    bool reaching_settled = false;
    boost::unordered_flat_set<Inner> reaching;
  };
  std::vector<Group> groups;
  // For a linked property, the properties it is listed as linked to.
  boost::unordered_flat_map<Inner, std::vector<Inner>> listed_under;
};

// (file, offset, length) of a reported loop location.
using LocationKey = std::tuple<std::optional<SourcePath>, std::size_t, std::size_t>;

// More paths than this on the stack is a chain too deep to follow.
inline constexpr std::size_t kMaxDependencyDepth = 256;

// What the walk needs of one element and name, found once per run: a
// reference's inner is unique per element and name, so its address keys the
// slot, and the walk compares no name again once the slot is made.
struct Slot {
  // Where a read of a property without a binding of its own goes on.
  enum class Onward : std::uint8_t {
    Unsettled,
    Stops,
    // To the same name on the root of the component the element instantiates.
    BaseRoot,
    // The width or height of a window, whose layout info is read instead.
    WindowSize,
  };

  Slot(const NamedReference& reference, ElementRc element) : reference(reference), element(std::move(element)) {}

  NamedReference reference;
  ElementRc element;
  // The element's own entry for the name, a synthetic hook included; null
  // without one. The walk adds no binding and removes none.
  BindingExpression* binding = nullptr;
  // The read marks of the walk, written to the element's analysis record
  // once the walk is over: nothing the walk asks reads them, and writing
  // each read as it comes costs a search of the element's records.
  bool recorded = false;
  bool marked_read = false;
  bool marked_read_externally = false;
  Onward onward = Onward::Unsettled;
  Slot* base = nullptr;
  // The properties linked to this one two-way, or to the same name on a base
  // component's root (`linked_through_base`); null without any.
  bool links_settled = false;
  bool linked_through_base = false;
  const std::vector<NamedReference>* linked = nullptr;
  // Whether the slot is among those linked to another, whose walks the context counts.
  bool link_target = false;
  // The slots linked to this one that a read from the component's own context has not
  // yet left walked and marked read, in the links' order (made at the first such
  // read), and whether a read is going through them. A read of them once they are
  // walked and marked changes nothing while none of them is walking: without the list
  // every read of a property that thousands of tabs link to read all the tabs again.
  bool unsettled_made = false;
  bool unsettled_in_use = false;
  std::vector<Slot*> unsettled_links;
  bool constness_settled = false;
  ConstnessPlan constness;
  // Whether the path of no instances to this property was walked: most paths
  // are such, and need no entry in the set of walked paths.
  bool walked_without_instances = false;
  // How many walks on the stack are of a path to this property: without any,
  // a path to it is not on the stack and the stack is not searched. They
  // are the walks that hold the binding, which is the slot's alone: its
  // analysis record is reset and its constness stored only by a walk that
  // holds it alone.
  std::uint32_t walking = 0;
  // The reads of the binding's expression are the same on every path to it:
  // the second walk keeps them (`first_read` on in the context's list), and
  // the walks on further paths read them from there instead of going through
  // the expression again. Most bindings are walked once, and keep nothing.
  // A walk that starts while another is keeping goes through the expression.
  enum class Reads : std::uint8_t { Unwalked, WalkedOnce, Keeping, Kept };
  Reads reads = Reads::Unwalked;
  std::uint32_t first_read = 0;
  std::uint32_t read_count = 0;
};

// A read of a binding's expression, as the walk that kept it met it.
struct KeptRead {
  Slot* slot;
  // The instance through which the layout info of its base component is
  // read; null for a read of the property itself.
  ElementRc instance;
  ReadKind kind;
};

// The instances of a path whose property is a slot's: the walk passes these
// and the slot, and makes no path of its own.
using Instances = std::span<const ElementRc>;

// What the walk of a path into an instance's component reached outside of it, for
// the other instances of the component read on a path to the same property: the
// inside is the same for each, and its marks and analysis records are made once.
struct InstanceSummary {
  // A read of the instance's own property of `name`, which the recorded instance
  // bound (`bound`) to a value that reads nothing, or left to the component; or a
  // read of a global's property.
  struct Escape {
    std::string_view name;
    Slot* global = nullptr;
    ReadKind kind = ReadKind::MarksRead;
    bool bound = false;
  };
  // Unusable when the walk reached anything else outside, or went through an
  // animation: the other instances are walked in full.
  bool usable = true;
  // The most walks the recorded walk had on the stack above its own path's.
  std::size_t depth = 0;
  std::vector<Escape> escapes;
};

struct AnalysisContext {
  // The instances are the walk's own argument, alive until the walk pops it.
  struct Walk {
    Instances elements;
    Slot* slot;
    bool is(Instances other_elements, const Slot& other_slot) const {
      return slot == &other_slot && std::ranges::equal(elements, other_elements);
    }
  };
  // The paths whose bindings are being walked, innermost last. At most 256
  // deep, so membership is a scan.
  std::vector<Walk> stack;
  // Where the walk lengthens the paths it goes down through instances: a path that ends
  // where the buffer does grows in place, without a copy of the instances before it (a
  // copy per level made nested layouts quadratic). Reserved once and never grown, so the
  // paths in it stay where they are; past its capacity a path is a vector of its own.
  std::vector<ElementRc> path_buffer;
  static constexpr std::size_t kPathBufferCapacity = 1 << 14;
  // The fewest elements the buffer held since the last chain was numbered: those
  // before it are the ones it held then. The paths release it through `cut_path_buffer`.
  std::size_t path_buffer_low = 0;
  void cut_path_buffer(std::size_t size) {
    if (size >= path_buffer.size()) return;
    path_buffer.resize(size);
    path_buffer_low = std::min(path_buffer_low, size);
  }
  // The window layout-info path being followed, while it is.
  std::optional<PropertyPath> window_layout_property;
  // The paths walked, each as the number of its chain of instances and its
  // reference: a hundred thousand instance paths cost no allocation and no
  // release of element handles each.
  boost::unordered_flat_set<std::pair<std::uint32_t, const void*>, boost::hash<std::pair<std::uint32_t, const void*>>>
      visited;
  // A chain of instances is numbered from the number of the chain without
  // its last instance and that instance; 0 is the empty chain.
  boost::unordered_flat_map<std::pair<std::uint32_t, const Element*>, std::uint32_t,
                            boost::hash<std::pair<std::uint32_t, const Element*>>>
      instance_chains;
  // The instances of the chain numbered last, each with the number of the
  // chain up to it, and where it began in the path buffer (null when elsewhere).
  std::vector<std::pair<const Element*, std::uint32_t>> last_chain;
  const ElementRc* last_chain_start = nullptr;
  // True once the location was named in an error-level report.
  std::map<LocationKey, bool> reported_loop_locations;
  const BindingAnalysisSummary* summary = nullptr;
  bool window_loops_are_errors = false;
  bool depth_limit_reported = false;
  // In chunks that never grow past their first room, so that a slot stays
  // where it is while others are made.
  static constexpr std::size_t kSlotChunk = 1024;
  std::vector<std::vector<Slot>> slots;
  boost::unordered_flat_map<const NamedReferenceInner*, Slot*> slot_of;
  // The slot found last, and its key.
  const NamedReferenceInner* last_inner = nullptr;
  Slot* last_slot = nullptr;
  std::optional<LinkGroups> link_groups;
  // The reads the slots keep, those of each slot together.
  std::vector<KeptRead> kept_reads;
  // How many walks on the stack are of slots linked to another.
  std::uint32_t link_target_walks = 0;
  // A walk of the slot's property begins or ends.
  void begin_walk(Slot& slot) {
    ++slot.walking;
    if (slot.link_target) ++link_target_walks;
  }
  void end_walk(Slot& slot) {
    --slot.walking;
    if (slot.link_target) --link_target_walks;
  }

  // With summaries, a walk into an instance from outside it is recorded for the
  // property's slot the first time and read back for the other instances. A loop,
  // a chain too deep or any report makes the run doubtful: it is made again without
  // summaries, whose walks find what a summary might have left out.
  bool summarising = false;
  bool doubtful = false;
  // The run's reports; with summaries the first of them dooms the run as a loop does.
  const BuildDiagnostics* run_diag = nullptr;
  // Whether the first report of a chain too deep ends the run: a caller that wants only
  // that report spares the rest of a walk that may reach every instance path anew.
  bool ends_at_too_deep_a_chain = false;
  // Whether the walk goes no further: a run with summaries that will be made again, or
  // one that has made the only report it was asked for. Walks on the stack then return
  // at their next read.
  bool ended() const {
    if (summarising) return doubtful || !run_diag->empty();
    return ends_at_too_deep_a_chain && depth_limit_reported;
  }
  struct Recording {
    std::vector<ElementRc> path;
    // The stack's size below the recorded walk.
    std::size_t base = 0;
    InstanceSummary summary;
  };
  Recording* recording = nullptr;
  boost::unordered_flat_map<const Slot*, InstanceSummary> instance_summaries;
  // The analysis records as they were before each reset, for a run made again.
  std::vector<std::pair<BindingExpression*, std::optional<BindingAnalysis>>> replaced_records;

  // Room for about `count` properties without growing the lookup.
  void expect_properties(std::size_t count) { slot_of.reserve(count); }

  // The reference's slot; a caller that holds the reference's element, and
  // maybe its binding, spares their lookups for a new slot.
  Slot& slot(const NamedReference& reference, const ElementRc* element = nullptr,
             BindingExpression* binding = nullptr) {
    // Reads come in runs of one property (a sum of one term, the names a
    // layout reads of one item, a binding's reads and then its constness).
    if (&reference.inner() == last_inner) return *last_slot;
    return find_slot(reference, element, binding);
  }
  // The slot of a reference other than the last one asked for.
  Slot& find_slot(const NamedReference& reference, const ElementRc* element, BindingExpression* binding);
  // A read of the slot's property: its record is made, and marked read when
  // the read is one that counts.
  static void note_read(Slot& slot, bool marks) {
    slot.recorded = true;
    slot.marked_read = slot.marked_read || marks;
  }
  // Each property read gets its record, with the marks of all its reads.
  void write_read_marks();
  // `is_constant_impl(true)` of the reference, its declarations, marks and
  // bases read once: while the walk runs only the bindings' analysis records
  // change.
  bool is_constant(const NamedReference& reference) {
    Slot& slot = this->slot(reference);
    if (!slot.constness_settled) {
      // The slot has the element's binding entry.
      OwnEntries own{nullptr, slot.binding};
      if (auto found = slot.element->property_analysis.find(reference.name());
          found != slot.element->property_analysis.end())
        own.record = &found->second;
      slot.constness = reference.constness_plan(own);
      slot.constness_settled = true;
    }
    return slot.constness.is_constant(reference);
  }

  // Whether the path, whose property has `slot`, is walked for the first
  // time; marks it walked.
  bool first_visit(Instances elements, Slot& slot) {
    if (elements.empty()) return !std::exchange(slot.walked_without_instances, true);
    return visited.insert({chain_of(elements), &slot.reference.inner()}).second;
  }
  // The number of a chain of instances. Consecutive paths mostly share
  // leading instances (a walk's reads are named from its own path), so the
  // numbers of the last chain's prefixes answer for the shared part and only
  // the rest is looked up.
  std::uint32_t chain_of(Instances elements) {
    std::size_t shared = 0;
    // A path that begins where the last one did in the buffer shares with it the
    // elements the buffer kept since: a scan of those made nested layouts quadratic.
    const ElementRc* buffer_start = path_buffer.data();
    const bool in_buffer = !elements.empty() && elements.data() >= buffer_start &&
                           elements.data() + elements.size() <= buffer_start + path_buffer.size();
    if (in_buffer && elements.data() == last_chain_start) {
      const auto begin = static_cast<std::size_t>(elements.data() - buffer_start);
      if (path_buffer_low > begin)
        shared = std::min({path_buffer_low - begin, elements.size(), last_chain.size()});
    }
    last_chain_start = in_buffer ? elements.data() : nullptr;
    path_buffer_low = path_buffer.size();
    while (shared < elements.size() && shared < last_chain.size() &&
           last_chain[shared].first == elements[shared].get())
      ++shared;
    last_chain.resize(shared);
    std::uint32_t chain = shared == 0 ? 0 : last_chain.back().second;
    for (std::size_t i = shared; i < elements.size(); ++i) {
      const auto next = static_cast<std::uint32_t>(instance_chains.size() + 1);
      chain = instance_chains.try_emplace({chain, elements[i].get()}, next).first->second;
      last_chain.emplace_back(elements[i].get(), chain);
    }
    return chain;
  }

  bool is_on_stack(Instances elements, const Slot& slot) const {
    if (slot.walking == 0) return false;
    for (const Walk& walk : stack)
      if (walk.is(elements, slot)) return true;
    return false;
  }
};

// One binding of a loop that has a location in a file.
struct LoopLocation {
  PropertyPath path;
  SourceLocation location;
  // 0: from source, 1: from source in the widget library, 2: generated.
  int origin = 0;
};

void analyze_element(const ElementRc& element, AnalysisContext& ctx, const ReverseAliases& aliases,
                     BuildDiagnostics& diag);
void process_property(PathView path, ReadKind kind, AnalysisContext& ctx, const ReverseAliases& aliases,
                      BuildDiagnostics& diag);
// `loop` runs from the top of the stack down to the path entered again.
void report_binding_loop(const std::vector<PropertyPath>& loop, const std::vector<LoopLocation>& locations,
                         bool is_error, AnalysisContext& ctx, BuildDiagnostics& diag);

// Whether the compiler invented the property and the user did not bind it.
bool is_synthesized_property(const NamedReference& reference);
// Whether loop chains show invented properties: TARNO_FULL_BINDING_LOOP_CHAIN
// is set, read once per process.
bool keep_invented_properties();

}  // namespace i_tarno_compiler::passes
