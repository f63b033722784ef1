// The run-time builtins that act on one live item: scrolling, selections and the
// clipboard of text items, font metrics, gestures, context menus, windows and paths.
#include <cmath>
#include <cstdint>

#include "core/builtins/window_actions.h"
#include "core/item_tree/item_tree.h"
#include "core/items/flickable/flickable.h"
#include "core/items/input_items/input_items.h"
#include "core/items/path/path.h"
#include "core/items/text/text_input.h"
#include "core/items/text/text_items.h"
#include "core/items/window_item.h"
#include "core/window/window_adapter.h"
#include "interpreter/runtime_builtins.h"

namespace tarno_interpreter::eval {

namespace {

using K = i_tarno_compiler::BuiltinFunctionKind;
namespace items = i_tarno_core::items;
using i_tarno_core::item_tree::ItemRc;
using i_tarno_core::window::WindowAdapterRc;

// The window of the item's tree, made when it has none yet; null without a platform.
WindowAdapterRc window_of(const ItemRc& item) {
  WindowAdapterRc adapter;
  item.item_tree().vtable()->window_adapter(item.item_tree().borrow(), true, adapter);
  return adapter;
}

class ItemArguments {
 public:
  explicit ItemArguments(std::vector<Value> values) : values_(std::move(values)) {}
  Value next() { return next_ < values_.size() ? std::move(values_[next_++]) : Value(); }
  float f32() { return static_cast<float>(next().number_or(0)); }
  std::int32_t i32() { return detail::saturating_from_number<std::int32_t>(next().number_or(0)); }
  i_tarno_core::LogicalPosition position() {
    return next().try_into<i_tarno_core::LogicalPosition>().value_or(i_tarno_core::LogicalPosition{});
  }
  items::ScrollBehavior behavior() { return scroll_behavior_of(next()); }

 private:
  std::vector<Value> values_;
  std::size_t next_ = 0;
};

Value font_metrics(const i_tarno_core::item_rendering::FontMetrics& metrics) {
  return Value(Struct{{"ascent", Value::number(metrics.ascent)},
                      {"descent", Value::number(metrics.descent)},
                      {"x-height", Value::number(metrics.x_height)},
                      {"cap-height", Value::number(metrics.cap_height)}});
}

// Runs `action` on the item as a T with its window; none for an item of another class,
// void (nothing done) without a window.
template <class T, class Action>
std::optional<Value> with_window(const ItemRc& item, Action&& action) {
  auto mapped = item.downcast<T>();
  if (!mapped) return std::nullopt;
  WindowAdapterRc adapter = window_of(item);
  if (!adapter) return Value();
  return action(*mapped, adapter);
}

}  // namespace

items::ScrollBehavior scroll_behavior_of(const Value& value) {
  const auto* enumeration = value.get_if<EnumerationValue>();
  if (enumeration != nullptr && enumeration->enumeration == "ScrollBehavior" && enumeration->variant == "smooth") {
    return items::ScrollBehavior::smooth;
  }
  return items::ScrollBehavior::instant;
}

std::optional<Value> call_item_builtin_function(i_tarno_compiler::BuiltinFunction function,
                                                const i_tarno_core::context::TarnoContext* context, const ItemRc& item,
                                                std::vector<Value> values) {
  (void)context;
  ItemArguments args(std::move(values));
  const auto& tree = item.item_tree();
  switch (function.kind) {
    case K::ScrollTo: {
      auto flickable = item.downcast<items::Flickable>();
      if (!flickable) return std::nullopt;
      const auto position = args.position();
      flickable->scroll_to(item, args.behavior(), position);
      return Value();
    }
    case K::EnsureVisible:
      item.try_scroll_into_visible(args.behavior() == items::ScrollBehavior::smooth);
      return Value();
    case K::SetSelectionOffsets: {
      const std::int32_t start = args.i32();
      const std::int32_t end = args.i32();
      return with_window<items::TextInput>(item, [&](items::TextInput& input, const WindowAdapterRc& adapter) {
        input.set_selection_offsets(adapter, item, start, end);
        return Value();
      });
    }
    case K::TextInputSelectAll:
      return with_window<items::TextInput>(item, [&](items::TextInput& input, const WindowAdapterRc& adapter) {
        input.select_all(adapter, item);
        return Value();
      });
    case K::TextInputCut:
      return with_window<items::TextInput>(item, [&](items::TextInput& input, const WindowAdapterRc& adapter) {
        input.cut(adapter, item);
        return Value();
      });
    case K::TextInputCopy:
      return with_window<items::TextInput>(item, [&](items::TextInput& input, const WindowAdapterRc& adapter) {
        input.copy_clipboard(adapter, i_tarno_core::context::ClipboardKind::DefaultClipboard);
        return Value();
      });
    case K::TextInputPaste:
      return with_window<items::TextInput>(item, [&](items::TextInput& input, const WindowAdapterRc& adapter) {
        input.paste_clipboard(adapter, item, i_tarno_core::context::ClipboardKind::DefaultClipboard);
        return Value();
      });
    case K::TextInputUndo:
      return with_window<items::TextInput>(item, [&](items::TextInput& input, const WindowAdapterRc& adapter) {
        input.undo(adapter, item);
        return Value();
      });
    case K::TextInputRedo:
      return with_window<items::TextInput>(item, [&](items::TextInput& input, const WindowAdapterRc& adapter) {
        input.redo(adapter, item);
        return Value();
      });
    case K::TextInputClearSelection: {
      auto input = item.downcast<items::TextInput>();
      if (!input) return std::nullopt;
      input->clear_selection();
      return Value();
    }
    case K::HasSelection: {
      auto input = item.downcast<items::TextInput>();
      if (!input) return std::nullopt;
      const auto [anchor, cursor] = input->selection_anchor_and_cursor();
      return Value::boolean(anchor != cursor);
    }
    case K::StyledTextSetSelectionOffsets: {
      auto text = item.downcast<items::StyledTextItem>();
      if (!text) return std::nullopt;
      const std::int32_t start = args.i32();
      text->set_selection_offsets(start, args.i32());
      return Value();
    }
    case K::StyledTextSelectAll:
    case K::StyledTextClearSelection: {
      auto text = item.downcast<items::StyledTextItem>();
      if (!text) return std::nullopt;
      if (function.kind == K::StyledTextSelectAll) {
        text->select_all();
      } else {
        text->clear_selection();
      }
      return Value();
    }
    case K::StyledTextCopy:
      return with_window<items::StyledTextItem>(item, [&](items::StyledTextItem& text, const WindowAdapterRc& adapter) {
        text.copy_clipboard(adapter, i_tarno_core::context::ClipboardKind::DefaultClipboard);
        return Value();
      });
    case K::StyledTextHasSelection: {
      auto text = item.downcast<items::StyledTextItem>();
      if (!text) return std::nullopt;
      return Value::boolean(text->selection_range().has_value());
    }
    case K::ItemFontMetrics: {
      WindowAdapterRc adapter = window_of(item);
      if (!adapter) return font_metrics({});
      return font_metrics(i_tarno_core::items::text_item_font_metrics(adapter, item));
    }
    case K::SwipeGestureHandlerCancel: {
      auto handler = item.downcast<items::SwipeGestureHandler>();
      if (!handler) return std::nullopt;
      handler->cancel();
      return Value();
    }
    case K::ContextMenuClose:
    case K::ContextMenuIsOpen: {
      auto menu = item.downcast<items::ContextMenu>();
      if (!menu) return std::nullopt;
      if (function.kind == K::ContextMenuIsOpen) {
        return Value::boolean(i_tarno_core::builtin_functions::context_menu_is_open(*menu, tree));
      }
      i_tarno_core::builtin_functions::context_menu_close(*menu, tree);
      return Value();
    }
    case K::WindowClose:
      if (!item.downcast<items::WindowItem>()) return std::nullopt;
      return Value::boolean(i_tarno_core::builtin_functions::window_close(tree, item.index()));
    case K::WindowHide:
      if (!item.downcast<items::WindowItem>()) return std::nullopt;
      i_tarno_core::builtin_functions::window_hide(tree, item.index());
      return Value();
    case K::ItemAbsolutePosition:
      return Value::from(i_tarno_core::builtin_functions::item_absolute_position(tree, item.index()));
    case K::PathPointAt:
    case K::PathAngleAt: {
      auto path = item.downcast<items::Path>();
      if (!path) return std::nullopt;
      const float progress = args.f32();
      if (function.kind == K::PathPointAt) {
        const auto point = path->point_at(item, progress);
        return Value::from(i_tarno_core::LogicalPosition{point.x, point.y});
      }
      const auto sample = path->sample_at(item, progress);
      return Value::number(sample ? sample->second : 0.0f);
    }
    default: return std::nullopt;
  }
}

}  // namespace tarno_interpreter::eval
