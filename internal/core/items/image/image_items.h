// The image items: a whole image fitted into the item, and a clipped, aligned and tiled
// part of one. UI thread only.
#pragma once

#include <cstdint>

#include "core/graphics/brush.h"
#include "core/graphics/image.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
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
};

extern const ItemVTable ImageItemVTable;
extern const ItemVTable ClippedImageVTable;

}  // namespace i_tarno_core::items
