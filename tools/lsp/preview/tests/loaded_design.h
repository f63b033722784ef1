// Designs for the preview engine's tests: marked-up sources loaded into a document cache
// the way the preview loads editor texts, under file:///w/.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "compiler/object_tree/component.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/element.h"
#include "helpers/testing/annotations.h"
#include "interpreter/api.h"
#include "lsp/preview/design/drop_location.h"

namespace tarno_lsp::preview::testing {

inline std::string url_of(const std::string& name) { return "file:///w/" + name; }

// Version 1 for every document, whatever its URL.
inline drop_location::VersionLookup any_version() {
  return [](const std::string&) { return std::optional<std::optional<std::int32_t>>(std::optional<std::int32_t>(1)); };
}

// A cache holding `text` as the editor's buffer `name` (version 1); errors of the load
// fail the test unless `errors_ok`.
inline std::shared_ptr<i_tarno_editor_preview::DocumentCache> load_design(const std::string& text,
                                                                          const std::string& name = "main.tarno",
                                                                          bool errors_ok = false) {
  auto cache = std::make_shared<i_tarno_editor_preview::DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});
  i_tarno_compiler::BuildDiagnostics diagnostics;
  cache->load_url(url_of(name), 1, text, diagnostics);
  for (const auto& d : diagnostics)
    if (!errors_ok && d.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << d.to_string();
  return cache;
}

// The component of the document named `component`; fails the test when there is none.
inline i_tarno_compiler::ComponentRc component_named(const i_tarno_editor_preview::DocumentCache& cache,
                                                     const std::string& component,
                                                     const std::string& name = "main.tarno") {
  const auto* document = cache.get_document(url_of(name));
  if (document != nullptr)
    for (const auto& c : document->components)
      if (c->id == component) return c;
  ADD_FAILURE() << "no component " << component;
  return nullptr;
}

// A design compiled for preview, as the preview builds it: layouts lowered, the
// element tree of the exported component kept with its syntax records.
struct CompiledDesign {
  tarno_testing::Annotations marks;
  tarno_interpreter::BuildResult result;

  explicit CompiledDesign(const std::string& marked)
      : marks(marked),
        result(tarno_interpreter::build_from_source(marks.code(), path(), {})) {
    for (const auto& d : result.diagnostics)
      if (d.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << d.to_string();
  }
  static i_tarno_compiler::SourcePath path() { return i_tarno_compiler::SourcePath::file("/w/main.tarno"); }
  // The element whose syntax starts at the named point; fails the test when none does.
  i_tarno_editor_preview::ElementRcNode element_at(std::string_view point = "") const {
    for (const auto& [name, definition] : result.components)
      for (const auto& component : *definition.source_components())
        if (auto found = i_tarno_editor_preview::ElementRcNode::find_in_or_below(
                component->root_element, path(), static_cast<std::uint32_t>(marks.point(point))))
          return *found;
    ADD_FAILURE() << "no element at the point " << point;
    std::abort();
  }
};

}  // namespace tarno_lsp::preview::testing
