// The values native callbacks exchange with interpreted handlers: events and menu entries
// as structures, enumeration results, and menu models in both directions.
#include <gtest/gtest.h>

#include "core/callbacks/callback.h"
#include "core/rtti/rtti.h"
#include "interpreter/value.h"

namespace tarno_interpreter {
namespace {

namespace input = i_tarno_core::input;
namespace items = i_tarno_core::items;
namespace model = i_tarno_core::model;
using i_tarno_core::LogicalPosition;

// Sets text, booleans, a nested shortcut and an enumeration, so that one entry takes the
// conversion through several kinds of field.
items::MenuEntry sample_entry() {
  items::MenuEntry entry;
  entry.title = "Open";
  entry.id = "open-1";
  entry.enabled = true;
  entry.has_sub_menu = true;
  entry.shortcut.key = "o";
  entry.shortcut.modifiers.control = true;
  entry.role = items::MenuItemRole::hide_others;
  return entry;
}

// The other fields keep their defaults, so entries made here differ by title alone.
items::MenuEntry titled(const char* title) {
  items::MenuEntry entry;
  entry.title = title;
  return entry;
}

input::KeyEvent key(const char* text) {
  input::KeyEvent event;
  event.text = text;
  return event;
}

// `try_into` gives an optional, and an empty one never equals a value, so a conversion that fails
// is caught here just like one that changes a field.
template <class T>
void expect_round_trip(const T& original) {
  EXPECT_EQ(Value::from(original).template try_into<T>(), original);
}

TEST(CallbackValues, StructuresCarryTheLanguagesFieldNames) {
  const Value entry = Value::from(sample_entry());
  const Struct* s = entry.get_if<Struct>();
  ASSERT_NE(s, nullptr);
  // Values use the language's names with dashes where the native members have underscores:
  // `has_sub_menu` is "has-sub-menu", and the enumerator `hide_others` is "hide-others".
  EXPECT_EQ(*s->get_field("title"), Value::string("Open"));
  EXPECT_EQ(*s->get_field("has-sub-menu"), Value::boolean(true));
  EXPECT_EQ(*s->get_field("is-separator"), Value::boolean(false));
  EXPECT_EQ(*s->get_field("role"), Value::enumeration("MenuItemRole", "hide-others"));
  // The count catches a field that is added or lost even when none of the checks above reads it.
  EXPECT_EQ(s->fields().size(), 10u);

  // The modifier flags are given in the order alt, control, shift, meta, so the third one makes
  // this a press with shift held.
  input::PointerEvent pointer{items::PointerEventButton::right, items::PointerEventKind::down, {false, false, true, false}, 3};
  const Value event = Value::from(pointer);
  const Struct* p = event.get_if<Struct>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p->get_field("button"), Value::enumeration("PointerEventButton", "right"));
  EXPECT_EQ(*p->get_field("kind"), Value::enumeration("PointerEventKind", "down"));
  EXPECT_EQ(*p->get_field("touch-finger-id"), Value::number(3));
  // Nested structures are compared whole: a missing, extra or renamed flag would make them
  // unequal.
  EXPECT_EQ(*p->get_field("modifiers"), Value(Struct{{"alt", Value::boolean(false)},
                                                      {"control", Value::boolean(false)},
                                                      {"shift", Value::boolean(true)},
                                                      {"meta", Value::boolean(false)}}));

  input::DropEvent drop{input::DataTransfer::from_plain_text("hi"), {4, 5}, items::DragAction::link};
  const Value dropped = Value::from(drop);
  EXPECT_EQ(*dropped.get_if<Struct>()->get_field("proposed-action"), Value::enumeration("DragAction", "link"));
  EXPECT_EQ(*dropped.get_if<Struct>()->get_field("position"), Value::from(LogicalPosition{4, 5}));
}

// The pointer, scroll and key events set different modifier flags (alt and meta, control, shift),
// so a conversion that mixed up the flags would not give back an equal event. The scroll distances
// 1.5 and -2 are exact in floating point and can be compared for equality.
TEST(CallbackValues, RoundTrips) {
  expect_round_trip(sample_entry());
  expect_round_trip(input::PointerEvent{items::PointerEventButton::middle, items::PointerEventKind::move,
                                        {true, false, false, true}, 0});
  expect_round_trip(input::PointerScrollEvent{1.5f, -2, {false, true, false, false}});
  expect_round_trip(input::KeyEvent{"\n", {false, false, true, false}, true});
  expect_round_trip(
      input::DropEvent{input::DataTransfer::from_file_paths({"/a"}), {1, 2}, items::DragAction::copy});
}

TEST(CallbackValues, MissingFieldsAndWrongKindsFail) {
  // A structure with only a title is refused: fields that are absent are not filled with defaults.
  // The same title with the other fields present converts.
  EXPECT_EQ(Value(Struct{{"title", Value::string("Quit")}}).try_into<items::MenuEntry>(), std::nullopt);
  Value whole = Value::from(titled("Quit"));
  EXPECT_EQ(std::move(whole).try_into<items::MenuEntry>(), titled("Quit"));
  // Modifiers without "meta" fail the key event as a whole.
  const Value modifiers(Struct{{"alt", Value::boolean(true)}, {"control", Value::boolean(false)},
                               {"shift", Value::boolean(false)}});
  // The conversion works on a temporary copy, which leaves `modifiers` intact for the key event
  // built from it next.
  EXPECT_EQ(Value(modifiers).try_into<input::KeyboardModifiers>(), std::nullopt);
  EXPECT_EQ(Value(Struct{{"text", Value::string("a")}, {"modifiers", modifiers}, {"repeat", Value::boolean(false)}})
                .try_into<input::KeyEvent>(),
            std::nullopt);
  // Leaving out the modifiers altogether fails the event too, rather than meaning that no modifier
  // is held.
  EXPECT_EQ(Value(Struct{{"text", Value::string("a")}, {"repeat", Value::boolean(false)}}).try_into<input::KeyEvent>(),
            std::nullopt);
  EXPECT_EQ(Value(Struct{{"enabled", Value::number(1)}}).try_into<items::MenuEntry>(), std::nullopt);
  EXPECT_EQ(Value(Struct{{"role", Value::enumeration("DragAction", "none")}}).try_into<items::MenuEntry>(),
            std::nullopt);
  // A plain string is not taken as the title of an entry.
  EXPECT_EQ(Value::string("Quit").try_into<items::MenuEntry>(), std::nullopt);
  EXPECT_EQ(Value(Struct{{"modifiers", Value::boolean(true)}}).try_into<input::KeyEvent>(), std::nullopt);
}

// Each value is tried as both types, and `nullopt` stands for a refused conversion. The name of
// the enumeration and the name of its value must both fit: "accept" of `EventResult` is no
// `DragAction`, and "maybe" is neither. The action `none` is a real result and must not be
// confused with a refusal. Strings and numbers are refused even where their content would fit.
TEST(CallbackValues, EventResultAndDragActionFromTheirEnumerationsOnly) {
  struct Case {
    Value value;
    std::optional<items::EventResult> result;
    std::optional<items::DragAction> action;
  };
  const Case cases[] = {
      {Value::enumeration("EventResult", "accept"), items::EventResult::accept, std::nullopt},
      {Value::enumeration("EventResult", "reject"), items::EventResult::reject, std::nullopt},
      {Value::enumeration("EventResult", "maybe"), std::nullopt, std::nullopt},
      {Value::enumeration("DragAction", "move"), std::nullopt, items::DragAction::move},
      {Value::enumeration("DragAction", "none"), std::nullopt, items::DragAction::none},
      {Value::string("accept"), std::nullopt, std::nullopt},
      {Value::number(1), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(static_cast<int>(c.value.type())));
    // Both conversions start from a copy, since the case's value is const and is needed twice.
    EXPECT_EQ(Value(c.value).try_into<items::EventResult>(), c.result);
    EXPECT_EQ(Value(c.value).try_into<items::DragAction>(), c.action);
  }
}

TEST(CallbackValues, MenuModelsAreUnwrappedOrAdapted) {
  // A typed model goes into a value and comes back as the very same model.
  auto entries = model::VecModel<items::MenuEntry>::make({sample_entry()});
  Value wrapped = Value::from(entries);
  ASSERT_EQ(wrapped.type(), ValueType::model);
  // Seen through the value, the typed model gives its rows as values, although it still holds
  // native entries.
  EXPECT_EQ(wrapped.get_if<ModelValue>()->row_data(0), Value::from(sample_entry()));
  EXPECT_EQ(Value(wrapped).try_into<model::ModelRc<items::MenuEntry>>(), entries);

  // A model of values is adapted: rows convert on access, writes convert back.
  auto values = model::VecModel<Value>::make(
      {Value::from(titled("A")), Value::number(2), Value::from(titled("C"))});
  // The adapter works on the rows of `values` itself, not on a snapshot, so the write further down
  // can be seen in `values`.
  auto adapted = Value(values).try_into<model::ModelRc<items::MenuEntry>>();
  ASSERT_TRUE(adapted);
  ASSERT_EQ(adapted->row_count(), 3u);
  EXPECT_EQ(adapted->row_data(0), (titled("A")));
  // Row 1 holds the number 2, which is no menu entry. It reads as nothing but still counts as a
  // row, so the rows after it keep their indexes.
  EXPECT_EQ(adapted->row_data(1), std::nullopt);
  EXPECT_EQ(adapted->row_data(2)->title, "C");
  // Writing does not depend on what the row held before: the number is replaced by the entry
  // converted to a value.
  adapted->set_row_data(1, titled("B"));
  EXPECT_EQ(values.row_data(1), Value::from(titled("B")));
  // And handing the adapter back gives the original value model.
  EXPECT_EQ(*Value::from(*adapted).get_if<ModelValue>(), values);

  // An empty model value converts to a typed model without rows, which is a success; the string
  // after it gives no model at all.
  EXPECT_TRUE(Value(ModelValue()).try_into<model::ModelRc<items::MenuEntry>>()->is_empty());
  EXPECT_EQ(Value::string("x").try_into<model::ModelRc<items::MenuEntry>>(), std::nullopt);
}

TEST(CallbackValues, AdaptedModelsReportTheirChangesToBindings) {
  auto values = model::VecModel<Value>::make({Value::from(titled("A"))});
  auto adapted = *Value(values).try_into<model::ModelRc<items::MenuEntry>>();
  i_tarno_core::properties::Property<i_tarno_core::string::SharedString> title;
  // `row_data_tracked` makes the binding depend on row 0 of the adapter, while the change below is
  // made on the model underneath, so the adapter has to pass it on.
  title.set_binding([&] { return adapted.row_data_tracked(0).value_or(items::MenuEntry{}).title; });
  // This first read evaluates the binding and so registers its dependency. Without it the binding
  // would first run after the change and give "Z" even if no change were ever reported.
  EXPECT_EQ(title.get(), "A");
  values.set_row_data(0, Value::from(titled("Z")));
  EXPECT_EQ(title.get(), "Z");
}

// A native item whose callbacks cover the conversions in both directions: structures as arguments,
// and nothing, an enumeration or a model as the result.
struct MenuItem {
  i_tarno_core::callbacks::Callback<void(items::MenuEntry)> activated;
  i_tarno_core::callbacks::Callback<model::ModelRc<items::MenuEntry>(items::MenuEntry)> sub_menu;
  i_tarno_core::callbacks::Callback<items::EventResult(input::KeyEvent)> key_pressed;
  i_tarno_core::callbacks::Callback<items::DragAction(input::DropEvent)> dropped;
  i_tarno_core::callbacks::Callback<void(LogicalPosition)> show;
};

TEST(CallbackValues, InterpretedHandlersOfNativeCallbacks) {
  using i_tarno_core::rtti::FieldCallbackInfo;
  MenuItem item;
  std::vector<Value> seen;
  // `assign` replaces what an earlier call left, so each check sees the arguments of the latest
  // call only. The values are copied out because a span does not own them.
  auto record = [&](std::span<const Value> args) {
    seen.assign(args.begin(), args.end());
    return Value();
  };
  // The handler is set through a pointer to the member and deals in values only. The native call
  // converts its arguments to values before the handler runs, and the handler's result back to the
  // callback's own return type.
  FieldCallbackInfo<MenuItem, void(items::MenuEntry), Value>(&MenuItem::activated).set_handler(item, record);
  item.activated.call(sample_entry());
  EXPECT_EQ(seen, std::vector<Value>{Value::from(sample_entry())});

  FieldCallbackInfo<MenuItem, void(LogicalPosition), Value>(&MenuItem::show).set_handler(item, record);
  item.show.call(LogicalPosition{3, 4});
  EXPECT_EQ(seen, std::vector<Value>{Value(Struct{{"x", Value::number(3)}, {"y", Value::number(4)}})});

  auto children = model::VecModel<Value>::make({Value::from(titled("Child"))});
  // The handler returns a model of values where the callback promises a model of entries, so the
  // result is adapted and its rows convert as they are read.
  FieldCallbackInfo<MenuItem, model::ModelRc<items::MenuEntry>(items::MenuEntry), Value>(&MenuItem::sub_menu)
      .set_handler(item, [&](std::span<const Value>) { return Value(children); });
  model::ModelRc<items::MenuEntry> sub = item.sub_menu.call(sample_entry());
  EXPECT_EQ(sub.row_data(0)->title, "Child");
  // Without a handler: the empty model.
  MenuItem bare;
  EXPECT_TRUE(bare.sub_menu.call(sample_entry()).is_empty());

  FieldCallbackInfo<MenuItem, items::EventResult(input::KeyEvent), Value>(&MenuItem::key_pressed)
      .set_handler(item, [](std::span<const Value> args) {
        // The pointer leads into the structure held by the argument, so it is used only within the
        // call.
        const Value* text = args[0].get_if<Struct>()->get_field("text");
        return Value::enumeration("EventResult", *text == Value::string("a") ? "accept" : "reject");
      });
  EXPECT_EQ(item.key_pressed.call(key("a")), items::EventResult::accept);
  EXPECT_EQ(item.key_pressed.call(key("b")), items::EventResult::reject);

  FieldCallbackInfo<MenuItem, items::DragAction(input::DropEvent), Value>(&MenuItem::dropped)
      .set_handler(item, [](std::span<const Value> args) {
        // The action goes back just as it came in: `move` becomes an enumeration value inside the
        // event's structure, and the returned value converts to `move` again.
        return *args[0].get_if<Struct>()->get_field("proposed-action");
      });
  EXPECT_EQ(item.dropped.call(input::DropEvent{{}, {}, items::DragAction::move}), items::DragAction::move);
}

}  // namespace
}  // namespace tarno_interpreter
