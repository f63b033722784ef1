// Writer of the binary form of a lowered program and of its pre-rendered
// resources.
//
// The records are shallow except for expressions and item trees, which nest
// as deeply as the source does. They are written by recursion down to a fixed
// depth; ordinary bindings never reach it. A subtree at that depth goes to one
// loop over an explicit stack, which takes it as a piece: the piece's own
// first levels are again written by recursion, and each subtree at the limit
// below it is pushed as a pending piece, the bytes behind it into a scratch
// buffer, until their turn comes. A chain of any length costs bounded stack,
// and the loop turns once per slab of levels, not once per node.
#include "compiler/llr/serialize.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/internal_error.h"
#include "common/utf8.h"
#include "compiler/llr/expression_children.h"
#include "compiler/llr/expression_fields.h"

namespace i_tarno_compiler::llr {

namespace {

using X = Expression;

// The message of the one error the emitter raises itself: `Emitter::cell` stores it when it meets
// a cell that is mutably borrowed.
constexpr std::string_view kBorrowedCell = "an expression is being rewritten while the unit is written";

// Bytes stored through a raw cursor into storage of the sink's own, so a
// record is stored with plain stores behind one check for room. The storage
// is not a `Buffer`: growing one zero-fills the new part, which `realloc`
// leaves as it is. The bytes reach their buffer in one copy, by `append_to`.
class Sink {
 public:
  // `Blocks` never moves what it has stored: a full block is kept and a
  // larger one started, for a sink that is only appended to a buffer.
  // `OneBlock` grows by `realloc`, for a sink whose ranges are read back.
  enum class Layout : std::uint8_t { OneBlock, Blocks };

  // A new sink owns no storage. All three pointers are null, which counts as no room, so the first
  // write of at least one byte goes through `grow` and gets the first block.
  explicit Sink(Layout layout) : layout_(layout) {}
  // The destructor frees raw blocks, so a copy would free the same blocks a second time.
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() {
    // The blocks come from `realloc`, so `free` is the matching release. For a sink that never
    // stored a byte, `begin_` is null and `free` does nothing.
    for (const auto& block : full_) std::free(block.data);
    std::free(begin_);
  }

  // Full blocks were filled before the current one, so copying them first and the current block
  // last restores the write order. The total is summed beforehand so that `out` grows at most
  // once. What `out` already held stays in front.
  void append_to(Buffer& out) const {
    std::size_t total = size();
    for (const auto& block : full_) total += block.size;
    out.reserve(out.size() + total);
    for (const auto& block : full_) out.insert(out.end(), block.data, block.data + block.size);
    out.insert(out.end(), begin_, cursor_);
  }
  // Of the current block, which in the `OneBlock` layout holds every byte.
  std::size_t size() const { return static_cast<std::size_t>(cursor_ - begin_); }
  // Null until the first write, and stale after a write that grows the block. Keep offsets and add
  // them to a fresh `data()`, as `Emitter::run` does.
  const std::uint8_t* data() const { return begin_; }
  // Rewinds the current block and keeps its room for reuse. Blocks already in `full_` are not
  // touched, so this empties a sink only in the `OneBlock` layout.
  void clear() { cursor_ = begin_; }

  void byte(std::uint8_t value) {
    room(1);
    *cursor_++ = value;
  }
  void bytes(const void* data, std::size_t length) {
    room(length);
    // An empty range may come with a null pointer, which `memcpy` must not be given even for zero
    // bytes.
    if (length != 0) std::memcpy(cursor_, data, length);
    cursor_ += length;
  }
  void varint(std::uint64_t value) {
    // Most numbers are tags, counts and small indices: one byte.
    if (value < 0x80) {
      byte(static_cast<std::uint8_t>(value));
      return;
    }
    // Room is taken for the longest varint because the real length is known only after encoding.
    // The cursor then moves just past the bytes in use: 127 took the one-byte path above, 128 is
    // the first value to come here.
    room(kMaxVarintBytes);
    cursor_ = put_varint(cursor_, value);
  }
  // `Bytes` is the fixed width of the number: 4 for `f32`, 8 for `f64`. No length is stored, so a
  // reader has to know the width from the field.
  template <std::size_t Bytes>
  void little_endian(std::uint64_t bits) {
    room(Bytes);
    cursor_ = put_little_endian<Bytes>(cursor_, bits);
  }
  // Room for at most `length` bytes at the returned cursor, for a record
  // stored in one piece; `advance` takes the end of what was stored.
  std::uint8_t* claim(std::size_t length) {
    // Only makes room; the cursor stays where it is until `advance`. Another write to this sink in
    // between would store over the same bytes or move the block away from under the returned
    // pointer.
    room(length);
    return cursor_;
  }
  // `end` has to lie between the pointer `claim` returned and that pointer plus the claimed
  // length. It is not checked here.
  void advance(std::uint8_t* end) { cursor_ = end; }

 private:
  // The one check before a store. It compares the bytes left with the bytes wanted, so a record
  // that exactly fills the block does not grow it.
  void room(std::size_t length) {
    if (static_cast<std::size_t>(end_ - cursor_) < length) grow(length);
  }
  // Makes room for `length` more bytes and resets all three pointers. `OneBlock` keeps its bytes
  // at the front of the enlarged block; `Blocks` sets the old block aside and starts the next one
  // empty. It is kept out of line so that `room` stays a compare and a rarely taken call.
  [[gnu::noinline]] void grow(std::size_t length) {
    std::size_t used = size();
    // Taken before `begin_` can be cleared below, since the doubling is based on the capacity of
    // the block that ran full.
    const auto doubled = std::max(2 * static_cast<std::size_t>(end_ - begin_), kFirstCapacity);
    // A current block without any bytes is not set aside but enlarged by the `realloc` below, so
    // `full_` never collects empty blocks.
    if (layout_ == Layout::Blocks && used != 0) {
      full_.push_back({begin_, used});
      // With a null pointer `realloc` behaves like `malloc`. That leaves the block now held by
      // `full_` alone and gives the sink a new one.
      begin_ = nullptr;
      used = 0;
    }
    // Doubling keeps the number of growths small, and `used + length` covers one large request.
    // With 4090 of 4096 bytes used and 10 more wanted, both layouts get 8192. A 20000-byte string
    // at that point gets 20000 in `Blocks`, and 24090 in `OneBlock`, which still has to hold the
    // old bytes.
    const std::size_t capacity = std::max(used + length, doubled);
    auto* storage = static_cast<std::uint8_t*>(std::realloc(begin_, capacity));
    if (storage == nullptr) i_tarno_common::internal_error("out of memory for the binary form");
    begin_ = storage;
    cursor_ = storage + used;
    end_ = storage + capacity;
  }

  // The least size of a first block. With small records the sizes then go 4096, 8192, 16384 and so
  // on.
  static constexpr std::size_t kFirstCapacity = 4096;

  // A block set aside by `grow`: its storage, owned by the sink, and the number of bytes used,
  // which may be less than its capacity.
  struct Block {
    std::uint8_t* data;
    std::size_t size;
  };

  Layout layout_;
  // Oldest first, the order `append_to` relies on. Stays empty in the `OneBlock` layout.
  std::vector<Block> full_;
  // The three pointers are either all null or satisfy `begin_ <= cursor_ <= end_` within one
  // allocation. Bytes from `cursor_` on are uninitialized room.
  std::uint8_t* begin_ = nullptr;
  std::uint8_t* cursor_ = nullptr;
  std::uint8_t* end_ = nullptr;
};

// Appends records to the output. A child expression or tree is written at
// once, unless it is at the recursion limit (see the file comment).
class Emitter {
 public:
  // Keeps only a reference, so `out` has to outlive the emitter.
  explicit Emitter(Buffer& out) : destination_(out) {}
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;
  // The bytes reach the destination here and nowhere else; until the emitter is destroyed the
  // caller's buffer is unchanged. This also happens after an error, so the destination then ends
  // in an incomplete record.
  ~Emitter() { out_.append_to(destination_); }

  // Reports the error `cell` kept, if there was one. Meant to be asked once the record is written,
  // as an error can still turn up in its last cell.
  WriteResult result() const {
    if (error_) return tl::unexpected(*error_);
    return {};
  }

  void byte(std::uint8_t value) { sink().byte(value); }
  void boolean(bool value) { sink().byte(value ? 1 : 0); }
  void varint(std::uint64_t value) { sink().varint(value); }
  void signed_int(std::int32_t value) { varint(zigzag(value)); }
  // The bit pattern is stored, not a converted number, so negative zero and NaN keep their bits.
  void f32(float value) { sink().little_endian<4>(std::bit_cast<std::uint32_t>(value)); }
  void f64(double value) { sink().little_endian<8>(std::bit_cast<std::uint64_t>(value)); }
  // The length in front counts bytes, not characters. An empty text is the single byte 0.
  void string(std::string_view text) {
    Sink& to = sink();
    to.varint(text.size());
    to.bytes(text.data(), text.size());
  }
  void character(char32_t c) {
    char utf8[4];
    const std::size_t length = i_tarno_common::encode_utf8(c, utf8);
    Sink& to = sink();
    // Claims five bytes, one for the length and four for the longest UTF-8 form. The copy below
    // has a fixed size, which needs no call with a variable length, and `advance` then keeps only
    // the real part. The letter A is stored as 1, 0x41; the three bytes copied behind it are
    // overwritten by the next write.
    std::uint8_t* at = to.claim(1 + sizeof(utf8));
    *at = static_cast<std::uint8_t>(length);
    std::memcpy(at + 1, utf8, sizeof(utf8));
    to.advance(at + 1 + length);
  }
  // The records `type_binary.h` writes go through a buffer of their own.
  void type(const Type& type) {
    // Most types are their kind alone, which needs no staging.
    if (is_written_as_kind(type)) {
      varint(static_cast<std::uint64_t>(type.kind()));
      return;
    }
    // Types that need more than their kind are written by `write_type`, which takes a `Buffer` and
    // not a `Sink`, hence the detour through `staged`.
    staged([&](Buffer& b) { write_type(b, type); });
  }
  void struct_reference(const std::shared_ptr<const i_tarno_compiler::Struct>& record) {
    staged([&](Buffer& b) { write_struct_reference(b, record); });
  }
  void enumeration_reference(const std::shared_ptr<const Enumeration>& record) {
    staged([&](Buffer& b) { write_enumeration_reference(b, record); });
  }
  void keys(const Keys& keys) {
    staged([&](Buffer& b) { write_keys(b, keys); });
  }
  template <class Tag>
  void index(llr::TypedIndex<Tag> index) {
    varint(index.value);
  }
  template <class... Ts>
  void tag(const std::variant<Ts...>& value) {
    // The varint of a number below 128 is its one byte.
    static_assert(sizeof...(Ts) <= 0x80);
    // Stores the position of the active alternative in the variant. Reordering alternatives, or
    // inserting one before the end, therefore changes the binary form.
    byte(static_cast<std::uint8_t>(value.index()));
  }
  std::uint8_t* claim(std::size_t length) { return sink().claim(length); }
  void advance(std::uint8_t* end) { sink().advance(end); }

  template <class T, class F>
  void list(const std::vector<T>& items, F&& each) {
    // The count comes first, as there is no end mark. An empty list is the single byte 0.
    varint(items.size());
    for (const auto& item : items) each(item);
  }
  void path(std::span<const llr::SubComponentInstanceIdx> indices) {
    varint(indices.size());
    for (auto index : indices) this->index(index);
  }
  template <class T, class F>
  void optional(const std::optional<T>& value, F&& each) {
    // One byte says whether a value follows. Nothing else is written for an absent one.
    boolean(value.has_value());
    if (value) each(*value);
  }
  template <class T, class F>
  void optional(const OptionalBox<T>& value, F&& each) {
    boolean(value.has_value());
    if (value) each(*value);
  }
  void strings(const std::vector<std::string>& texts) {
    list(texts, [&](const std::string& text) { string(text); });
  }

  void expression(const Expression& expression);
  void expression(const Box<Expression>& expression) { this->expression(*expression); }
  void optional_expression(const std::optional<Box<Expression>>& expression) {
    optional(expression, [&](const Box<Expression>& e) { this->expression(*e); });
  }
  void expressions(const std::vector<Expression>& items) {
    list(items, [&](const Expression& e) { expression(e); });
  }
  // Writes the expression inside a cell, without any mark that it came from a cell. A mutably
  // borrowed cell cannot be read, so its place in the output stays empty and the whole write is
  // reported as failed.
  void cell(const MutExpression& cell) {
    if (cell.is_borrowed_mut()) {
      // Only the first error is kept. Recursion goes on with the remaining fields, while `run`
      // stops before its next piece.
      if (!error_) error_ = WriterError{std::string(kBorrowedCell)};
      return;
    }
    expression(cell.borrow());
  }
  void tree(const TreeNode& node);

 private:
  // One thing left to write: a subtree that has not been visited yet, or a range of finished bytes
  // that belongs behind one.
  struct Pending {
    enum class Kind : std::uint8_t { Expression, TreeNode, Bytes };
    Kind kind;
    // For a subtree, the address of the `Expression` or `TreeNode`, as told by `kind`; null for
    // bytes. The node is not owned, so the record must not be moved or changed until `run` has
    // finished.
    const void* node = nullptr;
    // The bytes' range in `scratch_`.
    std::size_t begin = 0;
    // The ranges are offsets and not pointers because `scratch_` may move when it grows.
    std::size_t end = 0;
  };

  Sink& sink() { return *sink_; }
  // True from the first deferral of the current piece until `run` points the sink back at `out_`.
  bool deferred() const { return sink_ == &scratch_; }
  template <class F>
  void staged(F&& write) {
    // `clear` keeps the capacity, so after a few records staging no longer allocates. The buffer
    // is shared, so `write` must not call `staged` again: that would wipe the bytes collected so
    // far.
    staging_.clear();
    write(staging_);
    sink().bytes(staging_.data(), staging_.size());
  }
  // While a piece has deferred a subtree, the top of the stack is the piece
  // of bytes behind it, open at its end.
  void close_bytes() {
    if (!deferred()) return;
    // Everything written since the range was opened went to `scratch_`, so its present size is the
    // end of the range. A range that received nothing is dropped, as happens when two deferred
    // children stand directly next to each other.
    stack_.back().end = scratch_.size();
    if (stack_.back().begin == stack_.back().end) stack_.pop_back();
  }
  void defer(Pending::Kind kind, const void* node) {
    // Bytes written since the previous deferral belong in front of this subtree, so their range is
    // closed before the subtree is pushed.
    close_bytes();
    stack_.push_back({kind, node});
    // Opens the range for whatever the parents still write behind the subtree. It starts out empty
    // at the end of `scratch_`, and `close_bytes` sets the real end.
    stack_.push_back({Pending::Kind::Bytes, nullptr, scratch_.size(), scratch_.size()});
    // From here on, bytes must not go to `out_`: the subtree just deferred comes before them in
    // the output and has not been written yet.
    sink_ = &scratch_;
  }
  // Out of line, so that the common path saves no registers for it.
  [[gnu::noinline]] void at_limit(Pending subtree);
  // Writes one subtree completely to `out_`, however deep it is. It is not entered again while it
  // runs, because `at_limit` defers instead.
  void run(Pending root);
  // Out of line: inlined, it makes every deferral save the registers it
  // needs.
  [[gnu::noinline]] void nested(const Expression& expression);

  // Deep enough for every ordinary binding, shallow enough for any stack.
  static constexpr int kRecursionLimit = 64;

  Buffer& destination_;
  Sink out_{Sink::Layout::Blocks};
  std::optional<WriterError> error_;
  // How many nodes are being written by recursion.
  int depth_ = 0;
  // Set while the loop runs: a subtree at the recursion limit is deferred.
  bool in_loop_ = false;
  // What is left to write, last piece first. The piece being written
  // appends its pieces from `frame_begin_` on, in write order, and turns
  // them around when it is done.
  std::vector<Pending> stack_;
  std::size_t frame_begin_ = 0;
  Sink scratch_{Sink::Layout::OneBlock};
  // Where the bytes go: the scratch buffer once the piece being written has
  // deferred a subtree. A pointer rather than a flag, so that a write
  // makes no choice.
  Sink* sink_ = &out_;
  Buffer staging_;
};

// Declared ahead because the two kinds of function call each other: `describe` writes a node's
// fields and hands its children to `expression` or `tree`, which call `describe` for them.
void describe(Emitter& e, const Expression& expression);
void describe(Emitter& e, const TreeNode& node);

void Emitter::expression(const Expression& expression) {
  // The depth counts expressions and tree nodes together, since a tree node can hold expressions
  // in its `z_order`. Depths 0 to 63 are written directly, and a node met at depth 64 goes to
  // `at_limit`.
  if (depth_ < kRecursionLimit) [[likely]] {
    nested(expression);
  } else {
    at_limit({Pending::Kind::Expression, &expression});
  }
}

void Emitter::at_limit(Pending subtree) {
  // While the loop runs, starting another one would reset the stack and the scratch buffer it is
  // using, so the subtree is queued. Outside the loop nothing is queued, and the subtree is
  // written on the spot. At most two times 64 levels of nodes are thus on the call stack: those
  // above `run` and those of the current piece.
  if (in_loop_) {
    defer(subtree.kind, subtree.node);
  } else {
    run(subtree);
  }
}

void Emitter::nested(const Expression& expression) {
  // Raised only around the node's own fields and children, so siblings start at the same depth.
  // `run` restores the depth it changed, which keeps this pair balanced even when a descendant
  // went through the loop.
  ++depth_;
  describe(*this, expression);
  --depth_;
}

void Emitter::tree(const TreeNode& node) {
  if (depth_ < kRecursionLimit) [[likely]] {
    ++depth_;
    describe(*this, node);
    --depth_;
  } else {
    at_limit({Pending::Kind::TreeNode, &node});
  }
}

// Takes over at the depth limit. In a chain of 200 expressions the first 64 are written by
// recursion and the 65th arrives here. The remaining 136 are then written as pieces of 64, 64 and
// 8 nodes, each piece deferring the next one.
void Emitter::run(Pending root) {
  const int outer_depth = depth_;
  // Has to be set before the first piece is written, because it is what makes `at_limit` defer.
  in_loop_ = true;
  stack_.push_back(root);
  // An error ends the loop early, since the output is reported as failed anyway. What is left on
  // the stack is dropped below.
  while (!stack_.empty() && !error_) {
    Pending piece = stack_.back();
    stack_.pop_back();
    if (piece.kind == Pending::Kind::Bytes) {
      // The address is computed only now, as `scratch_` may have moved since the range was
      // recorded. `out_` has storage of its own, so the copy never overlaps.
      out_.bytes(scratch_.data() + piece.begin, piece.end - piece.begin);
      continue;
    }
    // The piece's first levels by recursion; what lies deeper is deferred.
    depth_ = 0;
    // The previous piece may have left the sink on `scratch_`. The bytes of this piece up to its
    // first deferral are next in the output, as everything before them is already in `out_`.
    sink_ = &out_;
    // Entries below this mark belong to earlier pieces and come later in the output. They are
    // already in pop order and must not take part in the reversal.
    frame_begin_ = stack_.size();
    if (piece.kind == Pending::Kind::Expression) {
      expression(*static_cast<const Expression*>(piece.node));
    } else {
      tree(*static_cast<const TreeNode*>(piece.node));
    }
    // Closes the range left open by the last deferral. Without a deferral this does nothing, and
    // the reversal below has an empty range.
    close_bytes();
    // Pieces were pushed in write order, but the stack is popped from its end. A piece that
    // deferred A, then wrote x, deferred B and wrote y leaves A, x, B, y; reversed, A is on top.
    // Whatever A defers in turn lands above x, so it is written before x.
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(frame_begin_), stack_.end());
  }
  in_loop_ = false;
  // The callers above still have fields to write behind this subtree, and those go directly to
  // `out_` again, at the depth they had before.
  sink_ = &out_;
  depth_ = outer_depth;
  // The stack still holds pieces only after an error. Clearing it and the scratch buffer here, not
  // per piece, matters because waiting ranges still point into `scratch_` while the loop runs.
  // Both keep their room for the next run.
  stack_.clear();
  scratch_.clear();
}

// Records used inside expressions ---------------------------------------------

// Member references are the commonest leaf: each is stored in one piece,
// behind one check for room, sized by its path and native name.
// Indices, levels and path lengths are 32 bits wide: five bytes at most.
constexpr std::size_t kMaxIndexBytes = 5;

// An upper bound for what `put_local_member_index` stores. The two have to change together,
// because the `put_` functions store without checking for room.
std::size_t most_bytes(const llr::LocalMemberIndex& index) {
  const auto* native = std::get_if<llr::LocalMemberIndex::Native>(&index.value);
  // The tag, then an index; a native member adds its name and kind.
  return 1 + kMaxIndexBytes + (native ? kMaxVarintBytes + native->prop_name.str().size() + 1 : 0);
}

std::size_t most_bytes(const llr::LocalMemberReference& reference) {
  // The 1 stands for the length of the path. For a path of two small indices and property index
  // 200 the bound is 5 * 3 + 6 = 21 bytes. Stored are six: the path length, two path entries, the
  // tag and two bytes for 200.
  return kMaxIndexBytes * (1 + reference.sub_component_path.size()) + most_bytes(reference.reference);
}

// The number of a member of a typed list, whichever list it is: a chain of
// compares on the alternative, where a visit would call through a table.
template <std::size_t... Alternatives>
std::uint32_t typed_index_number(const llr::LocalMemberIndex::Value& value, std::index_sequence<Alternatives...>) {
  // The chain below stops at the alternative that matches. Its assignment is followed by `true`,
  // so that an index of 0 does not let the search go on. A native member matches none of the
  // alternatives passed in, so callers have to rule it out first.
  std::uint32_t number = 0;
  (void)((value.index() == Alternatives && (number = std::get_if<Alternatives>(&value)->value, true)) || ...);
  return number;
}

// Stores the tag, then the number of a typed index, or item index, name and kind of a native
// member. `at` must have the room given by `most_bytes`. Returns the position behind the last
// byte, which the caller passes on or hands to `advance`.
std::uint8_t* put_local_member_index(std::uint8_t* at, const llr::LocalMemberIndex& index) {
  using Native = llr::LocalMemberIndex::Native;
  using Value = llr::LocalMemberIndex::Value;
  // The last alternative is the native member, which has no single number; `typed_index_number` is
  // given only those before it. The assertion below stops the build if the order of the
  // alternatives no longer fits.
  constexpr std::size_t kTypedLists = std::variant_size_v<Value> - 1;
  static_assert(std::is_same_v<std::variant_alternative_t<kTypedLists, Value>, Native>,
                "every alternative before the native member is a typed index");
  *at++ = static_cast<std::uint8_t>(index.value.index());
  if (const auto* native = std::get_if<Native>(&index.value)) {
    const std::string& name = native->prop_name.str();
    at = put_varint(at, native->item_index.value);
    at = put_varint(at, name.size());
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    *at++ = static_cast<std::uint8_t>(native->kind);
    return at;
  }
  return put_varint(at, typed_index_number(index.value, std::make_index_sequence<kTypedLists>()));
}

std::uint8_t* put_local_member_reference(std::uint8_t* at, const llr::LocalMemberReference& reference) {
  const auto& path = reference.sub_component_path;
  // The path length comes first and is stored even when the path is empty, so a member of the
  // component itself begins with a 0 byte.
  at = put_varint(at, path.size());
  for (auto index : path) at = put_varint(at, index.value);
  return put_local_member_index(at, reference.reference);
}

void local_member_index(Emitter& e, const llr::LocalMemberIndex& index) {
  // One claim, plain stores, one advance. No child is written in between, so nothing can be
  // deferred and both calls reach the same sink.
  e.advance(put_local_member_index(e.claim(most_bytes(index)), index));
}

void local_member_reference(Emitter& e, const llr::LocalMemberReference& reference) {
  e.advance(put_local_member_reference(e.claim(most_bytes(reference)), reference));
}

void emit_member_reference(Emitter& e, const llr::MemberReference& reference) {
  if (const auto* global = std::get_if<llr::MemberReference::Global>(&reference.value)) {
    // The tag, the index of the global and the bound for the member: the claim has to cover
    // everything stored before `advance`.
    std::uint8_t* at = e.claim(1 + kMaxIndexBytes + most_bytes(global->member));
    *at++ = static_cast<std::uint8_t>(reference.value.index());
    at = put_varint(at, global->global_index.value);
    e.advance(put_local_member_index(at, global->member));
    return;
  }
  // `std::get` throws if the reference is neither global nor relative, so a third alternative
  // needs a branch of its own here.
  const auto& relative = std::get<llr::MemberReference::Relative>(reference.value);
  std::uint8_t* at = e.claim(1 + kMaxIndexBytes + most_bytes(relative.local_reference));
  *at++ = static_cast<std::uint8_t>(reference.value.index());
  at = put_varint(at, relative.parent_level);
  e.advance(put_local_member_reference(at, relative.local_reference));
}

void image_reference(Emitter& e, const i_tarno_compiler::ImageReference& reference) {
  using R = i_tarno_compiler::ImageReference;
  // The tag tells a reader which fields follow. An alternative without a branch in the visitor
  // consists of its tag alone.
  e.tag(reference.value);
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, R::Source>) {
          // A reader tells a URL from a display text only by its scheme.
          if (auto url = value.path.to_url()) {
            e.string(url->text());
          } else {
            e.string(value.path.display());
          }
        } else if constexpr (std::is_same_v<T, R::DataUri>) {
          e.string(value.data);
        } else if constexpr (std::is_same_v<T, R::EmbeddedData>) {
          e.varint(value.resource_id.value);
          e.string(value.extension);
        } else if constexpr (std::is_same_v<T, R::EmbeddedTexture>) {
          e.varint(value.resource_id.value);
        }
      },
      reference.value);
}

void easing_curve(Emitter& e, const i_tarno_compiler::EasingCurve& curve) {
  using C = i_tarno_compiler::EasingCurve;
  // Only the cubic Bézier and spring curves carry numbers; for other curves the tag is the whole
  // record. The points have no count in front, so a reader must know how many there are.
  e.tag(curve.value);
  if (const auto* bezier = std::get_if<C::CubicBezier>(&curve.value)) {
    for (float point : bezier->points) e.f32(point);
  } else if (const auto* spring = std::get_if<C::Spring>(&curve.value)) {
    e.f32(spring->value);
  }
}

void row_child_templates(Emitter& e, const std::optional<std::vector<llr::RowChildTemplateInfo>>& templates) {
  // An absent list and an empty one stay different: the first is the byte 0, the second 1 followed
  // by a count of 0.
  e.optional(templates, [&](const std::vector<llr::RowChildTemplateInfo>& items) {
    e.list(items, [&](const llr::RowChildTemplateInfo& info) {
      e.tag(info.value);
      if (const auto* fixed = std::get_if<llr::RowChildTemplateInfo::Static>(&info.value)) {
        e.index(fixed->child_index);
        return;
      }
      const auto& repeated = std::get<llr::RowChildTemplateInfo::Repeated>(info.value);
      e.index(repeated.repeater_index);
      e.boolean(repeated.measure_at_cross_width);
    });
  });
}

void layout_repeated_element(Emitter& e, const llr::LayoutRepeatedElement& element) {
  e.index(element.repeater_index);
  row_child_templates(e, element.row_child_templates);
  e.optional_expression(element.cross_width);
}

void grid_layout_repeated_element(Emitter& e, const llr::GridLayoutRepeatedElement& element) {
  // Unlike `layout_repeated_element`, this record starts with the row flag and has no cross width,
  // so the two cannot be read in place of each other.
  e.boolean(element.new_row);
  e.index(element.repeater_index);
  row_child_templates(e, element.row_child_templates);
}

void flexbox_measure_cells(Emitter& e, const std::vector<llr::FlexboxMeasureCell>& cells) {
  e.list(cells, [&](const llr::FlexboxMeasureCell& cell) {
    // The tag is written before the cell is examined, so it stands in front of a fixed cell and of
    // a repeated one alike.
    e.tag(cell.value);
    if (const auto* fixed = std::get_if<llr::FlexboxMeasureCell::Static>(&cell.value)) {
      e.expression(fixed->v_info);
    } else if (const auto* repeated = std::get_if<llr::LayoutRepeatedElement>(&cell.value)) {
      layout_repeated_element(e, *repeated);
    }
  });
}

void expression_pair(Emitter& e, const Box<Expression>& first, const Box<Expression>& second) {
  e.expression(first);
  e.expression(second);
}

void optional_pair(Emitter& e, const std::optional<std::pair<Box<Expression>, Box<Expression>>>& pair) {
  e.optional(pair, [&](const auto& p) { expression_pair(e, p.first, p.second); });
}

void stops(Emitter& e, const std::vector<llr::GradientStop>& items) {
  e.list(items, [&](const llr::GradientStop& stop) {
    e.expression(stop.first);
    e.expression(stop.second);
  });
}

// The bytes of one member, chosen by its type.
void write(Emitter& e, const std::string& text) { e.string(text); }
// A box is only storage: its content is written as if it were held directly, with no presence
// byte. `OptionalBox` does get one.
void write(Emitter& e, const Box<std::string>& text) { e.string(*text); }
void write(Emitter& e, const OptionalBox<std::string>& text) {
  e.optional(text, [&](const std::string& name) { e.string(name); });
}
void write(Emitter& e, double number) { e.f64(number); }
void write(Emitter& e, bool flag) { e.boolean(flag); }
void write(Emitter& e, std::size_t count) { e.varint(count); }
// Has its own overload because a `std::uint32_t` would otherwise convert equally well to the other
// number types here, and the call would be ambiguous.
void write(Emitter& e, std::uint32_t count) { e.varint(count); }
void write(Emitter& e, char32_t op) { e.character(op); }
void write(Emitter& e, const Keys& keys) { e.keys(keys); }
void write(Emitter& e, const Type& type) { e.type(type); }
void write(Emitter& e, const Box<Type>& type) { e.type(*type); }
void write(Emitter& e, const llr::MemberReference& reference) { emit_member_reference(e, reference); }
void write(Emitter& e, const BuiltinFunction& function) {
  // The orientation follows for one kind only, so a reader has to look at the kind before it knows
  // whether another byte belongs to the function.
  e.varint(static_cast<std::uint64_t>(function.kind));
  if (function.kind == BuiltinFunctionKind::ImplicitLayoutInfo) {
    e.byte(static_cast<std::uint8_t>(function.orientation));
  }
}
// Not part of the binary form.
void write(Emitter&, const OptionalBox<SourceLocation>&) {}
void write(Emitter& e, const Box<Expression>& child) { e.expression(child); }
void write(Emitter& e, const std::optional<Box<Expression>>& child) { e.optional_expression(child); }
void write(Emitter& e, const std::vector<Expression>& children) { e.expressions(children); }
void write(Emitter& e, const std::optional<std::pair<Box<Expression>, Box<Expression>>>& pair) {
  optional_pair(e, pair);
}
void write(Emitter& e, const std::vector<llr::GradientStop>& items) { stops(e, items); }
void write(Emitter& e, const Box<i_tarno_compiler::ImageReference>& reference) { image_reference(e, *reference); }
void write(Emitter& e, const std::optional<std::array<std::uint16_t, 4>>& nine_slice) {
  // Four numbers and no count: the length is fixed.
  e.optional(nine_slice, [&](const std::array<std::uint16_t, 4>& edges) {
    for (std::uint16_t edge : edges) e.varint(edge);
  });
}
void write(Emitter& e, llr::ArrayOutput output) { e.byte(static_cast<std::uint8_t>(output)); }
void write(Emitter& e, const std::shared_ptr<const i_tarno_compiler::Struct>& type) { e.struct_reference(type); }
void write(Emitter& e, const llr::StructFields& fields) {
  // Name and value alternate behind one count. A value can be deferred like other child
  // expressions; the names behind it then wait in the scratch buffer.
  e.varint(fields.size());
  for (const auto& [name, value] : fields) {
    e.string(name);
    e.expression(value);
  }
}
void write(Emitter& e, const i_tarno_compiler::EasingCurve& curve) { easing_curve(e, curve); }
void write(Emitter& e, const llr::MouseCursorInner& cursor) {
  using M = llr::MouseCursorInner;
  e.tag(cursor.value);
  if (const auto* builtin = std::get_if<M::BuiltIn>(&cursor.value)) {
    e.expression(builtin->value);
    return;
  }
  const auto& custom = std::get<M::CustomMouseCursor>(cursor.value);
  e.expression(custom.image);
  e.expression(custom.hotspot_x);
  e.expression(custom.hotspot_y);
}
void write(Emitter& e, const llr::RadialGradientShape& shape) {
  using S = llr::RadialGradientShape;
  // For the circle the radius is one optional expression. For the ellipse one presence byte covers
  // both radii, so they are present or absent together.
  e.tag(shape.value);
  if (const auto* circle = std::get_if<S::Circle>(&shape.value)) {
    e.optional_expression(circle->radius);
  } else {
    optional_pair(e, std::get<S::Ellipse>(shape.value).radii);
  }
}
void write(Emitter& e, const i_tarno_compiler::EnumerationValue& value) {
  e.varint(value.value);
  e.enumeration_reference(value.enumeration);
}
void write(Emitter& e, Orientation orientation) { e.byte(static_cast<std::uint8_t>(orientation)); }
void write(Emitter& e, MinMaxOp op) { e.byte(static_cast<std::uint8_t>(op)); }
void write(Emitter& e, const std::vector<float>& values) {
  e.list(values, [&](float value) { e.f32(value); });
}
void write(Emitter& e, const std::vector<std::variant<Expression, llr::LayoutRepeatedElement>>& elements) {
  // The elements of the list are of two kinds, each led by its position in the variant. A plain
  // expression followed by a repeated element is written as 2, 0, the expression, 1, the repeated
  // element.
  e.list(elements, [&](const std::variant<Expression, llr::LayoutRepeatedElement>& element) {
    e.tag(element);
    if (const auto* value = std::get_if<Expression>(&element)) {
      e.expression(*value);
    } else {
      layout_repeated_element(e, std::get<llr::LayoutRepeatedElement>(element));
    }
  });
}
void write(Emitter& e,
           const std::vector<std::variant<X::FlexboxItemInfoTriple, llr::LayoutRepeatedElement>>& elements) {
  e.list(elements, [&](const std::variant<X::FlexboxItemInfoTriple, llr::LayoutRepeatedElement>& element) {
    e.tag(element);
    if (const auto* triple = std::get_if<X::FlexboxItemInfoTriple>(&element)) {
      // The three expressions follow each other with no count. Their order is part of the binary
      // form.
      e.expression(triple->h_info);
      e.expression(triple->v_info);
      e.expression(triple->flex_props);
    } else {
      layout_repeated_element(e, std::get<llr::LayoutRepeatedElement>(element));
    }
  });
}
void write(Emitter& e, const std::vector<std::variant<Expression, llr::GridLayoutRepeatedElement>>& elements) {
  e.list(elements, [&](const std::variant<Expression, llr::GridLayoutRepeatedElement>& element) {
    e.tag(element);
    if (const auto* value = std::get_if<Expression>(&element)) {
      e.expression(*value);
    } else {
      grid_layout_repeated_element(e, std::get<llr::GridLayoutRepeatedElement>(element));
    }
  });
}
void write(Emitter& e, const std::vector<llr::FlexboxMeasureCell>& cells) { flexbox_measure_cells(e, cells); }
void write(Emitter& e, const std::vector<llr::BoxMeasureCell>& cells) {
  e.list(cells, [&](const llr::BoxMeasureCell& cell) {
    e.tag(cell.value);
    if (const auto* fixed = std::get_if<llr::BoxMeasureCell::Static>(&cell.value)) {
      e.expression(fixed->info);
    } else {
      layout_repeated_element(e, std::get<llr::LayoutRepeatedElement>(cell.value));
    }
  });
}

// One node: its tag and members, children deferred by the emitter.
void describe(Emitter& e, const Expression& expression) {
  // The record is the tag and then the members in the order `for_each_field` visits them, without
  // names or lengths. That order is the format: a reader has to visit the same members in the same
  // order. A member type without a matching `write` overload does not compile.
  e.tag(expression.value);
  llr::visit_alternative(expression, [&e](const auto& x) {
    llr::for_each_field(x, [&e](std::string_view, const auto& member) { write(e, member); });
  });
}

void describe(Emitter& e, const TreeNode& node) {
  // The children stand in the middle of the record. When they are deferred, the accessibility flag
  // and the `z_order` behind them are collected in the scratch buffer and follow after the whole
  // subtree.
  e.path(node.sub_component_path);
  e.tag(node.item_index);
  if (const auto* item = std::get_if<llr::ItemInstanceIdx>(&node.item_index)) {
    e.index(*item);
  } else {
    e.varint(std::get<std::uint32_t>(node.item_index));
  }
  e.list(node.children, [&](const TreeNode& child) { e.tree(child); });
  e.boolean(node.is_accessible);
  e.optional(node.z_order, [&](const std::vector<llr::ZSource>& sources) {
    e.list(sources, [&](const llr::ZSource& source) {
      e.tag(source.value);
      // Only a source that holds an expression has something behind its tag.
      if (const auto* z = std::get_if<llr::ZSource::Expression>(&source.value)) e.cell(z->expression);
    });
  });
}

// The records of the unit ------------------------------------------------------

void item_tree_record(Emitter& e, const llr::ItemTree& tree) {
  e.index(tree.root);
  e.tree(tree.tree);
}

void property(Emitter& e, const llr::Property& p) {
  e.string(p.name);
  e.type(p.ty);
  // The use count is part of the record, not only the declaration. `remove_unused` works from such
  // counts.
  e.varint(p.use_count);
}

void callback(Emitter& e, const llr::Callback& c) {
  e.string(c.name);
  // Return type, arguments and the callback's own type are separate fields, and each is written in
  // full.
  e.type(c.ret_ty);
  e.list(c.args, [&](const Type& arg) { e.type(arg); });
  e.type(c.ty);
  e.varint(c.use_count);
  e.boolean(c.exposed);
}

void function(Emitter& e, const llr::Function& f) {
  e.string(f.name);
  e.type(f.ret_ty);
  e.list(f.args, [&](const Type& arg) { e.type(arg); });
  // The body is a cell, so writing a function fails while its code is mutably borrowed.
  e.cell(f.code);
  e.varint(f.use_count);
}

void members(Emitter& e, const std::vector<llr::Property>& properties, const std::vector<llr::Callback>& callbacks,
             const std::vector<llr::Function>& functions) {
  // The lists are written in index order, and no index is stored with a member: its position is
  // its index, which member references elsewhere in the unit use.
  e.list(properties, [&](const llr::Property& p) { property(e, p); });
  e.list(callbacks, [&](const llr::Callback& c) { callback(e, c); });
  e.list(functions, [&](const llr::Function& f) { function(e, f); });
}

void binding_expression(Emitter& e, const llr::BindingExpression& binding) {
  e.cell(binding.expression);
  e.optional(binding.animation, [&](const llr::Animation& animation) {
    e.tag(animation.value);
    // One lambda serves the alternatives because each has a member called `expression`; the tag in
    // front tells them apart. An alternative without that member would not compile here.
    std::visit([&](const auto& a) { e.expression(a.expression); }, animation.value);
  });
  e.byte(static_cast<std::uint8_t>(binding.kind));
  e.varint(binding.use_count);
}

void public_properties(Emitter& e, const llr::PublicProperties& properties) {
  // The name a property is listed under and the name inside its record are both stored, as nothing
  // here requires them to be equal.
  e.varint(properties.size());
  for (const auto& [name, p] : properties) {
    e.string(name);
    e.string(p.name);
    e.type(p.ty);
    emit_member_reference(e, p.prop);
    e.byte(static_cast<std::uint8_t>(p.visibility));
  }
}

void private_properties(Emitter& e, const llr::PrivateProperties& properties) {
  e.list(properties, [&](const std::pair<std::string, Type>& p) {
    e.string(p.first);
    e.type(p.second);
  });
}

void optional_cell(Emitter& e, const std::optional<MutExpression>& cell) {
  e.optional(cell, [&](const MutExpression& c) { e.cell(c); });
}

void oriented_cell(Emitter& e, const std::optional<std::pair<Orientation, MutExpression>>& value) {
  e.optional(value, [&](const std::pair<Orientation, MutExpression>& p) {
    e.byte(static_cast<std::uint8_t>(p.first));
    e.cell(p.second);
  });
}

void repeated_element(Emitter& e, const llr::RepeatedElement& r) {
  e.cell(r.model);
  e.optional(r.index_prop, [&](llr::PropertyIdx index) { e.index(index); });
  e.optional(r.data_prop, [&](llr::PropertyIdx index) { e.index(index); });
  e.optional(r.z_property, [&](const llr::MemberReference& reference) { emit_member_reference(e, reference); });
  item_tree_record(e, r.sub_tree);
  e.varint(r.index_in_tree);
  e.optional(r.listview, [&](const llr::ListViewInfo& l) {
    // The references written directly are always there. Only content height and content width have
    // a presence byte of their own, so the record cannot be read as seven equal references.
    emit_member_reference(e, l.content_y);
    e.optional(l.content_height, [&](const llr::MemberReference& m) { emit_member_reference(e, m); });
    e.optional(l.content_width, [&](const llr::MemberReference& m) { emit_member_reference(e, m); });
    emit_member_reference(e, l.visible_height);
    emit_member_reference(e, l.visible_width);
    emit_member_reference(e, l.row_y);
    emit_member_reference(e, l.row_height);
  });
  e.optional(r.container_index, [&](llr::ItemInstanceIdx index) { e.index(index); });
}

// The fields have neither tags nor an overall length, so their order here is the format. Adding,
// removing or moving one shifts everything behind it and needs the same change in the reader.
void sub_component(Emitter& e, const llr::SubComponent& s) {
  e.string(s.name);
  members(e, s.properties, s.callbacks, s.functions);
  e.list(s.items, [&](const llr::ItemInstance& item) {
    // The class itself is in the native class table.
    e.string(item.ty->class_name);
    e.string(item.name);
    e.varint(item.index_in_tree);
  });
  e.list(s.repeated, [&](const llr::RepeatedElement& r) { repeated_element(e, r); });
  e.list(s.component_containers, [&](const llr::ComponentContainerElement& c) {
    e.varint(c.container_tree_index);
    e.index(c.container_item);
    e.varint(c.placeholder_tree_index);
  });
  e.list(s.popup_windows, [&](const llr::PopupWindow& p) {
    item_tree_record(e, p.item_tree);
    e.cell(p.position);
    e.boolean(p.is_tooltip);
  });
  e.list(s.menu_item_trees, [&](const llr::ItemTree& tree) { item_tree_record(e, tree); });
  e.list(s.timers, [&](const llr::Timer& t) {
    e.cell(t.interval);
    e.cell(t.running);
    e.cell(t.triggered);
  });
  e.list(s.sub_components, [&](const llr::NestedSubComponent& n) {
    e.index(n.ty);
    e.string(n.name);
    e.varint(n.index_in_tree);
    e.varint(n.index_of_first_child_in_tree);
    e.varint(n.repeater_offset);
  });
  e.list(s.property_init, [&](const std::pair<llr::MemberReference, llr::BindingExpression>& p) {
    emit_member_reference(e, p.first);
    binding_expression(e, p.second);
  });
  e.list(s.change_callbacks, [&](const std::pair<llr::MemberReference, MutExpression>& p) {
    emit_member_reference(e, p.first);
    e.cell(p.second);
  });
  // The count and the pairs are written out by hand but have the same shape as a `list`. The
  // animation is a plain expression and not a cell, so it cannot raise the borrow error.
  e.varint(s.animations.size());
  for (const auto& [reference, animation] : s.animations) {
    local_member_reference(e, reference);
    e.expression(animation);
  }
  e.list(s.two_way_bindings, [&](const llr::TwoWayBindingEntry& t) {
    local_member_reference(e, t.property);
    emit_member_reference(e, t.other);
    e.optional(t.index_prop, [&](llr::PropertyIdx index) { e.index(index); });
    e.strings(t.field_path);
  });
  e.list(s.const_properties, [&](const llr::LocalMemberReference& r) { local_member_reference(e, r); });
  e.list(s.setup_code, [&](const MutExpression& c) { e.cell(c); });
  e.list(s.init_code, [&](const MutExpression& c) { e.cell(c); });
  // Geometries without an expression still take their 0 byte, which keeps the later ones at their
  // positions in the list.
  e.list(s.geometries, [&](const std::optional<MutExpression>& c) { optional_cell(e, c); });
  e.cell(s.layout_info_h);
  e.cell(s.layout_info_v);
  e.boolean(s.child_of_layout);
  optional_cell(e, s.grid_layout_input_for_repeated);
  optional_cell(e, s.flexbox_layout_item_info);
  oriented_cell(e, s.cross_axis_self_alignment);
  oriented_cell(e, s.layout_order);
  optional_cell(e, s.flexbox_layout_item_info_v);
  optional_cell(e, s.layout_info_at_cross_width);
  optional_cell(e, s.layout_info_v_at_width);
  e.boolean(s.is_repeated_row);
  e.list(s.row_child_layout_infos, [&](const std::pair<MutExpression, MutExpression>& p) {
    e.cell(p.first);
    e.cell(p.second);
  });
  row_child_templates(e, s.row_child_templates);
  e.varint(s.accessible_prop.size());
  for (const auto& [key, value] : s.accessible_prop) {
    e.varint(key.first);
    e.string(key.second);
    e.cell(value);
  }
}

void global_component(Emitter& e, const llr::GlobalComponent& g) {
  e.string(g.name);
  members(e, g.properties, g.callbacks, g.functions);
  e.varint(g.init_values.size());
  for (const auto& [member, binding] : g.init_values) {
    // Written as a bare local index, without the path that `local_member_reference` puts in front.
    local_member_index(e, member);
    binding_expression(e, binding);
  }
  e.varint(g.change_callbacks.size());
  for (const auto& [index, code] : g.change_callbacks) {
    e.index(index);
    e.cell(code);
  }
  e.varint(g.const_properties.size());
  // A byte per flag, not packed into bits: ten flags take eleven bytes with their count.
  for (bool constant : g.const_properties) e.boolean(constant);
  public_properties(e, g.public_properties);
  private_properties(e, g.private_properties);
  e.boolean(g.exported);
  e.strings(g.aliases);
  e.boolean(g.is_builtin);
  e.boolean(g.from_library);
}

void public_component(Emitter& e, const llr::PublicComponent& p) {
  public_properties(e, p.public_properties);
  private_properties(e, p.private_properties);
  item_tree_record(e, p.item_tree);
  e.string(p.name);
  e.boolean(p.is_system_tray_icon);
}

void translations(Emitter& e, const llr::Translations& t) {
  // A missing text is written as a 0 byte and not skipped, so the position of a text in its list
  // is kept. The forms "a" and none are stored as 2, 1, 1, 0x61, 0.
  e.list(t.strings, [&](const std::vector<std::optional<std::string>>& forms) {
    e.list(forms, [&](const std::optional<std::string>& text) {
      e.optional(text, [&](const std::string& s) { e.string(s); });
    });
  });
  e.list(t.plurals, [&](const std::vector<std::optional<std::vector<std::string>>>& forms) {
    e.list(forms, [&](const std::optional<std::vector<std::string>>& texts) {
      e.optional(texts, [&](const std::vector<std::string>& s) { e.strings(s); });
    });
  });
  e.list(t.plural_rules, [&](const std::optional<Expression>& rule) {
    e.optional(rule, [&](const Expression& x) { e.expression(x); });
  });
  e.list(t.contexts, [&](const std::pair<std::string, char32_t>& context) {
    e.string(context.first);
    e.character(context.second);
  });
}

// Items inside the sub-components refer to native classes by name only. The classes themselves are
// not part of this record; `message_body` puts their table in front of it.
void compilation_unit(Emitter& e, const llr::CompilationUnit& unit) {
  e.list(unit.public_components, [&](const llr::PublicComponent& p) { public_component(e, p); });
  e.list(unit.sub_components, [&](const llr::SubComponent& s) { sub_component(e, s); });
  e.list(unit.used_sub_components, [&](llr::SubComponentIdx index) { e.index(index); });
  e.list(unit.globals, [&](const llr::GlobalComponent& g) { global_component(e, g); });
  e.optional(unit.popup_menu, [&](const llr::PopupMenu& menu) {
    item_tree_record(e, menu.item_tree);
    emit_member_reference(e, menu.sub_menu);
    emit_member_reference(e, menu.activated);
    emit_member_reference(e, menu.close);
    emit_member_reference(e, menu.entries);
  });
  e.optional(unit.translations, [&](const llr::Translations& t) { translations(e, t); });
}

template <class T, class F>
WriteResult write_with(Buffer& out, const T& record, F&& writer) {
  Emitter e(out);
  writer(e, record);
  // The result is taken while the emitter still exists; its destructor then appends the bytes to
  // `out`. After an error the caller therefore has an incomplete record in `out` and should
  // discard it.
  return e.result();
}

// The length of the parent chain: 0 for a class without a parent, and always one more than for the
// class's own parent. `native_class_table` sorts by it.
std::size_t ancestor_count(const NativeClass& cls) {
  std::size_t count = 0;
  for (const auto* parent = cls.parent.get(); parent != nullptr; parent = parent->parent.get()) ++count;
  return count;
}

// Resources --------------------------------------------------------------------

void static_textures(Buffer& out, const i_tarno_common::OwnedStaticTextures& textures) {
  // Resources are flat records in which nothing nests without limit, and they hold no cells. So
  // they are written straight to the buffer, need no `Emitter` and have no error to report.
  write_varint(out, textures.size.width);
  write_varint(out, textures.size.height);
  write_varint(out, textures.original_size.width);
  write_varint(out, textures.original_size.height);
  // The pixel bytes go out as one counted block, ahead of the list of textures that describes
  // them.
  write_varint(out, textures.data.size());
  out.insert(out.end(), textures.data.begin(), textures.data.end());
  write_varint(out, textures.textures.size());
  for (const auto& texture : textures.textures) {
    write_signed(out, texture.rect.x);
    write_signed(out, texture.rect.y);
    write_signed(out, texture.rect.width);
    write_signed(out, texture.rect.height);
    out.push_back(static_cast<std::uint8_t>(texture.format));
    write_varint(out, texture.color);
    write_varint(out, texture.index);
  }
}

void bitmap_font(Buffer& out, const i_tarno_common::OwnedBitmapFont& font) {
  write_varint(out, font.family_name.size());
  out.insert(out.end(), font.family_name.begin(), font.family_name.end());
  write_varint(out, font.character_map.size());
  for (char32_t c : font.character_map) write_char(out, c);
  write_f32(out, font.units_per_em);
  write_f32(out, font.ascent);
  write_f32(out, font.descent);
  write_f32(out, font.x_height);
  write_f32(out, font.cap_height);
  write_varint(out, font.glyphs.size());
  // Three counts nest here: the glyph sets by pixel size, the glyphs of a set and the bytes of a
  // glyph. Each stands directly in front of what it counts.
  for (const auto& glyphs : font.glyphs) {
    write_signed(out, glyphs.pixel_size);
    write_varint(out, glyphs.glyph_data.size());
    for (const auto& glyph : glyphs.glyph_data) {
      write_signed(out, glyph.x);
      write_signed(out, glyph.y);
      write_signed(out, glyph.width);
      write_signed(out, glyph.height);
      write_signed(out, glyph.x_advance);
      write_varint(out, glyph.data.size());
      out.insert(out.end(), glyph.data.begin(), glyph.data.end());
    }
  }
  write_varint(out, font.weight);
  write_bool(out, font.italic);
  write_bool(out, font.sdf);
}

}  // namespace

WriteResult write(Buffer& out, const llr::CompilationUnit& unit) { return write_with(out, unit, compilation_unit); }
WriteResult write(Buffer& out, const llr::PublicComponent& component) {
  return write_with(out, component, public_component);
}
// The record names the native classes of its items without describing them. A receiver that does
// not know them yet needs the output of `write_native_class_table` first.
WriteResult write(Buffer& out, const llr::SubComponent& record) { return write_with(out, record, sub_component); }
WriteResult write(Buffer& out, const llr::GlobalComponent& global) { return write_with(out, global, global_component); }
WriteResult write(Buffer& out, const llr::ItemTree& tree) { return write_with(out, tree, item_tree_record); }
WriteResult write(Buffer& out, const llr::TreeNode& node) {
  return write_with(out, node, [](Emitter& e, const TreeNode& n) { e.tree(n); });
}
WriteResult write(Buffer& out, const llr::BindingExpression& binding) {
  return write_with(out, binding, binding_expression);
}
WriteResult write(Buffer& out, const llr::MutExpression& cell) {
  return write_with(out, cell, [](Emitter& e, const MutExpression& c) { e.cell(c); });
}
WriteResult write(Buffer& out, const llr::Expression& expression) {
  return write_with(out, expression, [](Emitter& e, const Expression& x) { e.expression(x); });
}

NativeClasses native_class_table(const llr::CompilationUnit& unit) {
  // Keyed by name, so the order never depends on an address.
  std::map<std::string_view, std::shared_ptr<const NativeClass>> by_name;
  for (const auto& sub_component : unit.sub_components) {
    for (const auto& item : sub_component.items) {
      for (auto cls = item.ty; cls; cls = cls->parent) {
        // A name already present was entered by an earlier walk, which went on to enter the
        // ancestors as well. The rest of the chain can be skipped, so many items of one class cost
        // one lookup each.
        if (!by_name.emplace(cls->class_name, cls).second) break;
      }
    }
  }
  NativeClasses classes;
  classes.reserve(by_name.size());
  // The keys are views of the names inside the classes. They stay valid while the pointers are
  // moved out, because the classes live on in the new list.
  for (auto& [name, cls] : by_name) classes.push_back(std::move(cls));
  // A parent has fewer ancestors than its child, so it ends up in front of it. The stable sort
  // leaves classes with equal counts in name order. If A derives from Z, the map yields A, Z with
  // counts 1 and 0, and the result is Z, A.
  std::stable_sort(classes.begin(), classes.end(), [](const auto& a, const auto& b) {
    return ancestor_count(*a) < ancestor_count(*b);
  });
  return classes;
}

void write_native_class_table(Buffer& out, const NativeClasses& classes) {
  write_varint(out, classes.size());
  for (const auto& cls : classes) {
    write_string(out, cls->class_name);
    write_bool(out, cls->parent != nullptr);
    // The parent is given by name. A reader can resolve it at once if `classes` is in the order of
    // `native_class_table`; this function writes whatever order it is given.
    if (cls->parent) write_string(out, cls->parent->class_name);
    write_varint(out, cls->properties.size());
    for (const auto& [name, info] : cls->properties) {
      write_string(out, name);
      write_type(out, info.ty);
    }
  }
}

tl::expected<Buffer, WriterError> message_body(const llr::CompilationUnit& unit) {
  Buffer out;
  // The table has to come first, since the unit refers to its classes by name. The writers append,
  // so the order of the two calls is the order of the bytes.
  write_native_class_table(out, native_class_table(unit));
  // On an error the local buffer is dropped with its incomplete unit, so the caller gets either a
  // whole message or none.
  if (auto written = write(out, unit); !written) return tl::unexpected(written.error());
  return out;
}

std::optional<PreRenderedResource> prepared_resource(const EmbeddedResources& resource) {
  using C = EmbeddedResourceContent;
  if (const auto* textures = std::get_if<C::PreRenderedTextures>(&resource.content.value)) {
    return PreRenderedResource{textures->textures};
  }
  if (const auto* font = std::get_if<C::PreRenderedFont>(&resource.content.value)) {
    return PreRenderedResource{font->font};
  }
  // Other kinds of content have no pre-rendered form. `resource_to_bytes` turns this empty result
  // into a single 0 byte.
  return std::nullopt;
}

tl::expected<Buffer, WriterError> resource_to_bytes(const std::optional<PreRenderedResource>& resource) {
  Buffer out;
  write_bool(out, resource.has_value());
  if (!resource) return out;
  // The position of the alternative tells textures from a font. It has to be read first, as the
  // two records have nothing in common.
  write_varint(out, resource->value.index());
  if (const auto* textures = std::get_if<i_tarno_common::OwnedStaticTextures>(&resource->value)) {
    static_textures(out, *textures);
  } else {
    bitmap_font(out, std::get<i_tarno_common::OwnedBitmapFont>(resource->value));
  }
  return out;
}

}  // namespace i_tarno_compiler::llr
