// Two-way links of the interpreter's own properties: with each other, and to the model
// data of a repeated sub-tree.
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "interpreter/bindings.h"

namespace tarno_interpreter {
namespace {

namespace model = i_tarno_core::model;
using bindings::ModelDataLink;
using i_tarno_core::properties::Property;

// Property slots of the repeated instance. The link reads its row through the first two, and the
// third is the property that gets linked; the fixture makes the instance with 3 slots, so a
// further index needs a larger count there.
constexpr std::size_t model_data = 0, index = 1, bound = 2;

// The age sits one structure deeper than the name, so the path {"info", "age"} crosses two levels
// while {"name"} crosses one.
Value row(std::string_view name, double age) {
  return Value(Struct{{"name", Value::string(name)}, {"info", Value(Struct{{"age", Value::number(age)}})}});
}

// A parent with one repeater over a model of rows, and the repeated instance of one row,
// refreshed from the model the way the repeater does when a row changes.
struct Fixture {
  // Row 0 is ann and row 1 is bob. The default row index is 1, so a test that reads 40 has used
  // the index and not just the first row.
  std::shared_ptr<model::VecModel<Value>> rows =
      std::make_shared<model::VecModel<Value>>(std::vector<Value>{row("ann", 30), row("bob", 40)});
  // The fixture's pointer is what keeps the parent alive: resetting it is how a test makes the
  // parent disappear under a living instance.
  std::shared_ptr<SubComponentInstance> parent = std::make_shared<SubComponentInstance>(0, 1);
  std::shared_ptr<SubComponentInstance> instance = std::make_shared<SubComponentInstance>(3, 0);

  // The index is cast to an unsigned row number and that row is read at once, so only 0 and 1 may
  // be passed. Tests for odd indices start from a valid one and set the index property afterwards.
  explicit Fixture(double row_index = 1) {
    parent->repeater(0).model_property().set(model::ModelRc<Value>(rows));
    instance->parent = parent;
    instance->property(index).set(Value::number(row_index));
    refresh(static_cast<std::size_t>(row_index));
  }
  // Copies the model's row into the instance. No repeater does this here, so a change made
  // directly on the model stays unseen until this is called. The row must exist, because the
  // result is dereferenced unchecked.
  void refresh(std::size_t row) { instance->property(model_data).set(*rows->row_data(row)); }
  Property<Value>& property() { return instance->property(bound); }
  // An empty path links the whole row instead of one of its fields.
  void link(std::vector<std::string> path) {
    bindings::install_property_bindings(property(), ModelDataLink{instance, std::move(path), model_data, index});
  }
};

TEST(ModelDataLink, ReadsTheRowOrItsFieldAndFollowsChanges) {
  Fixture f;
  f.link({"info", "age"});
  EXPECT_EQ(f.property().get(), Value::number(40));
  f.rows->set_row_data(1, row("bob", 41));
  f.refresh(1);
  EXPECT_EQ(f.property().get(), Value::number(41));

  Fixture whole;
  whole.link({});
  EXPECT_EQ(whole.property().get(), row("bob", 40));
}

TEST(ModelDataLink, WritesReachTheModelOnceAndShowAtOnce) {
  Fixture f;
  f.link({"info", "age"});
  EXPECT_EQ(f.property().get(), Value::number(40));
  f.property().set(Value::number(45));
  // There is no refresh between the write and this read, so the new value has to show without the
  // model's row being copied back into the instance.
  EXPECT_EQ(f.property().get(), Value::number(45));
  EXPECT_EQ(f.rows->row_data(1), row("bob", 45));
  EXPECT_EQ(f.rows->row_data(0), row("ann", 30));

  Fixture whole;
  whole.link({});
  whole.property().set(row("cy", 9));
  EXPECT_EQ(whole.rows->row_data(1), row("cy", 9));
}

TEST(ModelDataLink, RowIndexSaturates) {
  struct Case {
    double index;
    std::size_t written_row;  // the row that changes, or none beyond the model
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A negative index and NaN become 0, 0.9 is cut down to 0, and 1e30 ends up past the model. The
  // 99 only has to differ from both rows, so that for 1e30 neither of them may change.
  const Case cases[] = {{-3, 0}, {nan, 0}, {0.9, 0}, {1, 1}, {1e30, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Fixture f(0);
    f.link({"name"});
    // Only the index moves; the row data stays that of row 0. The written row is thus decided by
    // the index property alone.
    f.instance->property(index).set(Value::number(c.index));
    f.property().set(Value::string("zed"));
    for (std::size_t r = 0; r < 2; ++r) {
      const Value data = *f.rows->row_data(r);
      // Compares two truth values, which checks both that the expected row took the write and that
      // the other row did not.
      EXPECT_EQ(*data.get_if<Struct>()->get_field("name") == Value::string("zed"), r == c.written_row) << "row " << r;
    }
  }
}

TEST(ModelDataLink, WritesThatCannotBeDeliveredAreDropped) {
  struct Counting : model::VecModel<Value> {
    using VecModel::VecModel;
    int writes = 0;
    // Counts before forwarding, so a call for a row out of range would show up too. A count of 0
    // means that the link never called the model.
    void set_row_data(std::size_t r, Value data) override {
      ++writes;
      VecModel::set_row_data(r, std::move(data));
    }
  };
  auto make = [] {
    auto f = std::make_unique<Fixture>();
    auto counting = std::make_shared<Counting>(std::vector<Value>{row("ann", 30), row("bob", 40)});
    // The fixture and the repeater must share the counting model. The instance keeps the row
    // copied from the first model, which has equal contents, so no refresh is needed.
    f->rows = counting;
    f->parent->repeater(0).model_property().set(model::ModelRc<Value>(counting));
    f->link({"info", "age"});
    f->property().get();
    return std::pair{std::move(f), counting};
  };
  {  // The value already in the row: no write.
    auto [f, counting] = make();
    // Bob's age is 40 already.
    f->property().set(Value::number(40));
    EXPECT_EQ(counting->writes, 0);
  }
  {  // Index that is no number.
    auto [f, counting] = make();
    // The text "1" is not converted to the number 1. The property still takes the written value;
    // only the delivery to the model is dropped.
    f->instance->property(index).set(Value::string("1"));
    f->property().set(Value::number(1));
    EXPECT_EQ(counting->writes, 0);
    EXPECT_EQ(f->property().get(), Value::number(1));
  }
  {  // Parent gone.
    auto [f, counting] = make();
    f->parent.reset();
    f->property().set(Value::number(2));
    EXPECT_EQ(counting->writes, 0);
    EXPECT_EQ(f->property().get(), Value::number(2));
  }
  {  // No model.
    auto [f, counting] = make();
    f->parent->repeater(0).model_property().set(model::ModelRc<Value>());
    f->property().set(Value::number(3));
    EXPECT_EQ(counting->writes, 0);
  }
  {  // A row the model does not have (it shrank since the row was made).
    auto [f, counting] = make();
    // The instance still holds bob's row, so the path resolves as before and only the row number 7
    // is out of range for two rows.
    f->instance->property(index).set(Value::number(7));
    f->property().set(Value::number(5));
    EXPECT_EQ(counting->writes, 0);
    EXPECT_EQ(f->property().get(), Value::number(5));
  }
  {  // A path through a field that is no structure.
    auto [f, counting] = make();
    f->instance->property(model_data).set(Value(Struct{{"info", Value::number(5)}}));
    f->property().set(Value::number(4));
    EXPECT_EQ(counting->writes, 0);
  }
}

TEST(ModelDataLink, NothingToReadKeepsTheLastValue) {
  Fixture f;
  f.link({"info", "age"});
  EXPECT_EQ(f.property().get(), Value::number(40));
  // A missing field, a void field, then the instance gone.
  f.instance->property(model_data).set(Value(Struct{{"info", Value(Struct{})}}));
  EXPECT_EQ(f.property().get(), Value::number(40));
  // A void age counts as nothing to read, just like the missing field before it, so 40 stays.
  f.instance->property(model_data).set(Value(Struct{{"info", Value(Struct{{"age", Value()}})}}));
  EXPECT_EQ(f.property().get(), Value::number(40));

  // This property does not belong to the instance, so it can still be read and written once the
  // instance is gone.
  Property<Value> outside;
  bindings::install_property_bindings(outside, ModelDataLink{f.instance, {"name"}, model_data, index});
  outside.set(Value::string("kept"));
  f.instance.reset();
  // Forces the next read to evaluate the binding again. Otherwise the read could return the cached
  // text without ever meeting the missing instance.
  outside.handle().binding()->dirty = true;
  EXPECT_EQ(outside.get(), Value::string("kept"));
  outside.set(Value::string("still"));
  EXPECT_EQ(outside.get(), Value::string("still"));
}

TEST(ModelDataLink, TwoWayLinkWithTheModelLinkedPropertySecondReachesTheModel) {
  Fixture f;
  f.link({"name"});
  Property<Value> other(Value::string("other"));
  // The second argument's value wins, so "other" gives way to "bob", and later writes to the first
  // property must pass through the second one's model link.
  bindings::install_property_bindings(other, f.property());
  EXPECT_EQ(other.get(), Value::string("bob"));
  other.set(Value::string("eve"));
  const Value data = *f.rows->row_data(1);
  EXPECT_EQ(*data.get_if<Struct>()->get_field("name"), Value::string("eve"));
  EXPECT_EQ(f.property().get(), Value::string("eve"));
}

TEST(ValueTwoWayLinks, SameResultsAsPropertyLinks) {
  Property<Value> a(Value::number(1)), b(Value::number(2)), c(Value::number(3));
  bindings::install_property_bindings(a, b);
  EXPECT_EQ(a.get(), Value::number(2));
  a.set(Value::string("five"));
  EXPECT_EQ(b.get(), Value::string("five"));

  // A bound second property keeps driving the group.
  Property<Value> source(Value::number(10));
  // Doubles the source: 10 gives 20 and, after the change, 11 gives 22. The link to d must keep
  // this binding although c is the second argument.
  c.set_binding([&] { return Value::number(*source.get().get_if<double>() * 2); });
  Property<Value> d;
  bindings::install_property_bindings(d, c);
  EXPECT_EQ(d.get(), Value::number(20));
  source.set(Value::number(11));
  EXPECT_EQ(d.get(), Value::number(22));
  EXPECT_EQ(c.get(), Value::number(22));

  // Joining the two groups: every member shows the second argument's value.
  bindings::install_property_bindings(a, d);
  // b was never linked to d itself; it gets 22 through its earlier link with a.
  EXPECT_EQ(b.get(), Value::number(22));
  b.set(Value::number(0));
  EXPECT_EQ(c.get(), Value::number(0));
  EXPECT_EQ(d.get(), Value::number(0));
}

TEST(ValueTwoWayLinks, LinksWithinOneGroupDoNothing) {
  Property<Value> source(Value::number(1));
  Property<Value> a(Value::number(10)), b(Value::number(20)), c(Value::number(30)), d(Value::number(40));
  bindings::install_property_bindings(a, b);
  bindings::install_property_bindings(c, d);
  bindings::install_property_bindings(a, c);
  // Set on one member after the three links, this binding drives all four: a source of 5 gives 6
  // everywhere.
  a.set_binding([&] { return Value::number(*source.get().get_if<double>() + 1); });
  // Self, same group directly, and across the joined groups, both ways.
  const std::pair<Property<Value>*, Property<Value>*> pairs[] = {
      {&a, &a}, {&d, &d}, {&a, &b}, {&b, &a}, {&c, &d}, {&b, &d}, {&d, &a}, {&c, &b}};
  // Each of these links joins properties that already share a group. None may drop the binding or
  // make the group depend on itself, which the reads after the source change would reveal.
  for (auto [first, second] : pairs) bindings::install_property_bindings(*first, *second);
  source.set(Value::number(5));
  for (Property<Value>* member : {&a, &b, &c, &d}) EXPECT_EQ(member->get(), Value::number(6));
  d.set(Value::string("x"));
  for (Property<Value>* member : {&a, &b, &c, &d}) EXPECT_EQ(member->get(), Value::string("x"));
}

}  // namespace
}  // namespace tarno_interpreter
