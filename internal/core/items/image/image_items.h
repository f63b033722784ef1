// The image items: a whole image fitted into the item, and a clipped, aligned and tiled
// part of one. Both prefer the image's (or the clip's) size at its aspect ratio, hand
// renderers their settings and the current frame of an animated source, and keep the
// animation in a slot that stays null until an animated image is shown. UI thread only.
#pragma once

#include <cstdint>

#include "core/graphics/brush.h"
#include "core/graphics/image.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/item_rendering/item_renderer.h"
#include "core/lengths.h"
#include "core/once_box/once_box.h"
#include "core/properties/property.h"

namespace i_tarno_core::items {

class ImageItem : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<graphics::Image> source;
  properties::Property<LogicalLength> width;
  properties::Property<LogicalLength> height;
  properties::Property<ImageFit> image_fit;
  properties::Property<ImageRendering> image_rendering;
  properties::Property<graphics::Brush> colorize;
  // The playback of an animated source.
  once_box::OnceBox animation;
};

class ClippedImage : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<graphics::Image> source;
  properties::Property<LogicalLength> width;
  properties::Property<LogicalLength> height;
  properties::Property<ImageFit> image_fit;
  properties::Property<ImageRendering> image_rendering;
  properties::Property<graphics::Brush> colorize;
  properties::Property<std::int32_t> source_clip_x;
  properties::Property<std::int32_t> source_clip_y;
  properties::Property<std::int32_t> source_clip_width;
  properties::Property<std::int32_t> source_clip_height;
  properties::Property<ImageHorizontalAlignment> horizontal_alignment;
  properties::Property<ImageVerticalAlignment> vertical_alignment;
  properties::Property<ImageTiling> horizontal_tiling;
  properties::Property<ImageTiling> vertical_tiling;
  once_box::OnceBox animation;
};

// What renderers read of the two items; each holds its item while it is used.
class ImageItemSource final : public item_rendering::RenderImage {
 public:
  explicit ImageItemSource(ImageItem& item) : item_(item) {}
  LogicalSize target_size() const override { return {item_.width.get().value, item_.height.get().value}; }
  graphics::Image source() const override;
  std::optional<item_rendering::ImageClip> source_clip() const override { return std::nullopt; }
  ImageFit image_fit() const override { return item_.image_fit.get(); }
  ImageRendering rendering() const override { return item_.image_rendering.get(); }
  graphics::Brush colorize() const override { return item_.colorize.get(); }
  std::pair<ImageHorizontalAlignment, ImageVerticalAlignment> alignment() const override {
    return {ImageHorizontalAlignment::center, ImageVerticalAlignment::center};
  }
  std::pair<ImageTiling, ImageTiling> tiling() const override { return {ImageTiling::none, ImageTiling::none}; }

 private:
  ImageItem& item_;
};

class ClippedImageSource final : public item_rendering::RenderImage {
 public:
  explicit ClippedImageSource(ClippedImage& item) : item_(item) {}
  LogicalSize target_size() const override { return {item_.width.get().value, item_.height.get().value}; }
  graphics::Image source() const override;
  std::optional<item_rendering::ImageClip> source_clip() const override {
    return item_rendering::ImageClip{item_.source_clip_x.get(), item_.source_clip_y.get(),
                                     item_.source_clip_width.get(), item_.source_clip_height.get()};
  }
  ImageFit image_fit() const override { return item_.image_fit.get(); }
  ImageRendering rendering() const override { return item_.image_rendering.get(); }
  graphics::Brush colorize() const override { return item_.colorize.get(); }
  std::pair<ImageHorizontalAlignment, ImageVerticalAlignment> alignment() const override {
    return {item_.horizontal_alignment.get(), item_.vertical_alignment.get()};
  }
  std::pair<ImageTiling, ImageTiling> tiling() const override {
    return {item_.horizontal_tiling.get(), item_.vertical_tiling.get()};
  }

 private:
  ClippedImage& item_;
};

extern const ItemVTable ImageItemVTable;
extern const ItemVTable ClippedImageVTable;

}  // namespace i_tarno_core::items
