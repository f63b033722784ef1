// What the passes find out about one property, apart from the element model
// so that the lowered form can keep it without the model's headers.
#pragma once

namespace i_tarno_compiler {

// Per-property facts that passes fill in.
struct PropertyAnalysis {
  bool is_set = false;
  // The property of a component's root is assigned through a derived element.
  bool is_set_in_derived = false;
  bool is_read = false;
  bool is_read_externally = false;
  bool is_linked_to_read_only = false;
  // The property is the target of a two-way binding.
  bool is_linked = false;
};

}  // namespace i_tarno_compiler
