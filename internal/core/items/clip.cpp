#include "core/items/clip.h"

namespace i_tarno_core::items {

namespace {

void init_clip(void*, const item_tree::ItemRc&) {}

}  // namespace

const item_tree::ItemVTable ClipVTable = {&init_clip, &item_tree::ignore_focus_event};

const item_tree::ItemVTable& Clip::static_vtable() { return ClipVTable; }

}  // namespace i_tarno_core::items
