// StatefulItemRenderer: the drawing state every renderer of this library keeps (the clip,
// the origin and the global alpha) and its save and restore stack, written once for the
// renderers to extend.
//
// The clip is a rectangle relative to the current origin, so that `translate` moves it
// the other way and it stays where it was on the window. `combine_clip` narrows it to the
// bounding rectangle of the clip shape; a renderer that honours rounded corners applies
// them itself on top. A renderer with more state (rounded clips, a canvas) overrides
// `save_state` and `restore_state` and calls these from its own. UI thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "core/item_rendering/item_renderer.h"

namespace i_tarno_core::item_rendering {

// What `save_state` saves and `restore_state` brings back, as a whole.
struct RenderState {
  // The visible area, relative to `offset`; all zero when nothing is visible.
  LogicalRect clip;
  // The origin of the current item in window coordinates.
  LogicalPosition offset;
  // The accumulated opacity, 1 for opaque.
  float alpha = 1;
  friend bool operator==(const RenderState&, const RenderState&) = default;
};

class StatefulItemRenderer : public ItemRenderer {
 public:
  // The frame starts at the window's origin, opaque, with `clip` visible.
  explicit StatefulItemRenderer(LogicalRect clip) : state_{clip, {}, 1} {}

  // Intersects the clip with `clip_shape`'s rectangle; an empty result clears it.
  bool combine_clip(LogicalRect rectangle, CornerRadii radius, LogicalLength border_width) override;
  LogicalRect get_current_clip() override { return state_.clip; }
  void translate(LogicalPosition distance) override;
  // The translation by the origin.
  ItemTransform current_transform() override { return ItemTransform::translation(state_.offset.x, state_.offset.y); }
  void apply_opacity(float opacity) override { state_.alpha *= opacity; }
  // Exactly 0 only.
  bool global_alpha_transparent() override { return state_.alpha == 0; }
  void save_state() override { saved_.push_back(state_); }
  // A restore without its save breaks the walk's pairing and stops the program.
  void restore_state() override;

  const RenderState& state() const { return state_; }
  // How many saves are not restored yet.
  std::size_t saved_state_count() const { return saved_.size(); }

 protected:
  RenderState& mutable_state() { return state_; }

 private:
  RenderState state_;
  // Keeps the capacity of the deepest walk, so that a frame allocates only while it is
  // deeper than all before.
  std::vector<RenderState> saved_;
};

}  // namespace i_tarno_core::item_rendering
