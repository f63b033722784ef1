// Writing a new value into the literal a build compiled as edited
// (`CompilerConfiguration::edited_literal`), and moving the positions of its file that
// the program and the compiled components copied, as a build of the edited text would
// have them: the one write into a built program after its build, for the preview's
// keystrokes inside a literal. The places are found once, after the build; the program's
// shape never changes after it, so they stay where they are.
//
// UI thread only: an instance of the program must not run during a write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/llr/item_tree.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/source_location.h"
#include "compiler/syntax/source_path.h"

namespace i_tarno_compiler::llr {

// What the new text of an edited literal gives: a string's text, or a number in the
// literal's unit (a colour's ARGB value).
using EditedLiteralValue = std::variant<std::string, double>;

// How the positions of one file move when a literal in it changes length: what starts
// after the literal moves by the change, what holds it grows by as much, and every
// position of the file is then one of `file`, the file of the new text.
struct PositionShift {
  SourcePath path;
  SourceFile file;
  std::size_t literal_end = 0;  // in the old text
  std::ptrdiff_t delta = 0;

  void apply(SourceLocation& location) const;
  void apply(ItemDebugInfo& info) const;
};

class EditedLiteralPlaces {
 public:
  // The edited literal's calls in `unit` and in `components` (the compiled components and
  // the documents before lowering, which the editing panels read), the positions of
  // `path` the program's located calls and the components' trees copied, each once.
  // Walks every expression once: cost of the program's size.
  static EditedLiteralPlaces find(const CompilationUnit& unit, std::span<const ComponentRc> components,
                                  const SourcePath& path);

  // False when the passes never met the literal (it sits in code no run evaluates).
  bool holds_literal() const { return !program_literals_.empty(); }

  // Writes `value` where the literal stands and moves the positions by `shift`, in the
  // places found and in `unit`'s debug information; `unit` is the one they were found in.
  void write(CompilationUnit& unit, const EditedLiteralValue& value, const PositionShift& shift) const;

 private:
  std::vector<Expression::BuiltinFunctionCall*> program_literals_;
  std::vector<SourceLocation*> program_locations_;
  std::vector<i_tarno_compiler::Expression::FunctionCall*> component_literals_;
  std::vector<SourceLocation*> tree_locations_;
};

}  // namespace i_tarno_compiler::llr
