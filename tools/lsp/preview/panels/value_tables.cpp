/*
 * Writes edited table cells back as JSON text. Each cell's dotted path is split and entered into a
 * tree of members, which is then printed as an indented object; an array table prints one such
 * text per row between brackets. Cell code goes in verbatim, so it has to be JSON already, as the
 * texts made for new cells are. A path that is too deep or runs through a leaf fails the whole
 * table.
 */
#include "lsp/preview/panels/value_tables.h"

#include <map>
#include <memory>
#include <variant>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace tarno_lsp::preview {

namespace {

// Members ordered by name, byte-wise.
struct MemberTree {
  std::map<std::string, std::variant<std::string, std::unique_ptr<MemberTree>>> members;
};

std::string indent(std::size_t level) { return std::string(level * 2, ' '); }

// Nesting is bounded by `kMaxValuePathDepth`, which the paths were checked against.
std::string structure_to_string(const MemberTree& tree, std::size_t level, const std::string& prefix) {
  // A single member with an empty name is a row that is a plain value, so its code is printed
  // without braces: path "" with code 5 gives 5, not an object.
  if (tree.members.size() == 1 && tree.members.begin()->first.empty()) {
    const auto& only = tree.members.begin()->second;
    if (const auto* leaf = std::get_if<std::string>(&only)) return indent(level) + prefix + *leaf + "\n";
    return indent(level) + prefix + structure_to_string(*std::get<std::unique_ptr<MemberTree>>(only), level + 1, "") +
           "\n";
  }
  std::string out = indent(level) + prefix + "{\n";
  std::size_t left = tree.members.size();
  // The cells a = 1 and b.c = 2 print as an object with "a": 1 and a nested object "b" holding
  // "c": 2. The map sets the order, whatever order the cells came in.
  for (const auto& [name, node] : tree.members) {
    const std::string separator = --left == 0 ? "" : ",";
    // Serializing the name quotes it and escapes characters that would break the JSON.
    const std::string key = boost::json::serialize(boost::json::value(name)) + ": ";
    if (const auto* leaf = std::get_if<std::string>(&node))
      out += indent(level + 1) + key + *leaf + separator + "\n";
    else
      out += structure_to_string(*std::get<std::unique_ptr<MemberTree>>(node), level + 1, key) + separator + "\n";
  }
  return out + indent(level) + "}";
}

std::vector<std::string> split_path(const std::string& path) {
  // "a.b" gives two parts and an empty path gives one empty part, so the result is never empty and
  // its last part can be read unchecked.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
    parts.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(path.substr(start));
  return parts;
}

}  // namespace

std::optional<std::string> table_row_to_struct(const std::vector<TableCell>& row, std::size_t indent_level) {
  MemberTree root;
  for (const TableCell& cell : row) {
    const std::vector<std::string> parts = split_path(cell.value_path);
    // Checked before the tree grows, as this also bounds the recursion that prints it.
    if (parts.size() > kMaxValuePathDepth) return std::nullopt;
    MemberTree* tree = &root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      auto found = tree->members.find(parts[i]);
      if (found == tree->members.end())
        found = tree->members.emplace(parts[i], std::make_unique<MemberTree>()).first;
      // A path that runs through another cell's leaf has no place in the object.
      if (std::holds_alternative<std::string>(found->second)) return std::nullopt;
      tree = std::get<std::unique_ptr<MemberTree>>(found->second).get();
    }
    // If two cells have the same path, the later one's code stays.
    tree->members[parts.back()] = cell.code;
  }
  return structure_to_string(root, indent_level, "");
}

tl::expected<std::string, std::string> table_json_text(const std::vector<std::vector<TableCell>>& rows,
                                                       bool is_array) {
  const std::string failed = "Could not process input values";
  if (!is_array) {
    // A value that is no array is exactly one row; none or several are refused.
    if (rows.size() != 1) return tl::unexpected(std::string("Malformed table"));
    std::optional<std::string> text = table_row_to_struct(rows.front(), 0);
    if (!text) return tl::unexpected(failed);
    return *text;
  }
  // Without rows the result is still valid JSON, an empty array. Rows are indented by one level.
  std::string text = "[\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::optional<std::string> row = table_row_to_struct(rows[i], 1);
    if (!row) return tl::unexpected(failed);
    if (i > 0) text += ",\n";
    text += *row;
  }
  return text + "\n]";
}

// Each text is JSON in itself, which is why an enumeration choice and a colour come with quotes.
std::string new_cell_code(ui::PropertyValueKind kind, const std::string& choice) {
  switch (kind) {
    case ui::PropertyValueKind::Boolean: return "false";
    case ui::PropertyValueKind::Code: return "null";
    case ui::PropertyValueKind::Enum: return boost::json::serialize(boost::json::value(choice));
    case ui::PropertyValueKind::Float: return "0.0";
    case ui::PropertyValueKind::Integer: return "0";
    case ui::PropertyValueKind::String: return "\"\"";
    case ui::PropertyValueKind::Brush:
    case ui::PropertyValueKind::Color: return "\"#00000000\"";
  }
  // Reached only by a number outside the enumerators, where leaving the function without a value
  // would be undefined.
  return "null";
}

}  // namespace tarno_lsp::preview
