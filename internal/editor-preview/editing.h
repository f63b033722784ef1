// The shared pieces of every operation that changes source text: property
// changes written into new elements, and text edits tied to their documents
// and wrapped into workspace edits.
//
// Plain values, on the caller's thread; used by the language server and the
// preview alike.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace i_tarno_editor_preview::editing {

// A property binding to write: its name and its value as source text (a
// quoted string, an array literal...).
struct PropertyChange {
  std::string name;
  std::string value;

  PropertyChange(std::string_view name, std::string value) : name(name), value(std::move(value)) {}
  bool operator==(const PropertyChange&) const = default;
};

}  // namespace i_tarno_editor_preview::editing
