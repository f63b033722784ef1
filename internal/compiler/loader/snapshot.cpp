// Deep copies of a loaded workspace. Components and elements are created as
// skeletons first (so that anything may name their copies), then `finalize`
// fills every pending element; elements made meanwhile (animations) are
// filled in a later pass. Syntax trees, source files, types and builtin
// descriptions are shared; everything else is new.
#include "common/internal_error.h"
#include "compiler/loader/typeloader.h"

namespace i_tarno_compiler {

namespace {

std::optional<NamedReference> snapshot_optional(const std::optional<NamedReference>& reference, Snapshotter& s) {
  if (!reference) return std::nullopt;
  return reference->snapshot(s);
}

// The pointer is tested as well as the kind, so a component type that holds no component counts as
// not global instead of being dereferenced.
bool is_global_component(const ElementType& type) {
  return type.is(ElementTypeKind::Component) && type.as_component() && type.as_component()->is_global();
}

}  // namespace

// Strict lookup: a null source gives null, but a source that never went through create_component,
// or whose copy has already been released, is an internal error. Callers must therefore create
// every component they may name before asking for its copy; copy_or_source is the lenient
// counterpart for elements.
ComponentRc Snapshotter::component_copy(const ComponentRc& source, std::string_view message) const {
  if (!source) return nullptr;
  auto found = copied_components_.find(source.get());
  if (found == copied_components_.end()) i_tarno_common::internal_error("Component (Weak!) must exist at this point.");
  auto copy = found->second.lock();
  if (!copy) i_tarno_common::internal_error(std::string(message));
  return copy;
}

// An element without a living copy is returned itself, so the result may still belong to the
// source workspace. That happens for elements outside the copied components, and callers store
// whatever comes back.
ElementRc Snapshotter::copy_or_source(const ElementRc& source) const {
  auto found = copied_elements_.find(source.get());
  if (found == copied_elements_.end()) return source;
  auto copy = found->second.lock();
  return copy ? copy : source;
}

// Builds the component's shell and its element skeletons. Bindings, popup entries, timers and the
// remapped construction code are still missing when this returns; they appear in finalize, which
// finds the component through component_pairs_.
ComponentRc Snapshotter::create_component(const ComponentRc& source) {
  auto copy = std::make_shared<Component>();
  // Registered before any element is made, because create_element looks up the enclosing
  // component's copy through this map while the component is still being built. A second call for
  // the same source redirects the entry to the newer copy.
  copied_components_.insert_or_assign(source.get(), copy);
  if (auto parent = source->parent_element()) copy->parent_element_link = use_element(parent);
  // A source without a root still gets an empty element, so the copy's root_element is not null.
  copy->root_element = source->root_element ? create_element(source->root_element) : std::make_shared<Element>();
  // Optimized elements are no longer reached through the root's children, so each needs a
  // create_element call of its own. This runs after the root tree is made, since the former parent
  // is looked up among elements already copied.
  for (const auto& optimized : source->optimized_elements) {
    // Stays empty when the former parent is gone or has no copy yet; there is no fallback to the
    // source element here.
    ElementWeak former_parent;
    if (auto parent = optimized.former_parent.lock())
      if (auto found = copied_elements_.find(parent.get()); found != copied_elements_.end())
        former_parent = found->second;
    copy->optimized_elements.push_back({create_element(optimized.element), former_parent});
  }
  // Popup components hang only off this list: they are copied with it, and
  // their references are remapped once every element exists.
  for (const auto& popup : source->popup_windows)
    if (popup.component && !use_component(popup.component)) create_component(popup.component);
  // The insertion points still name the source's parent elements after this assignment. finalize
  // replaces them one by one, and does the same for the interfaces in declared_slots below.
  copy->child_insertion_points = source->child_insertion_points;
  copy->declared_slots = source->declared_slots;
  copy->root_constraints = source->root_constraints;
  // The constraints were copied by value, so their references still point at source elements until
  // each is replaced in place here.
  copy->root_constraints.visit_named_references([this](NamedReference& r) { r = r.snapshot(*this); });
  // Menu items are components too and are copied recursively, so the recursion goes as deep as the
  // menu is nested.
  for (const ComponentRc& item : source->menu_item_tree) copy->menu_item_tree.push_back(create_component(item));
  copy->node = source->node;
  copy->id = source->id;
  copy->exported_global_names = source->exported_global_names;
  // Construction code runs on the copy's elements: owners and expressions
  // are remapped once the elements exist, in `finalize`.
  copy->init_code = source->init_code;
  copy->private_properties = source->private_properties;
  copy->inherits_popup_window = source->inherits_popup_window;
  copy->used = source->used;
  // The copy counts as not coming from a library, whatever the source says.
  copy->from_library = false;
  // Recorded last, so the popup and menu components created above come earlier in the list than
  // the component that owns them.
  component_pairs_.emplace_back(source, copy);
  return copy;
}

// Returns the root of a copied tree in which each element has its id, debug data, enclosing
// component and children. Everything else is written by snapshot_element, for which each new
// element is queued in pending_elements_.
ElementRc Snapshotter::create_element(const ElementRc& source) {
  // Children are created depth first with an explicit stack: element trees
  // are as deep as the source nests them.
  struct Pending {
    ElementRc source;
    ElementRc copy;
  };
  // Mapping and queueing happen together, so an element that can be found through copied_elements_
  // is also one that finalize will fill.
  auto make = [this](const ElementRc& original) {
    auto copy = std::make_shared<Element>();
    copied_elements_.insert_or_assign(original.get(), copy);
    if (auto component = original->enclosing_component.lock()) copy->enclosing_component = use_component(component);
    copy->id = original->id;
    copy->debug = original->debug;
    pending_elements_.emplace_back(original, copy);
    return copy;
  };
  ElementRc root = make(source);
  std::vector<Pending> stack{{source, root}};
  while (!stack.empty()) {
    Pending next = std::move(stack.back());
    stack.pop_back();
    next.copy->children.reserve(next.source->children.size());
    // One copy is pushed for each child in source order, so index i names the same child in both
    // vectors; the loop below pairs them by that index.
    for (const ElementRc& child : next.source->children) next.copy->children.push_back(make(child));
    // Pushed from last to first so that the first child is popped first. With children A and B,
    // where A has a child A1, copies are made in the order root, A, B, A1. For three children i
    // takes the values 2, 1, 0, and for none the body does not run.
    for (std::size_t i = next.source->children.size(); i-- > 0;)
      stack.push_back({next.source->children[i], next.copy->children[i]});
  }
  return root;
}

// Fills the animation element at once, although create_element has also queued it. The queue fills
// it a second time, which works because snapshot_element replaces content instead of adding to it.
ElementRc Snapshotter::animation_copy(const ElementRc& source) {
  if (!source) return nullptr;
  ElementRc copy = create_element(source);
  snapshot_element(*source, copy);
  return copy;
}

// The expression, the animation and the two-way links can refer to elements and are rebuilt; span,
// priority, origin flags and analysis are taken over unchanged.
BindingExpression Snapshotter::snapshot_binding_expression(const BindingExpression& binding) {
  BindingExpression copy(snapshot_expression(binding.expression));
  copy.span = binding.span;
  copy.priority = binding.priority;
  copy.from_state = binding.from_state;
  copy.from_source = binding.from_source;
  copy.analysis = binding.analysis;
  if (binding.animation) {
    if (const auto* animation = std::get_if<PropertyAnimation::Static>(&binding.animation->value)) {
      copy.animation = PropertyAnimation{PropertyAnimation::Static{animation_copy(animation->animation)}};
    } else {
      // The animation is either static or a transition; std::get would throw for any further
      // alternative, so a new kind needs its own branch here.
      const auto& transition = std::get<PropertyAnimation::Transition>(binding.animation->value);
      PropertyAnimation::Transition rebuilt{snapshot_expression(transition.state_ref), {}};
      for (const auto& animation : transition.animations)
        rebuilt.animations.push_back({animation.state_id, animation.direction, animation_copy(animation.animation)});
      copy.animation = PropertyAnimation{std::move(rebuilt)};
    }
  }
  for (const auto& link : binding.two_way_bindings) {
    // Copied whole first, so that fields without element references carry over and only the
    // reference inside is exchanged.
    TwoWayBinding rebuilt = link;
    if (auto* property = std::get_if<TwoWayBinding::Property>(&rebuilt.value)) {
      property->property = property->property.snapshot(*this);
    } else {
      auto& model = std::get<TwoWayBinding::ModelData>(rebuilt.value);
      // The link is weak. If the repeated element is already gone, the copied link stays as it
      // was, expired.
      if (auto element = model.repeated_element.lock()) model.repeated_element = copy_or_source(element);
    }
    copy.two_way_bindings.push_back(std::move(rebuilt));
  }
  return copy;
}

// Overwrites the content of a skeleton, leaving id, debug data, enclosing component and children
// as create_element set them. It may run more than once on the same copy, so each container is
// cleared before it is refilled: emplace keeps an existing key, and push_back would double the
// entries.
void Snapshotter::snapshot_element(const Element& source, const ElementRc& copy_rc) {
  Element& copy = *copy_rc;
  // An element type can be a component, so a plain assignment could leave the copy based on a
  // component of the source workspace.
  copy.base_type = snapshot_element_type(source.base_type);
  copy.slot_name = source.slot_name;
  copy.default_content_of_slot = source.default_content_of_slot;
  copy.cleared_slots = source.cleared_slots;
  copy.slot_forwardings = source.slot_forwardings;
  // Uses the strict lookup, so the providing component must have been created before any element
  // is filled. An element without a provider gets null.
  copy.typed_slot_provider = component_copy(source.typed_slot_provider, "Looking at a known component");

  copy.implemented_interfaces.clear();
  for (const auto& implemented : source.implemented_interfaces) {
    // Interface data is shared by value; only the root element is redirected, and it stays the
    // source's when it has no copy.
    ImplementedInterface rebuilt = implemented;
    if (rebuilt.interface_root) rebuilt.interface_root = copy_or_source(rebuilt.interface_root);
    copy.implemented_interfaces.push_back(std::move(rebuilt));
  }

  copy.transitions.clear();
  for (const auto& transition : source.transitions) {
    // Direction, state and syntax node are taken over, while the animation lists start empty and
    // are filled below with copied elements.
    Transition rebuilt{transition.direction, transition.state_id, {}, std::nullopt, transition.node};
    for (const auto& animated : transition.property_animations)
      rebuilt.property_animations.push_back(
          {animated.property.snapshot(*this), animated.location, animation_copy(animated.animation)});
    if (const auto& all = transition.catch_all_property_animation)
      rebuilt.catch_all_property_animation = CatchAllAnimation{all->location, animation_copy(all->animation)};
    copy.transitions.push_back(std::move(rebuilt));
  }

  copy.bindings.clear();
  for (const auto& [name, binding] : source.bindings) copy.bindings.emplace(name, snapshot_binding_expression(binding));

  copy.states.clear();
  for (const auto& state : source.states) {
    // A state without a condition keeps none, which stays distinct from a state whose condition is
    // an expression.
    State rebuilt{state.id, std::nullopt, {}, state.selection};
    if (state.condition) rebuilt.condition = snapshot_expression(*state.condition);
    for (const auto& change : state.property_changes)
      rebuilt.property_changes.push_back(
          {change.property.snapshot(*this), snapshot_expression(change.value), change.node});
    copy.states.push_back(std::move(rebuilt));
  }

  copy.repeated.reset();
  if (const auto& repeated = source.repeated) {
    // The list view part starts absent and is set only when the source has one, so an ordinary
    // repetition or a conditional element keeps none.
    RepeatedElementInfo rebuilt{snapshot_expression(repeated->model),
                                repeated->model_location,
                                repeated->model_data_id,
                                repeated->index_id,
                                std::nullopt,
                                repeated->is_conditional_element};
    if (const auto& list = repeated->listview)
      rebuilt.listview = ListViewInfo{list->content_y.snapshot(*this),
                                      snapshot_optional(list->content_height, *this),
                                      snapshot_optional(list->content_width, *this),
                                      list->visible_height.snapshot(*this),
                                      list->visible_width.snapshot(*this),
                                      snapshot_optional(list->ensure_row_visible, *this),
                                      list->row_height.snapshot(*this)};
    copy.repeated = std::move(rebuilt);
  }

  copy.accessibility_props.properties.clear();
  for (const auto& [name, reference] : source.accessibility_props.properties)
    copy.accessibility_props.properties.emplace(name, reference.snapshot(*this));
  copy.geometry_props.reset();
  if (const auto& g = source.geometry_props)
    copy.geometry_props =
        GeometryProps{g->x.snapshot(*this), g->y.snapshot(*this), g->width.snapshot(*this), g->height.snapshot(*this)};

  copy.property_declarations.clear();
  for (const auto& [name, declaration] : source.property_declarations) {
    // Only the alias refers to another element; the rest of the declaration is copied as it
    // stands.
    PropertyDeclaration rebuilt = declaration;
    rebuilt.alias = snapshot_optional(declaration.alias, *this);
    copy.property_declarations.emplace(name, std::move(rebuilt));
  }
  copy.written_name_keys = source.written_name_keys;
  copy.layout_info_prop.reset();
  if (const auto& info = source.layout_info_prop)
    copy.layout_info_prop = std::pair{info->first.snapshot(*this), info->second.snapshot(*this)};

  copy.property_analysis = source.property_analysis;
  copy.change_callbacks.clear();
  for (const auto& [name, callbacks] : source.change_callbacks) {
    std::vector<Expression> rebuilt;
    for (const Expression& callback : callbacks) rebuilt.push_back(snapshot_expression(callback));
    copy.change_callbacks.emplace(name, std::move(rebuilt));
  }

  copy.item_index = source.item_index;
  copy.first_child_item_index = source.first_child_item_index;
  copy.inline_depth = source.inline_depth;
  copy.default_fill_parent = source.default_fill_parent;
  copy.is_component_placeholder = source.is_component_placeholder;
  copy.child_of_layout = source.child_of_layout;
  copy.is_legacy_syntax = source.is_legacy_syntax;
  copy.lowering_flags = source.lowering_flags;
  // `copy.named_references` is left as it is: the snapshots of references to
  // this element, from here or from elements filled earlier, registered there.
}

// Requires that the document's components, used globals and sub-components, and extra component
// have all been through create_component; a missing one is an internal error. The elements may
// still be unfilled, since the document holds pointers to the component copies.
Document Snapshotter::snapshot_document(const Document& document) {
  Document copy;
  for (const ComponentRc& component : document.components)
    copy.components.push_back(component_copy(component, "Components can get upgraded at this point"));
  // Exports that are not components are taken over unchanged and thus shared with the source
  // document. The order of the entries is kept.
  for (const auto& [name, item] : document.exports.entries) {
    if (const auto* component = std::get_if<ComponentRc>(&item))
      copy.exports.entries.emplace_back(name, component_copy(*component, "Component should cleanly upgrade here"));
    else
      copy.exports.entries.emplace_back(name, item);
  }
  copy.node = document.node;
  copy.types = document.types;
  if (document.local_register) copy.local_register = snapshot_type_register(document.local_register);
  copy.font_imports = document.font_imports;
  copy.imports = document.imports;
  copy.library_exports = document.library_exports;
  copy.dependency_paths = document.dependency_paths;
  copy.referenced_image_paths = document.referenced_image_paths;
  copy.embedded_resources = document.embedded_resources;
  for (const ComponentRc& global : document.used_types.globals)
    copy.used_types.globals.push_back(component_copy(global, "Looking at a known component"));
  copy.used_types.structs_and_enums = document.used_types.structs_and_enums;
  for (const ComponentRc& sub : document.used_types.sub_components)
    copy.used_types.sub_components.push_back(component_copy(sub, "Looking at a known component"));
  copy.used_types.library_types_imports = document.used_types.library_types_imports;
  copy.used_types.library_global_imports = document.used_types.library_global_imports;
  copy.extra_component = component_copy(document.extra_component, "Components can get upgraded at this point");
  return copy;
}

// Call it once the needed components exist. It redirects insertion points and slot interfaces,
// then fills the queued elements, and last rebuilds construction code, popups and timers, whose
// expressions and owners refer to those elements.
void Snapshotter::finalize() {
  for (const auto& [source, copy] : component_pairs_) {
    for (const auto& [name, point] : source->child_insertion_points) {
      auto found = copy->child_insertion_points.find(name);
      // A point without a parent has nothing to redirect, and a name that the copy lacks is not
      // added.
      if (found == copy->child_insertion_points.end() || !point.parent) continue;
      found->second.parent = use_element(point.parent);
    }
    // Taking the smaller size keeps the index inside both lists.
    std::size_t slots = std::min(source->declared_slots.size(), copy->declared_slots.size());
    for (std::size_t i = 0; i < slots; ++i)
      if (source->declared_slots[i].interface)
        copy->declared_slots[i].interface =
            component_copy(source->declared_slots[i].interface, "Looking at a known component");
  }
  // Filling an element can queue further ones. An element with an animated binding is filled in
  // the first pass, and the animation element made for it in the next; the loop ends when a pass
  // queues nothing.
  while (!pending_elements_.empty()) {
    // The batch is moved out first because snapshot_element can append to pending_elements_, which
    // would invalidate the iteration. The clear afterwards gives the moved-from vector a defined,
    // empty state.
    auto pending = std::move(pending_elements_);
    pending_elements_.clear();
    for (const auto& [source, copy] : pending) snapshot_element(*source, copy);
  }
  for (const auto& [source, copy] : component_pairs_) {
    // Starts again from the source's code. Pairs stay in component_pairs_, so a second finalize
    // visits them again and would otherwise remap expressions that are already copies.
    copy->init_code = source->init_code;
    auto remap = [this](InitCodeEntry& entry) {
      entry.code = snapshot_expression(entry.code);
      if (auto owner = entry.owner.lock()) entry.owner = copy_or_source(owner);
    };
    for (auto& entry : copy->init_code.constructor_code) remap(entry);
    for (auto& code : copy->init_code.focus_setting_code) code = snapshot_expression(code);
    for (auto& code : copy->init_code.font_registration_code) code = snapshot_expression(code);
    for (auto& [index, entries] : copy->init_code.inlined_init_code)
      for (auto& entry : entries) remap(entry);
    copy->popup_windows.clear();
    for (const auto& popup : source->popup_windows) {
      // create_component made the popup components but left this list empty. The strict lookup
      // relies on that earlier step; a popup without a parent element keeps none.
      copy->popup_windows.push_back({component_copy(popup.component, "Looking at a known component"),
                                     popup.x.snapshot(*this), popup.y.snapshot(*this), popup.close_policy,
                                     popup.parent_element ? use_element(popup.parent_element) : nullptr,
                                     popup.is_tooltip, snapshot_optional(popup.is_open, *this)});
    }
    copy->timers.clear();
    for (const auto& timer : source->timers) {
      // Remains empty when the timer's element no longer exists; the timer itself is still copied.
      ElementWeak element;
      if (auto original = timer.element.lock()) element = copy_or_source(original);
      copy->timers.push_back(
          {timer.interval.snapshot(*this), timer.triggered.snapshot(*this), timer.running.snapshot(*this), element});
    }
  }
}

// Works in two rounds over the documents: first every component is created, then the documents are
// copied. Doing both in one round would fail when a document names a component of another that
// sorts after it, because component_copy would not find it.
std::unique_ptr<TypeLoader> Snapshotter::snapshot_type_loader(const TypeLoader& loader) {
  for (const auto& [name, type] : loader.type_register->all_elements())
    if (is_global_component(type)) create_component(type.as_component());
  // As long as the loader has entries in loading, the result is null, and callers must be ready
  // for that.
  if (!loader.loading.empty()) return nullptr;
  // Sorted, so that copies are made in the same order in every run.
  std::map<SourcePath, const DocumentEntry*> entries;
  for (const auto& [path, entry] : loader.documents) entries.emplace(path, &entry);
  for (const auto& [path, entry] : entries) {
    const auto* document = std::get_if<Document>(&entry->document);
    // An entry that holds just a syntax node has no components to create; the second round takes
    // its node over as it is.
    if (!document) continue;
    for (const ComponentRc& component : document->components) create_component(component);
    if (document->extra_component) create_component(document->extra_component);
  }
  auto copy = std::make_unique<TypeLoader>(TypeLoader::ForSnapshot{});
  for (const auto& [path, entry] : entries) {
    DocumentEntry rebuilt;
    if (const auto* document = std::get_if<Document>(&entry->document))
      rebuilt.document = snapshot_document(*document);
    else
      rebuilt.document = std::get<SyntaxNode>(entry->document);
    rebuilt.diagnostics = entry->diagnostics;
    rebuilt.complete = entry->complete;
    rebuilt.failed = entry->failed;
    rebuilt.load_id = entry->load_id;
    copy->documents.emplace(path, std::move(rebuilt));
  }
  // The document copies already point at the component copies, so filling the elements now
  // completes the documents too.
  finalize();
  copy->type_register = snapshot_type_register(loader.type_register);
  copy->config = loader.config;
  copy->import_passes = loader.import_passes;
  copy->style = loader.style;
  copy->forward_reference_counter = loader.forward_reference_counter;
  copy->library_projects = loader.library_projects;
  copy->generation = loader.generation;
  return copy;
}

// Adds a document that need not be part of the loader. The loader is copied first, so that the
// document's references to loaded components and elements find their copies.
std::unique_ptr<TypeLoader> Snapshotter::snapshot_with_extra_doc(const TypeLoader& loader, const Document& document) {
  auto copy = snapshot_type_loader(loader);
  for (const ComponentRc& component : document.components) create_component(component);
  if (document.extra_component) create_component(document.extra_component);
  Document extra = snapshot_document(document);
  // Fills the elements queued for the extra document. The components from the first round are gone
  // through again, which is why finalize rebuilds its lists from the source each time.
  finalize();
  // Without a loader copy, or for a document whose node or source file is absent, nothing is
  // inserted, as there is no path to file it under. An entry already stored at that path is
  // replaced.
  if (copy && extra.node && extra.node->source_file()) {
    // The path first: the entry takes the document, its node with it.
    SourcePath path = extra.node->source_file()->path();
    copy->documents.insert_or_assign(std::move(path), DocumentEntry{std::move(extra), {}, true, 0});
  }
  return copy;
}

}  // namespace i_tarno_compiler
