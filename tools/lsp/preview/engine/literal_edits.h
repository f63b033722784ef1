// Typing inside one string literal of the previewed text, the most common edit while a
// design is tuned, without compiling the document at each keystroke. The first keystroke
// in a literal builds with that literal compiled as a value no pass folds (the compiler's
// `edited_literal`, where the compiler says it may be), so the program holds it in exactly
// the places it reaches; each next keystroke in the same literal has the interpreter write
// the new value there and make the kept program stand for the new text
// (`tarno_interpreter::EditedLiteral`), and hands the same program back for the preview
// area to make a new instance from, as after a build.
//
// A text is taken this way only when it differs from the kept one inside that literal
// alone (same tokens but the literal's text, no new line in it), every file the kept
// build read gives the same answer again, the input is configured the same, and the kept
// build made its component, with no warning at or after the literal (the warnings are
// reported again as they were, and copied locations do not move with the text).
// Anything else is built as before.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lsp/preview/engine/build_io.h"

namespace tarno_lsp::preview {

class LiteralEdits {
 public:
  LiteralEdits();
  ~LiteralEdits();
  LiteralEdits(const LiteralEdits&) = delete;
  LiteralEdits& operator=(const LiteralEdits&) = delete;

  // What a file read through a build's cache reader answered: its text, or none for an
  // error.
  using Read = std::pair<i_tarno_compiler::SourcePath, std::optional<std::string>>;
  using ReadLog = std::shared_ptr<std::vector<Read>>;
  // `reader`, recording each answer in `log`.
  static CacheReader recording(CacheReader reader, ReadLog log);

  // What `input` needs, from one comparison of its text with the kept one: its result
  // without a build, when it only changes the literal the kept build compiled as edited
  // (see above); else, for its build, where to compile an edited literal: the start of
  // the one literal the text changed in, when that is (part of) the expression of a
  // property binding.
  struct Plan {
    std::optional<BuildOutput> result;
    std::optional<std::uint32_t> literal_to_compile_as_edited;
  };
  Plan plan(const BuildInput& input);
  // Keeps what the build of `input` made for the next edits; `edited` as asked of it,
  // `reads` what it read. Forgets everything when the build made no component.
  void keep(const BuildInput& input, const BuildOutput& result, std::optional<std::uint32_t> edited,
            const std::vector<Read>& reads);

  // How many texts were taken without a build, for tests and measurements.
  std::size_t edits_without_building() const { return taken_; }

  struct Kept;

 private:
  std::unique_ptr<Kept> kept_;
  std::size_t taken_ = 0;
};

}  // namespace tarno_lsp::preview
