// The styled-text parser: CommonMark events (md4c, strikethrough its only extension) and a
// tokenizer of single inline HTML tags, turned into paragraphs, spans and links.
//
// md4c reports no source positions for block and span events, only the text it hands out
// (which points into the source). An event's range is therefore the position where the
// last text ended, widened where the source shows more (a block quote's ">", an HTML
// fragment's own bytes).
#include <md4c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/color_parsing.h"
#include "common/styled_text.h"
#include "common/utf8.h"

namespace i_tarno_common {
namespace {

// The deepest nesting of lists that is indented further than the one it is in.
constexpr std::size_t kMaxListDepth = 32;

// The most spans (a span over several paragraphs counting once in each) a text keeps: nested
// spans left open over many lines would otherwise make as many as the square of its length.
constexpr std::size_t kMaxStyledSpans = 100'000;

// A span from `start` in the paragraph numbered `paragraph` (the current one, or one
// finished since) to where it closes.
struct OpenSpan {
  Style style;
  std::size_t start;
  std::size_t paragraph;
};

using Arguments = std::span<const std::span<const StyledTextParagraph>>;

// One HTML token of a fragment, with its offset inside the fragment.
struct HtmlToken {
  enum class Kind { element_start, attribute, element_end, other };
  Kind kind = Kind::other;
  std::string name;
  std::optional<std::string> value;
  std::size_t offset = 0;
};

bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool html_name_char(char c) {
  return !html_space(c) && c != '/' && c != '>' && c != '=' && c != '"' && c != '\'' && c != '<';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The local name: namespace prefixes are dropped.
std::string local_name(std::string_view name) {
  std::size_t colon = name.rfind(':');
  return lower(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Tokens of one opening tag; comments, declarations and the like are one `other` token
// whose name is its diagnostic rendering.
std::vector<HtmlToken> tokenize_html(std::string_view fragment) {
  std::vector<HtmlToken> tokens;
  if (fragment.size() < 2 || fragment[0] != '<' || !std::isalpha(static_cast<unsigned char>(fragment[1]))) {
    std::string kind = fragment.starts_with("<!--")  ? "comment"
                       : fragment.starts_with("<?")  ? "processing instruction"
                       : fragment.starts_with("<!") ? "declaration"
                                                     : "unexpected text";
    tokens.push_back({HtmlToken::Kind::other, fmt::format("HTML {} {}", kind, fragment), std::nullopt, 0});
    return tokens;
  }
  std::size_t i = 1;
  std::size_t name_start = i;
  while (i < fragment.size() && html_name_char(fragment[i])) ++i;
  tokens.push_back({HtmlToken::Kind::element_start, local_name(fragment.substr(name_start, i - name_start)),
                    std::nullopt, 0});
  while (i < fragment.size()) {
    while (i < fragment.size() && (html_space(fragment[i]) || fragment[i] == '/')) ++i;
    if (i >= fragment.size() || fragment[i] == '>') break;
    std::size_t attribute_start = i;
    while (i < fragment.size() && html_name_char(fragment[i])) ++i;
    if (i == attribute_start) {
      tokens.push_back({HtmlToken::Kind::other, fmt::format("unexpected character '{}' in HTML tag", fragment[i]),
                        std::nullopt, i});
      ++i;
      continue;
    }
    HtmlToken attribute{HtmlToken::Kind::attribute, local_name(fragment.substr(attribute_start, i - attribute_start)),
                        std::nullopt, attribute_start};
    std::size_t after_name = i;
    while (i < fragment.size() && html_space(fragment[i])) ++i;
    if (i < fragment.size() && fragment[i] == '=') {
      ++i;
      while (i < fragment.size() && html_space(fragment[i])) ++i;
      std::string value;
      if (i < fragment.size() && (fragment[i] == '"' || fragment[i] == '\'')) {
        char quote = fragment[i++];
        std::size_t value_start = i;
        while (i < fragment.size() && fragment[i] != quote) ++i;
        value = std::string(fragment.substr(value_start, i - value_start));
        if (i < fragment.size()) ++i;
      } else {
        std::size_t value_start = i;
        while (i < fragment.size() && !html_space(fragment[i]) && fragment[i] != '>') ++i;
        value = std::string(fragment.substr(value_start, i - value_start));
      }
      attribute.value = std::move(value);
    } else {
      i = after_name;
    }
    tokens.push_back(std::move(attribute));
  }
  tokens.push_back({HtmlToken::Kind::element_end, "", std::nullopt, i});
  return tokens;
}

// The text of an entity reference, or the reference itself when it is not one we know.
std::string decode_entity(std::string_view entity) {
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\u00A0"},
  };
  for (auto [name, text] : named)
    if (entity == name) return std::string(text);
  if (entity.size() > 3 && entity[1] == '#' && entity.back() == ';') {
    bool hex = entity[2] == 'x' || entity[2] == 'X';
    std::string_view digits = entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3));
    std::uint32_t code = 0;
    for (char c : digits) {
      int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : hex && std::isxdigit(static_cast<unsigned char>(c))
                      ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                      : -1;
      if (digit < 0) return std::string(entity);
      code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    std::string out;
    append_utf8(out, static_cast<char32_t>(code));
    return out;
  }
  return std::string(entity);
}

class Parser {
 public:
  // md4c reads a few bytes past the end of the text it is given (after a trailing line
  // of digits, say): it parses a copy followed by zero bytes, never the caller's buffer.
  Parser(std::string_view source, Arguments arguments) : arguments_(arguments) {
    padded_.reserve(source.size() + kPadding);
    padded_.append(source).append(kPadding, '\0');
    source_ = std::string_view(padded_.data(), source.size());
  }

  StyledTextParseResult run() {
    MD_PARSER parser{};
    parser.flags = MD_FLAG_STRIKETHROUGH;
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
      static_cast<Parser*>(self)->enter_block(type, detail);
      return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
      static_cast<Parser*>(self)->leave_block(type);
      return 0;
    };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
      static_cast<Parser*>(self)->enter_span(type, detail);
      return 0;
    };
    parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
      static_cast<Parser*>(self)->leave_span(type);
      return 0;
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
      static_cast<Parser*>(self)->text(type, std::string_view(text, size));
      return 0;
    };
    md_parse(source_.data(), static_cast<MD_SIZE>(source_.size()), &parser, this);
    return finish();
  }

 private:
  TextRange here() const { return {position_, position_}; }

  // Each paragraph holds its indentation, so lists nested without a bound would make text
  // of the square of the source's length: deeper ones are indented as the deepest kept.
  std::size_t indentation() const { return list_stack_.empty() ? 0 : std::min(list_stack_.size(), kMaxListDepth) - 1; }

  void enter_list(std::optional<std::uint64_t> start) {
    list_stack_.push_back(start);
    if (list_stack_.size() > kMaxListDepth && !told_too_deep_) {
      told_too_deep_ = true;
      error(here(), StyledTextParseErrorKind::list_too_deep, {}, {}, kMaxListDepth);
    }
  }

  void start_paragraph(StyledTextParagraph paragraph) {
    if (current_) {
      paragraphs_.push_back(std::move(*current_));
      content_starts_.push_back(current_start_);
    }
    // A span that goes on into this paragraph covers it from after its indentation.
    current_start_ = paragraph.text.size();
    current_ = std::move(paragraph);
  }

  // Whether one more span may be kept; past the budget, once, says that the rest are not.
  bool take_span() {
    if (spans_left_ > 0) {
      --spans_left_;
      return true;
    }
    if (!told_too_many_spans_) {
      told_too_many_spans_ = true;
      error(here(), StyledTextParseErrorKind::too_many_spans, {}, {}, kMaxStyledSpans);
    }
    return false;
  }

  StyledTextParagraph& ensure_paragraph(TextRange range) {
    if (!current_) {
      error(range, StyledTextParseErrorKind::paragraph_not_started);
      start_paragraph({});
    }
    return *current_;
  }

  void error(std::optional<TextRange> range, StyledTextParseErrorKind kind, std::string text_1 = {},
             std::string text_2 = {}, std::size_t number_1 = 0, std::size_t number_2 = 0) {
    errors_.push_back({range, kind, std::move(text_1), std::move(text_2), number_1, number_2});
  }

  void unsupported(TextRange range, std::string name) {
    error(range, StyledTextParseErrorKind::unsupported_markdown, std::move(name));
  }

  void push_span(Style style, TextRange range) {
    std::size_t start = ensure_paragraph(range).text.size();
    span_stack_.push_back({style, start, paragraphs_.size()});
  }

  const std::span<const StyledTextParagraph>* next_argument(TextRange range) {
    std::size_t index = next_argument_++;
    if (index < arguments_.size()) return &arguments_[index];
    error(range, StyledTextParseErrorKind::argument_index_out_of_range, {}, {}, index, arguments_.size());
    return nullptr;
  }

  void substitute(StyledTextParagraph& paragraph, std::string_view text, TextRange range) {
    while (true) {
      std::size_t at = text.find(styled_text_placeholder);
      if (at == std::string_view::npos) break;
      paragraph.text += text.substr(0, at);
      if (const auto* argument = next_argument(range)) {
        if (argument->size() > 1) error(range, StyledTextParseErrorKind::multiple_paragraphs_interpolated);
        if (!argument->empty()) paragraph.append_paragraph(argument->front());
      }
      text.remove_prefix(at + styled_text_placeholder.size());
    }
    paragraph.text += text;
  }

  std::string substitute_in_string(std::string_view text, TextRange range) {
    std::string out;
    while (true) {
      std::size_t at = text.find(styled_text_placeholder);
      if (at == std::string_view::npos) break;
      out += text.substr(0, at);
      if (const auto* argument = next_argument(range)) {
        if (argument->size() > 1) error(range, StyledTextParseErrorKind::multiple_paragraphs_interpolated);
        if (!argument->empty()) out += argument->front().text;
      }
      text.remove_prefix(at + styled_text_placeholder.size());
    }
    out += text;
    return out;
  }

  // Applies the top span: to the finished paragraphs it spilled over and to the current one.
  void close_top_span(TextRange range, bool take_link) {
    ensure_paragraph(range);
    OpenSpan span = std::move(span_stack_.back());
    span_stack_.pop_back();
    std::optional<std::string> url;
    if (take_link && pending_link_) {
      url = substitute_in_string(*pending_link_, range);
      pending_link_.reset();
    }
    // The paragraphs it spilled over, then the current one.
    for (std::size_t index = span.paragraph; index < paragraphs_.size(); ++index) {
      if (!take_span()) return;
      StyledTextParagraph& paragraph = paragraphs_[index];
      TextRange covered{index == span.paragraph ? span.start : content_starts_[index], paragraph.text.size()};
      paragraph.formatting.push_back({covered, span.style});
      if (url) paragraph.links.push_back({covered, *url});
    }
    if (!take_span()) return;
    TextRange last{span.paragraph == paragraphs_.size() ? span.start : current_start_, current_->text.size()};
    current_->formatting.push_back({last, span.style});
    if (url) current_->links.push_back({last, *url});
  }

  // The end of a construct other than a list.
  void end_construct() {
    if (!span_stack_.empty()) {
      close_top_span(here(), true);
      return;
    }
    if (skip_depth_ > 0) {
      --skip_depth_;
      return;
    }
    error(here(), StyledTextParseErrorKind::unbalanced_spans);
  }

  void enter_block(MD_BLOCKTYPE type, void* detail) {
    switch (type) {
      case MD_BLOCK_DOC: return;
      case MD_BLOCK_P: start_paragraph(begin_paragraph(indentation(), std::nullopt)); return;
      case MD_BLOCK_UL: enter_list(std::nullopt); return;
      case MD_BLOCK_OL: enter_list(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start); return;
      case MD_BLOCK_LI: {
        ListMarker marker;
        if (!list_stack_.empty() && list_stack_.back()) marker.number = (*list_stack_.back())++;
        start_paragraph(begin_paragraph(indentation(), marker));
        return;
      }
      case MD_BLOCK_QUOTE: {
        std::size_t quote = source_.find('>', position_);
        std::size_t start = quote == std::string_view::npos ? position_ : quote;
        unsupported({start, std::max(start, position_)}, "block quotes");
        ++skip_depth_;
        return;
      }
      case MD_BLOCK_HTML:
        in_html_block_ = true;
        ++skip_depth_;
        return;
      case MD_BLOCK_HR: unsupported(here(), "horizontal rules"); return;
      case MD_BLOCK_H: unsupported(here(), "headings"); break;
      case MD_BLOCK_CODE: unsupported(here(), "code blocks"); break;
      case MD_BLOCK_TABLE:
      case MD_BLOCK_THEAD:
      case MD_BLOCK_TBODY:
      case MD_BLOCK_TR:
      case MD_BLOCK_TH:
      case MD_BLOCK_TD: unsupported(here(), "tables"); break;
    }
    ++skip_depth_;
  }

  void leave_block(MD_BLOCKTYPE type) {
    switch (type) {
      case MD_BLOCK_DOC:
      case MD_BLOCK_P:
      case MD_BLOCK_LI:
      case MD_BLOCK_HR: return;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        if (list_stack_.empty())
          error(here(), StyledTextParseErrorKind::unbalanced_spans);
        else
          list_stack_.pop_back();
        return;
      case MD_BLOCK_HTML: in_html_block_ = false; break;
      default: break;
    }
    end_construct();
  }

  void enter_span(MD_SPANTYPE type, void* detail) {
    switch (type) {
      case MD_SPAN_EM: push_span(Style::of(StyleKind::emphasis), here()); return;
      case MD_SPAN_STRONG: push_span(Style::of(StyleKind::strong), here()); return;
      case MD_SPAN_DEL: push_span(Style::of(StyleKind::strikethrough), here()); return;
      case MD_SPAN_A: {
        const MD_ATTRIBUTE& href = static_cast<MD_SPAN_A_DETAIL*>(detail)->href;
        pending_link_ = attribute_text(href);
        push_span(Style::of(StyleKind::link), here());
        return;
      }
      case MD_SPAN_CODE: code_start_ = ensure_paragraph(here()).text.size(); return;
      case MD_SPAN_IMG: unsupported(here(), "images"); break;
      case MD_SPAN_LATEXMATH:
      case MD_SPAN_LATEXMATH_DISPLAY: unsupported(here(), "math"); return;
      case MD_SPAN_WIKILINK:
      case MD_SPAN_U: break;
    }
    ++skip_depth_;
  }

  void leave_span(MD_SPANTYPE type) {
    switch (type) {
      case MD_SPAN_CODE: {
        // md4c can close a code span twice (a NUL inside one, then a line
        // break): only the close of the open span counts, and only inside
        // the paragraph it opened in.
        std::optional<std::size_t> start = std::exchange(code_start_, std::nullopt);
        StyledTextParagraph& paragraph = ensure_paragraph(here());
        if (start && *start <= paragraph.text.size())
          paragraph.formatting.push_back({{*start, paragraph.text.size()}, Style::of(StyleKind::code)});
        return;
      }
      case MD_SPAN_LATEXMATH:
      case MD_SPAN_LATEXMATH_DISPLAY: return;
      default: end_construct();
    }
  }

  static std::string attribute_text(const MD_ATTRIBUTE& attribute) {
    std::string out;
    for (std::size_t i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
      std::string_view piece(attribute.text + attribute.substr_offsets[i],
                             attribute.substr_offsets[i + 1] - attribute.substr_offsets[i]);
      if (attribute.substr_types[i] == MD_TEXT_ENTITY)
        out += decode_entity(piece);
      else if (attribute.substr_types[i] == MD_TEXT_NULLCHAR)
        out += "\uFFFD";
      else
        out += piece;
    }
    return out;
  }

  // Where `text` lies in the source, when md4c handed out source bytes.
  std::optional<TextRange> source_range(std::string_view text) const {
    auto begin = reinterpret_cast<std::uintptr_t>(source_.data());
    auto at = reinterpret_cast<std::uintptr_t>(text.data());
    if (at < begin || at + text.size() > begin + source_.size()) return std::nullopt;
    return TextRange{at - begin, at - begin + text.size()};
  }

  void text(MD_TEXTTYPE type, std::string_view text) {
    std::optional<TextRange> found = source_range(text);
    // These kinds are source bytes (but for the one-byte line end md4c adds
    // to code lines); one that lies outside the source is md4c misreading
    // broken input, and is never read.
    bool from_source = type == MD_TEXT_NORMAL || type == MD_TEXT_ENTITY || type == MD_TEXT_HTML ||
                       type == MD_TEXT_LATEXMATH || (type == MD_TEXT_CODE && text.size() > 1);
    if (from_source && !found) return;
    TextRange range = found.value_or(here());
    if (found) position_ = found->end;
    switch (type) {
      case MD_TEXT_BR:
      case MD_TEXT_SOFTBR: start_paragraph(begin_paragraph(indentation(), std::nullopt)); return;
      case MD_TEXT_HTML:
        if (in_html_block_) {
          std::string_view trimmed = text;
          while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
          while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
          // md4c hands an HTML block over line by line, line feeds apart.
          if (!trimmed.empty()) unsupported(range, fmt::format("HTML blocks ({})", trimmed));
          return;
        }
        html_fragment(text, range);
        return;
      case MD_TEXT_ENTITY: substitute(ensure_paragraph(range), decode_entity(text), range); return;
      case MD_TEXT_NULLCHAR: substitute(ensure_paragraph(range), "\uFFFD", range); return;
      case MD_TEXT_LATEXMATH: substitute(ensure_paragraph(range), text, range); return;
      case MD_TEXT_NORMAL:
      case MD_TEXT_CODE: substitute(ensure_paragraph(range), text, range); return;
    }
  }

  void html_fragment(std::string_view fragment, TextRange range) {
    if (fragment.starts_with("</")) {
      closing_tag(fragment, range);
      return;
    }
    std::size_t errors_before = errors_.size();
    bool font_seen = false, unsupported_tag = false;
    for (const HtmlToken& token : tokenize_html(fragment)) {
      TextRange token_range{range.start + token.offset, range.start + token.offset};
      switch (token.kind) {
        case HtmlToken::Kind::element_start:
          if (token.name == "u") {
            push_span(Style::of(StyleKind::underline), range);
          } else if (token.name == "font") {
            font_seen = true;
          } else {
            error(token_range, StyledTextParseErrorKind::unsupported_html_tag, token.name);
            unsupported_tag = true;
          }
          break;
        case HtmlToken::Kind::attribute:
          if (!token.value) {
            unsupported(token_range, fmt::format("HTML attribute {} without value", token.name));
          } else if (token.name == "color" && font_seen) {
            std::string value = substitute_in_string(*token.value, range);
            push_span(Style::of_color(parse_color(value, token_range)), range);
            font_seen = false;
          } else {
            error(token_range, StyledTextParseErrorKind::unexpected_attribute, token.name, std::string(fragment));
          }
          break;
        case HtmlToken::Kind::element_end: break;
        case HtmlToken::Kind::other: unsupported(token_range, token.name); break;
      }
    }
    if (font_seen) {
      if (errors_.size() == errors_before)
        error(range, StyledTextParseErrorKind::missing_color_attribute, std::string(fragment));
      ++skip_depth_;
    } else if (unsupported_tag) {
      ++skip_depth_;
    }
  }

  std::uint32_t parse_color(const std::string& value, TextRange range) {
    if (auto color = i_tarno_common::parse_color_literal(value)) return *color;
    const i_tarno_common::NamedColorMap& named = i_tarno_common::named_colors();
    if (auto found = named.find(value); found != named.end()) return found->second;
    error(range, StyledTextParseErrorKind::invalid_color, value);
    return 0;
  }

  void closing_tag(std::string_view fragment, TextRange range) {
    if (span_stack_.empty()) {
      if (skip_depth_ > 0)
        --skip_depth_;
      else
        error(range, StyledTextParseErrorKind::unbalanced_spans);
      return;
    }
    StyleKind top = span_stack_.back().style.kind;
    if (top != StyleKind::underline && top != StyleKind::color) {
      error(range, StyledTextParseErrorKind::html_tag_overlaps_markdown, std::string(fragment));
      ++overlap_count_;
      return;
    }
    std::string_view expected = top == StyleKind::underline ? "</u>" : "</font>";
    if (fragment != expected)
      error(range, StyledTextParseErrorKind::closing_tag_mismatch, std::string(expected), std::string(fragment));
    close_top_span(range, false);
  }

  StyledTextParseResult finish() {
    if (next_argument_ != arguments_.size())
      error(std::nullopt, StyledTextParseErrorKind::placeholder_count_mismatch, {}, {}, next_argument_,
            arguments_.size());
    if (span_stack_.size() > overlap_count_) error(std::nullopt, StyledTextParseErrorKind::unterminated_tag);
    if (current_) paragraphs_.push_back(std::move(*current_));
    return {std::move(paragraphs_), std::move(errors_)};
  }

  static constexpr std::size_t kPadding = 16;
  std::string padded_;
  std::string_view source_;
  Arguments arguments_;
  std::vector<StyledTextParagraph> paragraphs_;
  std::optional<StyledTextParagraph> current_;
  std::vector<StyledTextParseError> errors_;
  std::vector<OpenSpan> span_stack_;
  std::vector<std::optional<std::uint64_t>> list_stack_;
  std::size_t skip_depth_ = 0;
  std::optional<std::string> pending_link_;
  std::size_t overlap_count_ = 0;
  std::size_t next_argument_ = 0;
  std::size_t position_ = 0;
  std::optional<std::size_t> code_start_;
  bool in_html_block_ = false;
  bool told_too_deep_ = false;
  // Where each finished paragraph's text starts after its indentation, and the current's.
  std::vector<std::size_t> content_starts_;
  std::size_t current_start_ = 0;
  std::size_t spans_left_ = kMaxStyledSpans;
  bool told_too_many_spans_ = false;
};

}  // namespace

StyledTextParseResult parse_interpolated(std::string_view source, Arguments arguments) {
  return Parser(source, arguments).run();
}

}  // namespace i_tarno_common
