// Debug texts and binary forms of the small expression records.
#include "compiler/types/expression_types.h"

#include <fmt/format.h>

namespace i_tarno_compiler {

// Turns small expression records into debug texts and orientations into their byte form. Images
// and easing curves are variants, so each debug_string hands the held alternative to a local
// visitor, which uses the shared debug helpers for nested values and passes the alternate flag on
// to them.
std::string_view orientation_debug_name(Orientation orientation) {
  switch (orientation) {
    case Orientation::Horizontal: return "Horizontal";
    case Orientation::Vertical: return "Vertical";
  }
  return "Horizontal";
}

// The byte is the enumerator's number, 0 for Horizontal and 1 for Vertical, so reordering the
// enumeration changes the binary form.
void serialize_orientation(std::vector<std::uint8_t>& out, Orientation orientation) {
  out.push_back(static_cast<std::uint8_t>(orientation));
}

std::string debug_string(EmbeddedResourcesIdx index) { return fmt::format("EmbeddedResourcesIdx({})", index.value); }

std::string debug_string(const ImageReference& reference, bool alternate) {
  // One overload per alternative and no generic one: std::visit stops compiling when
  // ImageReference gains an alternative that is not handled here.
  struct Visitor {
    bool alternate;
    std::string operator()(const ImageReference::None&) const { return "None"; }
    std::string operator()(const ImageReference::Source& source) const {
      return debug_tuple("Source", {debug_quoted(source.path.display())}, alternate);
    }
    std::string operator()(const ImageReference::DataUri& uri) const {
      return debug_tuple("DataUri", {debug_quoted(uri.data)}, alternate);
    }
    // The resource index is rendered by its own debug_string, so index 3 appears as
    // EmbeddedResourcesIdx(3) inside the record and not as a bare number.
    std::string operator()(const ImageReference::EmbeddedData& data) const {
      return debug_record(
          "EmbeddedData",
          {{"resource_id", debug_string(data.resource_id)}, {"extension", debug_quoted(data.extension)}}, alternate);
    }
    std::string operator()(const ImageReference::EmbeddedTexture& texture) const {
      return debug_record("EmbeddedTexture", {{"resource_id", debug_string(texture.resource_id)}}, alternate);
    }
  };
  return std::visit(Visitor{alternate}, reference.value);
}

std::string debug_string(const EasingCurve& curve, bool alternate) {
  // Curves without data give their bare name and ignore the alternate flag, as there is nothing to
  // lay out.
  struct Visitor {
    bool alternate;
    std::string operator()(const EasingCurve::Linear&) const { return "Linear"; }
    std::string operator()(const EasingCurve::CubicBezier& bezier) const {
      // The points become four separate entries of the tuple, in stored order x1, y1, x2, y2.
      std::vector<std::string> values;
      for (float point : bezier.points) values.push_back(debug_number(point));
      return debug_tuple("CubicBezier", values, alternate);
    }
    std::string operator()(const EasingCurve::EaseInElastic&) const { return "EaseInElastic"; }
    std::string operator()(const EasingCurve::EaseOutElastic&) const { return "EaseOutElastic"; }
    std::string operator()(const EasingCurve::EaseInOutElastic&) const { return "EaseInOutElastic"; }
    std::string operator()(const EasingCurve::EaseInBounce&) const { return "EaseInBounce"; }
    std::string operator()(const EasingCurve::EaseOutBounce&) const { return "EaseOutBounce"; }
    std::string operator()(const EasingCurve::EaseInOutBounce&) const { return "EaseInOutBounce"; }
    std::string operator()(const EasingCurve::Spring& spring) const {
      return debug_tuple("Spring", {debug_number(spring.value)}, alternate);
    }
  };
  return std::visit(Visitor{alternate}, curve.value);
}

}  // namespace i_tarno_compiler
