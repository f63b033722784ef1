#include "core/input/mouse_event.h"

#include <algorithm>

#include "core/context/tarno_context.h"

namespace i_tarno_core::input {

std::optional<LogicalPosition> MouseEvent::position() const {
  return std::visit(
      [](const auto& k) -> std::optional<LogicalPosition> {
        if constexpr (std::is_same_v<std::decay_t<decltype(k)>, Exit>)
          return std::nullopt;
        else
          return k.position;
      },
      kind);
}

void MouseEvent::transform(const AffineTransform& transform) {
  std::visit(
      [&transform](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (!std::is_same_v<K, Exit>) k.position = transform.apply(k.position);
        if constexpr (std::is_same_v<K, Moved>)
          for (auto& sample : k.samples) sample.first = transform.apply(sample.first);
      },
      kind);
}

MouseEvent ClickState::check_repeat(MouseEvent event, const context::TarnoContext& context) {
  if (auto* released = event.as<MouseEvent::Released>()) {
    released->click_count = click_count_;
    return event;
  }
  auto* pressed = event.as<MouseEvent::Pressed>();
  if (pressed == nullptr) return event;
  const auto since_start = context.platform().duration_since_start().count();
  const std::uint64_t now = since_start < 0 ? 0 : static_cast<std::uint64_t>(since_start);
  const auto interval = static_cast<std::uint64_t>(std::max<std::int64_t>(context.platform().click_interval().count(), 0));
  const float dx = pressed->position.x - position_.x;
  const float dy = pressed->position.y - position_.y;
  const bool continues = time_ && (now > *time_ ? now - *time_ : 0) < interval && pressed->button == button_ &&
                         dx * dx + dy * dy < 100.0f;
  if (continues) {
    ++click_count_;
    time_ = now;
  } else {
    click_count_ = 0;
    time_ = now;
    position_ = pressed->position;
    button_ = pressed->button;
  }
  pressed->click_count = click_count_;
  return event;
}

}  // namespace i_tarno_core::input
