#include "lsp/preview/literal_edits.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/llr/item_tree.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/resolving/edited_literal.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/literals.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/units.h"
#include "common/color_parsing.h"

namespace tarno_lsp::preview {

namespace compiler = i_tarno_compiler;
using compiler::SyntaxKind;

struct LiteralEdits::Kept {
  BuildSettings settings;
  std::string text;
  std::vector<Read> reads;
  // The build's warnings and notes, which an edit of the literal leaves as they are.
  std::vector<compiler::Diagnostic> diagnostics;
  tarno_interpreter::ComponentDefinition definition;
  // Where the edited literal starts, when the build compiled one.
  std::optional<std::uint32_t> edited;
  // Where the program and the compiled components hold it, and the located calls.
  std::vector<compiler::llr::Expression::BuiltinFunctionCall*> program_literals;
  std::vector<compiler::SourceLocation*> program_locations;
  std::vector<compiler::Expression::FunctionCall*> component_literals;
  // The object trees' copies of positions in the previewed file (where a binding is
  // written, a call, a state), which the editing panels read as much as the syntax.
  std::vector<compiler::SourceLocation*> tree_locations;

  bool same_input(const ParseSourceInput& input) const { return settings == input; }
};

namespace {

// The one token two texts differ in, when they differ inside one literal and nowhere
// else: its kind, its start and its length in each text.
struct ChangedLiteral {
  SyntaxKind kind = SyntaxKind::StringLiteral;
  std::uint32_t start = 0;
  std::uint32_t old_length = 0;
  std::uint32_t new_length = 0;
};

bool is_literal(SyntaxKind kind) {
  return kind == SyntaxKind::StringLiteral || kind == SyntaxKind::NumberLiteral || kind == SyntaxKind::ColorLiteral;
}

std::vector<compiler::TokenStart> lex(std::string_view text) {
  std::vector<compiler::TokenStart> tokens;
  compiler::LexerState state;
  std::size_t at = 0;
  while (at < text.size()) at = compiler::lex_tokens(text, at, state, tokens, 4096);
  return tokens;
}

std::size_t token_end(const std::vector<compiler::TokenStart>& tokens, std::size_t index, std::size_t text_size) {
  return index + 1 < tokens.size() ? tokens[index + 1].offset : text_size;
}

std::optional<ChangedLiteral> changed_literal(std::string_view before, std::string_view after) {
  if (before == after || before.size() > UINT32_MAX || after.size() > UINT32_MAX) return std::nullopt;
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;

  const std::vector<compiler::TokenStart> old_tokens = lex(before);
  const std::vector<compiler::TokenStart> new_tokens = lex(after);
  if (old_tokens.size() != new_tokens.size()) return std::nullopt;
  // The token the change starts in: the last one starting at or before it, or the one
  // before when a number or colour grows at its end.
  auto found = std::upper_bound(old_tokens.begin(), old_tokens.end(), prefix,
                                [](std::size_t at, const compiler::TokenStart& token) { return at < token.offset; });
  if (found == old_tokens.begin()) return std::nullopt;
  std::size_t index = static_cast<std::size_t>(found - old_tokens.begin()) - 1;
  if (!is_literal(old_tokens[index].kind) && old_tokens[index].offset == prefix && index > 0) --index;
  const compiler::TokenStart& token = old_tokens[index];
  const std::size_t old_end = token_end(old_tokens, index, before.size());
  if (!is_literal(token.kind) || prefix < token.offset || before.size() - suffix > old_end) return std::nullopt;
  // A string's quotes stay: the change is strictly between them.
  if (token.kind == SyntaxKind::StringLiteral && (prefix == token.offset || before.size() - suffix == old_end))
    return std::nullopt;
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(after.size()) - static_cast<std::ptrdiff_t>(before.size());
  for (std::size_t i = 0; i < old_tokens.size(); ++i) {
    const std::ptrdiff_t shift = i > index ? delta : 0;
    if (new_tokens[i].kind != old_tokens[i].kind ||
        static_cast<std::ptrdiff_t>(new_tokens[i].offset) != static_cast<std::ptrdiff_t>(old_tokens[i].offset) + shift)
      return std::nullopt;
  }
  const std::size_t new_end = token_end(new_tokens, index, after.size());
  const std::string_view old_text = before.substr(token.offset, old_end - token.offset);
  const std::string_view new_text = after.substr(token.offset, new_end - token.offset);
  // A new line would move the lines of what follows, which copied locations keep.
  if (old_text.find('\n') != std::string_view::npos || new_text.find('\n') != std::string_view::npos)
    return std::nullopt;
  return ChangedLiteral{token.kind, token.offset, static_cast<std::uint32_t>(old_text.size()),
                        static_cast<std::uint32_t>(new_text.size())};
}

// The value a literal's text gives in the program: a string's text, a number in its
// unit (the same as `unit`'s, which the program multiplies it by, else none) or a
// colour's ARGB value.
using LiteralValue = std::variant<std::string, double>;

std::optional<LiteralValue> value_of(SyntaxKind kind, std::string_view text, std::string_view old_text) {
  if (kind == SyntaxKind::StringLiteral) {
    std::optional<std::string> value = compiler::unescape_string(text);
    if (!value) return std::nullopt;
    return LiteralValue(std::move(*value));
  }
  if (kind == SyntaxKind::ColorLiteral) {
    std::optional<std::uint32_t> argb = i_tarno_common::parse_color_literal(text);
    if (!argb) return std::nullopt;
    return LiteralValue(static_cast<double>(*argb));
  }
  auto parsed = compiler::parse_number_literal(std::string(text));
  auto old_parsed = compiler::parse_number_literal(std::string(old_text));
  if (!parsed || !old_parsed) return std::nullopt;
  const compiler::NormalizedNumber number = compiler::normalize(parsed->second, parsed->first);
  const compiler::NormalizedNumber old_number = compiler::normalize(old_parsed->second, old_parsed->first);
  if (number.unit != old_number.unit || number.unit == compiler::Unit::Percent) return std::nullopt;
  return LiteralValue(number.value);
}

const compiler::Document* previewed_document(const tarno_interpreter::ComponentDefinition& definition,
                                             const compiler::SourcePath& path) {
  const auto& loader = definition.type_loader();
  return loader ? loader->get_document(path) : nullptr;
}

bool is_edited(compiler::BuiltinFunctionKind kind) {
  return kind == compiler::BuiltinFunctionKind::EditedString || kind == compiler::BuiltinFunctionKind::EditedNumber;
}

// How the positions of the previewed file move when the literal changes: what starts
// after it moves by the change of its length, what holds it grows by that much, and
// every position is then one of the new text.
struct Shift {
  compiler::SourcePath path;
  compiler::SourceFile file;
  std::size_t literal_end = 0;  // in the old text
  std::ptrdiff_t delta = 0;

  template <class Offset, class Length>
  void apply(Offset& start, Length& length, compiler::SourceFile& in) const {
    if (!in || in->path() != path) return;
    in = file;
    if (start >= literal_end)
      start = static_cast<Offset>(static_cast<std::ptrdiff_t>(start) + delta);
    else if (start + length >= literal_end)
      length = static_cast<Length>(static_cast<std::ptrdiff_t>(length) + delta);
  }
  void apply(compiler::SourceLocation& location) const {
    if (location.span.is_valid()) apply(location.span.offset, location.span.length, location.source_file);
  }
};

// The positions of `path` that the object trees of components copied out of the syntax,
// each once: the syntax itself moves with the text, these do not. Walks the elements with
// the trees' own walker and each expression with its visitor.
class TreeLocations {
 public:
  TreeLocations(const compiler::SourcePath& path, std::vector<compiler::SourceLocation*>& found)
      : path_(path), found_(found) {}

  void add_component(const compiler::ComponentRc& component) {
    compiler::recurse_elem_including_sub_components<int>(component, 0, [&](const compiler::ElementRc& element, int) {
      add_element(element);
      if (const compiler::ComponentRc enclosing = element->enclosing_component.lock();
          enclosing && components_.insert(enclosing.get()).second) {
        add_init_code(enclosing->init_code);
        for (const compiler::OptimizedElement& optimized : enclosing->optimized_elements) add_element(optimized.element);
      }
      return 0;
    });
  }

 private:
  void add(compiler::SourceLocation& location) {
    if (location.source_file && location.source_file->path() == path_ && seen_.insert(&location).second)
      found_.push_back(&location);
  }
  void add(std::optional<compiler::SourceLocation>& location) {
    if (location) add(*location);
  }
  void add(compiler::ConditionLocation& location) {
    std::visit(
        [&](auto& where) {
          if constexpr (requires { where.when; }) {
            add(where.name);
            add(where.when);
          } else {
            add(where.location);
          }
        },
        location.value);
  }

  void add_expression(compiler::Expression& expression) {
    compiler::visit_recursive_mut(expression, [&](compiler::Expression& node) {
      if (auto* call = node.as<compiler::Expression::FunctionCall>()) add(call->source_location);
      if (auto* binary = node.as<compiler::Expression::BinaryExpression>()) add(binary->source_location);
      if (auto* image = node.as<compiler::Expression::ImageReference>()) add(image->source_location);
      if (auto* condition = node.as<compiler::Expression::Condition>())
        if (condition->source_location) add(*condition->source_location);
    });
  }

  // An element's bindings, and those of their animations (which hold no animations of
  // their own).
  void add_bindings(const compiler::ElementRc& element) {
    for (auto& [name, binding] : element->bindings) {
      add(binding.span);
      add_expression(binding.expression);
      if (!binding.animation) continue;
      if (auto* single = std::get_if<compiler::PropertyAnimation::Static>(&binding.animation->value)) {
        add_bindings(single->animation);
        continue;
      }
      auto& transition = std::get<compiler::PropertyAnimation::Transition>(binding.animation->value);
      add_expression(transition.state_ref);
      for (auto& animation : transition.animations) add_bindings(animation.animation);
    }
  }

  void add_element(const compiler::ElementRc& element) {
    if (!element) return;
    add_bindings(element);
    for (auto& [name, callbacks] : element->change_callbacks)
      for (compiler::Expression& callback : callbacks) add_expression(callback);
    for (compiler::State& state : element->states) {
      if (state.condition) add_expression(*state.condition);
      for (compiler::PropertyChange& change : state.property_changes) add_expression(change.value);
      if (state.selection) add(*state.selection);
    }
    for (compiler::Transition& transition : element->transitions) {
      for (compiler::AnimatedProperty& animated : transition.property_animations) {
        add(animated.location);
        add_bindings(animated.animation);
      }
      if (auto& catch_all = transition.catch_all_property_animation) {
        add(catch_all->location);
        add_bindings(catch_all->animation);
      }
    }
    if (element->repeated) {
      add_expression(element->repeated->model);
      add(element->repeated->model_location);
    }
  }

  void add_init_code(compiler::InitCode& code) {
    for (compiler::Expression& expression : code.font_registration_code) add_expression(expression);
    for (compiler::Expression& expression : code.focus_setting_code) add_expression(expression);
    for (compiler::InitCodeEntry& entry : code.constructor_code) add_expression(entry.code);
    for (auto& [index, entries] : code.inlined_init_code)
      for (compiler::InitCodeEntry& entry : entries) add_expression(entry.code);
  }

  const compiler::SourcePath& path_;
  std::vector<compiler::SourceLocation*>& found_;
  std::unordered_set<const void*> seen_;
  std::unordered_set<const void*> components_;
};

// Finds, each once, the edited literal's calls and the located builtin calls of the
// program and the edited literal's calls in the compiled components. The places stay
// where they are: nothing changes the program's shape after its build.
void find_places(LiteralEdits::Kept& kept) {
  // An expression is visited once per way its sub-component is reached.
  std::unordered_set<const void*> seen;
  kept.definition.unit()->for_each_expression(
      [&](const compiler::llr::MutExpression& cell, const compiler::llr::EvaluationContext&) {
        auto expression = cell.borrow_mut();
        expression->visit_recursive_mut([&](compiler::llr::Expression& node) {
          auto* call = node.get_if<compiler::llr::Expression::BuiltinFunctionCall>();
          if (!call || !seen.insert(call).second) return;
          if (is_edited(call->function.kind) && call->arguments.size() == 1) kept.program_literals.push_back(call);
          if (call->source_location) kept.program_locations.push_back(&*call->source_location);
        });
      });
  const auto visit = [&](const compiler::ComponentRc& component) {
    compiler::visit_all_expressions_dyn(component, [&](compiler::Expression& expression, auto) {
      compiler::visit_recursive_mut(expression, [&](compiler::Expression& node) {
        auto* call = node.as<compiler::Expression::FunctionCall>();
        if (!call || call->arguments.size() != 1 || !seen.insert(call).second) return;
        const auto* builtin = std::get_if<compiler::Callable::Builtin>(&call->function.value);
        if (builtin && is_edited(builtin->function.kind)) kept.component_literals.push_back(call);
      });
    });
  };
  TreeLocations locations(kept.settings.path, kept.tree_locations);
  if (const auto& components = kept.definition.source_components())
    for (const compiler::ComponentRc& component : *components) {
      visit(component);
      locations.add_component(component);
    }
  // The documents as they were before lowering, which the property panel evaluates its
  // values in: a value undone without a build shows as the design does. The editing
  // panels read their positions too: a property bound after the literal is found, and
  // edited, where it now stands.
  if (const auto& raw = kept.definition.raw_type_loader())
    if (const compiler::Document* document = raw->get_document(kept.settings.path))
      for (const compiler::ComponentRc& component : document->components) {
        visit(component);
        locations.add_component(component);
      }
}

// Writes `value` as the edited literal's text in the program and the compiled components,
// which the editing panels read, and moves the program's positions.
void write(const LiteralEdits::Kept& kept, const LiteralValue& value, const Shift& shift) {
  for (auto* call : kept.program_literals) {
    if (const auto* text = std::get_if<std::string>(&value))
      call->arguments[0] = compiler::llr::Expression::StringLiteral{*text};
    else
      call->arguments[0] = compiler::llr::Expression::NumberLiteral{std::get<double>(value)};
  }
  for (auto* call : kept.component_literals) {
    if (const auto* text = std::get_if<std::string>(&value))
      call->arguments[0] = compiler::Expression::StringLiteral{*text};
    else
      call->arguments[0] = compiler::Expression::NumberLiteral{std::get<double>(value), compiler::Unit::None};
  }
  for (compiler::SourceLocation* location : kept.program_locations) shift.apply(*location);
  for (compiler::SourceLocation* location : kept.tree_locations) shift.apply(*location);
  // The unit is the definition's: an instance made from it reads the positions there.
  auto& unit = const_cast<compiler::llr::CompilationUnit&>(*kept.definition.unit());
  for (compiler::llr::SubComponent& sub_component : unit.sub_components) {
    if (!sub_component.debug_info) continue;
    compiler::llr::SubComponentDebugInfo& debug = *sub_component.debug_info;
    for (auto& item : debug.item_infos)
      for (compiler::llr::ItemDebugInfo& info : item) shift.apply(info.start, info.length, info.source_file);
    for (compiler::SourceLocation& location : debug.repeater_locations) shift.apply(location);
    for (compiler::SourceLocation& location : debug.instance_locations) shift.apply(location);
    shift.apply(debug.root_location);
  }
}

// The result of `input`, which changes `change` of the kept text, without a build; none,
// with nothing changed, when it needs one.
std::optional<ParseSourceResult> without_building(LiteralEdits::Kept& kept, const ParseSourceInput& input,
                                                  const ChangedLiteral& change) {
  if (!kept.edited || change.start != *kept.edited || !input.cache_reader) return std::nullopt;
  // Copied locations do not move with the text: only those before the literal, or in
  // other files, are still right.
  for (const compiler::Diagnostic& diagnostic : kept.diagnostics) {
    const auto& [file, span] = diagnostic.location;
    if (file && file->path() == input.path && span.is_valid() && span.offset + span.length > change.start)
      return std::nullopt;
  }

  // Every file the build read, read again: the same answers, and the same records of
  // what the preview depends on as a build leaves.
  auto versions = std::make_shared<SourceFileVersions::element_type>();
  versions->emplace(input.path, input.version);
  for (const auto& [path, text] : kept.reads) {
    std::optional<CacheReadResult> answer = (*input.cache_reader)(path);
    const bool read = answer && *answer;
    if (read != text.has_value() || (read && (*answer)->second != *text)) return std::nullopt;
    if (read) (*versions)[path] = (*answer)->first;
  }

  std::optional<LiteralValue> value =
      value_of(change.kind, std::string_view(input.source).substr(change.start, change.new_length),
               std::string_view(kept.text).substr(change.start, change.old_length));
  if (!value) return std::nullopt;
  const compiler::Document* document = previewed_document(kept.definition, input.path);
  if (!document || !document->node) return std::nullopt;
  compiler::BuildDiagnostics diagnostics;
  const compiler::SyntaxNode parsed = compiler::parse(input.source, input.path, diagnostics);
  if (!diagnostics.empty()) return std::nullopt;
  if (!compiler::adopt_same_shape_parse(*document->node, parsed)) return std::nullopt;

  const Shift shift{input.path, document->node->source_file(), change.start + change.old_length,
                    static_cast<std::ptrdiff_t>(change.new_length) - static_cast<std::ptrdiff_t>(change.old_length)};
  write(kept, *value, shift);
  kept.text = input.source;
  return ParseSourceResult{kept.diagnostics, kept.definition, input.cache_reader, std::move(versions)};
}

}  // namespace

LiteralEdits::LiteralEdits() = default;
LiteralEdits::~LiteralEdits() = default;

CacheReader LiteralEdits::recording(CacheReader reader, ReadLog log) {
  return std::make_shared<std::function<std::optional<CacheReadResult>(const compiler::SourcePath&)>>(
      [reader = std::move(reader), log = std::move(log)](const compiler::SourcePath& path) {
        std::optional<CacheReadResult> answer = (*reader)(path);
        log->emplace_back(path, answer && *answer ? std::optional<std::string>((*answer)->second) : std::nullopt);
        return answer;
      });
}

LiteralEdits::Plan LiteralEdits::plan(const ParseSourceInput& input) {
  if (!kept_ || !kept_->same_input(input)) return {};
  const std::optional<ChangedLiteral> change = changed_literal(kept_->text, input.source);
  if (!change) return {};
  if (std::optional<ParseSourceResult> result = without_building(*kept_, input, *change)) {
    ++taken_;
    return {std::move(result), std::nullopt};
  }
  const compiler::Document* document = previewed_document(kept_->definition, input.path);
  if (!document || !document->node || !compiler::passes::may_compile_as_edited(*document->node, change->start))
    return {};
  return {std::nullopt, change->start};
}

void LiteralEdits::keep(const ParseSourceInput& input, const ParseSourceResult& result,
                        std::optional<std::uint32_t> edited, const std::vector<Read>& reads) {
  kept_.reset();
  if (!result.component) return;
  for (const compiler::Diagnostic& diagnostic : result.diagnostics)
    if (diagnostic.level == compiler::DiagnosticLevel::Error) return;
  kept_ = std::make_unique<Kept>(
      Kept{input, input.source, reads, result.diagnostics, *result.component, edited, {}, {}, {}, {}});
  if (kept_->edited) {
    find_places(*kept_);
    // A literal the passes never met (it sits in code no run evaluates) stays as written.
    if (kept_->program_literals.empty()) kept_->edited.reset();
  }
  // Only what other files answered: the previewed text is the input's.
  std::erase_if(kept_->reads, [&](const Read& read) { return read.first == input.path; });
}

}  // namespace tarno_lsp::preview
