// The language server's store of compiled documents: one type loader plus
// what an editor needs on top of it (editor versions, lookups by URL, path or
// source file, protocol positions, the element under an offset, invalidation
// and dropping with the documents affected, the files to watch, and an
// independent copy for trial compilations).
//
// URLs are turned into `SourcePath`s before use, so two URLs that clean to
// the same path name the same document. Invalidated entries of the type
// loader are never handed out as documents. Single-threaded; loads run the
// type loader's coroutines to their end on the caller's thread, so every
// change is done when its call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "common/protocol/records.h"
#include "common/protocol/text_position.h"
#include "compiler/loader/configuration.h"
#include "compiler/loader/fileaccess.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/support/task.h"
#include "compiler/syntax/source_path.h"
#include "editor-preview/element.h"

namespace i_tarno_editor_preview {

// What a versioned file source knows of a path: nothing (the type loader
// reads it itself), the error of reading it, or its text with the editor's
// version when it came from an editor buffer.
struct VersionedText {
  std::optional<std::int32_t> version;
  std::string text;
};
using VersionedFileResult = std::optional<tl::expected<VersionedText, i_tarno_compiler::ReadError>>;
using VersionedFileSource =
    std::shared_ptr<std::function<i_tarno_compiler::Task<VersionedFileResult>(const i_tarno_compiler::SourcePath&)>>;

// Editor versions by document, shared with the file source's wrapper.
using DocumentVersions = std::shared_ptr<std::unordered_map<i_tarno_compiler::SourcePath, std::optional<std::int32_t>>>;

struct CacheConfiguration {
  // Kept without the file-reading hook the cache adds to the loader's copy.
  i_tarno_compiler::CompilerConfiguration config;
  VersionedFileSource open_import_fallback;
  i_tarno_common::protocol::PositionEncoding position_encoding = i_tarno_common::protocol::PositionEncoding::Utf16;
};

// The URL's `SourcePath`; none when the text is no URL.
std::optional<i_tarno_compiler::SourcePath> source_path_of_url(std::string_view url);
// The URL text of a path; none for a relative file path.
std::optional<std::string> url_of_source_path(const i_tarno_compiler::SourcePath& path);

class DocumentCache {
 public:
  // A cache over a new type loader for `configuration`; what creating the
  // loader reports is dropped (the configuration's own checks report it).
  explicit DocumentCache(CacheConfiguration configuration);
  // A cache over `loader` (the loader a preview build kept from before its passes, or
  // a snapshot of it), recording editor versions into `versions`, which the build
  // filled. The cache reads and completes the loader as its own: whoever else holds it
  // reads nothing of it.
  static DocumentCache from_type_loader(CacheConfiguration configuration,
                                        std::shared_ptr<i_tarno_compiler::TypeLoader> loader,
                                        DocumentVersions versions);
  DocumentCache(const DocumentCache&) = delete;
  DocumentCache& operator=(const DocumentCache&) = delete;
  DocumentCache(DocumentCache&&) = default;
  DocumentCache& operator=(DocumentCache&&) = default;

  // ---- Lookups; none of them loads anything.

  const i_tarno_compiler::Document* get_document(std::string_view url) const;
  const i_tarno_compiler::Document* get_document_by_path(const i_tarno_compiler::SourcePath& path) const;
  const i_tarno_compiler::Document* get_document_for_source_file(const i_tarno_compiler::SourceFile& file) const;
  // The document and the byte offset of `position`, when that offset lies in
  // the document's text (its end included).
  std::optional<std::pair<const i_tarno_compiler::Document*, std::size_t>> get_document_and_offset(
      std::string_view url, i_tarno_common::protocol::Position position) const;
  std::optional<std::int32_t> document_version(std::string_view url) const;
  std::optional<std::int32_t> document_version_by_path(const i_tarno_compiler::SourcePath& path) const;

  // The innermost element whose source contains `offset` (end excluded).
  std::optional<ElementRcNode> element_at_offset(std::string_view url, std::size_t offset) const;
  std::optional<ElementRcNode> element_at_position(std::string_view url,
                                                   i_tarno_common::protocol::Position position) const;
  static std::optional<ElementRcNode> element_at_document_and_offset(
      const std::vector<i_tarno_compiler::ComponentRc>& components, std::size_t offset);

  // Whether the document imports "std-widgets.tarno" of the widget library,
  // directly or through other documents.
  bool uses_widgets(std::string_view url) const;
  // The local files the loaded documents depend on.
  std::set<std::filesystem::path> all_paths_to_watch() const;

  // ---- Changes.

  // Compiles `text` as the document of `url` with its imports and records
  // `version`. Never fails: problems go to `diagnostics`.
  void load_url(std::string_view url, std::optional<std::int32_t> version, std::string text,
                i_tarno_compiler::BuildDiagnostics& diagnostics);
  // When the loaded document of `url` may hold a dependency chain past the compiler's
  // limit (its elements nest, or its bindings read one another, deeply), builds it as a
  // preview does, through the whole pipeline, on a loader of its own, and adds the
  // reports of such chains to `diagnostics`: only the binding analysis there measures
  // them. Leaves the cache as it was.
  void check_dependency_chains(std::string_view url, i_tarno_compiler::BuildDiagnostics& diagnostics) const;
  // Rebuilds an invalidated document from its kept syntax tree; leaves a
  // loaded or unknown one alone.
  void reload_cached_file(std::string_view url, i_tarno_compiler::BuildDiagnostics& diagnostics);
  // Invalidates the document and its importers; gives the importers' URLs.
  // The documents it drops stay alive, unreachable through the cache, until
  // `release_retired_documents` (or, at the latest, the next invalidation)
  // frees them: freeing a large document costs much of what building it did,
  // and the session does it once it has answered.
  std::set<std::string> invalidate_url(std::string_view url);
  // Frees the documents that invalidations dropped. Cost: as much as the
  // destruction of those documents; handles held elsewhere stay valid.
  void release_retired_documents();
  // Removes the document; gives the URLs of the documents invalidated with
  // it. Fails with "{path} is still loading", changing nothing, while the
  // type loader is loading it.
  tl::expected<std::set<std::string>, std::string> drop_document(std::string_view url);

  // An independent deep copy; none while a load is in flight.
  std::optional<DocumentCache> snapshot() const;

  // Installs a new configuration over a new type loader that keeps every
  // document's syntax tree (an invalidated entry: the text is parsed again
  // under the new edition when it is next loaded), loads the style's widget
  // library, and compiles again the loaded documents among `roots`, whose
  // URLs it gives. What the new loader and the style report without a
  // place goes into `diagnostics` without one.
  std::set<std::string> reconfigure(CacheConfiguration configuration, const std::set<std::string>& roots,
                                    i_tarno_compiler::BuildDiagnostics& diagnostics);

  const CacheConfiguration& configuration() const { return configuration_; }
  i_tarno_common::protocol::PositionEncoding position_encoding() const { return configuration_.position_encoding; }
  i_tarno_compiler::TypeLoader& type_loader() { return *loader_; }
  const i_tarno_compiler::TypeLoader& type_loader() const { return *loader_; }
  const DocumentVersions& versions() const { return versions_; }

 private:
  // One: a caller that never finds a quiet moment pays one free per edit
  // either way, and each more version kept is a whole document resident.
  static constexpr std::size_t kMaxRetiredDocuments = 1;

  DocumentCache(CacheConfiguration configuration, std::shared_ptr<i_tarno_compiler::TypeLoader> loader,
                DocumentVersions versions);
  // Connects the configuration's file source to the type loader, recording
  // versions into `versions_`.
  void wire_up_import_fallback();
  std::set<std::string> urls_of(const std::set<i_tarno_compiler::SourcePath>& paths) const;

  CacheConfiguration configuration_;
  std::shared_ptr<i_tarno_compiler::TypeLoader> loader_;
  DocumentVersions versions_;
};

}  // namespace i_tarno_editor_preview
