// The accessibility tree of a window: node content and identifiers, and the tree on a real
// AT-SPI bus (the session bus's launcher and registry) read and acted on by a real client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <thread>

#include "backends/desktop/accessibility.h"
#include "backends/desktop/atspi.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/session_bus.h"
#include "core/items/clip.h"
#include "core/items/input_items/input_items.h"
#include "core/items/simple_items.h"
#include "core/items/text/text_input.h"
#include "core/window/popup.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;
using core::items::AccessibleRole;
using core::items::AccessibleTextProperty;
using Kind = core::item_tree::AccessibilityActionKind;

// Both parsers take the whole text or nothing: a space before or after the number, a second sign,
// hexadecimal digits or a payload after "nan" give no value instead of a number read from the
// front. The node tests further down rest on this, since accessible properties reach the nodes as
// texts.
TEST(AccessibilityTexts, PropertiesParseAsTheirTypesDefine) {
  const std::pair<const char*, std::optional<double>> floats[] = {
      {"0.5", 0.5}, {"+2", 2.0}, {"-1e3", -1000.0}, {"INF", std::numeric_limits<double>::infinity()},
      {"abc", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"+-1", std::nullopt},
      {"", std::nullopt}, {"nan(1)", std::nullopt}, {"0x10", std::nullopt},
  };
  // The optionals are compared exactly, so a refused text and one that parses as zero are told
  // apart, and infinity can stand in the table like an ordinary number.
  for (const auto& [text, expected] : floats) EXPECT_EQ(parse_float_property(text), expected) << text;
  // NaN is unequal to itself, so a row for it in the table above would fail even with the right
  // result. It is tested by its kind instead.
  EXPECT_TRUE(std::isnan(*parse_float_property("NaN")));
  // The last two rows are the edge of 64 bits: 18446744073709551615 is the largest value that
  // fits, and one more is refused instead of wrapping round to 0. "3.0" is refused although it is
  // a whole number, which the item_count of the slider test below relies on.
  const std::pair<const char*, std::optional<std::uint64_t>> unsigneds[] = {
      {"3", 3}, {"+2", 2}, {"-1", std::nullopt}, {"3.0", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", std::nullopt},
  };
  for (const auto& [text, expected] : unsigneds) EXPECT_EQ(parse_unsigned_property(text), expected) << text;
  // The text is the shortest one that gives the number back, without a trailing ".0". Assistive
  // technology sets numbers while items take texts, so this is the form in which an item gets
  // them.
  EXPECT_EQ(number_as_value_text(2.0), "2");
  EXPECT_EQ(number_as_value_text(0.5), "0.5");
  // Large numbers are written out in digits and not with an exponent: 1e21 becomes a 1 and 21
  // zeros.
  EXPECT_EQ(number_as_value_text(1e21), "1000000000000000000000");
  EXPECT_EQ(number_as_value_text(0.1), "0.1");
}

TEST(AccessibilityIds, TextRunsKeepTheItemBitsAndStopAtTheLargestRunNumber) {
  // A node identifier has the item's index in its low 16 bits and the component's number above
  // them; here component 5, item 7. From bit 38 upwards comes the number of a text run.
  const NodeId item = (NodeId{5} << 16) | 7;
  // Run 0 is stored as 1. With a stored 0 the first run would have the same identifier as the item
  // it belongs to.
  EXPECT_EQ(encode_sub_node_id(item, 0), item | (NodeId{1} << 38));
  // The run bits already there are replaced and not added to: or-ing run 1, stored as 2, onto the
  // 9 would give 11. A run's own identifier can therefore be passed in to get that of another run
  // of the same item.
  EXPECT_EQ(encode_sub_node_id(item | (NodeId{9} << 38), 1), item | (NodeId{2} << 38));
  // The largest index plus one is more than the field takes, so the stored number stops at
  // run_number_max. The next line checks that the clamping left the component and item bits as
  // they were.
  EXPECT_EQ(encode_sub_node_id(item, std::numeric_limits<std::uint32_t>::max()) >> 38, run_number_max);
  EXPECT_EQ(encode_sub_node_id(item, std::numeric_limits<std::uint32_t>::max()) & item_node_mask, item);
}

TEST(AccessibilityIds, ComponentsAreNumberedFromOneAndFreedIdsComeBackLastFirst) {
  // A component gets its number when one of its items is first encoded, and keeps it: the first
  // tree is 1, so its item 0 is 1 * 65536 = 65536, and item 3 of the second tree is 2 * 65536 + 3
  // = 131075. Asking for the first tree again gives 65537, not a new number.
  NodeCollection nodes;
  auto a = core::testing::ItemsTree::make(), b = core::testing::ItemsTree::make(), c = core::testing::ItemsTree::make();
  EXPECT_EQ(nodes.encode_item_node_id(a, 0), NodeId{65536});
  EXPECT_EQ(nodes.encode_item_node_id(b, 3), NodeId{2 * 65536 + 3});
  EXPECT_EQ(nodes.encode_item_node_id(a, 1), NodeId{65537});
  // Item indices beyond 16 bits get no node instead of landing in the component's bits.
  EXPECT_EQ(nodes.encode_item_node_id(a, 65536), std::nullopt);
  // The order matters for what follows: number 1 is freed first and number 2 second, so the next
  // new component takes 2. Number 1 stays free, which lets the lookup of 65536 below come back
  // empty.
  nodes.forget_component(a.borrow().object);
  nodes.forget_component(b.borrow().object);
  EXPECT_EQ(nodes.encode_item_node_id(c, 0), NodeId{2 * 65536});
  EXPECT_FALSE(nodes.item_rc_for_node_id(65536)) << "a forgotten component is found no more";
  // The same identifier range belonged to the second tree a moment ago. It has to lead to the new
  // tree now, with the item index taken from the low 16 bits.
  ASSERT_TRUE(nodes.item_rc_for_node_id(2 * 65536 + 4));
  EXPECT_EQ(nodes.item_rc_for_node_id(2 * 65536 + 4)->index(), 4u);
}

// Accessible properties of a test tree's nodes, as texts in properties so that reads are
// tracked.
struct Accessible {
  // The role is a plain field and not a property, so that changing it after the tree was read
  // notifies nobody. The tests set it once, before the items are initialised.
  AccessibleRole role = AccessibleRole::none;
  // A property missing here is one the item does not give at all, which is different from an empty
  // text. A text that is missing when the node is read also leaves nothing to be tracked, so tests
  // that change one later give it a first value up front, if need be an empty one.
  std::map<AccessibleTextProperty, std::unique_ptr<core::properties::Property<core::string::SharedString>>> texts;
  // One bit for each action kind, at the position of the kind's number: increment is 1u <<
  // unsigned(Kind::increment).
  core::item_tree::SupportedAccessibilityActions actions = 0;
  // Later calls write into the same Property object, because whoever read it depends on that
  // object. Putting a new one in its place would change the text without anyone being told, and
  // the node would keep the old text.
  void set(AccessibleTextProperty property, std::string_view text) {
    auto& slot = texts[property];
    if (!slot) {
      slot = std::make_unique<core::properties::Property<core::string::SharedString>>(core::string::SharedString(text));
    } else {
      slot->set(core::string::SharedString(text));
    }
  }
};

// Stands in for the accessible side of a test tree's widgets: it answers what the tree is asked
// about its items, by item index, and records the actions that come in. The record is what the
// tests compare with what the client did.
struct AccessibleTree {
  // References into this map stay valid while other nodes are added, which the tests use: they
  // keep the result of add() and go on adding.
  std::map<std::uint32_t, Accessible> nodes;
  std::vector<std::pair<std::uint32_t, core::item_tree::AccessibilityAction>> actions;
  // What the item does with an action, as its widget would.
  std::function<void(std::uint32_t, const core::item_tree::AccessibilityAction&)> on_action;

  // The four callbacks keep the address of this object. It must stay where it is and outlive the
  // tree's last question, which is why the tests declare it outside with_desktop.
  void install(core::testing::ItemsTree& tree) {
    tree.accessibility.role = [this](std::uint32_t index) {
      // Looked up with find and not with [], here and below, so that asking about an item does not
      // make an entry for it. An item marked accessible without an entry, as the window's root is
      // in these tests, reports no role of its own.
      auto found = nodes.find(index);
      return found == nodes.end() ? AccessibleRole::none : found->second.role;
    };
    tree.accessibility.property = [this](std::uint32_t index, AccessibleTextProperty property, core::string::SharedString& out) {
      auto found = nodes.find(index);
      // False says that the item does not have the property, and leaves `out` as it was. The
      // caller can so tell a missing text from an empty one.
      if (found == nodes.end()) return false;
      auto text = found->second.texts.find(property);
      if (text == found->second.texts.end()) return false;
      // Read through get() so that a caller evaluating inside a tracker becomes dependent on this
      // text. A later set() then marks the node that was built from it as changed.
      out = text->second->get();
      return true;
    };
    tree.accessibility.action = [this](std::uint32_t index, const core::item_tree::AccessibilityAction& action) {
      // Recorded before the handler runs, and also when there is no handler. Without one the
      // action has no effect on the item, so its texts stay as the test set them.
      actions.emplace_back(index, action);
      if (on_action) on_action(index, action);
    };
    tree.accessibility.supported_actions = [this](std::uint32_t index) {
      auto found = nodes.find(index);
      return found == nodes.end() ? 0u : found->second.actions;
    };
  }
  Accessible& add(core::testing::ItemsTree& tree, std::uint32_t index, AccessibleRole role) {
    // Both halves are needed: the tree has to count the item as accessible, and the callbacks need
    // an entry to answer from. Call install() on the same tree too, or nobody asks this object.
    tree.set_accessible(index);
    nodes[index].role = role;
    return nodes[index];
  }
};

// Nodes are built directly from the items here, without a window or a bus, to see what becomes of
// good, odd and missing property texts.
TEST(AccessibilityNodes, ContentFollowsTheItemsProperties) {
  auto rc = core::testing::ItemsTree::make();
  core::testing::ItemsTree& t = core::testing::ItemsTree::of(rc);
  AccessibleTree accessible;
  accessible.install(t);
  const std::uint32_t root = t.add<core::items::Rectangle>(0, {0, 0, 200, 100});
  const std::uint32_t slider = t.add<core::items::Rectangle>(root, {10, 20, 50, 10});
  const std::uint32_t spin = t.add<core::items::Rectangle>(root, {0, 0, 10, 10});
  const std::uint32_t check = t.add<core::items::Rectangle>(root, {0, 0, 10, 10});
  const std::uint32_t capital = t.add<core::items::Rectangle>(root, {0, 0, 10, 10});
  const std::uint32_t text = t.add<core::items::Rectangle>(root, {0, 0, 10, 10});
  Accessible& s = accessible.add(t, slider, AccessibleRole::slider);
  s.set(AccessibleTextProperty::value, "0.5");
  s.set(AccessibleTextProperty::item_index, "3");
  // Not a whole number by the rules of the unsigned parser, so the size of the set is left out,
  // while the position "3" beside it is taken. One bad text does not spoil the others.
  s.set(AccessibleTextProperty::item_count, "3.0");
  s.set(AccessibleTextProperty::enabled, "false");
  s.set(AccessibleTextProperty::orientation, "sideways");
  // The node is expected to offer click for default_action and increment for increment, and focus
  // in addition, which the item does not list itself.
  s.actions = (1u << unsigned(Kind::increment)) | (1u << unsigned(Kind::default_action));
  accessible.add(t, spin, AccessibleRole::spinbox).set(AccessibleTextProperty::value, "0.5");
  accessible.add(t, check, AccessibleRole::checkbox).set(AccessibleTextProperty::checkable, "true");
  // The texts of truth values are compared by case: "True" does not count as true, so this check
  // box has no toggle state at all. The one above is checkable without a checked text, and so is
  // reported as not toggled.
  accessible.add(t, capital, AccessibleRole::checkbox).set(AccessibleTextProperty::checkable, "True");
  Accessible& label = accessible.add(t, text, AccessibleRole::text);
  label.set(AccessibleTextProperty::label, "Hello");
  label.set(AccessibleTextProperty::value, "abc");
  t.init_items(rc);

  // Scale factor 2 and an offset of 5, 0 in logical units, which is added before scaling. The
  // slider at 10, 20 with size 50 x 10 becomes left (10 + 5) * 2 = 30, top 20 * 2 = 40, right (15
  // + 50) * 2 = 130 and bottom 30 * 2 = 60.
  const AccessNode a = build_node_without_children({rc, slider}, 2.0f, 5, 0);
  EXPECT_EQ(a.role, NodeRole::slider);
  EXPECT_EQ(a.numeric_value, 0.5);
  // A slider's value is carried as a number alone. The spin box further down has the same text and
  // keeps it beside the number, because its value can also be read and typed as text.
  EXPECT_EQ(a.value, std::nullopt);
  EXPECT_EQ(a.position_in_set, 3u);
  EXPECT_EQ(a.size_of_set, std::nullopt);
  EXPECT_EQ(a.orientation, std::nullopt);
  EXPECT_TRUE(a.flags & node_flags::disabled);
  EXPECT_EQ(a.actions, node_actions::click | node_actions::increment | node_actions::focus);
  ASSERT_TRUE(a.bounds);
  EXPECT_EQ(*a.bounds, (std::array<double, 4>{30, 40, 130, 60}));
  const AccessNode b = build_node_without_children({rc, spin}, 1, 0, 0);
  EXPECT_EQ(b.numeric_value, 0.5);
  EXPECT_EQ(b.value, "0.5");
  EXPECT_EQ(build_node_without_children({rc, check}, 1, 0, 0).toggled, false);
  EXPECT_EQ(build_node_without_children({rc, capital}, 1, 0, 0).toggled, std::nullopt);
  const AccessNode c = build_node_without_children({rc, text}, 1, 0, 0);
  EXPECT_EQ(c.role, NodeRole::label);
  EXPECT_EQ(c.value, "abc") << "the value text comes after the label and replaces it";
  EXPECT_EQ(c.label, std::nullopt);
}

// A clip of no width leaves nothing visible of its content. The flag goes to the item inside,
// while the clip's own node is not hidden by its own clipping.
TEST(AccessibilityNodes, AZeroWidthClipHidesTheItem) {
  auto rc = core::testing::ItemsTree::make();
  core::testing::ItemsTree& t = core::testing::ItemsTree::of(rc);
  const std::uint32_t root = t.add<core::items::Clip>(0, {0, 0, 0, 100});
  t.item<core::items::Clip>(root).clip.set(true);
  const std::uint32_t inside = t.add<core::items::Rectangle>(root, {0, 0, 10, 10});
  t.init_items(rc);
  EXPECT_TRUE(build_node_without_children({rc, inside}, 1, 0, 0).flags & node_flags::hidden);
  EXPECT_FALSE(build_node_without_children({rc, root}, 1, 0, 0).flags & node_flags::hidden);
}

// The session bus's accessibility launcher, with its own bus and registry, in a private
// runtime directory; assistive technology switched on.
class AccessibilityBus {
 public:
  static AccessibilityBus* get() {
    // The bus is started once for the process, by the first call, and stopped when the program
    // ends. A failed start is not tried again: later calls return null as well, and why() has the
    // reason.
    static AccessibilityBus bus;
    return bus.why_.empty() ? &bus : nullptr;
  }
  static const std::string& why() { return get_why(); }
  // Waits for the reply (--print-reply), so the switch has been thrown on the bus when this
  // returns. How the application reacts to it comes later, through its own threads and loop, and
  // has to be waited for separately.
  void set_enabled(bool enabled) {
    const std::string value = std::string("variant:boolean:") + (enabled ? "true" : "false");
    run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled", value});
  }
  // Blocks until the program has ended, and the desktop loop stands still meanwhile. It therefore
  // suits programs that talk to the bus alone; a client that needs answers from the application
  // goes through run_client. The result is the exit code, or -1 when the program could not be
  // started or was ended by a signal.
  static int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The argument array points into the strings of `args`, which is this function's own copy and
    // is not changed after this point.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // The reason lives in a static of its own, so that why() can be read when get() gives no object.
  // The constructor asks for it first, so it is complete before the bus object is and is destroyed
  // after it.
  static std::string& get_why() {
    static std::string why;
    return why;
  }
  // Each step that fails leaves a reason and returns, which turns the tests on the bus into
  // skipped ones. The members not reached yet keep their empty values, and the destructor copes
  // with those.
  AccessibilityBus() : why_(get_why()) {
    const char* launcher = "/usr/libexec/at-spi-bus-launcher";
    if (!SessionBus::get()) {
      why_ = "no private session bus: dbus-daemon did not start (package dbus)";
      return;
    }
    if (::access(launcher, X_OK) != 0 || ::access("/usr/libexec/at-spi2-registryd", X_OK) != 0) {
      why_ = "no AT-SPI bus launcher or registry (package at-spi2-core)";
      return;
    }
    // Imports the same module as the client scripts do. A missing package is so found here, once
    // and with its name, instead of as empty output in one test after another.
    if (run({"/usr/bin/python3", "-c", "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"}) != 0) {
      why_ = "no AT-SPI client for Python (packages python3-gi, gir1.2-atspi-2.0)";
      return;
    }
    // The process number keeps test programs running at the same time out of each other's
    // directory.
    runtime_ = std::filesystem::temp_directory_path() / ("tarno-atspi-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime_);
    // A runtime directory has to belong to its user alone, mode 0700; programs that check this
    // refuse or complain about a wider one.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    std::vector<std::string> env_strings;
    // The launcher gets a copy of the environment with the runtime directory exchanged. The old
    // entry is left out first, since with two entries of the same name the first one found would
    // win. The test program's own environment stays as it is.
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env_strings.emplace_back(*e);
    env_strings.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    std::vector<char*> env;
    // The pointers are taken once the list of strings is complete. Adding another string
    // afterwards could move them and leave the array pointing at freed memory.
    for (auto& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);
    std::vector<std::string> args = {launcher};
    std::vector<char*> argv{args[0].data(), nullptr};
    if (::posix_spawn(&pid_, launcher, nullptr, nullptr, argv.data(), env.data()) != 0) {
      why_ = "the AT-SPI bus launcher did not start";
      return;
    }
    // Asked only once the launcher owns its name: an earlier call would have the session
    // bus start another one, outside the private runtime directory.
    for (int i = 0; i < 100; ++i) {
      // The exit status of the pipeline is that of grep, so 0 means that the name has an owner.
      // With 100 tries and 50 ms between them the launcher has at least five seconds to appear.
      if (run({"sh", "-c",
               "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q 'boolean true'"}) == 0) {
        // Switched on once the name has an owner, and before a test opens a window. An empty why_
        // at this point is what makes get() return the object.
        set_enabled(true);
        return;
      }
      ::usleep(50000);
    }
    why_ = "the AT-SPI bus launcher did not come up on the session bus";
  }
  // The launcher is ended and waited for before its directory is removed, so that it does not
  // write there any more. Also covers a launcher that was started but did not come up in time.
  ~AccessibilityBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // With an error code, remove_all reports a failure by value instead of throwing, which a
    // destructor must not let out.
    std::error_code ignored;
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ignored);
  }
  std::string& why_;
  pid_t pid_ = 0;
  std::filesystem::path runtime_;
};

// The client: lists the tree of the application whose toolkit is Tarno, one node a line
// ("depth role name states"), and performs the first action of the nodes named in argv.
constexpr const char* client_script = R"(
import sys, gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
app = None
for i in range(desktop.get_child_count()):
    child = desktop.get_child_at_index(i)
    try:
        if child is not None and child.get_toolkit_name() == 'Tarno':
            app = child
    except Exception:
        pass
if app is None:
    print('no application')
    sys.exit(2)
stack = [(app, 0)]
while stack:
    node, depth = stack.pop()
    states = node.get_state_set()
    flags = ''.join(c for c, s in (('e', Atspi.StateType.ENABLED), ('f', Atspi.StateType.FOCUSABLE),
                                   ('v', Atspi.StateType.VISIBLE)) if states.contains(s))
    print(depth, node.get_role_name(), repr(node.get_name()), flags)
    if node.get_name() in sys.argv[1:]:
        action = node.get_action_iface()
        print('action', action.get_action_name(0), action.do_action(0))
    for request in sys.argv[1:]:
        name, _, value = request.partition('=')
        if value and node.get_name() == name:
            print('value', node.get_value_iface().get_current_value(), node.set_current_value(float(value)))
    children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    for child in reversed(children):
        stack.append((child, depth + 1))
)";

// The fixture of the tests that need a window on the X server and a client on the accessibility
// bus. The bus is brought up before the first test; if it is not there, each test is skipped with
// the reason.
class AccessibilityOnBus : public OnXServer {
 public:
  static void SetUpTestSuite() {
    OnXServer::SetUpTestSuite();
    // The result is not looked at here, as a whole suite is not skipped from this place. SetUp
    // asks again, which costs nothing the second time.
    AccessibilityBus::get();
  }
  void SetUp() override {
    OnXServer::SetUp();
    // GTEST_SKIP in the base class returns from the base class's function alone. Without this
    // question the set-up would go on for a test that is already skipped.
    if (IsSkipped()) return;
    if (!AccessibilityBus::get()) GTEST_SKIP() << AccessibilityBus::why();
  }
  // Runs the client while the loop goes on; its output.
  static std::string client(Backend& backend, std::vector<std::string> press = {}) {
    // Each entry of `press` is an argument of the script: a node's name has its first action done,
    // and "name=value" sets the number of the node of that name. Without entries the tree is just
    // listed.
    const auto script = std::filesystem::temp_directory_path() / ("tarno-atspi-client-" + std::to_string(::getpid()) + ".py");
    // The stream is a temporary and is closed at the end of the statement, so the script is
    // complete on disk before Python opens it.
    std::ofstream(script) << client_script;
    std::vector<std::string> args = {"/usr/bin/python3", script.string()};
    for (auto& name : press) args.push_back(name);
    std::string output = run_client(backend, std::move(args));
    std::filesystem::remove(script);
    return output;
  }
  // Runs `args` while the loop goes on; its standard output.
  static std::string run_client(Backend& backend, std::vector<std::string> args) {
    // The program writes into a pipe that is read between turns of the loop. The loop has to go
    // on, because the client's questions and actions are partly answered there; a plain wait for
    // the program could last until its calls time out.
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // If the program does not start, the part below is passed over and the result is empty. The
    // expectations on the output then fail, with nothing to show.
    const bool spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string output;
    if (spawned) {
      ::fcntl(out[0], F_SETFL, O_NONBLOCK);
      int status = 0;
      bool done = false;
      // Read first and then asked whether the program has ended. Emptying the pipe on each turn
      // keeps a talkative client from blocking on a full one, in which case it would not come to
      // its end.
      pump_until(backend, [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(n));
        // A process can be waited for once, so after the first success it is not asked about
        // again.
        if (!done && ::waitpid(pid, &status, WNOHANG) == pid) done = true;
        return done;
      }, 20000ms);
      // After 20 seconds the client is ended by force and waited for, so that it neither outlives
      // the test nor stays behind as a zombie. What it wrote until then is still returned and
      // helps to see where it stopped.
      if (!done) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      char buffer[4096];
      // What the program wrote between the last read of the loop and its end is still in the pipe
      // and is fetched here.
      for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(n));
    }
    ::close(out[0]);
    return output;
  }
};

// The window is on screen and the bus has asked for its tree and got it.
bool bridge_active(ShownWindow& shown) {
  // There may be no adapter yet, so that counts as not active instead of being an error: the
  // function is polled while the window comes up.
  AccessibilityAdapter* adapter = shown.adapter->accessibility();
  if (!shown.on_screen() || !adapter) return false;
  // The state is changed from the bus side on another thread, so it is read under the platform's
  // mutex. The lock is released on return, before the loop is pumped again.
  std::lock_guard lock(adapter->platform().mutex());
  return adapter->platform().state() == PlatformAccessibility::State::active;
}

// The whole way in both directions: items to nodes, over the bus to the client's listing, and the
// client's click back to the button's default action.
TEST_F(AccessibilityOnBus, AClientReadsTheTreeAndPressesAButton) {
  AccessibleTree accessible;
  std::uint32_t button = 0;
  with_desktop([&](Backend& backend) {
    ShownWindow shown(backend, 200, 120, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      button = t.add<core::items::Rectangle>(0, {10, 10, 80, 30});
      const std::uint32_t label = t.add<core::items::Rectangle>(0, {10, 50, 80, 30});
      // The window item has no entry in `accessible`; it shows up as the frame, named by the
      // window's title set below. The button and the label become its children at depth 2.
      t.set_accessible(0);
      Accessible& b = accessible.add(t, button, AccessibleRole::button);
      b.set(AccessibleTextProperty::label, "Press");
      b.actions = 1u << unsigned(Kind::default_action);
      accessible.add(t, label, AccessibleRole::text).set(AccessibleTextProperty::label, "Hello");
      t.item<core::items::WindowItem>(0).title.set(core::string::SharedString("Tree window"));
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms)) << "the bus asked for the tree and got it";

    // The name given makes the client do the first action of that node after listing it. The
    // action is called "click" on the bus although the item knows it as the default action.
    const std::string first = client(backend, {"Press"});
    // The application is the program, by the name it was started under.
    EXPECT_NE(first.find("0 application '" + std::string(program_invocation_short_name) + "' "), std::string::npos) << first;
    EXPECT_NE(first.find("1 frame 'Tree window' ev"), std::string::npos) << first;
    EXPECT_NE(first.find("2 push button 'Press' efv"), std::string::npos) << first;
    EXPECT_NE(first.find("2 label 'Hello' ev"), std::string::npos) << first;
    EXPECT_NE(first.find("action click True"), std::string::npos) << first;
    // The client's call can be answered before the loop has handed the action to the item, so the
    // wait goes on after the client has ended.
    ASSERT_TRUE(pump_until(backend, [&] { return !accessible.actions.empty(); }));
    EXPECT_EQ(accessible.actions[0].first, button);
    EXPECT_EQ(accessible.actions[0].second.kind, Kind::default_action);

    // One changed property: only that node is rebuilt and published.
    accessible.nodes[button].set(AccessibleTextProperty::label, "Pressed");
    // Nothing is pumped in between: the client's own run turns the loop, and the changed label has
    // to be published in that time.
    const std::string second = client(backend);
    EXPECT_NE(second.find("2 push button 'Pressed' efv"), std::string::npos) << second;
  });
}

// A button that is not shown (here in a clip of no width, as a hidden element is) stays in
// the tree but is not offered as focusable: a screen reader must not stop on it.
TEST_F(AccessibilityOnBus, AHiddenButtonIsNeitherVisibleNorFocusable) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    ShownWindow shown(backend, 200, 120, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      t.set_accessible(0);
      const std::uint32_t shown_button = t.add<core::items::Rectangle>(0, {10, 10, 80, 30});
      // No width with clipping switched on, as in the node test above. The clip is not accessible
      // itself, so the hidden button is still listed directly below the frame.
      const std::uint32_t clip = t.add<core::items::Clip>(0, {100, 10, 0, 30});
      t.item<core::items::Clip>(clip).clip.set(true);
      const std::uint32_t hidden_button = t.add<core::items::Rectangle>(clip, {0, 0, 28, 30});
      accessible.add(t, shown_button, AccessibleRole::button).set(AccessibleTextProperty::label, "Shown");
      accessible.add(t, hidden_button, AccessibleRole::button).set(AccessibleTextProperty::label, "Hidden");
      t.item<core::items::WindowItem>(0).title.set(core::string::SharedString("Hidden window"));
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    const std::string tree = client(backend);
    // The line end belongs to the pattern. Without it the "e" expected of the hidden button would
    // also be found at the start of "efv", and the check could not fail.
    EXPECT_NE(tree.find("2 push button 'Shown' efv\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("2 push button 'Hidden' e\n"), std::string::npos) << tree;
  });
}

// Assistive technology goes and comes back while the window stays open. The bus must then get the
// complete tree, though just one node has changed in the meantime.
TEST_F(AccessibilityOnBus, AfterReactivationTheWholeTreeComesFirst) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t button = 0;
    ShownWindow shown(backend, 200, 120, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      button = t.add<core::items::Rectangle>(0, {10, 10, 80, 30});
      t.set_accessible(0);
      accessible.add(t, button, AccessibleRole::button).set(AccessibleTextProperty::label, "Before");
    });
    auto state = [&] {
      std::lock_guard lock(shown.adapter->accessibility()->platform().mutex());
      return shown.adapter->accessibility()->platform().state();
    };
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen() && state() == PlatformAccessibility::State::active; }, 10000ms));
    AccessibilityBus::get()->set_enabled(false);
    ASSERT_TRUE(pump_until(backend, [&] {
      // Both the platform's state and the adapter's own flag are waited for. The second switch-on
      // would otherwise come while the adapter still counts itself as active from the first time.
      return state() == PlatformAccessibility::State::inactive && !shown.adapter->accessibility()->active();
    }));
    AccessibilityBus::get()->set_enabled(true);
    // The bus waits for the first tree and has asked for it, but the loop has not run the
    // request yet: a rebuild of a changed node now must not reach the bus as its first tree.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (state() != PlatformAccessibility::State::waiting && std::chrono::steady_clock::now() < end) ::usleep(2000);
    ASSERT_EQ(state(), PlatformAccessibility::State::waiting);
    accessible.nodes[button].set(AccessibleTextProperty::label, "After");
    // Does what the loop would do for a changed node, at the one moment where it is out of place.
    // The state staying at waiting shows that this partial update did not count as the first tree.
    shown.adapter->with_accessibility(false, [](AccessibilityAdapter& a) { a.rebuild_tree_of_dirty_nodes(); });
    EXPECT_EQ(state(), PlatformAccessibility::State::waiting);
    ASSERT_TRUE(pump_until(backend, [&] { return state() == PlatformAccessibility::State::active; }, 10000ms));
    {
      // Taken under the lock and in a block of its own, so that the mutex is free again before the
      // client runs and the bus side has to answer it.
      PlatformAccessibility& platform = shown.adapter->accessibility()->platform();
      std::lock_guard lock(platform.mutex());
      EXPECT_TRUE(platform.node(platform.root())) << "the root came with the first delivery";
      // The window and its button. An update with the changed button alone would have left one
      // node and no root.
      EXPECT_EQ(platform.nodes().size(), 2u);
    }
    const std::string output = client(backend);
    EXPECT_NE(output.find("2 push button 'After'"), std::string::npos) << output;
  });
}

// The client sets a floating point number, and the item gets it as text in the shortest form, "2"
// and not "2.0", just as number_as_value_text writes it.
TEST_F(AccessibilityOnBus, ANumberSetByTheClientReachesTheItemAsItsShortestText) {
  AccessibleTree accessible;
  std::uint32_t slider = 0;
  with_desktop([&](Backend& backend) {
    ShownWindow shown(backend, 200, 120, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      slider = t.add<core::items::Rectangle>(0, {10, 10, 80, 30});
      t.set_accessible(0);
      Accessible& s = accessible.add(t, slider, AccessibleRole::slider);
      s.set(AccessibleTextProperty::label, "Volume");
      s.set(AccessibleTextProperty::value, "0.25");
      s.set(AccessibleTextProperty::value_maximum, "10");
      s.actions = 1u << unsigned(Kind::set_value);
    });
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    // "Volume=2" is not the name of a node, so no action is done; the part after the equals sign
    // is set as the value. The client prints the value before it sets it, hence 0.25, and the
    // maximum of 10 leaves room for 2.
    const std::string output = client(backend, {"Volume=2"});
    EXPECT_NE(output.find("value 0.25 True"), std::string::npos) << output;
    ASSERT_TRUE(pump_until(backend, [&] { return !accessible.actions.empty(); }));
    EXPECT_EQ(accessible.actions[0].first, slider);
    EXPECT_EQ(accessible.actions[0].second.kind, Kind::set_value);
    EXPECT_EQ(accessible.actions[0].second.text.as_str(), "2");
  });
}

TEST_F(AccessibilityOnBus, TheFocusFollowsTheFocusItemItsDelegateAndTheWindowsKeyboardFocus) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t list = 0, second_list = 0;
    ShownWindow shown(backend, 200, 120, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      list = t.add<core::items::FocusScope>(0, {0, 0, 100, 100});
      second_list = t.add<core::items::FocusScope>(0, {100, 0, 100, 100});
      t.set_accessible(0);
      // The empty text is not a delegate, but it gives the property a first value. The changes
      // made further down are then tracked and reach the focus without a rebuild asked for by
      // hand.
      accessible.add(t, list, AccessibleRole::list).set(AccessibleTextProperty::delegate_focus, "");
      accessible.add(t, second_list, AccessibleRole::list);
      // Items are numbered in the order they are added: the lists are 1 and 2, the rows 3, 4 and
      // 5. The rows are added in a loop after both lists, which the first_item computed below
      // depends on.
      for (int i = 0; i < 3; ++i) accessible.add(t, t.add<core::items::Rectangle>(list, {0, float(i) * 30, 100, 30}), AccessibleRole::list_item);
      t.item<core::items::FocusScope>(list).enabled.set(true);
      t.item<core::items::FocusScope>(second_list).enabled.set(true);
    });
    PlatformAccessibility* platform = nullptr;
    auto focus = [&] {
      std::lock_guard lock(platform->mutex());
      return platform->focus();
    };
    ASSERT_TRUE(pump_until(backend, [&] {
      AccessibilityAdapter* adapter = shown.adapter->accessibility();
      if (!shown.on_screen() || !adapter) return false;
      platform = &adapter->platform();
      std::lock_guard lock(platform->mutex());
      return platform->state() == PlatformAccessibility::State::active;
    }, 10000ms));
    // The window's tree is the first to be numbered, so its component is 1 and its nodes are 65536
    // plus the item's index. The root is item 0.
    const NodeId root = 65536, list_node = 65536 + list;
    core::window::WindowInner& inner = shown.adapter->window().inner();
    inner.set_focus_item({shown.tree, list}, true, core::items::FocusReason::programmatic);
    XServer& x = *XServer::get();
    XSetInputFocus(x.display(), DefaultRootWindow(x.display()), RevertToParent, CurrentTime);
    // Waits until the X server has carried out the request, so that the window has really lost the
    // keyboard focus before the loop is asked about it.
    XSync(x.display(), False);
    EXPECT_TRUE(pump_until(backend, [&] { return focus() == root; })) << "without the keyboard focus the root is reported";
    x.focus(shown.x_window());
    ASSERT_TRUE(pump_until(backend, [&] { return focus() == list_node; })) << "the window's keyboard focus came";
    // The list's items are the nodes after both lists.
    const std::uint32_t first_item = second_list + 1;
    // The delegate is the position of a child, read as an unsigned number: "2" is the third row,
    // 65536 + 3 + 2. "3" is past the last row and the remaining texts are no such numbers, and for
    // these the list itself has the focus.
    const std::pair<const char*, NodeId> delegates[] = {
        {"2", 65536 + first_item + 2}, {"+2", 65536 + first_item + 2}, {"0", 65536 + first_item},
        {"3", list_node},              {"-1", list_node},              {"1.5", list_node},
        {"+", list_node},              {"", list_node},
    };
    for (const auto& [text, expected] : delegates) {
      accessible.nodes[list].set(AccessibleTextProperty::delegate_focus, text);
      EXPECT_TRUE(pump_until(backend, [&] { return focus() == expected; }, 2000ms)) << "delegate-focus " << text;
    }
    // This list has no delegate property at all, so it is reported itself. The first list's last
    // delegate must have no influence any more.
    inner.set_focus_item({shown.tree, second_list}, true, core::items::FocusReason::programmatic);
    EXPECT_TRUE(pump_until(backend, [&] { return focus() == 65536 + second_list; }));
  });
}

TEST_F(AccessibilityOnBus, APasswordInputShowsMaskedTextAndItsRunsWithTheCursorMappedIntoThem) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t field = 0, input_index = 0;
    ShownWindow shown(backend, 200, 60, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      field = t.add<core::items::Rectangle>(0, {10, 10, 160, 30});
      // The text input is not marked accessible; the field around it is. The field's node takes
      // its text, runs and selection from the input below it, as with a widget made of a frame and
      // an input.
      input_index = t.add<core::items::TextInput>(field, {0, 0, 160, 30});
      t.set_accessible(0);
      accessible.add(t, field, AccessibleRole::text_input);
      core::items::TextInput& input = t.item<core::items::TextInput>(input_index);
      input.enabled.set(true);
      input.single_line.set(true);
      input.font_size.set(core::LogicalLength{14});
      input.width.set(core::LogicalLength{160});
      input.height.set(core::LogicalLength{30});
      // The node has to show one U+25CF for each character and not the text. The text is left at
      // "abcd", four bytes, while the masked one has 4 * 3 = 12 bytes, so offsets in one do not
      // fit the other.
      input.input_type.set(core::items::InputType::password);
      input.text.set(core::string::SharedString("abcd"));
      input.cursor_position_byte_offset.set(2);
      input.anchor_position_byte_offset.set(2);
    });
    PlatformAccessibility* platform = nullptr;
    ASSERT_TRUE(pump_until(backend, [&] {
      AccessibilityAdapter* adapter = shown.adapter->accessibility();
      if (!shown.on_screen() || !adapter) return false;
      platform = &adapter->platform();
      std::lock_guard lock(platform->mutex());
      return platform->state() == PlatformAccessibility::State::active;
    }, 10000ms));
    // Held to the end of the block, because the node pointers below lead into the platform's own
    // nodes. The loop must not be pumped from here on: whatever needs this mutex would wait for
    // it.
    std::lock_guard lock(platform->mutex());
    const AccessNode* node = platform->node(65536 + field);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, NodeRole::password_input);
    EXPECT_EQ(node->value, "\u25CF\u25CF\u25CF\u25CF");
    ASSERT_FALSE(node->children.empty()) << "the software renderer lays text inputs out with the rich text layout";
    const NodeId run = node->children.back();
    // The run carries the identifier bits of the accessible field and not those of the input item
    // the text comes from. A run can so be traced back to its node by masking.
    EXPECT_EQ(run & item_node_mask, 65536 + field);
    EXPECT_EQ(run >> 38, 1u) << "runs are numbered from 1";
    const AccessNode* run_node = platform->node(run);
    ASSERT_TRUE(run_node);
    EXPECT_EQ(run_node->role, NodeRole::text_run);
    EXPECT_EQ(run_node->value, "\u25CF\u25CF\u25CF\u25CF");
    ASSERT_TRUE(node->text_selection);
    EXPECT_EQ(node->text_selection->focus, (core::sharedrichtext::accessibility::TextPosition{run, 2}))
        << "the cursor after the second character, byte 6 of the masked text, is character 2 of the run";
  });
}

// Reads, through the AT-SPI client library, the size, interfaces, text, caret and selection of
// the entries and labels, and inserts argv[1] at the start of the first entry.
constexpr const char* text_client_script = R"(
import sys, gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
app = next((a for a in apps if a is not None and a.get_toolkit_name() == 'Tarno'), None)
stack = [app] if app else []
inserted = False
while stack:
    node = stack.pop()
    if node.get_role_name() in ('entry', 'label'):
        selections = Atspi.Text.get_n_selections(node)
        selected = Atspi.Text.get_selection(node, 0) if selections else None
        size = Atspi.Component.get_size(node)
        print(node.get_role_name(), '%dx%d' % (size.x, size.y), repr(Atspi.Text.get_text(node, 0, -1)), Atspi.Text.get_character_count(node),
              'caret', Atspi.Text.get_caret_offset(node), 'selections', selections,
              '%d-%d' % (selected.start_offset, selected.end_offset) if selected else '-',
              repr(Atspi.Text.get_text(node, 2, 5)), ','.join(sorted(node.get_interfaces())))
        if node.get_role_name() == 'entry' and not inserted and len(sys.argv) > 1:
            inserted = True
            print('inserted', Atspi.EditableText.insert_text(node, 0, sys.argv[1], len(sys.argv[1])))
    stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
)";

TEST_F(AccessibilityOnBus, AClientReadsTheTextCaretAndSelectionOfAnInputAndALabelAndEditsTheInput) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t field = 0;
    ShownWindow shown(backend, 240, 80, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      field = t.add<core::items::Rectangle>(0, {10, 10, 200, 30});
      const std::uint32_t label = t.add<core::items::Rectangle>(0, {10, 45, 200, 30});
      const std::uint32_t input_index = t.add<core::items::TextInput>(field, {0, 0, 200, 30});
      t.set_accessible(0);
      Accessible& entry = accessible.add(t, field, AccessibleRole::text_input);
      // The input offers to replace its selection but not to take a whole text. An insertion by
      // the client therefore has to be put together from the two actions given here.
      entry.actions = (1u << unsigned(Kind::replace_selected_text)) | (1u << unsigned(Kind::set_selection_offsets));
      accessible.add(t, label, AccessibleRole::text).set(AccessibleTextProperty::label, "Grüße");
      core::items::TextInput& input = t.item<core::items::TextInput>(input_index);
      input.enabled.set(true);
      input.single_line.set(true);
      input.font_size.set(core::LogicalLength{14});
      input.width.set(core::LogicalLength{200});
      input.height.set(core::LogicalLength{30});
      // "é" is two bytes and one character: offsets count characters.
      input.text.set(core::string::SharedString("héllo world"));
      // Byte 3 is character 2 and byte 9 is character 8, because the "é" before them takes two
      // bytes. The client should so see the selection 2-8 with the caret at 8, in a text of 11
      // characters and 12 bytes.
      input.anchor_position_byte_offset.set(3);
      input.cursor_position_byte_offset.set(9);
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    const std::string script = (std::filesystem::temp_directory_path() /
                                ("tarno-atspi-text-" + std::to_string(::getpid()) + ".py")).string();
    std::ofstream(script) << text_client_script;
    // The last argument is the text the script inserts at the start of the first entry. The item
    // has no handler for actions, so the text it shows does not change.
    const std::string output = run_client(backend, {"/usr/bin/python3", script, ">"});
    std::filesystem::remove(script);
    // Cuts out the first line from where `start` is found up to the line end. A line that is
    // missing gives an empty text, which fails the expectations below and prints the whole output.
    auto line_of = [&](std::string_view start) {
      const std::size_t at = output.find(start);
      return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
    };
    const std::string entry = line_of("entry "), label = line_of("label ");
    // Searching backwards from position 0 tests whether the line begins with the text. 'llo' are
    // the characters 2 to 5; counted in bytes they would be those from 2 to 5 of the encoded text
    // and cut the "é" apart.
    EXPECT_EQ(entry.rfind("entry 200x30 'héllo world' 11 caret 8 selections 1 2-8 'llo' ", 0), 0u) << output;
    // The client library names the interfaces without their common prefix.
    for (const char* interface : {",EditableText,", ",Text,", ",Value"})
      EXPECT_NE(entry.find(interface), std::string::npos) << interface << " in " << entry;
    // A label's text can be read like an input's, with the same counting in characters: 5 for
    // "Grüße" although two of them take two bytes. It has no caret, told as -1, and no selection.
    EXPECT_EQ(label.rfind("label 200x30 'Grüße' 5 caret -1 selections 0 - 'üße' ", 0), 0u) << output;
    EXPECT_NE(label.find(",Text"), std::string::npos) << label;
    EXPECT_EQ(label.find("EditableText"), std::string::npos) << label;
    EXPECT_NE(output.find("inserted True"), std::string::npos) << output;
    // The insertion is a collapsed selection at the start, then the replacement of it.
    ASSERT_TRUE(pump_until(backend, [&] { return accessible.actions.size() >= 2; }));
    EXPECT_EQ(accessible.actions[0].first, field);
    EXPECT_EQ(accessible.actions[0].second.kind, Kind::set_selection_offsets);
    EXPECT_EQ(accessible.actions[0].second.start, 0);
    EXPECT_EQ(accessible.actions[0].second.end, 0);
    EXPECT_EQ(accessible.actions[1].second.kind, Kind::replace_selected_text);
    EXPECT_EQ(accessible.actions[1].second.text.as_str(), ">");
  });
}

// For each input of several lines, which has the role "text" where a single-line one is an
// "entry", this prints the word and the line at an offset, sets the caret and the selection,
// compares character boxes with the node's box, and tries to replace the text. An input without a
// name is printed as "field".
constexpr const char* edit_client_script = R"(
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
app = next((a for a in apps if a is not None and a.get_toolkit_name() == 'Tarno'), None)
stack = [app] if app else []
while stack:
    node = stack.pop()
    if node.get_role_name() == 'text':
        name = node.get_name() or 'field'
        T = Atspi.Text
        word = T.get_string_at_offset(node, 8, Atspi.TextGranularity.WORD)
        line = T.get_string_at_offset(node, 14, Atspi.TextGranularity.LINE)
        print(name, 'editable' if 'EditableText' in node.get_interfaces() else 'fixed',
              'word %r %d-%d' % (word.content, word.start_offset, word.end_offset),
              'line %r %d-%d' % (line.content, line.start_offset, line.end_offset),
              'caret', T.set_caret_offset(node, 3), 'select', T.set_selection(node, 0, 2, 5))
        # The fifth character lies right of the first, inside the field, and is found again
        # at its middle; the first of the second line lies below the first line.
        W = Atspi.CoordType.WINDOW
        first, fifth, below = (T.get_character_extents(node, i, W) for i in (0, 4, 14))
        box = Atspi.Component.get_extents(node, W)
        middle = T.get_offset_at_point(node, fifth.x + fifth.width // 2, fifth.y + fifth.height // 2, W)
        inside = box.x <= first.x < fifth.x and fifth.x + fifth.width <= box.x + box.width and box.y <= first.y
        screen = T.get_character_extents(node, 4, Atspi.CoordType.SCREEN)
        print(name, 'extents', fifth.width > 0 and fifth.height > 0 and inside and below.y > first.y + first.height // 2,
              'at', middle, 'past', T.get_offset_at_point(node, box.x + box.width + 50, box.y, W),
              'screen', screen.width == fifth.width)
        try:
            print(name, 'settext', Atspi.EditableText.set_text_contents(node, 'new text'))
        except gi.repository.GLib.GError as error:
            # Offered only where the node takes a text: the call is not even there.
            print(name, 'settext', 'unknown' if 'Unknown method' in error.message else error.message)
    stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
)";

// An input that takes a whole new text, as the edit widgets do: its caret and selection can
// be set, its text replaced; a read-only one refuses both edits. Word and line come from the
// offset asked about.
TEST_F(AccessibilityOnBus, AClientSetsTheCaretSelectionAndTextOfAnInputAndReadsWordAndLine) {
  // Two inputs with the same text and the same supported actions, differing in read_only and in
  // the name. Whatever the client finds different about them comes from the read-only text.
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t field = 0, fixed = 0;
    ShownWindow shown(backend, 240, 120, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      field = t.add<core::items::Rectangle>(0, {10, 10, 200, 40});
      fixed = t.add<core::items::Rectangle>(0, {10, 60, 200, 40});
      t.set_accessible(0);
      for (const std::uint32_t at : {field, fixed}) {
        const std::uint32_t input_index = t.add<core::items::TextInput>(at, {0, 0, 200, 40});
        Accessible& entry = accessible.add(t, at, AccessibleRole::text_input);
        // set_value is how a whole new text reaches the item. The read-only input lists it too,
        // and still must not be offered for editing.
        entry.actions = (1u << unsigned(Kind::set_value)) | (1u << unsigned(Kind::set_selection_offsets));
        core::items::TextInput& input = t.item<core::items::TextInput>(input_index);
        input.enabled.set(true);
        input.single_line.set(false);
        input.font_size.set(core::LogicalLength{12});
        input.width.set(core::LogicalLength{200});
        input.height.set(core::LogicalLength{40});
        // "three" is characters 8 to 13, the line feed is 13 and the second line is 14 to 23.
        // Those are the ranges expected from the script, which asks at offsets 8 and 14. The text
        // is plain ASCII, so bytes and characters agree.
        input.text.set(core::string::SharedString("one two three\nfour five"));
        entry.set(AccessibleTextProperty::read_only, at == fixed ? "true" : "false");
        // The other input stays without a name, and the script then prints "field" for it. That is
        // how the lines of the two are told apart in the output.
        if (at == fixed) entry.set(AccessibleTextProperty::label, "fixed");
      }
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    const std::string script = (std::filesystem::temp_directory_path() /
                                ("tarno-atspi-edit-" + std::to_string(::getpid()) + ".py")).string();
    std::ofstream(script) << edit_client_script;
    const std::string output = run_client(backend, {"/usr/bin/python3", script});
    std::filesystem::remove(script);
    EXPECT_NE(output.find("field editable word 'three' 8-13 line 'four five' 14-23 caret True select True"),
              std::string::npos) << output;
    EXPECT_NE(output.find("field settext True"), std::string::npos) << output;
    // The fifth character is found again from the middle of its box, a point 50 to the right of
    // the field belongs to no character, told as -1, and the width is the same in window and
    // screen coordinates.
    EXPECT_NE(output.find("field extents True at 4 past -1 screen True"), std::string::npos) << output;
    EXPECT_NE(output.find("fixed fixed word 'three' 8-13"), std::string::npos) << output;
    EXPECT_NE(output.find("fixed settext unknown"), std::string::npos) << output;
    // Five actions are due: caret, selection and text from the editable input, caret and selection
    // from the read-only one. They are looked for anywhere in the list, since the script visits
    // the last child first.
    ASSERT_TRUE(pump_until(backend, [&] { return accessible.actions.size() >= 5; }));
    std::vector<std::tuple<std::uint32_t, Kind, std::int32_t, std::int32_t, std::string>> seen;
    for (const auto& [item, action] : accessible.actions)
      seen.emplace_back(item, action.kind, action.start, action.end, std::string(action.text.as_str()));
    // The read-only input takes its caret and selection but no text.
    using Seen = std::tuple<std::uint32_t, Kind, std::int32_t, std::int32_t, std::string>;
    // Setting the caret reaches the item as a selection that is collapsed at that place, 3 to 3;
    // there is no action for the caret by itself.
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{field, Kind::set_selection_offsets, 3, 3, ""}), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{field, Kind::set_selection_offsets, 2, 5, ""}), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{field, Kind::set_value, 0, 0, "new text"}), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{fixed, Kind::set_selection_offsets, 3, 3, ""}), seen.end());
    for (const Seen& action : seen) EXPECT_FALSE(std::get<0>(action) == fixed && std::get<1>(action) == Kind::set_value);

    // An input that becomes read-only loses its editing; the other one takes it up.
    accessible.nodes[field].set(AccessibleTextProperty::read_only, "true");
    accessible.nodes[fixed].set(AccessibleTextProperty::read_only, "false");
    // Written again because the script was removed after the first run.
    std::ofstream(script) << edit_client_script;
    const std::string again = run_client(backend, {"/usr/bin/python3", script});
    std::filesystem::remove(script);
    EXPECT_NE(again.find("field fixed word"), std::string::npos) << again;
    EXPECT_NE(again.find("field settext unknown"), std::string::npos) << again;
    EXPECT_NE(again.find("fixed editable word"), std::string::npos) << again;
    EXPECT_NE(again.find("fixed settext True"), std::string::npos) << again;
  });
}

// Takes selections as "start-end" arguments, sets one after the other and reads it back. The item
// takes a selection on its loop and is published after that, so the script asks again for up to
// 100 * 0.02 = 2 seconds before it prints what it read.
constexpr const char* selection_client_script = R"(
import sys, time, gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
app = next((a for a in apps if a is not None and a.get_toolkit_name() == 'Tarno'), None)
stack = [app] if app else []
T = Atspi.Text
while stack:
    node = stack.pop()
    if node.get_role_name() == 'text':
        selected = T.get_selection(node, 0)
        print('text %r %d first %d-%d' % (T.get_text(node, 0, -1), T.get_character_count(node),
                                         selected.start_offset, selected.end_offset))
        for pair in sys.argv[1:]:
            start, end = map(int, pair.split('-'))
            taken = T.set_selection(node, 0, start, end)
            for _ in range(100):
                selected = T.get_selection(node, 0)
                if (selected.start_offset, selected.end_offset) == (start, end):
                    break
                time.sleep(0.02)
            print('set %d-%d %s read %d-%d' % (start, end, taken, selected.start_offset, selected.end_offset))
    stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
)";

// Selections set by assistive technology in a text of several paragraphs reach the input
// as the byte offsets of the characters asked for, and read back as those characters:
// across the line feeds, an empty paragraph, a ligature's letters ("fi"), two-, three- and
// four-byte characters.
TEST_F(AccessibilityOnBus, SelectionsSetAcrossParagraphsAndWideCharactersReadBackAsSet) {
  AccessibleTree accessible;
  // 21 characters in 28 bytes. The two "é" take two bytes each, the euro sign three and the emoji
  // four, so character and byte offsets drift apart further along the text: character 10 is byte
  // 12, character 18 is byte 25.
  const std::string text = "first \u00e9t\u00e9\n\U0001F600 fi \u20ac\n\nend";
  // Filled in while the window is being made and used by the action handler later. It points into
  // the window's tree and is of use as long as that exists.
  core::items::TextInput* input = nullptr;
  with_desktop([&](Backend& backend) {
    std::uint32_t field = 0;
    ShownWindow shown(backend, 260, 120, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      field = t.add<core::items::Rectangle>(0, {10, 10, 240, 100});
      const std::uint32_t input_index = t.add<core::items::TextInput>(field, {0, 0, 240, 100});
      t.set_accessible(0);
      accessible.add(t, field, AccessibleRole::text_input).actions = 1u << unsigned(Kind::set_selection_offsets);
      input = &t.item<core::items::TextInput>(input_index);
      input->enabled.set(true);
      input->single_line.set(false);
      input->font_size.set(core::LogicalLength{12});
      input->width.set(core::LogicalLength{240});
      input->height.set(core::LogicalLength{100});
      input->text.set(core::string::SharedString(text));
      // Characters 1 to 4 at first, as bytes.
      input->anchor_position_byte_offset.set(1);
      input->cursor_position_byte_offset.set(4);
    });
    // Takes over what the client asks for, as an edit widget would. Without it the selection would
    // stay at 1-4, and the script would wait in vain for its other selections to be read back.
    accessible.on_action = [&](std::uint32_t, const core::item_tree::AccessibilityAction& action) {
      if (action.kind != Kind::set_selection_offsets) return;
      input->anchor_position_byte_offset.set(action.start);
      input->cursor_position_byte_offset.set(action.end);
    };
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    const std::string script = (std::filesystem::temp_directory_path() /
                                ("tarno-atspi-selection-" + std::to_string(::getpid()) + ".py")).string();
    std::ofstream(script) << selection_client_script;
    // Character offsets: 0 f, 1 i (the ligature's second letter), 6 é, 9 the line feed,
    // 10 the emoji, 13 i, 17 the empty paragraph's line feed, 18 e.
    const std::vector<std::pair<int, int>> pairs = {{1, 4}, {2, 10}, {9, 11}, {10, 14}, {13, 17}, {16, 18}, {17, 21}, {0, 21}};
    std::vector<std::string> args = {"/usr/bin/python3", script};
    for (const auto& [start, end] : pairs) args.push_back(std::to_string(start) + "-" + std::to_string(end));
    const std::string output = run_client(backend, std::move(args));
    std::filesystem::remove(script);
    EXPECT_NE(output.find("text 'first \u00e9t\u00e9\\n\U0001F600 fi \u20ac\\n\\nend' 21 first 1-4"), std::string::npos)
        << output;
    // The byte offset of a character, found independently of the code under test: bytes of the
    // form 10xxxxxx continue a character and are not counted. For character 10 the count stops at
    // byte 12. For 21, the number of characters, the loop runs out and gives the text's size, 28.
    auto byte_of = [&](int character) {
      std::size_t at = 0;
      for (int seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (seen++ == character) break;
      }
      return static_cast<std::int32_t>(at);
    };
    // Compared as a whole at the end, so a selection passed on twice, left out or out of order
    // also fails.
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;
    for (const auto& [item, action] : accessible.actions)
      if (action.kind == Kind::set_selection_offsets) seen.emplace_back(action.start, action.end);
    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
    for (const auto& [start, end] : pairs) {
      expected.emplace_back(byte_of(start), byte_of(end));
      const std::string line = "set " + std::to_string(start) + "-" + std::to_string(end) + " True read " +
                               std::to_string(start) + "-" + std::to_string(end);
      EXPECT_NE(output.find(line), std::string::npos) << line << " in\n" << output;
    }
    EXPECT_EQ(seen, expected);
  });
}

TEST_F(AccessibilityOnBus, APopupHangsUnderItsParentsNodeAndOnlyAFullBuildPlacesIt) {
  // The popup is a tree of its own whose items are numbered from 0 again. Its texts and actions
  // need their own object, or its items would be mixed up with the window's items of the same
  // index.
  AccessibleTree accessible, in_popup;
  with_desktop([&](Backend& backend) {
    std::uint32_t button = 0, inside = 0, child = 0;
    ShownWindow shown(backend, 200, 120, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      button = t.add<core::items::Rectangle>(0, {10, 10, 80, 30});
      // The item the popup is shown from is not accessible. The popup has to look for the nearest
      // accessible item above it, the button, and hang there.
      inside = t.add<core::items::Rectangle>(button, {0, 0, 10, 10});
      child = t.add<core::items::Rectangle>(button, {0, 0, 10, 10});
      t.set_accessible(0);
      accessible.add(t, button, AccessibleRole::button).set(AccessibleTextProperty::label, "Open");
      accessible.add(t, child, AccessibleRole::text);
    });
    PlatformAccessibility* platform = nullptr;
    ASSERT_TRUE(pump_until(backend, [&] {
      AccessibilityAdapter* adapter = shown.adapter->accessibility();
      if (!shown.on_screen() || !adapter) return false;
      platform = &adapter->platform();
      std::lock_guard lock(platform->mutex());
      return platform->state() == PlatformAccessibility::State::active;
    }, 10000ms));

    // The sub-tree's parent is the item `inside`, in the window's tree. This link, and not the
    // popup's position on the screen, decides whose child its node becomes.
    core::item_tree::ItemTreeRc popup = core::testing::ItemsTree::make_sub_tree(shown.tree, inside);
    core::testing::ItemsTree& p = core::testing::ItemsTree::of(popup);
    in_popup.install(p);
    const std::uint32_t popup_root = p.add<core::items::WindowItem>(0, {0, 0, 60, 40});
    const std::uint32_t entry = p.add<core::items::Rectangle>(popup_root, {5, 5, 20, 10});
    in_popup.add(p, entry, AccessibleRole::text).set(AccessibleTextProperty::label, "Entry");
    // Makes the popup's tree known to the window, which asks for a rebuild of the accessibility
    // tree, so it comes after the items were added. It is taken back at the end, after the popup
    // was closed.
    p.set_window_adapter(shown.adapter);
    p.init_items(popup);
    core::window::WindowInner& inner = shown.adapter->window().inner();
    const std::uint32_t id = inner.show_popup(core::window::PopupRequest{
        popup, [] { return core::LogicalPosition{20, 30}; }, core::window::PopupClosePolicy::close_on_click,
        core::item_tree::ItemRc(shown.tree, inside), core::window::PopupKind::no_focus, {}});
    ASSERT_EQ(inner.active_popups().size(), 1u);
    // Where the window really put the popup is read back and used for the bounds below, instead of
    // taking the 20, 30 asked for as granted.
    const auto location = std::get<core::LogicalPosition>(inner.active_popups()[0]->location);

    const NodeId button_node = 65536 + button, child_node = 65536 + child;
    ASSERT_TRUE(pump_until(backend, [&] {
      std::lock_guard lock(platform->mutex());
      const AccessNode* node = platform->node(button_node);
      return node && node->children.size() == 2;
    })) << "registering the popup's tree rebuilds the whole tree";
    NodeId popup_node = 0, entry_node = 0;
    {
      std::lock_guard lock(platform->mutex());
      const AccessNode& b = *platform->node(button_node);
      EXPECT_EQ(b.children[0], child_node) << "the parent's own children first, then the popup";
      popup_node = b.children[1];
      // The low 16 bits are the item's index, so 0 is the root of a tree; the bits above are the
      // number the popup's tree was given as a component.
      EXPECT_EQ(popup_node & 0xFFFF, 0u) << "the popup's root item";
      const AccessNode* root = platform->node(popup_node);
      ASSERT_TRUE(root && root->children.size() == 1);
      entry_node = root->children[0];
      const AccessNode* e = platform->node(entry_node);
      ASSERT_TRUE(e && e->bounds);
      const double s = inner.scale_factor();
      // After the full build the entry lies at the popup's place plus its own 5, 5 inside the
      // popup, scaled to physical pixels: with the popup at 20, 30 and scale 1 that is 25, 35.
      EXPECT_DOUBLE_EQ((*e->bounds)[0], (location.x + 5) * s);
      EXPECT_DOUBLE_EQ((*e->bounds)[1], (location.y + 5) * s);
    }
    // A change inside the popup rebuilds that node alone, placed without the popup offset.
    in_popup.nodes[entry].set(AccessibleTextProperty::label, "Changed");
    // The new label is waited for in `value`, because an item of the text role carries its label
    // there. The identifier is still the one read before the change: a rebuild of the node keeps
    // it.
    ASSERT_TRUE(pump_until(backend, [&] {
      std::lock_guard lock(platform->mutex());
      const AccessNode* e = platform->node(entry_node);
      return e && e->value == "Changed";
    }));
    {
      std::lock_guard lock(platform->mutex());
      const AccessNode* e = platform->node(entry_node);
      const double s = inner.scale_factor();
      EXPECT_DOUBLE_EQ((*e->bounds)[0], 5 * s);
      EXPECT_DOUBLE_EQ((*e->bounds)[1], 5 * s);
    }
    inner.close_popup(id);
    p.set_window_adapter(nullptr);
  });
}


// A popup whose tree was made, and the whole tree rebuilt, before it is shown (as a
// design's first popup is) still hangs under its parent once shown, and goes once closed.
TEST_F(AccessibilityOnBus, APopupShownAfterItsTreeWasMadeIsPlacedAndGoesWhenClosed) {
  AccessibleTree accessible, in_popup;
  with_desktop([&](Backend& backend) {
    std::uint32_t button = 0, inside = 0;
    ShownWindow shown(backend, 200, 120, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      button = t.add<core::items::Rectangle>(0, {10, 10, 80, 30});
      inside = t.add<core::items::Rectangle>(button, {0, 0, 10, 10});
      t.set_accessible(0);
      accessible.add(t, button, AccessibleRole::button).set(AccessibleTextProperty::label, "Open");
    });
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    PlatformAccessibility& platform = shown.adapter->accessibility()->platform();
    const NodeId button_node = 65536 + button;
    // 99 stands for a node that is not there. The waits for 0 and for 1 child are so not met by a
    // button that is missing from the tree.
    const auto children_of_button = [&] {
      std::lock_guard lock(platform.mutex());
      const AccessNode* node = platform.node(button_node);
      return node ? node->children.size() : std::size_t{99};
    };

    core::item_tree::ItemTreeRc popup = core::testing::ItemsTree::make_sub_tree(shown.tree, inside);
    core::testing::ItemsTree& p = core::testing::ItemsTree::of(popup);
    in_popup.install(p);
    const std::uint32_t popup_root = p.add<core::items::WindowItem>(0, {0, 0, 60, 40});
    in_popup.add(p, p.add<core::items::Rectangle>(popup_root, {5, 5, 20, 10}), AccessibleRole::text)
        .set(AccessibleTextProperty::label, "Entry");
    p.set_window_adapter(shown.adapter);
    p.init_items(popup);
    // The rebuild the new tree asked for runs before the popup is shown.
    for (int i = 0; i < 20; ++i) pump_until(backend, [] { return false; }, 10ms);
    // A popup that was made but not shown has no place in the tree yet. This is the state from
    // which showing it has to bring about another rebuild, as nothing in its items changes any
    // more.
    ASSERT_EQ(children_of_button(), 0u);

    core::window::WindowInner& inner = shown.adapter->window().inner();
    const std::uint32_t id = inner.show_popup(core::window::PopupRequest{
        popup, [] { return core::LogicalPosition{20, 30}; }, core::window::PopupClosePolicy::close_on_click,
        core::item_tree::ItemRc(shown.tree, inside), core::window::PopupKind::no_focus, {}});
    EXPECT_TRUE(pump_until(backend, [&] { return children_of_button() == 1; })) << "the popup hangs under its parent";
    inner.close_popup(id);
    EXPECT_TRUE(pump_until(backend, [&] { return children_of_button() == 0; })) << "the closed popup is gone";
    p.set_window_adapter(nullptr);
  });
}

// Context switches of every thread of the process but the calling one, by thread id.
std::map<std::string, long> other_threads_switches() {
  // The counters only grow, so the difference of two calls is how often the threads were switched
  // in between. A thread blocked in a wait adds nothing.
  std::map<std::string, long> switches;
  const std::string self = std::to_string(::gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string id = task.path().filename().string();
    if (id == self) continue;
    std::ifstream status(task.path() / "status");
    // Both counters of a thread are added up. A thread that ended after the directory was listed
    // has no status to read, and simply gets no entry.
    for (std::string line; std::getline(status, line);) {
      // Compared at the start of the line: "voluntary_ctxt_switches:" is also the end of the other
      // name and would be found inside it by a plain search.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        switches[id] += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return switches;
}

TEST_F(AccessibilityOnBus, WhileNothingChangesNoOtherThreadWakes) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    ShownWindow shown(backend, 200, 120, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      t.set_accessible(0);
      accessible.add(t, t.add<core::items::Rectangle>(0, {10, 10, 80, 30}), AccessibleRole::button)
          .set(AccessibleTextProperty::label, "Idle");
    });
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    // Lets the work left over from start-up run out before the counting starts.
    pump_until(backend, [] { return false; }, 200ms);
    // The loop's own thread sleeps here too; the bus thread must not wake on its own.
    const auto before = other_threads_switches();
    std::this_thread::sleep_for(1s);
    // Threads are compared by id, so one that was not there at the first count adds nothing to the
    // sum.
    long woken = 0;
    for (const auto& [id, count] : other_threads_switches())
      if (const auto found = before.find(id); found != before.end()) woken += count - found->second;
    EXPECT_LE(woken, 1) << "wake-ups of the other threads in one idle second";
  });
}

// Edits in code points, placed where the caret after them says when the texts allow several
// places.
TEST(AccessibilityTextEdits, AnEditIsTheSmallestChangeEndingAtTheCaret) {
  // The fields of the expected edit are the offset, the text taken out and the text put in, with
  // offsets in code points. No edit is expected where both texts are the same.
  struct Case {
    const char* before;
    const char* after;
    // The caret after the edit, in code points as well; -1 where it is not known.
    std::int32_t caret;
    std::optional<TextEdit> edit;
  };
  // From "helo" to "hello" the new "l" can be at 2 or at 3. An insertion ends at its offset plus
  // its length, so a caret at 3 means 2 + 1 and a caret at 4 means 3 + 1. After a deletion the
  // caret stands at the offset itself: "hello" to "helo" with the caret at 2 took the "l" at 2.
  const Case cases[] = {
      {"hel", "hell", 4, TextEdit{3, "", "l"}},
      {"helo", "hello", 3, TextEdit{2, "", "l"}},
      {"helo", "hello", 4, TextEdit{3, "", "l"}},
      {"helo", "hello", -1, TextEdit{3, "", "l"}},
      {"hello", "helo", 2, TextEdit{2, "l", ""}},
      {"hello", "helo", 3, TextEdit{3, "l", ""}},
      {"one two", "one 2", 5, TextEdit{4, "two", "2"}},
      {"abc", "", 0, TextEdit{0, "abc", ""}},
      {"", "h\u00e9llo", 5, TextEdit{0, "", "h\u00e9llo"}},
      {"a\U0001F600b", "a\U0001F600\U0001F600b", 3, TextEdit{2, "", "\U0001F600"}},
      {"a\U0001F600b", "a\U0001F600\U0001F600b", 2, TextEdit{1, "", "\U0001F600"}},
      {"aa", "aaa", 1, TextEdit{0, "", "a"}},
      // A caret that no placement ends at (an edit made elsewhere, the caret kept): the latest.
      {"aa", "aaa", 0, TextEdit{2, "", "a"}},
      {"aa", "aaa", 9, TextEdit{2, "", "a"}},
      {"one two", "one big two", 0, TextEdit{4, "", "big "}},
      {"same", "same", 2, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(text_edit(c.before, c.after, c.caret), c.edit) << c.before << " -> " << c.after << " at " << c.caret;
}

// A client that listens for the text and value events of the application whose toolkit is
// Tarno, one line an event, and acts on the commands of its standard input: "select S E" and
// "settext T" on the entry, "increment" and "setvalue V" on the spin button, "at X Y" (the
// frame's child at a point of the window), "focus R",
// "press R" (the first action), "read R" (name, description, checked, focused) and "children R" (the
// children's names) on a node of role or name R, "attributes O" (those of the entry's run at offset O).
constexpr const char* listener_script = R"(
import os, sys, warnings, gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib
warnings.simplefilter('ignore', DeprecationWarning)
def on_event(e):
    role = e.source.get_role_name()
    if e.type.startswith('object:text-changed:'):
        print(role, e.type.split(':')[2], e.detail1, e.detail2, repr(e.any_data), flush=True)
    elif e.type == 'object:text-caret-moved':
        print(role, 'caret', e.detail1, Atspi.Text.get_caret_offset(e.source), flush=True)
    elif e.type == 'object:text-selection-changed':
        selected = Atspi.Text.get_selection(e.source, 0)
        print(role, 'selection', Atspi.Text.get_n_selections(e.source), '%d-%d' % (selected.start_offset, selected.end_offset), flush=True)
    elif e.type == 'object:property-change:accessible-value':
        print(role, 'value', Atspi.Value.get_current_value(e.source), flush=True)
    elif e.type in ('object:property-change:accessible-name', 'object:property-change:accessible-description'):
        print(role, e.type.split(':')[2], repr(e.any_data), repr(e.source.get_name()), repr(e.source.get_description()), flush=True)
    elif e.type.startswith('object:children-changed:'):
        # A child gone is no longer on the bus: only a new one is asked its name.
        change = e.type.split(':')[2]
        print(role, repr(e.source.get_name()), 'children', change, e.detail1,
              repr(e.any_data.get_name()) if change == 'add' else '-', flush=True)
    elif e.type.startswith('object:state-changed:'):
        state = e.type.split(':')[2]
        print(role, repr(e.source.get_name()), state, e.detail1,
              e.source.get_state_set().contains(Atspi.StateType.from_string(state) if hasattr(Atspi.StateType, 'from_string') else getattr(Atspi.StateType, state.upper().replace('-', '_'))), flush=True)
listener = Atspi.EventListener.new(on_event)
for kind in ('object:text-changed:insert', 'object:text-changed:delete', 'object:text-caret-moved',
             'object:text-selection-changed', 'object:property-change:accessible-value',
             'object:property-change:accessible-name', 'object:property-change:accessible-description',
             'object:state-changed', 'object:children-changed'):
    listener.register(kind)
def find(role):
    desktop = Atspi.get_desktop(0)
    apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
    stack = [a for a in apps if a is not None and a.get_toolkit_name() == 'Tarno']
    while stack:
        node = stack.pop()
        if role in (node.get_role_name(), node.get_name()):
            return node
        stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
pending = b''
def on_input(channel, condition):
    # Read from the descriptor itself: several commands can come in one read.
    global pending
    data = os.read(0, 4096)
    if not data:
        Atspi.event_quit()
        return False
    pending += data
    while b'\n' in pending:
        line, pending = pending.split(b'\n', 1)
        act(line.decode())
    return True
def act(line):
    command, _, argument = line.strip().partition(' ')
    if command == 'select':
        start, end = map(int, argument.split())
        print('done', command, Atspi.Text.set_selection(find('entry'), 0, start, end), flush=True)
    elif command == 'settext':
        print('done', command, Atspi.EditableText.set_text_contents(find('entry'), argument), flush=True)
    elif command == 'increment':
        spin = find('spin button')
        names = [Atspi.Action.get_action_name(spin, i) for i in range(Atspi.Action.get_n_actions(spin))]
        print('done', command, Atspi.Action.do_action(spin, names.index('increment')), flush=True)
    elif command == 'setvalue':
        print('done', command, Atspi.Value.set_current_value(find('spin button'), float(argument)), flush=True)
    elif command == 'at':
        x, y = map(int, argument.split())
        child = Atspi.Component.get_accessible_at_point(find('frame'), x, y, Atspi.CoordType.WINDOW)
        print('done', command, argument, repr(child.get_name()) if child else None, flush=True)
    elif command == 'focus':
        print('done', command, Atspi.Component.grab_focus(find(argument)), flush=True)
    elif command == 'press':
        print('done', command, Atspi.Action.do_action(find(argument), 0), flush=True)
    elif command == 'attributes':
        offset = int(argument)
        entry = find('entry')
        run, start, end = Atspi.Text.get_attribute_run(entry, offset, False)
        value = Atspi.Text.get_text_attribute_value(entry, offset, 'weight')
        print('attributes', offset, sorted((k, v) for k, v in run.items() if k != 'family-name'),
              'family' if run.get('family-name') else 'no family', start, end, 'weight', repr(value), flush=True)
    elif command == 'children':
        # As the client keeps them, from what it was told.
        node = find(argument)
        print('children', argument, [node.get_child_at_index(i).get_name() for i in range(node.get_child_count())], flush=True)
    elif command == 'read':
        # Read inside the client's loop, as a screen reader does: from what the client keeps.
        node = find(argument)
        print('read', repr(node.get_name()), repr(node.get_description()),
              node.get_state_set().contains(Atspi.StateType.CHECKED), node.get_state_set().contains(Atspi.StateType.FOCUSED), flush=True)
GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
# A call through the bus after the registrations: the bus has taken them before the first event.
print('ready', 'found' if find('frame') else 'none', flush=True)
Atspi.event_main()
)";

// The listening client, run while the test pumps the loop.
class Listener {
 public:
  // Starts the script with its standard input and output on two pipes. If a pipe or the program
  // fails, the members keep or get values that the destructor passes over, and the first wait for
  // "ready found" fails the test.
  Listener() {
    script_ = std::filesystem::temp_directory_path() / ("tarno-atspi-listener-" + std::to_string(::getpid()) + ".py");
    std::ofstream(script_) << listener_script;
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the test's ends of the pipes. Holding the writing end of its own
    // input, it would not see the end of that input when the test closes it.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string python = "/usr/bin/python3", path = script_.string();
    char* argv[] = {python.data(), path.data(), nullptr};
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // These two ends stay with the test; the child's ends were closed just above. Reading must not
    // block, as it is done between turns of the loop.
    input_ = in[1];
    output_ = out[0];
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
  }
  // Closing the input lets the script leave its event loop by itself. The signal covers a script
  // that hangs in a call, and the wait sees to it that it is gone before its file is removed.
  ~Listener() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
    std::filesystem::remove(script_);
  }
  // Waits, pumping the loop, until each of `lines` came, in this order, after what the last
  // wait found; whether they did.
  bool expect(Backend& backend, const std::vector<std::string>& lines, std::chrono::milliseconds limit = 5000ms) {
    std::size_t at = seen_;
    const bool found = pump_until(backend, [&] {
      read();
      // The search starts anew on each turn from where the last successful wait ended, so half a
      // match from an earlier turn is not kept. Other lines may lie between the expected ones;
      // their order is what counts.
      std::size_t from = seen_;
      for (const std::string& line : lines) {
        // The line end is part of the search, so "entry caret 1 1" is not found in the front of
        // "entry caret 1 12", nor in a line that has arrived in part.
        const std::size_t hit = output_text_.find(line + "\n", from);
        if (hit == std::string::npos) return false;
        from = hit + line.size() + 1;
      }
      at = from;
      return true;
    }, limit);
    // Moved on only when everything was found. After a failure rest() still returns all that came
    // since the last success, which is what the tests print.
    if (found) seen_ = at;
    return found;
  }
  void send(const std::string& command) {
    // The line end makes the command complete for the script, which collects its input and may get
    // several commands at once. The answer needs the loop running, so a wait with expect() has to
    // follow.
    const std::string line = command + "\n";
    (void)::write(input_, line.data(), line.size());
  }
  // What came after the last wait's find.
  std::string rest() {
    // Takes in what has arrived by now, without waiting or pumping the loop. Events still on their
    // way are not in the result, which matters where a test looks for the absence of something.
    read();
    return output_text_.substr(seen_);
  }

 private:
  void read() {
    char buffer[4096];
    // The loop ends when nothing is there at the moment, as the descriptor does not block, and
    // also at the end of the output.
    for (ssize_t n; (n = ::read(output_, buffer, sizeof buffer)) > 0;) output_text_.append(buffer, std::size_t(n));
  }
  std::filesystem::path script_;
  pid_t pid_ = 0;
  int input_ = -1, output_ = -1;
  std::string output_text_;
  // The place in the collected output up to which lines have been matched.
  std::size_t seen_ = 0;
};

// Typing, moving the caret, deleting, selecting with the keyboard and typing over the
// selection, then a text set by the program and one set by the client: a listening client
// hears each as the text's insertions and deletions at their offsets, the caret's moves and
// the selection's changes.
TEST_F(AccessibilityOnBus, AClientHearsTypedTextCaretMovesAndSelectionsOfAnInput) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t field = 0, input_index = 0;
    ShownWindow shown(backend, 240, 60, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      field = t.add<core::items::Rectangle>(0, {10, 10, 200, 30});
      input_index = t.add<core::items::TextInput>(field, {0, 0, 200, 30});
      t.set_accessible(0);
      Accessible& entry = accessible.add(t, field, AccessibleRole::text_input);
      entry.actions = (1u << unsigned(Kind::set_value)) | (1u << unsigned(Kind::set_selection_offsets));
      core::items::TextInput& input = t.item<core::items::TextInput>(input_index);
      input.enabled.set(true);
      input.single_line.set(true);
      input.font_size.set(core::LogicalLength{14});
      input.width.set(core::LogicalLength{200});
      input.height.set(core::LogicalLength{30});
    });
    core::items::TextInput& input = core::testing::ItemsTree::of(shown.tree).item<core::items::TextInput>(input_index);
    // As the edit widgets do with what assistive technology asks for.
    accessible.on_action = [&](std::uint32_t, const core::item_tree::AccessibilityAction& action) {
      if (action.kind == Kind::set_value) input.text.set(action.text);
      if (action.kind == Kind::set_selection_offsets) {
        input.anchor_position_byte_offset.set(action.start);
        input.cursor_position_byte_offset.set(action.end);
      }
    };
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    shown.adapter->window().inner().set_focus_item(core::item_tree::ItemRc(shown.tree, input_index), true,
                                                   core::items::FocusReason::programmatic);
    XServer& x = *XServer::get();
    // The pointer goes into the window but beside the field, which starts at 10, 10.
    x.move_pointer(shown.x_window(), 5, 5);
    x.focus(shown.x_window());
    // Started after the window got its focus, so that the typing below is the first thing it hears
    // of. "ready found" comes after its registrations have reached the bus; events before that
    // could be lost.
    Listener listener;
    ASSERT_TRUE(listener.expect(backend, {"ready found"}, 10000ms)) << listener.rest();
    // Presses and releases a key, with Shift held around it if asked for, through the X server and
    // so through the same path as a real keyboard.
    auto press = [&](KeySym key, bool shift = false) {
      if (shift) x.key(XK_Shift_L, true);
      x.key(key, true);
      x.key(key, false);
      if (shift) x.key(XK_Shift_L, false);
    };
    // An insertion or deletion is printed as offset, length and text. A caret line has the offset
    // from the event and then the one read back from the node, which must agree: the node has to
    // be up to date before the event goes out.
    const std::pair<KeySym, std::vector<std::string>> typed[] = {
        {XK_h, {"entry insert 0 1 'h'", "entry caret 1 1"}},
        {XK_e, {"entry insert 1 1 'e'", "entry caret 2 2"}},
        {XK_l, {"entry insert 2 1 'l'", "entry caret 3 3"}},
        {XK_o, {"entry insert 3 1 'o'", "entry caret 4 4"}},
        {XK_Left, {"entry caret 3 3"}},
        {XK_Left, {"entry caret 2 2"}},
        // Next to the same letter: the caret says which "l" is new.
        {XK_l, {"entry insert 2 1 'l'", "entry caret 3 3"}},
        {XK_BackSpace, {"entry delete 2 1 'l'", "entry caret 2 2"}},
    };
    for (const auto& [key, lines] : typed) {
      press(key);
      ASSERT_TRUE(listener.expect(backend, lines)) << XKeysymToString(key) << ":\n" << listener.rest();
    }
    EXPECT_EQ(input.text.get().as_str(), "helo");
    // Shift and Home extend the selection from 2, where the caret stood, to the start. The caret
    // is at the selection's beginning, so the two are told separately.
    press(XK_Home, true);
    ASSERT_TRUE(listener.expect(backend, {"entry caret 0 0", "entry selection 1 0-2"})) << listener.rest();
    press(XK_j);
    // Typing over the selection is one change of the text from "helo" to "jlo". It is heard as a
    // deletion followed by an insertion at the same offset, and then the selection is gone: no
    // selections and an empty range.
    ASSERT_TRUE(listener.expect(backend, {"entry delete 0 2 'he'", "entry insert 0 1 'j'", "entry caret 1 1", "entry selection 0 0-0"}))
        << listener.rest();
    // A text the program sets.
    input.text.set(core::string::SharedString("jello"));
    // From "jlo" to "jello" there is one place for the two new letters. The caret did not follow
    // this change, so it cannot help to find it.
    ASSERT_TRUE(listener.expect(backend, {"entry insert 1 2 'el'"})) << listener.rest();
    // A selection and a text the client sets.
    listener.send("select 1 3");
    ASSERT_TRUE(listener.expect(backend, {"done select True", "entry caret 3 3", "entry selection 1 1-3"})) << listener.rest();
    listener.send("settext jelly");
    // Setting the whole text does not tell the whole text: "jello" and "jelly" share the first
    // four letters, so just the last one is replaced.
    ASSERT_TRUE(listener.expect(backend, {"done settext True", "entry delete 4 1 'o'", "entry insert 4 1 'y'"})) << listener.rest();
    EXPECT_EQ(listener.rest().find("value"), std::string::npos) << "an input's text is told as text, not as a value";
  });
}

// A spin button's value changed by the program, by its increment action and by the client's
// set: each is told as a change of the accessible value, with the new value, and of its text.
TEST_F(AccessibilityOnBus, AClientHearsTheValueOfASpinButtonChange) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t spin = 0, label = 0;
    ShownWindow shown(backend, 200, 80, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      spin = t.add<core::items::Rectangle>(0, {10, 10, 80, 30});
      label = t.add<core::items::Rectangle>(0, {10, 45, 80, 30});
      t.set_accessible(0);
      Accessible& s = accessible.add(t, spin, AccessibleRole::spinbox);
      s.set(AccessibleTextProperty::label, "Count");
      s.set(AccessibleTextProperty::value, "3");
      s.set(AccessibleTextProperty::value_minimum, "0");
      s.set(AccessibleTextProperty::value_maximum, "10");
      s.set(AccessibleTextProperty::value_step, "1");
      s.actions = (1u << unsigned(Kind::set_value)) | (1u << unsigned(Kind::increment));
      accessible.add(t, label, AccessibleRole::text).set(AccessibleTextProperty::label, "Plain");
    });
    // Plays the widget: an increment adds one to the number now shown, and a set takes the text as
    // it comes. The text is written back through the property, which is what makes the change
    // heard.
    accessible.on_action = [&](std::uint32_t index, const core::item_tree::AccessibilityAction& action) {
      Accessible& s = accessible.nodes[index];
      const double now = std::stod(std::string(s.texts[AccessibleTextProperty::value]->get().as_str()));
      if (action.kind == Kind::increment) s.set(AccessibleTextProperty::value, number_as_value_text(now + 1));
      if (action.kind == Kind::set_value) s.set(AccessibleTextProperty::value, action.text.as_str());
    };
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    Listener listener;
    // The listener has to be registered before the first change, or its events would be missed and
    // the waits below run out.
    ASSERT_TRUE(listener.expect(backend, {"ready found"}, 10000ms)) << listener.rest();
    accessible.nodes[spin].set(AccessibleTextProperty::value, "4");
    // Its text is its value's, as it is typed into.
    ASSERT_TRUE(listener.expect(backend, {"spin button delete 0 1 '3'", "spin button insert 0 1 '4'", "spin button value 4.0"}))
        << listener.rest();
    listener.send("increment");
    ASSERT_TRUE(listener.expect(backend, {"done increment True", "spin button value 5.0"})) << listener.rest();
    listener.send("setvalue 7.5");
    // 7.5 is neither a whole number nor a multiple of the step from the minimum, and it is passed
    // on as it was given.
    ASSERT_TRUE(listener.expect(backend, {"done setvalue True", "spin button value 7.5"})) << listener.rest();
    // Nothing else of the spin button or the label changes: no more events.
    accessible.nodes[spin].set(AccessibleTextProperty::description, "How many");
    accessible.nodes[label].set(AccessibleTextProperty::label, "Plain text");
    // "Plain" becomes "Plain text", five characters added at offset 5. Waiting for this event also
    // gives the loop the time to publish the description set just before it.
    ASSERT_TRUE(listener.expect(backend, {"label insert 5 5 ' text'"})) << listener.rest();
    EXPECT_EQ(listener.rest().find("value"), std::string::npos) << listener.rest();
  });
}

// A client inside its event loop keeps what it read of names, descriptions and states: each
// change is told to it, so that it reads the new one; the focus moving from one node to
// another is told to both.
TEST_F(AccessibilityOnBus, AClientInItsLoopReadsChangedNamesStatesAndTheFocusAsTold) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t box = 0, label = 0, first = 0, second = 0;
    ShownWindow shown(backend, 200, 160, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      box = t.add<core::items::Rectangle>(0, {10, 10, 80, 30});
      label = t.add<core::items::Rectangle>(0, {10, 45, 80, 30});
      first = t.add<core::items::FocusScope>(0, {10, 80, 80, 30});
      second = t.add<core::items::FocusScope>(0, {100, 80, 80, 30});
      t.set_accessible(0);
      Accessible& b = accessible.add(t, box, AccessibleRole::checkbox);
      b.set(AccessibleTextProperty::label, "Agree");
      b.set(AccessibleTextProperty::checkable, "true");
      b.set(AccessibleTextProperty::checked, "false");
      b.set(AccessibleTextProperty::enabled, "true");
      b.actions = 1u << unsigned(Kind::default_action);
      Accessible& l = accessible.add(t, label, AccessibleRole::text);
      l.set(AccessibleTextProperty::label, "Before");
      // Empty but present, so that the node depends on it and the change to it further down is
      // noticed. The same goes for the check box's enabled text.
      l.set(AccessibleTextProperty::description, "");
      accessible.add(t, first, AccessibleRole::button).set(AccessibleTextProperty::label, "First");
      accessible.add(t, second, AccessibleRole::button).set(AccessibleTextProperty::label, "Second");
      t.item<core::items::FocusScope>(first).enabled.set(true);
      t.item<core::items::FocusScope>(second).enabled.set(true);
    });
    accessible.on_action = [&](std::uint32_t index, const core::item_tree::AccessibilityAction& action) {
      // Checks the box the way its widget would. The action alone changes nothing, and no state
      // event would come.
      if (index == box && action.kind == Kind::default_action) accessible.nodes[box].set(AccessibleTextProperty::checked, "true");
    };
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    core::window::WindowInner& inner = shown.adapter->window().inner();
    inner.set_focus_item({shown.tree, first}, true, core::items::FocusReason::programmatic);
    XServer& x = *XServer::get();
    x.focus(shown.x_window());
    Listener listener;
    ASSERT_TRUE(listener.expect(backend, {"ready found"}, 10000ms)) << listener.rest();
    // Read once, so that the client keeps them.
    listener.send("read check box");
    ASSERT_TRUE(listener.expect(backend, {"read 'Agree' '' False False"})) << listener.rest();
    listener.send("read label");
    ASSERT_TRUE(listener.expect(backend, {"read 'Before' '' False False"})) << listener.rest();
    listener.send("read First");
    ASSERT_TRUE(listener.expect(backend, {"read 'First' '' False True"})) << listener.rest();

    listener.send("press check box");
    // The 1 is the state told by the event, and the True is what the client then reads from the
    // states it keeps. Both are compared, since a client in its loop does not ask the application
    // again.
    ASSERT_TRUE(listener.expect(backend, {"done press True", "check box 'Agree' checked 1 True"})) << listener.rest();
    accessible.nodes[label].set(AccessibleTextProperty::label, "After");
    accessible.nodes[label].set(AccessibleTextProperty::description, "Said later");
    // After the new label or description come the name and the description as the client has them
    // at that moment. At the first event the description is still empty there, because the one
    // that brings it comes after.
    ASSERT_TRUE(listener.expect(backend, {"label accessible-name 'After' 'After' ''",
                                          "label accessible-description 'Said later' 'After' 'Said later'"}))
        << listener.rest();
    accessible.nodes[box].set(AccessibleTextProperty::enabled, "false");
    // One property is told as two states, enabled and sensitive, which the bus keeps apart.
    ASSERT_TRUE(listener.expect(backend, {"check box 'Agree' enabled 0 False", "check box 'Agree' sensitive 0 False"}))
        << listener.rest();
    inner.set_focus_item({shown.tree, second}, true, core::items::FocusReason::programmatic);
    // The old node is told before the new one, so that at no time two nodes count as focused for
    // the client.
    ASSERT_TRUE(listener.expect(backend, {"push button 'First' focused 0 False", "push button 'Second' focused 1 True"}))
        << listener.rest();
    listener.send("read First");
    ASSERT_TRUE(listener.expect(backend, {"read 'First' '' False False"})) << listener.rest();
    listener.send("read check box");
    ASSERT_TRUE(listener.expect(backend, {"read 'Agree' '' True False"})) << listener.rest();
    // The window losing the keyboard focus takes it from the focused node and the frame.
    XSetInputFocus(x.display(), DefaultRootWindow(x.display()), RevertToParent, CurrentTime);
    XSync(x.display(), False);
    // The frame's name is empty because this window was given no title. Its active state goes
    // together with the keyboard focus.
    EXPECT_TRUE(listener.expect(backend, {"push button 'Second' focused 0 False", "frame '' active 0 False"})) << listener.rest();
  });
}

// A slider focused by assistive technology takes the focus in its own focus scope, which
// takes none from clicks, rather than passing it to the next widget; the widgets are found
// at their points.
TEST_F(AccessibilityOnBus, AClientFocusesASliderWhoseScopeTakesNoClicks) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t slider = 0, scope = 0, next = 0;
    ShownWindow shown(backend, 200, 100, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      slider = t.add<core::items::Rectangle>(0, {10, 10, 80, 30});
      next = t.add<core::items::FocusScope>(0, {100, 10, 80, 30});
      // Added after the button although it lies inside the slider, so its index is higher than
      // that of `next`. The test compares with the index returned here and not with one counted by
      // hand.
      scope = t.add<core::items::FocusScope>(slider, {0, 0, 80, 30});
      t.set_accessible(0);
      Accessible& s = accessible.add(t, slider, AccessibleRole::slider);
      s.set(AccessibleTextProperty::label, "Level");
      s.set(AccessibleTextProperty::value, "1");
      accessible.add(t, next, AccessibleRole::button).set(AccessibleTextProperty::label, "Next");
      t.item<core::items::FocusScope>(scope).enabled.set(true);
      // This is what makes the case: handing the focus over as a click would do it does not work
      // for this scope and could end at the next widget, which takes clicks.
      t.item<core::items::FocusScope>(scope).focus_on_click.set(false);
      t.item<core::items::FocusScope>(next).enabled.set(true);
      // As the language's scopes have them.
      for (const std::uint32_t s : {scope, next}) t.item<core::items::FocusScope>(s).focus_on_tab_navigation.set(true);
      t.item<core::items::FocusScope>(next).focus_on_click.set(true);
    });
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    Listener listener;
    ASSERT_TRUE(listener.expect(backend, {"ready found"}, 10000ms)) << listener.rest();
    listener.send("focus Level");
    ASSERT_TRUE(listener.expect(backend, {"done focus True"})) << listener.rest();
    core::window::WindowInner& inner = shown.adapter->window().inner();
    ASSERT_TRUE(pump_until(backend, [&] { return inner.focus_item().has_value(); }));
    // The focus must be at the scope inside the slider. The slider's own rectangle is the
    // accessible item, but it is not a focus scope.
    EXPECT_EQ(inner.focus_item()->index(), scope);
    // The frame's child under a point of the window, none where there is none.
    for (const char* point : {"at 20 20", "at 120 20", "at 195 95"}) listener.send(point);
    EXPECT_TRUE(listener.expect(backend, {"done at 20 20 'Level'", "done at 120 20 'Next'", "done at 195 95 None"}))
        << listener.rest();
  });
}

// Rows coming and going below a list (as a `for` over a model or an `if` gives them) are
// told from the list, at their indexes, so that a client in its loop keeps the list's
// children as they are.
TEST_F(AccessibilityOnBus, RowsComingAndGoingBelowAListAreToldFromTheList) {
  AccessibleTree accessible;
  // Held by pointer because the rows' trees keep the address of their object: a vector of the
  // objects themselves would move them when it grows. It is declared outside so that it outlives
  // the rows.
  std::vector<std::unique_ptr<AccessibleTree>> row_nodes;
  with_desktop([&](Backend& backend) {
    std::uint32_t list = 0, rows = 0;
    ShownWindow shown(backend, 200, 160, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      list = t.add<core::items::Rectangle>(0, {10, 10, 180, 140});
      // A place in the list whose content is a changing number of sub-trees. It starts empty, so
      // the list has no children at first.
      rows = t.add_dynamic(list);
      t.set_accessible(0);
      accessible.add(t, list, AccessibleRole::list).set(AccessibleTextProperty::label, "Rows");
    });
    // Makes one row as a tree of its own, numbered and placed by its position, but does not put it
    // in the list; set_instances does that. The row is complete with its texts before the window
    // learns of it.
    auto row = [&](std::size_t number) {
      core::item_tree::ItemTreeRc tree = core::testing::ItemsTree::make_sub_tree(shown.tree, rows, number);
      core::testing::ItemsTree& r = core::testing::ItemsTree::of(tree);
      row_nodes.push_back(std::make_unique<AccessibleTree>());
      row_nodes.back()->install(r);
      const std::uint32_t root = r.add<core::items::Rectangle>(0, {0, float(number) * 30, 180, 30});
      row_nodes.back()->add(r, root, AccessibleRole::list_item).set(AccessibleTextProperty::label, "Row " + std::to_string(number));
      r.set_window_adapter(shown.adapter);
      r.init_items(tree);
      return tree;
    };
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    Listener listener;
    ASSERT_TRUE(listener.expect(backend, {"ready found"}, 10000ms)) << listener.rest();
    listener.send("children Rows");
    ASSERT_TRUE(listener.expect(backend, {"children Rows []"})) << listener.rest();

    core::testing::ItemsTree& t = core::testing::ItemsTree::of(shown.tree);
    core::item_tree::ItemTreeRc first = row(0), second = row(1);
    t.set_instances(rows, {first, second});
    ASSERT_TRUE(listener.expect(backend, {"list box 'Rows' children add 0 'Row 0'", "list box 'Rows' children add 1 'Row 1'"}))
        << listener.rest();
    listener.send("children Rows");
    ASSERT_TRUE(listener.expect(backend, {"children Rows ['Row 0', 'Row 1']"})) << listener.rest();

    // The first row goes; then a third comes after the second.
    t.set_instances(rows, {second}, 1);
    // Gives up the test's own hold on the row that was taken out, so that its tree can go.
    first = {};
    ASSERT_TRUE(listener.expect(backend, {"list box 'Rows' children remove 0 -"})) << listener.rest();
    core::item_tree::ItemTreeRc third = row(2);
    t.set_instances(rows, {second, third}, 1);
    // The index told is the position among the children at that time, 1, and not the row's number,
    // 2.
    ASSERT_TRUE(listener.expect(backend, {"list box 'Rows' children add 1 'Row 2'"})) << listener.rest();
    listener.send("children Rows");
    ASSERT_TRUE(listener.expect(backend, {"children Rows ['Row 1', 'Row 2']"})) << listener.rest();

    // All go, as an `if` turning false takes its element.
    t.set_instances(rows, {});
    second = {};
    third = {};
    // Told from the last to the first, so that the index in each event is right for the list as
    // the client has it: removing 0 first would make the other row 0 as well.
    ASSERT_TRUE(listener.expect(backend, {"list box 'Rows' children remove 1 -", "list box 'Rows' children remove 0 -"}))
        << listener.rest();
    listener.send("children Rows");
    ASSERT_TRUE(listener.expect(backend, {"children Rows []"})) << listener.rest();
  });
}

// A check box focused by assistive technology after a text field had the focus takes the
// keys typed next with their text, as after a Tab: Space toggles it, a letter or a shifted
// digit reaches its shortcuts.
TEST_F(AccessibilityOnBus, KeysAfterAFocusFromATextFieldToACheckBoxKeepTheirText) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t field = 0, input_index = 0, box = 0;
    std::vector<std::string> pressed, released;
    ShownWindow shown(backend, 240, 100, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      field = t.add<core::items::Rectangle>(0, {10, 10, 200, 30});
      box = t.add<core::items::FocusScope>(0, {10, 50, 200, 30});
      // The check box is a focus scope directly below the window, while the input lies inside the
      // field. The focus therefore moves from an item for text to one that just takes keys.
      input_index = t.add<core::items::TextInput>(field, {0, 0, 200, 30});
      t.set_accessible(0);
      accessible.add(t, field, AccessibleRole::text_input);
      Accessible& b = accessible.add(t, box, AccessibleRole::checkbox);
      b.set(AccessibleTextProperty::label, "Agree");
      b.set(AccessibleTextProperty::checkable, "true");
      core::items::TextInput& input = t.item<core::items::TextInput>(input_index);
      input.enabled.set(true);
      input.single_line.set(true);
      core::items::FocusScope& scope = t.item<core::items::FocusScope>(box);
      scope.enabled.set(true);
      scope.focus_on_tab_navigation.set(true);
      // Records the text that comes with each key. Accepting the event keeps it from travelling on
      // to other items.
      scope.key_pressed.set_handler([&](core::input::KeyEvent event) {
        pressed.emplace_back(event.text.as_str());
        return core::items::EventResult::accept;
      });
      scope.key_released.set_handler([&](core::input::KeyEvent event) {
        released.emplace_back(event.text.as_str());
        return core::items::EventResult::accept;
      });
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    core::window::WindowInner& inner = shown.adapter->window().inner();
    inner.set_focus_item({shown.tree, input_index}, true, core::items::FocusReason::programmatic);
    XServer& x = *XServer::get();
    x.move_pointer(shown.x_window(), 5, 5);
    x.focus(shown.x_window());
    core::items::TextInput& input = core::testing::ItemsTree::of(shown.tree).item<core::items::TextInput>(input_index);
    // Typed before the focus is moved, to make sure that the window really was in the state for
    // text entry. Otherwise the keys after the change would prove nothing.
    x.key(XK_h, true);
    x.key(XK_h, false);
    ASSERT_TRUE(pump_until(backend, [&] { return input.text.get().as_str() == "h"; })) << "the field takes typed text";

    Listener listener;
    ASSERT_TRUE(listener.expect(backend, {"ready found"}, 10000ms)) << listener.rest();
    listener.send("focus Agree");
    ASSERT_TRUE(listener.expect(backend, {"done focus True"})) << listener.rest();
    // The client's call returns before the focus has to be in place, so the item is waited for.
    // Keys sent earlier could still reach the text field.
    ASSERT_TRUE(pump_until(backend, [&] { return inner.focus_item() && inner.focus_item()->index() == box; }));
    for (const KeySym key : {XK_space, XK_a}) {
      x.key(key, true);
      x.key(key, false);
    }
    // The digit is released before Shift, so that its release carries the shifted text too. This
    // is also why the last two entries of `released` are in the opposite order to those of
    // `pressed`.
    x.key(XK_Shift_L, true);
    x.key(XK_1, true);
    x.key(XK_1, false);
    x.key(XK_Shift_L, false);
    // Four keys were pressed: space, "a", Shift and the digit. Waiting for the releases covers the
    // presses as well, since they come first.
    ASSERT_TRUE(pump_until(backend, [&] { return released.size() >= 4; }))
        << "pressed: " << ::testing::PrintToString(pressed) << "; released: " << ::testing::PrintToString(released);
    const std::string shift = "\x10";
    EXPECT_EQ(pressed, (std::vector<std::string>{" ", "a", shift, "!"}));
    EXPECT_EQ(released, (std::vector<std::string>{" ", "a", "!", shift}));
    EXPECT_EQ(input.text.get().as_str(), "h") << "nothing typed reached the field";
  });
}

// The style of an input's text, as the runs have it, is its text attributes: the font's
// family, size in points, weight and style, and the direction, over the run at the offset.
TEST_F(AccessibilityOnBus, AClientReadsTheStyleOfAnInputsTextAsItsAttributes) {
  AccessibleTree accessible;
  with_desktop([&](Backend& backend) {
    std::uint32_t field = 0, input_index = 0;
    ShownWindow shown(backend, 240, 60, [&](core::testing::ItemsTree& t) {
      accessible.install(t);
      field = t.add<core::items::Rectangle>(0, {10, 10, 200, 30});
      input_index = t.add<core::items::TextInput>(field, {0, 0, 200, 30});
      t.set_accessible(0);
      accessible.add(t, field, AccessibleRole::text_input);
      core::items::TextInput& input = t.item<core::items::TextInput>(input_index);
      input.enabled.set(true);
      input.single_line.set(true);
      // 16 logical units are told as 12 points, at 96 units and 72 points to the inch: 16 * 72 /
      // 96 = 12.
      input.font_size.set(core::LogicalLength{16});
      input.font_weight.set(700);
      input.font_italic.set(true);
      input.width.set(core::LogicalLength{200});
      input.height.set(core::LogicalLength{30});
      input.text.set(core::string::SharedString("Bold words"));
    });
    ASSERT_TRUE(pump_until(backend, [&] { return bridge_active(shown); }, 10000ms));
    Listener listener;
    ASSERT_TRUE(listener.expect(backend, {"ready found"}, 10000ms)) << listener.rest();
    listener.send("attributes 3");
    // The run reaches from 0 to 10, the whole of "Bold words", since its style is the same
    // throughout. The family is checked for being there and not by name, as no font was chosen and
    // the name depends on the machine.
    ASSERT_TRUE(listener.expect(backend, {"attributes 3 [('direction', 'ltr'), ('size', '12'), ('style', 'italic'), "
                                          "('weight', '700')] family 0 10 weight '700'"}))
        << listener.rest();
    // Past the text there is no run.
    listener.send("attributes 10");
    ASSERT_TRUE(listener.expect(backend, {"attributes 10 [] no family 0 0 weight ''"})) << listener.rest();
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
