// The editing UI's requests to change or show source code: rename a component, give an
// element an id, reveal a component's declaration or a range in the editor, preview
// another component or rebuild the preview in another widget style. Changes
// become workspace edits on the preview's document cache, sent through
// `send_workspace_edit` with their compile check; nothing is applied here. Every failure
// (a URL that does not parse, a document not cached, no element at the offset, a rename
// that is refused) drops the request without a message. UI thread; each borrows the
// preview state for short spans only.
#pragma once

#include <cstdint>
#include <string>

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

// Renames through the first declaration of `old_name` in the file; a previewed component
// of that name keeps being previewed under the new one.
void rename_component(const std::string& old_name, const std::string& url, const std::string& new_name);
// Renames the element's id with its uses, or gives an element without one the id. A
// component's root element never gets one. A negative version sends no version.
void set_element_id(const std::string& url, std::int32_t version, std::int32_t offset, const std::string& new_id);
// Asks the editor to show the last declaration of the component, without focus.
void show_component(const std::string& name, const std::string& url);
// Asks the editor to show and select the byte range; nothing for a negative offset.
void show_document_offset_range(const std::string& url, std::int32_t start, std::int32_t end, bool take_focus);

// Previews component `name` of the document at `url`; a URL that does not parse is ignored.
void show_preview_for(const std::string& name, const std::string& url);
// Stores the style the editing UI has chosen (the first for a negative index, none past
// the end or without a UI) and rebuilds what is shown with it, keeping the live values.
void change_style();

}  // namespace tarno_lsp::preview
