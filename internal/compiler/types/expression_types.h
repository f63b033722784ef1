// Small value records that expressions carry: images, gradient shapes, easing
// curves, mouse cursors and orientations.
//
// Plain values, copied by value or element by element. The generic records
// (`RadialGradientShape`, `MouseCursorInner`) are shared by the compiler's
// expression tree, the low-level representation and plain numbers, so they own
// their expressions through `Box` and know nothing of any one expression type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "compiler/support/box.h"
#include "compiler/syntax/debug_text.h"
#include "compiler/syntax/source_path.h"

namespace i_tarno_compiler {

enum class Orientation : std::uint8_t { Horizontal, Vertical };

std::string_view orientation_debug_name(Orientation orientation);
// The binary form: the alternative's index in one byte.
void serialize_orientation(std::vector<std::uint8_t>& out, Orientation orientation);

// The index of one resource in the build's table of embedded resources.
struct EmbeddedResourcesIdx {
  std::size_t value = 0;
  bool operator==(const EmbeddedResourcesIdx&) const = default;
};

// "EmbeddedResourcesIdx(3)".
std::string debug_string(EmbeddedResourcesIdx index);

// Where the pixels of an image come from.
struct ImageReference {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Source {
    SourcePath path;
    bool operator==(const Source&) const = default;
  };
  struct DataUri {
    std::string data;
    bool operator==(const DataUri&) const = default;
  };
  // The file content itself; the extension tells the decoder the format.
  struct EmbeddedData {
    EmbeddedResourcesIdx resource_id;
    std::string extension;
    bool operator==(const EmbeddedData&) const = default;
  };
  struct EmbeddedTexture {
    EmbeddedResourcesIdx resource_id;
    bool operator==(const EmbeddedTexture&) const = default;
  };
  using Value = std::variant<None, Source, DataUri, EmbeddedData, EmbeddedTexture>;
  Value value;

  bool operator==(const ImageReference&) const = default;
};

std::string debug_string(const ImageReference& reference, bool alternate = false);

struct EasingCurve {
  struct Linear {
    bool operator==(const Linear&) const = default;
  };
  // The four arguments in the order written: x1, y1, x2, y2.
  struct CubicBezier {
    std::array<float, 4> points{};
    bool operator==(const CubicBezier&) const = default;
  };
  struct EaseInElastic {
    bool operator==(const EaseInElastic&) const = default;
  };
  struct EaseOutElastic {
    bool operator==(const EaseOutElastic&) const = default;
  };
  struct EaseInOutElastic {
    bool operator==(const EaseInOutElastic&) const = default;
  };
  struct EaseInBounce {
    bool operator==(const EaseInBounce&) const = default;
  };
  struct EaseOutBounce {
    bool operator==(const EaseOutBounce&) const = default;
  };
  struct EaseInOutBounce {
    bool operator==(const EaseInOutBounce&) const = default;
  };
  struct Spring {
    float value = 0;
    bool operator==(const Spring&) const = default;
  };
  using Value = std::variant<Linear, CubicBezier, EaseInElastic, EaseOutElastic, EaseInOutElastic, EaseInBounce,
                             EaseOutBounce, EaseInOutBounce, Spring>;
  Value value;

  bool operator==(const EasingCurve&) const = default;
};

std::string debug_string(const EasingCurve& curve, bool alternate = false);

// The shape of a radial gradient over the expression kind `E`. An absent
// radius means that none was written; the renderer then picks the default.
template <class E>
struct RadialGradientShape {
  struct Circle {
    std::optional<Box<E>> radius;
  };
  // Both radii in the order written.
  struct Ellipse {
    std::optional<std::pair<Box<E>, Box<E>>> radii;
  };
  using Value = std::variant<Circle, Ellipse>;
  Value value;

  // The same shape over another expression kind: `f` is applied to each held
  // expression, the circle's radius or the ellipse's first then second radius.
  template <class F>
  auto map(F&& f) const -> RadialGradientShape<std::remove_cvref_t<std::invoke_result_t<F&, const E&>>> {
    using Target = std::remove_cvref_t<std::invoke_result_t<F&, const E&>>;
    using Shape = RadialGradientShape<Target>;
    if (const auto* circle = std::get_if<Circle>(&value)) {
      if (!circle->radius) return Shape{typename Shape::Circle{}};
      return Shape{typename Shape::Circle{Box<Target>(f(**circle->radius))}};
    }
    const auto& ellipse = std::get<Ellipse>(value);
    if (!ellipse.radii) return Shape{typename Shape::Ellipse{}};
    Box<Target> first(f(*ellipse.radii->first));
    Box<Target> second(f(*ellipse.radii->second));
    return Shape{typename Shape::Ellipse{std::pair<Box<Target>, Box<Target>>(std::move(first), std::move(second))}};
  }

  // The held expressions in the order written.
  template <class F>
  void for_each(F&& f) const {
    if (const auto* circle = std::get_if<Circle>(&value)) {
      if (circle->radius) f(**circle->radius);
      return;
    }
    const auto& ellipse = std::get<Ellipse>(value);
    if (!ellipse.radii) return;
    f(*ellipse.radii->first);
    f(*ellipse.radii->second);
  }
  template <class F>
  void for_each_mut(F&& f) {
    if (auto* circle = std::get_if<Circle>(&value)) {
      if (circle->radius) f(**circle->radius);
      return;
    }
    auto& ellipse = std::get<Ellipse>(value);
    if (!ellipse.radii) return;
    f(*ellipse.radii->first);
    f(*ellipse.radii->second);
  }
};

// The binary form of a shape: the alternative's index as a variable-length
// integer, one byte for whether radii were written, then the radii through
// `write` (a callable (buffer, const E&) -> tl::expected<void, Error>). Stops
// at the first failing radius and returns its failure; what was written up to
// there stays in `out`.
template <class E, class Write>
auto serialize(std::vector<std::uint8_t>& out, const RadialGradientShape<E>& shape, Write&& write)
    -> std::invoke_result_t<Write&, std::vector<std::uint8_t>&, const E&> {
  using Result = std::invoke_result_t<Write&, std::vector<std::uint8_t>&, const E&>;
  // Both indices are below 128, so the variable-length form is one byte.
  out.push_back(static_cast<std::uint8_t>(shape.value.index()));
  if (const auto* circle = std::get_if<typename RadialGradientShape<E>::Circle>(&shape.value)) {
    if (!circle->radius) {
      out.push_back(0);
      return Result{};
    }
    out.push_back(1);
    return write(out, **circle->radius);
  }
  const auto& ellipse = std::get<typename RadialGradientShape<E>::Ellipse>(shape.value);
  if (!ellipse.radii) {
    out.push_back(0);
    return Result{};
  }
  out.push_back(1);
  if (auto first = write(out, *ellipse.radii->first); !first) return first;
  return write(out, *ellipse.radii->second);
}

// `debug` renders one held expression: (const E&, bool alternate) -> std::string.
template <class E, class Debug>
std::string debug_string(const RadialGradientShape<E>& shape, Debug&& debug, bool alternate = false) {
  if (const auto* circle = std::get_if<typename RadialGradientShape<E>::Circle>(&shape.value)) {
    std::optional<std::string> radius;
    if (circle->radius) radius = debug(**circle->radius, alternate);
    return debug_tuple("Circle", {debug_optional(radius, alternate)}, alternate);
  }
  const auto& ellipse = std::get<typename RadialGradientShape<E>::Ellipse>(shape.value);
  std::optional<std::string> radii;
  if (ellipse.radii)
    radii =
        debug_tuple("", {debug(*ellipse.radii->first, alternate), debug(*ellipse.radii->second, alternate)}, alternate);
  return debug_tuple("Ellipse", {debug_optional(radii, alternate)}, alternate);
}

// A mouse cursor over the expression kind `E`.
template <class E>
struct MouseCursorInner {
  // A value naming one of the builtin cursors.
  struct BuiltIn {
    Box<E> value;
  };
  struct CustomMouseCursor {
    Box<E> image;
    Box<E> hotspot_x;
    Box<E> hotspot_y;
  };
  using Value = std::variant<BuiltIn, CustomMouseCursor>;
  Value value;

  // The held expressions: the builtin value, or image, hotspot x and hotspot y.
  template <class F>
  void for_each(F&& f) const {
    if (const auto* builtin = std::get_if<BuiltIn>(&value)) {
      f(*builtin->value);
      return;
    }
    const auto& custom = std::get<CustomMouseCursor>(value);
    f(*custom.image);
    f(*custom.hotspot_x);
    f(*custom.hotspot_y);
  }
  template <class F>
  void for_each_mut(F&& f) {
    if (auto* builtin = std::get_if<BuiltIn>(&value)) {
      f(*builtin->value);
      return;
    }
    auto& custom = std::get<CustomMouseCursor>(value);
    f(*custom.image);
    f(*custom.hotspot_x);
    f(*custom.hotspot_y);
  }
};

template <class E, class Debug>
std::string debug_string(const MouseCursorInner<E>& cursor, Debug&& debug, bool alternate = false) {
  if (const auto* builtin = std::get_if<typename MouseCursorInner<E>::BuiltIn>(&cursor.value))
    return debug_tuple("BuiltIn", {debug(*builtin->value, alternate)}, alternate);
  const auto& custom = std::get<typename MouseCursorInner<E>::CustomMouseCursor>(cursor.value);
  return debug_record("CustomMouseCursor",
                      {{"image", debug(*custom.image, alternate)},
                       {"hotspot_x", debug(*custom.hotspot_x, alternate)},
                       {"hotspot_y", debug(*custom.hotspot_y, alternate)}},
                      alternate);
}

}  // namespace i_tarno_compiler
