// Filtering happens per logger: each target gets its own spdlog logger whose
// level comes from the filter, so a record that is filtered out costs one
// comparison and is never formatted.
#include "lsp/session/logging.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace tarno_lsp {
namespace {

// Strips spaces and tabs only; the result still points into the caller's text. Blanks alone come
// back empty, which `parse` skips and `is_target` rejects.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Matches the whole word, so "WARN" gives warn while "warning" gives nothing. spdlog's critical
// level has no name here.
std::optional<Level> parse_level(std::string_view text) {
  struct Name {
    std::string_view name;
    Level level;
  };
  static constexpr Name names[] = {
      {"trace", Level::trace}, {"debug", Level::debug}, {"info", Level::info},
      {"warn", Level::warn},   {"error", Level::err},   {"off", Level::off},
  };
  for (const Name& name : names) {
    if (text.size() != name.name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char lower = (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
      same = same && lower == name.name[i];
    }
    if (same) return name.level;
  }
  return std::nullopt;
}

bool is_target_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-';
}

bool is_target(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_target_char(c)) return false;
  }
  return true;
}

// A word without `=` is tried as a level first and as a target second: "debug" sets the level for
// everything, while "tarno_lsp" opens that target down to trace. Otherwise the first `=` splits
// the part, so "a=b=info" fails on the level text "b=info", and "=info" fails on its empty target.
tl::expected<Directive, std::string> parse_directive(std::string_view part) {
  const std::size_t equals = part.find('=');
  if (equals == std::string_view::npos) {
    if (std::optional<Level> level = parse_level(part)) return Directive{std::nullopt, *level};
    if (is_target(part)) return Directive{std::string(part), Level::trace};
    return tl::make_unexpected(fmt::format("`{}` is neither a level nor a target", part));
  }
  const std::string_view target = trim(part.substr(0, equals));
  const std::string_view level_text = trim(part.substr(equals + 1));
  if (!is_target(target)) return tl::make_unexpected(fmt::format("`{}` is not a target", target));
  std::optional<Level> level = parse_level(level_text);
  if (!level) {
    return tl::make_unexpected(fmt::format("`{}` is not a level (trace, debug, info, warn, error or off)", level_text));
  }
  return Directive{std::string(target), *level};
}

// Whether `target` is `ancestor` or lies below it in the `::` hierarchy.
bool covers(std::string_view ancestor, std::string_view target) {
  if (!target.starts_with(ancestor)) return false;
  // What follows the prefix must be a separator: "tarno_lsp" covers "tarno_lsp::server" but not
  // "tarno_lsp_extra".
  return target.size() == ancestor.size() || target.substr(ancestor.size()).starts_with("::");
}

std::string_view level_label(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::err: return "ERROR";
    case Level::critical: return "ERROR";
    case Level::off: return "OFF";
    case Level::n_levels: break;
  }
  return "?";
}

// Writes each record as one line with a single write, under the stdio lock of
// standard error, so records of different threads never interleave. The line
// is built completely before anything is written.
class StderrLineSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    const auto since_epoch = message.time.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // Keeps only the part below one second: 12345678 microseconds since the epoch print as second
    // 12 and .345678.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count() % 1000000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    fmt::memory_buffer line;
    // `tm_year` counts from 1900 and `tm_mon` from 0, hence the two additions.
    fmt::format_to(std::back_inserter(line), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {:>5} {}: {}\n",
                   utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros,
                   level_label(message.level), std::string_view(message.logger_name.data(), message.logger_name.size()),
                   std::string_view(message.payload.data(), message.payload.size()));
    // The write bypasses the stdio buffer. The base class's mutex covers this sink alone and would
    // not hold back another thread that is printing through `stderr`.
    flockfile(stderr);
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t written = ::write(STDERR_FILENO, data, left);
      if (written < 0 && errno == EINTR) continue;
      // Nowhere left to report a failing standard error.
      if (written <= 0) break;
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    funlockfile(stderr);
  }
  void flush_() override {}
};

// Records of spdlog's default logger carry this target.
constexpr std::string_view default_target = "default";

// State shared by `install_logging` and `logger`, which read and change it under `mutex`. `sink`
// is null until `installed` is set, and `loggers` keeps one logger per target so that repeated
// calls share it.
struct Registry {
  std::mutex mutex;
  bool installed = false;
  LogFilter filter;
  std::shared_ptr<StderrLineSink> sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  // Never destroyed: threads may still log while static destructors run.
  static Registry* instance = new Registry;
  return *instance;
}

// The caller must hold `state.mutex` and have set `sink` and `filter`. The level is worked out
// once, here, so later records are compared with a stored value.
std::shared_ptr<spdlog::logger> make_logger(Registry& state, std::string_view target) {
  auto created = std::make_shared<spdlog::logger>(std::string(target), state.sink);
  created->set_level(state.filter.level_for(target));
  state.loggers.emplace(std::string(target), created);
  return created;
}

}  // namespace

// For example, "info,,tarno_lsp=debug,a b" yields two directives and one note, about "a b".
LogFilter LogFilter::parse(std::string_view text, std::vector<std::string>& notes) {
  LogFilter filter;
  while (true) {
    const std::size_t comma = text.find(',');
    // For the last part `comma` is npos, and `substr` then takes all that is left.
    const std::string_view part = trim(text.substr(0, comma));
    if (!part.empty()) {
      tl::expected<Directive, std::string> directive = parse_directive(part);
      if (directive) {
        filter.directives_.push_back(std::move(*directive));
      } else {
        notes.push_back(fmt::format("ignoring `{}`: {}", part, directive.error()));
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // "off" is a directive too, so a filter of just "off" stays silent rather than falling back to
  // errors.
  if (filter.directives_.empty()) filter.directives_.push_back(Directive{std::nullopt, Level::err});
  return filter;
}

// With "info,tarno_lsp=debug,tarno_lsp::server=warn", the target "tarno_lsp::server::io" gets
// warn, "tarno_lsp::client" gets debug and "default" gets info.
Level LogFilter::level_for(std::string_view target) const {
  std::optional<Level> chosen;
  std::size_t chosen_length = 0;
  for (const Directive& directive : directives_) {
    // A directive without a target covers everything but counts as length 0, so a matching named
    // one outranks it in either order.
    const std::size_t length = directive.target ? directive.target->size() : 0;
    if (directive.target && !covers(*directive.target, target)) continue;
    // Strictly less, so that of two equally long matches the later one replaces the earlier.
    if (chosen && length < chosen_length) continue;
    chosen = directive.level;
    chosen_length = length;
  }
  return chosen.value_or(Level::off);
}

tl::expected<void, std::string> install_logging(LogFilter filter) {
  Registry& state = registry();
  std::lock_guard lock(state.mutex);
  // A second call changes nothing: the first filter and sink stay in force.
  if (state.installed) return tl::make_unexpected(std::string("a process-wide log sink is already installed"));
  state.installed = true;
  state.filter = std::move(filter);
  state.sink = std::make_shared<StderrLineSink>();
  // Comes after the filter and the sink are set, since `make_logger` reads both. The logger also
  // enters the map, so `logger("default")` returns this same object.
  spdlog::set_default_logger(make_logger(state, default_target));
  return {};
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  Registry& state = registry();
  std::lock_guard lock(state.mutex);
  // This fallback is not stored under `target`, so a call after installation creates the target's
  // own logger. A pointer kept from before still refers to the old default.
  if (!state.installed) return spdlog::default_logger();
  if (auto found = state.loggers.find(target); found != state.loggers.end()) return found->second;
  return make_logger(state, target);
}

std::shared_ptr<spdlog::logger> server_logger() { return logger("tarno_lsp"); }

}  // namespace tarno_lsp
