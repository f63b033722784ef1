#include "common/images/svg_image.h"

#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace i_tarno_common {

namespace {

constexpr std::size_t max_inflated = 64u * 1024 * 1024;

// gzip input inflated, at most 64 MiB; none when it is not gzip.
std::optional<tl::expected<std::vector<std::uint8_t>, std::string>> inflate_gzip(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 0x1f || bytes[1] != 0x8b) return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return tl::unexpected(std::string("cannot inflate"));
  std::vector<std::uint8_t> out;
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max()));
  std::uint8_t chunk[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    std::size_t produced = sizeof chunk - stream.avail_out;
    if (out.size() + produced > max_inflated) {
      inflateEnd(&stream);
      return tl::unexpected(std::string(svg_invalid_size));
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (produced == 0 && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return tl::unexpected(std::string("the compressed document is damaged"));
  return out;
}

// The ids an attribute value names: a `#id` reference, or `url(#id)` anywhere in it (a
// paint, clip, mask, filter or marker, also inside a style attribute).
void referenced_ids(std::string_view name, std::string_view value, std::vector<std::string>& out) {
  if ((name == "href" || name == "xlink:href") && value.size() > 1 && value[0] == '#') {
    out.emplace_back(value.substr(1));
    return;
  }
  for (std::size_t at = value.find("url("); at != std::string_view::npos; at = value.find("url(", at + 4)) {
    std::size_t start = at + 4;
    while (start < value.size() && (value[start] == ' ' || value[start] == '\'' || value[start] == '"')) ++start;
    if (start >= value.size() || value[start] != '#') continue;
    std::size_t end = value.find_first_of(")'\" ", start + 1);
    out.emplace_back(value.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
  }
}

// Elements the library draws only where another names them, never in place.
bool drawn_only_when_named(std::string_view name) {
  for (std::string_view kept : {"defs", "symbol", "pattern", "clipPath", "mask", "marker", "linearGradient",
                                "radialGradient", "filter"})
    if (name == kept) return true;
  return false;
}

// The number of values of a convolution kernel of `order` ("n" or "x y"), a large one for
// an order that is no number.
double kernel_values(std::string_view order) {
  const std::string text(order);
  char* end = nullptr;
  const double x = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return 9;  // the default order, 3
  char* after = nullptr;
  double y = std::strtod(end, &after);
  if (after == end) y = x;
  const double values = x * y;
  return std::isfinite(values) ? values : 1e300;
}

// What drawing an element costs beyond its pixels, in elements each covering the whole
// drawing: filter primitives work over their whole region, some per pixel many times
// (measured: a morphology about 12,000 times a plain fill, a turbulence about 200 times
// per octave). Other elements cost 1.
std::uint64_t drawing_weight(std::string_view local, int attribute_count, const xmlChar** attributes) {
  if (local.size() < 3 || local.substr(0, 2) != "fe" || local == "feFuncR" || local == "feFuncG" ||
      local == "feFuncB" || local == "feFuncA" || local == "feMergeNode" || local.ends_with("Light"))
    return 1;
  const auto attribute = [&](std::string_view wanted) -> std::optional<std::string> {
    for (int i = 0; i < attribute_count; ++i) {
      const xmlChar* const* a = attributes + 5 * i;
      if (a[0] == nullptr || a[3] == nullptr || a[4] < a[3]) continue;
      if (std::string_view(reinterpret_cast<const char*>(a[0])) == wanted)
        return std::string(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
    }
    return std::nullopt;
  };
  // A negative order or count (refused by the library) weighs as none.
  const auto saturated = [](double weight) {
    if (!(weight > 0)) return std::uint64_t{0};
    return weight < 1e15 ? static_cast<std::uint64_t>(weight) : std::uint64_t{1'000'000'000'000'000};
  };
  if (local == "feMorphology") return 12'000;
  if (local == "feTurbulence") {
    const std::optional<std::string> octaves = attribute("numOctaves");
    const double count = octaves ? std::strtod(octaves->c_str(), nullptr) : 1;
    return saturated(400 + 200 * std::max(count, 0.0));
  }
  if (local == "feConvolveMatrix") {
    const std::optional<std::string> order = attribute("order");
    return saturated(600 + 20 * (order ? kernel_values(*order) : 9));
  }
  if (local == "feDisplacementMap") return 1'500;
  if (local == "feDiffuseLighting" || local == "feSpecularLighting") return 600;
  if (local == "feGaussianBlur" || local == "feDropShadow") return 400;
  return 200;
}

// The number of vertices of a path's data, or of a list of points (`pairs`): the places
// a shape can draw a mid marker. Linear in the text; a malformed tail counts what it holds.
std::uint64_t shape_vertices(std::string_view text, bool pairs) {
  std::uint64_t vertices = 0, numbers = 0;
  unsigned per_segment = 2;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto segments = [&] { return per_segment == 0 ? 0 : (numbers + per_segment - 1) / per_segment; };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_digit(c) || c == '.' || c == '-' || c == '+') {
      // One number: sign, digits, a point and digits, an exponent.
      std::size_t j = i + 1;
      if (c == '-' || c == '+') {
        if (j < text.size() && text[j] == '.') ++j;
      }
      bool point = c == '.' || (j > i + 1 && text[j - 1] == '.');
      while (j < text.size() && (is_digit(text[j]) || (text[j] == '.' && !point))) {
        if (text[j] == '.') point = true;
        ++j;
      }
      if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
        if (k < text.size() && is_digit(text[k])) {
          j = k;
          while (j < text.size() && is_digit(text[j])) ++j;
        }
      }
      ++numbers;
      i = j;
      continue;
    }
    if (!pairs && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      vertices += segments();
      numbers = 0;
      switch (c | 0x20) {
        case 'h':
        case 'v': per_segment = 1; break;
        case 'c': per_segment = 6; break;
        case 's':
        case 'q': per_segment = 4; break;
        case 'a': per_segment = 7; break;
        case 'z':
          per_segment = 0;
          ++vertices;
          break;
        default: per_segment = 2; break;
      }
    }
    ++i;
  }
  return vertices + segments();
}

// The markers a shape draws, by id: at its start, at each vertex between, at its end.
struct Markers {
  std::optional<std::string> start, mid, end;
  bool any() const { return start || mid || end; }
};

// Applies a marker property (`marker` sets all three) of `value`: a `url(#id)` or none.
void set_marker(Markers& markers, std::string_view name, std::string_view value) {
  std::vector<std::string> ids;
  referenced_ids("", value, ids);
  std::optional<std::string> id;
  if (!ids.empty()) id = ids.front();
  if (name == "marker-start" || name == "marker") markers.start = id;
  if (name == "marker-mid" || name == "marker") markers.mid = id;
  if (name == "marker-end" || name == "marker") markers.end = id;
}

bool is_marker_property(std::string_view name) {
  return name == "marker" || name == "marker-start" || name == "marker-mid" || name == "marker-end";
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// An edge of the element graph: an element drawn `times` where the one before it is.
struct Edge {
  std::uint32_t to;
  std::uint64_t times;
};

// What the element count gathers while the parser reads: per element its children and
// the ids it names, as edges into one list each.
struct ElementGraph {
  std::vector<std::vector<std::uint32_t>> children;
  std::vector<std::vector<std::string>> references;
  // Per element, the markers it draws and how often each: by id, resolved at the end.
  std::vector<std::vector<std::pair<std::string, std::uint64_t>>> marker_references;
  // Per element, how often it draws the heaviest marker of the document, where which
  // marker a shape draws cannot be told from the elements alone.
  std::vector<std::uint64_t> any_marker_times;
  std::vector<std::uint64_t> weights;
  std::vector<std::uint32_t> marker_elements;
  std::unordered_map<std::string, std::uint32_t> by_id;
  std::vector<std::uint32_t> open;
  // The marker properties in force at each open element, inherited down the tree.
  std::vector<Markers> open_markers;
  std::vector<bool> open_is_style;
  // Marker properties given where they reach shapes the tree does not show: in a style
  // sheet, or on a `<use>` whose content inherits them.
  bool markers_anywhere = false;
  std::string style_tail;
  // Why a convolution filter is refused, for the first one that is.
  std::string kernel_refusal;
  // The font size and the transforms' scale in force at each open element, and the
  // largest text their product gives, in user units.
  std::vector<double> open_font_size, open_scale;
  double largest_text = 0;
  // The largest of those scales at a text.
  double largest_text_scale = 0;
};

// A font size in user units, relative sizes taken from the parent's; the parent's for what
// cannot be read.
double font_size_of(std::string_view value, double parent) {
  value = trimmed(value);
  static constexpr std::pair<std::string_view, double> keywords[] = {
      {"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16}, {"large", 18}, {"x-large", 24}, {"xx-large", 32}};
  for (const auto& [word, size] : keywords)
    if (value == word) return size;
  if (value == "larger") return parent * 1.2;
  if (value == "smaller") return parent / 1.2;
  const std::string text(value);
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(number)) return parent;
  const std::string_view unit = trimmed(std::string_view(end));
  static constexpr std::pair<std::string_view, double> units[] = {
      {"", 1}, {"px", 1}, {"pt", 4.0 / 3}, {"pc", 16}, {"mm", 3.7795276}, {"cm", 37.795276}, {"in", 96}, {"rem", 16}};
  for (const auto& [name, factor] : units)
    if (unit == name) return std::fabs(number) * factor;
  if (unit == "em") return std::fabs(number) * parent;
  if (unit == "ex") return std::fabs(number) * parent / 2;
  if (unit == "%") return std::fabs(number) * parent / 100;
  return parent;
}

// How much a transform list magnifies at most: the product of its functions' largest
// scale (rotations and translations keep lengths).
double transform_scale(std::string_view list) {
  double product = 1;
  while (!list.empty()) {
    const std::size_t open = list.find('('), close = list.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) break;
    const std::string_view name = trimmed(list.substr(0, open));
    std::string arguments(list.substr(open + 1, close - open - 1));
    std::replace(arguments.begin(), arguments.end(), ',', ' ');
    std::vector<double> numbers;
    for (const char* at = arguments.c_str();;) {
      char* end = nullptr;
      const double number = std::strtod(at, &end);
      if (end == at) break;
      numbers.push_back(number);
      at = end;
    }
    double scale = 1;
    if (name.ends_with("matrix") && numbers.size() >= 4) {
      scale = std::max(std::hypot(numbers[0], numbers[1]), std::hypot(numbers[2], numbers[3]));
    } else if (name.ends_with("scale") && !numbers.empty()) {
      scale = std::max(std::fabs(numbers[0]), std::fabs(numbers.size() > 1 ? numbers[1] : numbers[0]));
    } else if (name.ends_with("skewX") || name.ends_with("skewY")) {
      const double t = numbers.empty() ? 0 : std::tan(numbers[0] * 3.14159265358979 / 180);
      scale = std::hypot(1.0, t);
    }
    if (std::isfinite(scale)) product *= std::max(scale, 1e-9);
    list.remove_prefix(close + 1);
    while (!list.empty() && (list.front() == ',' || list.front() == ' ')) list.remove_prefix(1);
  }
  return std::isfinite(product) ? product : 1e300;
}

bool is_shape_with_markers(std::string_view local) {
  return local == "path" || local == "line" || local == "polyline" || local == "polygon";
}

// The numbers of a list as the library reads one: a sign, a second point or a separator
// begins the next number ("1+1" and "1.5.5" are two each). Anything else that is no
// number ends one, which may count a few too many, never too few.
std::size_t listed_numbers(std::string_view list) {
  std::size_t count = 0;
  bool in_number = false, point = false, exponent = false;
  char previous = ' ';
  const auto begin = [&] {
    ++count;
    in_number = true;
    point = exponent = false;
  };
  for (const char c : list) {
    if (c >= '0' && c <= '9') {
      if (!in_number) begin();
    } else if (c == '.') {
      if (!in_number || point || exponent) begin();
      point = true;
    } else if (c == '+' || c == '-') {
      if (!(in_number && (previous == 'e' || previous == 'E'))) begin();
    } else if ((c == 'e' || c == 'E') && in_number) {
      exponent = true;
    } else {
      in_number = false;
    }
    previous = c;
  }
  return count;
}

// The library fails without a way back on a kernel of more than `svg_max_kernel_values`
// values, whether its order or its matrix says so, and on a matrix of that many values
// that its order does not match.
std::string kernel_refusal(double order_values, std::optional<std::size_t> matrix_values) {
  const auto max = static_cast<double>(svg_max_kernel_values);
  const double matrix = matrix_values ? static_cast<double>(*matrix_values) : 0;
  if (order_values > max || matrix > max)
    return "the document has a convolution filter of more than " + std::to_string(svg_max_kernel_values) +
           " kernel values";
  if (matrix == max && order_values != max)
    return "the document has a convolution filter whose " + std::to_string(svg_max_kernel_values) +
           " kernel values do not match its order";
  return {};
}

void start_element(void* context, const xmlChar* local_name, const xmlChar*, const xmlChar*, int, const xmlChar**,
                   int attribute_count, int, const xmlChar** attributes) {
  auto& graph = *static_cast<ElementGraph*>(context);
  const auto index = static_cast<std::uint32_t>(graph.children.size());
  graph.children.emplace_back();
  graph.references.emplace_back();
  const std::string_view local = local_name != nullptr ? reinterpret_cast<const char*>(local_name) : "";
  graph.marker_references.emplace_back();
  graph.any_marker_times.push_back(0);
  graph.weights.push_back(drawing_weight(local, attribute_count, attributes));
  if (local == "marker") graph.marker_elements.push_back(index);
  if (local == "style") graph.style_tail.clear();
  if (!graph.open.empty() && !drawn_only_when_named(local)) graph.children[graph.open.back()].push_back(index);
  double order_values = 9;  // the default order, 3
  std::optional<std::size_t> matrix_values;
  // A marker's content inherits from where the marker stands, not from the shape.
  Markers markers = graph.open_markers.empty() ? Markers{} : graph.open_markers.back();
  std::optional<std::string_view> style;
  std::uint64_t vertices = 0;
  double font_size = graph.open_font_size.empty() ? 16 : graph.open_font_size.back();
  double scale = graph.open_scale.empty() ? 1 : graph.open_scale.back();
  const double parent_font_size = font_size;
  // Five pointers an attribute: local name, prefix, namespace, value start, value end.
  for (int i = 0; i < attribute_count; ++i) {
    const xmlChar* const* attribute = attributes + 5 * i;
    if (attribute[0] == nullptr || attribute[3] == nullptr || attribute[4] < attribute[3]) continue;
    const std::string_view name(reinterpret_cast<const char*>(attribute[0]));
    const std::string_view value(reinterpret_cast<const char*>(attribute[3]),
                                 static_cast<std::size_t>(attribute[4] - attribute[3]));
    if (name == "id") graph.by_id.emplace(value, index);
    else if (name == "order" && local == "feConvolveMatrix") order_values = kernel_values(value);
    else if (name == "kernelMatrix" && local == "feConvolveMatrix") matrix_values = listed_numbers(value);
    else if (is_marker_property(name)) set_marker(markers, name, value);
    else if (name == "style") style = value;
    else if (name == "font-size") font_size = font_size_of(value, parent_font_size);
    else if (name == "transform") scale *= transform_scale(value);
    else {
      if ((name == "d" && local == "path") || (name == "points" && (local == "polyline" || local == "polygon")))
        vertices = shape_vertices(value, name == "points");
      referenced_ids(name, value, graph.references[index]);
    }
  }
  // The style attribute's declarations come after the attributes they override.
  if (style) {
    std::string_view rest = *style;
    while (!rest.empty()) {
      const std::size_t end = rest.find(';');
      const std::string_view declaration = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      const std::size_t colon = declaration.find(':');
      const std::string_view name = trimmed(declaration.substr(0, colon));
      const std::string_view value =
          colon == std::string_view::npos ? std::string_view{} : declaration.substr(colon + 1);
      if (is_marker_property(name))
        set_marker(markers, name, value);
      else if (name == "font-size")
        font_size = font_size_of(value, parent_font_size);
      else
        referenced_ids(name, value, graph.references[index]);
    }
  }
  if (local == "line") vertices = 2;
  if (local == "polygon" && vertices > 0) ++vertices;
  if (local == "use" && markers.any()) graph.markers_anywhere = true;
  if (is_shape_with_markers(local)) {
    // A start and an end marker at most once each (a shape of no vertices draws none),
    // a mid marker at every vertex: counted as if every vertex had one.
    const std::uint64_t ends = vertices > 0 ? 1 : 0;
    auto& refs = graph.marker_references[index];
    if (markers.start) refs.emplace_back(*markers.start, ends);
    if (markers.mid) refs.emplace_back(*markers.mid, vertices);
    if (markers.end) refs.emplace_back(*markers.end, ends);
    graph.any_marker_times[index] = vertices + 2 * ends;
  }
  if (local == "feConvolveMatrix" && graph.kernel_refusal.empty())
    graph.kernel_refusal = kernel_refusal(order_values, matrix_values);
  if (local == "text" || local == "tspan" || local == "textPath") {
    graph.largest_text = std::max(graph.largest_text, font_size * scale);
    graph.largest_text_scale = std::max(graph.largest_text_scale, scale);
  }
  graph.open_font_size.push_back(font_size);
  graph.open_scale.push_back(scale);
  graph.open.push_back(index);
  graph.open_markers.push_back(std::move(markers));
  graph.open_is_style.push_back(local == "style");
}

void end_element(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto& graph = *static_cast<ElementGraph*>(context);
  if (!graph.open.empty()) graph.open.pop_back();
  if (!graph.open_markers.empty()) graph.open_markers.pop_back();
  if (!graph.open_is_style.empty()) graph.open_is_style.pop_back();
  if (!graph.open_font_size.empty()) graph.open_font_size.pop_back();
  if (!graph.open_scale.empty()) graph.open_scale.pop_back();
}

// A style sheet that names a marker property may give markers to any shape.
void characters(void* context, const xmlChar* text, int length) {
  auto& graph = *static_cast<ElementGraph*>(context);
  if (graph.markers_anywhere || graph.open_is_style.empty() || !graph.open_is_style.back() || text == nullptr ||
      length <= 0)
    return;
  const std::string_view chunk(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  // The parser may cut a name between two chunks: the last bytes of one go before the next.
  const std::string seen =
      graph.style_tail + std::string(chunk.substr(chunk.size() - std::min<std::size_t>(chunk.size(), 64)));
  if (chunk.find("marker") != std::string_view::npos || seen.find("marker") != std::string::npos)
    graph.markers_anywhere = true;
  graph.style_tail = seen.substr(seen.size() - std::min<std::size_t>(seen.size(), 5));
}

void ignore_message(void*, const char*, ...) {}
void ignore_structured_message(void*, xmlErrorPtr) {}

// How many elements drawing the document visits, a `<use>` or a paint visiting what it
// names again, a shape's mid marker once per vertex; at most `limit + 1`. Each element and reference is counted once per
// element: linear in the document whatever its references repeat. The document is read
// as the SVG library reads it, element by element up to its first error: the library
// acts on every element it reached before it gives up on a malformed document.
// `kernel_refusal` says why a convolution filter is one the library fails on without a
// way back, empty when none is.
// `drawing_cost` is the same sum of each element's `drawing_weight`, at most
// `cost_limit + 1`.
std::uint64_t drawn_elements(std::span<const std::uint8_t> bytes, std::uint64_t limit, std::string& kernel_refusal,
                             std::uint64_t cost_limit, std::uint64_t& drawing_cost, double& largest_text,
                             double& largest_text_scale) {
  ElementGraph graph;
  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = start_element;
  handler.endElementNs = end_element;
  handler.characters = characters;
  handler.cdataBlock = characters;
  handler.warning = ignore_message;
  handler.error = ignore_message;
  handler.fatalError = ignore_message;
  handler.serror = ignore_structured_message;
  xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&handler, &graph, nullptr, 0, nullptr);
  if (parser != nullptr) {
    xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // In pieces, so that a document larger than the parser's int counts is read too.
    constexpr std::size_t piece = 1 << 20;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t size = std::min(piece, bytes.size() - at);
      if (xmlParseChunk(parser, reinterpret_cast<const char*>(bytes.data() + at), static_cast<int>(size), 0) != 0) break;
    }
    xmlParseChunk(parser, nullptr, 0, 1);
    xmlFreeParserCtxt(parser);
  }
  kernel_refusal = std::move(graph.kernel_refusal);
  largest_text = graph.largest_text;
  largest_text_scale = graph.largest_text_scale;
  std::vector<std::vector<std::uint32_t>>& children = graph.children;
  std::vector<std::vector<std::string>>& references = graph.references;
  std::unordered_map<std::string, std::uint32_t>& by_id = graph.by_id;
  drawing_cost = 0;
  if (children.empty()) return 0;
  // One more node stands for the heaviest marker, its cost the largest of theirs, for the
  // shapes whose markers are given where the elements do not tell.
  const auto heaviest_marker = static_cast<std::uint32_t>(children.size());
  const std::size_t nodes = children.size() + 1;
  // Costs after every element each one reaches, by an explicit stack; a cycle (which the
  // library refuses) adds nothing.
  std::vector<std::uint64_t> cost(nodes, 0), weighted(nodes, 0);
  std::vector<std::uint8_t> state(nodes, 0);
  std::vector<std::vector<Edge>> edges(nodes);
  for (std::size_t i = 0; i < children.size(); ++i) {
    for (std::uint32_t child : children[i]) edges[i].push_back({child, 1});
    for (const std::string& id : references[i])
      if (auto found = by_id.find(id); found != by_id.end()) edges[i].push_back({found->second, 1});
    if (graph.markers_anywhere) {
      if (graph.any_marker_times[i] > 0) edges[i].push_back({heaviest_marker, graph.any_marker_times[i]});
      continue;
    }
    for (const auto& [id, times] : graph.marker_references[i])
      if (auto found = by_id.find(id); found != by_id.end() && times > 0) edges[i].push_back({found->second, times});
  }
  for (std::uint32_t marker : graph.marker_elements) edges[heaviest_marker].push_back({marker, 1});
  // `times` drawings of what costs `each`, at most `cap`.
  const auto repeated = [](std::uint64_t each, std::uint64_t times, std::uint64_t cap) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(each, times, &product)) return cap;
    return std::min(product, cap);
  };
  struct Frame {
    std::uint32_t node, next;
  };
  std::vector<Frame> stack{{0, 0}};
  state[0] = 1;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < edges[top.node].size()) {
      std::uint32_t to = edges[top.node][top.next++].to;
      if (state[to] == 0) {
        state[to] = 1;
        stack.push_back({to, 0});
      }
      continue;
    }
    const bool largest = top.node == heaviest_marker;
    std::uint64_t total = largest ? 0 : 1;
    std::uint64_t total_weighted = largest ? 0 : std::min(graph.weights[top.node], cost_limit + 1);
    for (const Edge& edge : edges[top.node])
      if (state[edge.to] == 2) {
        const std::uint64_t count = repeated(cost[edge.to], edge.times, limit + 1);
        const std::uint64_t weight = repeated(weighted[edge.to], edge.times, cost_limit + 1);
        total = largest ? std::max(total, count) : std::min(total + count, limit + 1);
        total_weighted = largest ? std::max(total_weighted, weight) : std::min(total_weighted + weight, cost_limit + 1);
      }
    cost[top.node] = total;
    weighted[top.node] = total_weighted;
    state[top.node] = 2;
    stack.pop_back();
  }
  drawing_cost = weighted[0];
  return cost[0];
}

// The count parse_svg made, kept on the library's handle.
constexpr const char* drawn_elements_key = "tarno-drawn-elements";
constexpr const char* drawing_cost_key = "tarno-drawing-cost";
// The largest text's font size in the document's pixels, rounded up, and the largest
// scale of a text from its user units to them, in 1/1024ths.
constexpr const char* largest_text_key = "tarno-largest-text";
constexpr const char* largest_text_scale_key = "tarno-largest-text-scale";

std::string take_message(GError* error) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : "the SVG library failed";
  if (error != nullptr) g_error_free(error);
  return message;
}

}  // namespace

void add_svg_font_files(std::span<const std::string> paths) {
  static std::mutex lock;
  static std::set<std::string> added;
  std::lock_guard guard(lock);
  for (const std::string& path : paths)
    if (added.insert(path).second) FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()));
}

tl::expected<SvgDocument, std::string> parse_svg(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> inflated;
  if (auto gzip = inflate_gzip(bytes)) {
    if (!*gzip) return tl::unexpected(gzip->error());
    inflated = std::move(**gzip);
    bytes = inflated;
  }
  // Drawing costs about as much per element it visits: refused here, a document that
  // repeats itself is neither drawn for seconds nor again at every frame. Checked before
  // the library reads the document, as it gives up on some by ending the process.
  std::string kernel_refusal;
  std::uint64_t cost = 0;
  double largest_text = 0, largest_text_scale = 0;
  const std::uint64_t drawn = drawn_elements(bytes, svg_max_drawn_elements, kernel_refusal, svg_max_pixel_elements, cost,
                                             largest_text, largest_text_scale);
  if (!kernel_refusal.empty()) return tl::unexpected(std::move(kernel_refusal));
  if (drawn > svg_max_drawn_elements)
    return tl::unexpected("the document draws more than " + std::to_string(svg_max_drawn_elements) + " elements");
  if (cost > svg_max_pixel_elements)
    return tl::unexpected(std::string("the document's filters take too long to draw, even as a single pixel"));
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
  if (handle == nullptr) return tl::unexpected(take_message(error));
  std::shared_ptr<const void> owner(handle, [](const void* h) { g_object_unref(const_cast<void*>(h)); });
  g_object_set_data(G_OBJECT(handle), drawn_elements_key, GSIZE_TO_POINTER(static_cast<gsize>(drawn)));
  g_object_set_data(G_OBJECT(handle), drawing_cost_key, GSIZE_TO_POINTER(static_cast<gsize>(cost)));
  double width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    gboolean has_view_box = FALSE;
    RsvgRectangle view_box{};
    rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_view_box, &view_box);
    if (has_view_box) {
      width = view_box.width;
      height = view_box.height;
    }
  }
  // User units to the document's pixels, by the view box where there is one.
  gboolean has_view_box = FALSE;
  RsvgRectangle view_box{};
  rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_view_box, &view_box);
  if (has_view_box && view_box.width > 0 && view_box.height > 0) {
    const double ratio = std::max(width / view_box.width, height / view_box.height);
    largest_text *= ratio;
    largest_text_scale *= ratio;
  }
  const auto stored = [](double value) {
    return GSIZE_TO_POINTER(static_cast<gsize>(std::isfinite(value) ? std::min(std::ceil(value), 1e15) : 1e15));
  };
  g_object_set_data(G_OBJECT(handle), largest_text_key, stored(largest_text));
  g_object_set_data(G_OBJECT(handle), largest_text_scale_key, stored(largest_text_scale * 1024));
  return SvgDocument{static_cast<float>(width), static_cast<float>(height), std::move(owner)};
}

std::uint64_t svg_drawn_elements(const SvgDocument& document) {
  auto* handle = static_cast<RsvgHandle*>(const_cast<void*>(document.handle.get()));
  if (handle == nullptr) return 1;
  return std::max<std::uint64_t>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(handle), drawn_elements_key)), 1);
}

std::uint64_t svg_drawing_cost(const SvgDocument& document) {
  auto* handle = static_cast<RsvgHandle*>(const_cast<void*>(document.handle.get()));
  if (handle == nullptr) return 1;
  return std::max<std::uint64_t>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(handle), drawing_cost_key)), 1);
}

namespace {

// The text library keeps the fonts it made for a thread's drawings in the thread's font
// map, and once a font drawn small is asked for much larger or much more magnified (a few
// hundred pixels, several times the size), it fails ("FreetypeError") on that font at
// every size from then on. A drawing whose texts are larger or more magnified than any
// since the map was made starts a new map: its fonts are made at the largest size first,
// from which smaller ones are safe.
void fonts_for_texts_of(double pixels, double magnification) {
  thread_local double largest_drawn = 0, most_magnified = 0;
  if (!(pixels > largest_drawn) && !(magnification > most_magnified)) return;
  largest_drawn = std::max(largest_drawn, pixels);
  most_magnified = std::max(most_magnified, magnification);
  using SetDefault = void (*)(void*);
  // The library the SVG library draws its texts with, loaded with it.
  static const auto set_default = reinterpret_cast<SetDefault>(dlsym(RTLD_DEFAULT, "pango_cairo_font_map_set_default"));
  if (set_default != nullptr) set_default(nullptr);
}

// The part of the raster at `scale` whose top-left pixel is (offset_x, offset_y) drawn into
// `pixels` (width × height, premultiplied BGRA as the library draws), or its error.
tl::expected<void, std::string> draw_raster_part(const SvgDocument& document, std::uint8_t* pixels, std::uint32_t width,
                                                 std::uint32_t height, double scale_x, double scale_y, double offset_x,
                                                 double offset_y) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                                 static_cast<int>(height), static_cast<int>(width * 4));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return tl::unexpected(std::string(svg_invalid_size));
  }
  // Whole pixels only, so the part's pixels are the whole drawing's.
  cairo_surface_set_device_offset(surface, -offset_x, -offset_y);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale_x, scale_y);
  RsvgRectangle viewport{0, 0, document.width, document.height};
  GError* error = nullptr;
  auto* handle = static_cast<RsvgHandle*>(const_cast<void*>(document.handle.get()));
  if (handle != nullptr) {
    const auto read = [&](const char* key) { return static_cast<double>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(handle), key))); };
    const double text = read(largest_text_key), magnified = read(largest_text_scale_key) / 1024;
    const double scale = std::max(scale_x, scale_y);
    if (text > 0) fonts_for_texts_of(text * scale, magnified * scale);
  }
  bool drawn = handle != nullptr && rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  if (!drawn) return tl::unexpected(take_message(error));
  return {};
}

}  // namespace

tl::expected<void, std::string> draw_svg(const SvgDocument& document, std::span<std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height, double scale_x, double scale_y, std::uint32_t offset_x,
                                       std::uint32_t offset_y) {
  if (width == 0 || height == 0 || width > 536'870'911 || pixels.size() / 4 / width < height)
    return tl::unexpected(std::string(svg_invalid_size));
  // The library rasterises each glyph whole: a document whose texts would pass a bound is
  // drawn at a scale halved until they do not, and that raster stretched over the part
  // (softer by as many pixels as it was halved).
  auto* handle = static_cast<RsvgHandle*>(const_cast<void*>(document.handle.get()));
  const double text = handle != nullptr ? static_cast<double>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(handle), largest_text_key))) : 0;
  std::uint32_t factor = 1;
  while (factor < 65536 && text * std::max(scale_x, scale_y) / factor > svg_max_text_pixels) factor *= 2;
  tl::expected<void, std::string> drawn;
  if (factor == 1) {
    drawn = draw_raster_part(document, pixels.data(), width, height, scale_x, scale_y, offset_x, offset_y);
  } else {
    const double f = factor;
    // The reduced raster's pixels under the part, with one to spare on every side.
    const double x0 = std::floor(offset_x / f) - 1, y0 = std::floor(offset_y / f) - 1;
    const auto small_width = static_cast<std::uint32_t>(std::ceil((offset_x + static_cast<double>(width)) / f) + 1 - x0);
    const auto small_height = static_cast<std::uint32_t>(std::ceil((offset_y + static_cast<double>(height)) / f) + 1 - y0);
    std::vector<std::uint8_t> small(std::size_t{small_width} * small_height * 4);
    drawn = draw_raster_part(document, small.data(), small_width, small_height, scale_x / f, scale_y / f, x0, y0);
    if (!drawn) return tl::unexpected(drawn.error());
    const auto at = [&](std::int64_t x, std::int64_t y, int c) {
      x = std::clamp<std::int64_t>(x, 0, small_width - 1);
      y = std::clamp<std::int64_t>(y, 0, small_height - 1);
      return static_cast<float>(small[(static_cast<std::size_t>(y) * small_width + static_cast<std::size_t>(x)) * 4 +
                                      static_cast<std::size_t>(c)]);
    };
    for (std::uint32_t y = 0; y < height; ++y) {
      // Not past the raster's first pixels, which the library draws whole.
      const double sy = std::max((offset_y + y + 0.5) / f - 0.5, 0.0) - y0;
      const auto iy = static_cast<std::int64_t>(std::floor(sy));
      const auto fy = static_cast<float>(sy - static_cast<double>(iy));
      for (std::uint32_t x = 0; x < width; ++x) {
        const double sx = std::max((offset_x + x + 0.5) / f - 0.5, 0.0) - x0;
        const auto ix = static_cast<std::int64_t>(std::floor(sx));
        const auto fx = static_cast<float>(sx - static_cast<double>(ix));
        std::uint8_t* out = &pixels[(std::size_t{y} * width + x) * 4];
        for (int c = 0; c < 4; ++c) {
          const float v = (at(ix, iy, c) * (1 - fx) + at(ix + 1, iy, c) * fx) * (1 - fy) +
                          (at(ix, iy + 1, c) * (1 - fx) + at(ix + 1, iy + 1, c) * fx) * fy;
          out[c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
        }
      }
    }
  }
  if (!drawn) return tl::unexpected(drawn.error());
  // Cairo's pixels are premultiplied BGRA in memory on a little-endian machine.
  // Whole pixels at a time, which the compiler turns into vector code.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    std::uint32_t p;
    std::memcpy(&p, &pixels[i * 4], 4);
    p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    std::memcpy(&pixels[i * 4], &p, 4);
  }
  return {};
}

}  // namespace i_tarno_common
