// The declarations of the builtin element catalogue, in their fixed order.
//
// Straight-line data: each declaration names its members with the texts the
// loader resolves (type names, defaults), so that a typo stops the first build
// with a message instead of producing a wrong element. Member names, type
// names and value names may carry blanks after hyphens; the loader drops them.
#include "compiler/types/builtin_elements.h"

namespace i_tarno_compiler {

namespace {

using K = BuiltinFunctionKind;

// Short names for the three visibilities, so that the direction of a property reads inside its
// declaration. Seen from the program, `in` is set, `out` is read and `in_out` is both; callbacks
// and functions take no visibility.
constexpr auto in = PropertyVisibility::Input;
constexpr auto out = PropertyVisibility::Output;
constexpr auto in_out = PropertyVisibility::InOut;

using Args = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Thin sugar over the builder so that each member is one call.
struct Declarations {
  // A reference, not a copy: the methods are const and can still call the loader's non-const
  // methods through it. An object of this type must not outlive the loader; `build` makes one on
  // its stack and passes it down by const reference.
  Loader& loader;

  // Resolves the type text first, because the default text can only be read against a type. For
  // `delay` of `TooltipArea`, `duration` is resolved and then `500ms` is converted as a duration.
  // An empty default text skips the conversion and leaves `value` as constructed. The nullopt
  // stands where `alias` passes its target.
  void prop(Builder& b, std::string_view name, std::string_view type, PropertyVisibility visibility,
            std::string_view default_text, Attributes attributes, DocLines docs) const {
    auto ty = loader.ty(type);
    // The default shown to users is a separate text, the `\default` line in `docs`, and nothing
    // here compares the two. A changed default text therefore needs its doc line changed by hand,
    // as with the `4` of the miter limit.
    BuiltinPropertyDefault value;
    if (!default_text.empty()) value = default_from_text(ty, default_text);
    b.property(name, ty, visibility, std::move(value), std::nullopt, attributes, docs);
  }
  // Declares a deprecated second name for another member. The type is left default-constructed and
  // the target's name goes to the builder instead, so type and docs are written once, at the
  // target. `in` is passed for all aliases, also where the target is `in_out`, as `viewport-x` for
  // `content-x` shows.
  void alias(Builder& b, std::string_view name, std::string_view target) const {
    b.property(name, i_tarno_compiler::Type(), in, {}, target, {"deprecated"}, {});
  }
  // Members without arguments do not go through `loader.function`; they get a `Function` in which
  // just the return type is set. `select-all` takes that path, while `link-clicked` with its
  // `link` string takes the other.
  i_tarno_compiler::Function signature(Args args, std::string_view return_type) const {
    if (args.size() > 0) return loader.function(args, return_type);
    i_tarno_compiler::Function f;
    f.return_type = loader.ty(return_type);
    return f;
  }
  // A callback has no builtin behind it, hence the nullopt. `args` refers to an array that lives
  // in the caller's full expression, so it can be passed on during the call but not kept for
  // later.
  void callback(Builder& b, std::string_view name, Args args, std::string_view return_type, Attributes attributes,
                DocLines docs) const {
    b.function(name, TypeKind::Callback, signature(args, return_type), std::nullopt, attributes, docs);
  }
  // The builtin given here ties the member to its implementation. One builtin may serve several
  // elements: `ContextMenuClose` stands behind `close` of the `ContextMenu` item and of
  // `ContextMenuArea`. The signature is written separately and is not compared with the builtin's
  // own here, so the two must be kept in agreement by hand.
  void function(Builder& b, std::string_view name, Args args, std::string_view return_type, K builtin,
                Attributes attributes, DocLines docs) const {
    b.function(name, TypeKind::Function, signature(args, return_type), builtin, attributes, docs);
  }
  // For functions without a `BuiltinFunctionKind`, such as those of `Platform`. The kind is still
  // Function, so they differ from a callback by their kind and from the members made by `function`
  // by the missing builtin.
  void plain_function(Builder& b, std::string_view name, Args args, std::string_view return_type, DocLines docs) const {
    b.function(name, TypeKind::Function, signature(args, return_type), std::nullopt, {}, docs);
  }
  // Declares a property whose default is the result of a builtin. Which kind of default it becomes
  // follows from the builtin's own signature: without parameters it is a runtime value, with
  // parameters an element function. A builtin that gains its first parameter thus changes the kind
  // of default with no edit at the properties that use it.
  void computed_by(Builder& b, std::string_view name, std::string_view type, PropertyVisibility visibility, K builtin,
                   Attributes attributes, DocLines docs) const {
    BuiltinPropertyInfo info;
    info.ty = loader.ty(type);
    info.property_visibility = visibility;
    // This is the namespace's function, which gives the signature of a builtin, and not
    // `loader.ty`, which resolves a type text. Its result is dereferenced unchecked, so the
    // builtin must have a signature.
    if (i_tarno_compiler::ty(builtin)->args.empty()) {
      info.default_value = {BuiltinPropertyDefault::RuntimeValue{builtin}};
    } else {
      info.default_value = {BuiltinPropertyDefault::ElementFunction{builtin}};
    }
    b.add(name, std::move(info), attributes, docs);
  }
};

// Many elements are made in two steps. First comes a native item, which may build on a parent
// item; then an element of the language that takes an item as its base and adds flags, docs and
// accepted children. Every base named in this file is an item finished further up, and new
// declarations should keep to that order.
void build_shapes_and_images(Loader& loader, const Declarations& d) {
  {
    // Each declaration has its own block, so the names `c` and `e` can be used again, and a
    // builder that was moved into its finish call is out of reach for the next declaration. A
    // builder without a finish call would end with its block and not be handed to the loader.
    auto c = loader.item("Empty", std::nullopt);
    loader.finish_item(std::move(c));
  }
  {
    // The name matters beyond this table: the root register looks for an element called exactly
    // `Empty` and keeps it as its `empty_type` instead of listing it with the other elements. The
    // item of the same name above is a separate thing and serves as the parent of many items
    // below.
    auto e = loader.element("Empty", {});
    loader.base(e, "Empty");
    e.element.is_internal = true;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
  {
    // The items behind a rectangle form a chain: `Empty`, `Rectangle` with the background,
    // `BasicBorderRectangle` with one border and one radius, `BorderRectangle` with a radius for
    // each corner. Each names the one before as its parent, so a member placed early in the chain
    // need not be repeated later.
    auto c = loader.item("Rectangle", "Empty");
    d.prop(c, "background", "brush", in, "", {"quill"},
           {" The brush that fills the area of this `Rectangle`, a colour or a gradient (`brush`). "
            "\\{#tns.ref.rectangle.background}",
            " \\default transparent"});
    d.alias(c, "color", "background");
    loader.finish_item(std::move(c));
  }
  {
    auto c = loader.item("BasicBorderRectangle", "Rectangle");
    d.prop(c, "border- color", "brush", in, "", {},
           {" The brush of the border drawn along the inside of the edges (`brush`). "
            "\\{#tns.ref.rectangle.border-color}",
            " \\default transparent"});
    d.prop(c, "border- width", "length", in, "", {},
           {" The width of the border (`length`); the border is drawn inside the geometry. "
            "\\{#tns.ref.rectangle.border-width}",
            " \\default 0px"});
    // Documentation only. `clip` is described here among the border properties but is not declared
    // as a member of this item, and the same holds for the shadow properties described on
    // `BorderRectangle`.
    c.text({" ### `clip`",
            " Set `clip: true` to clip the children of this element to its bounds, honouring the border radius."});
    d.prop(c, "border- radius", "length", in, "", {},
           {" The radius of all four corners (`length`), for rounded rectangles. "
            "\\{#tns.ref.rectangle.border-radius}",
            " \\default 0px"});
    loader.finish_item(std::move(c));
  }
  {
    auto c = loader.item("BorderRectangle", "BasicBorderRectangle");
    c.text({" ### Per-corner radii",
            " Each corner can have its own radius; a corner radius that is not set takes `border-radius`."});
    // The default cannot be a number, because a corner that is not set follows `border-radius`.
    // With `border-radius: 8px` and `border-top-left-radius: 2px`, the top left corner has 2px and
    // the other three have 8px.
    d.prop(c, "border- top- left- radius", "length", in, "computed", {}, {""});
    d.prop(c, "border- top- right- radius", "length", in, "computed", {}, {""});
    d.prop(c, "border- bottom- left- radius", "length", in, "computed", {}, {""});
    d.prop(c, "border- bottom- right- radius", "length", in, "computed", {}, {""});
    c.text({" ### Shadows",
            " The `drop-shadow-*` and `inner-shadow-*` properties (offset, blur, spread and color) draw a shadow "
            "outside or inside the rectangle's shape."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("Rectangle", {" A `Rectangle` draws a filled area with an optional border and rounded "
                                          "corners; it is the basic building block of visual elements. "
                                          "\\{#tns.meta.rectangle.purpose}"});
    // The element takes the last item of the chain and not the item that shares its name. Items
    // and elements are named independently, so `Rectangle` the element has the border and corner
    // members that `Rectangle` the item lacks.
    loader.base(e, "BorderRectangle");
    // Four elements set this flag: `Rectangle`, `Image`, `TouchArea` and `Window`. Their items are
    // also the ones with members that carry the `quill` attribute, such as `background` and
    // `clicked`, so a change to one calls for a look at the other. `Dialog` uses the window's item
    // without the flag.
    e.element.tarno_quill = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("ImageItem", "Empty");
    // The rectangle items declare no width and height, but this one does. Neither can have a
    // literal default, since the size of an image without explicit size comes from its content, as
    // the size binding of `Image` says below.
    d.prop(c, "width", "length", in, "computed", {}, {});
    d.prop(c, "height", "length", in, "computed", {}, {});
    d.prop(c, "colorize", "brush", in, "", {},
           {" When set, the image's alpha channel is used as a mask and filled with this brush (`brush`).",
            " \\default transparent"});
    d.prop(c, "source", "image", in, "", {"quill"},
           {" The image to show (`image`), usually given with `@image-url(\"path\")`.", " \\default empty image"});
    // The default depends on where the image stands, `contain` in a layout and `fill` elsewhere,
    // so it cannot be written as one value of `ImageFit`. `fit` of `Path` has the same type but a
    // fixed default.
    d.prop(c, "image- fit", "ImageFit", in, "computed", {},
           {" How the image is scaled into the element's geometry (`ImageFit`).",
            " \\default `contain` inside layouts, else `fill`"});
    d.prop(c, "image- rendering", "ImageRendering", in, "", {},
           {" How the image is sampled when it is drawn larger or smaller than its size (`ImageRendering`): `smooth` "
            "interpolates, `pixelated` keeps hard pixel edges.",
            " \\default smooth"});
    // The target is not a member of this item or of its parent. `transform-rotation` is declared
    // on the `Transform` item further down, so the name is given here before anything in this file
    // has declared it. `SimpleText` has the same alias, and the name must stay alike in all three
    // places.
    d.alias(c, "rotation- angle", "transform- rotation");
    loader.finish_item(std::move(c));
  }
  {
    auto c = loader.item("ClippedImage", "ImageItem");
    d.prop(c, "horizontal- alignment", "ImageHorizontalAlignment", in, "", {},
           {" The horizontal position of the image within the element (`ImageHorizontalAlignment`).",
            " \\default center"});
    d.prop(c, "vertical- alignment", "ImageVerticalAlignment", in, "", {},
           {" The vertical position of the image within the element (`ImageVerticalAlignment`).", " \\default center"});
    c.text({" ### Tiling"});
    d.prop(c, "horizontal- tiling", "ImageTiling", in, "", {},
           {" Whether the image repeats horizontally to fill the element's width (`ImageTiling`); `round` scales the "
            "tiles so that a whole number fits.",
            " \\default none"});
    d.prop(c, "vertical- tiling", "ImageTiling", in, "", {},
           {" Whether the image repeats vertically to fill the element's height (`ImageTiling`); `round` scales the "
            "tiles so that a whole number fits.",
            " \\default none"});
    c.text({" ### Source clip"});
    // The clip is counted in pixels of the source image, not in lengths of the element, hence
    // `int`. For a picture of 64 by 32 pixels, x 32, y 0, width 32 and height 32 select the right
    // half. Width and height are computed because their defaults are those of the source.
    d.prop(c, "source- clip- x", "int", in, "computed", {}, {""});
    d.prop(c, "source- clip- y", "int", in, "computed", {}, {""});
    d.prop(c, "source- clip- width", "int", in, "computed", {},
           {" The width in pixels of the part of the source image that is shown (`int`).",
            " \\default the source's width"});
    d.prop(c, "source- clip- height", "int", in, "computed", {},
           {" The height in pixels of the part of the source image that is shown (`int`).",
            " \\default the source's height"});
    c.text(
        {" The `source-clip-*` properties select a rectangle of the source image in pixels; only that part "
         "is drawn."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("Image", {" An `Image` shows a picture loaded from a file or resource. "
                                      "\\{#tns.meta.image.purpose}"});
    loader.base(e, "ClippedImage");
    e.element.tarno_quill = true;
    // `Image`, `Text` and `StyledText` are the three elements that take their size from their
    // content when none is set. Elements without a content size of their own, such as `Rectangle`,
    // are bound to the parent's geometry instead.
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ImplicitSize;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("ComponentContainer", "Empty");
    d.prop(c, "component- factory", "component-factory", in, "", {}, {});
    d.prop(c, "has- component", "bool", out, "", {}, {});
    d.prop(c, "width", "length", in_out, "computed", {}, {});
    d.prop(c, "height", "length", in_out, "computed", {}, {});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("ComponentContainer", {});
    loader.base(e, "ComponentContainer");
    e.element.accepts_focus = true;
    // The only element in this file that belongs to an experimental feature. `root_register` does
    // not look at this field when it stores elements and records the enabled features beside them,
    // so finding the name in a register does not mean that the feature is enabled.
    e.element.experimental_feature = ExperimentalFeature::ComponentContainer;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("Transform", "Empty");
    d.prop(c, "transform- rotation", "angle", in, "", {}, {});
    d.prop(c, "transform- scale- x", "percent", in, "", {}, {});
    d.prop(c, "transform- scale- y", "percent", in, "", {}, {});
    d.prop(c, "transform- origin", "Point", in, "", {}, {});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("Transform", {});
    loader.base(e, "Transform");
    e.element.is_internal = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
}

void build_text(Loader& loader, const Declarations& d) {
  {
    auto c = loader.item("SimpleText", "Empty");
    d.prop(c, "width", "length", in, "computed", {}, {});
    d.prop(c, "height", "length", in, "computed", {}, {});
    d.prop(c, "color", "brush", in, "computed", {},
           {" The brush of the glyphs (`brush`).", " \\default depends on the style"});
    d.prop(c, "font- size", "length", in, "", {},
           {" The font size (`length`).", " \\default the window's default font size"});
    d.prop(c, "font- weight", "int", in, "", {},
           {" The font weight, from 100 (thin) to 900 (black) (`int`).", " \\default 400"});
    d.prop(c, "horizontal- alignment", "TextHorizontalAlignment", in, "", {},
           {" The horizontal alignment of the text (`TextHorizontalAlignment`).", " \\default start"});
    d.prop(c, "max- lines", "int", in, "", {},
           {" The largest number of lines shown; further lines are cut off or elided as `overflow` says (`int`). 0 "
            "means no limit.",
            " \\default 0"});
    d.prop(c, "text", "string", in, "", {},
           {" The text shown by the element (`string`); line breaks in it start new lines.", " \\default \"\""});
    d.prop(c, "vertical- alignment", "TextVerticalAlignment", in, "", {},
           {" The vertical alignment of the text (`TextVerticalAlignment`).", " \\default top"});
    d.alias(c, "rotation- angle", "transform- rotation");
    loader.finish_item(std::move(c));
  }
  {
    auto c = loader.item("ComplexText", "SimpleText");
    d.prop(c, "font- family", "string", in, "", {},
           {" The name of the font family (`string`).", " \\default the window's default font family"});
    d.prop(c, "font- italic", "bool", in, "", {}, {" Whether the italic style is used (`bool`).", " \\default false"});
    d.prop(c, "overflow", "TextOverflow", in, "", {},
           {" What happens to text that does not fit into the element (`TextOverflow`): `clip` cuts it off, `elide` "
            "ends it with an ellipsis.",
            " \\default clip"});
    d.prop(c, "wrap", "TextWrap", in, "", {},
           {" How the text wraps into lines when it is wider than the element (`TextWrap`): not at all, at word "
            "boundaries, or at any character.",
            " \\default no-wrap"});
    d.prop(c, "letter- spacing", "length", in, "", {},
           {" Extra space between letters; negative values bring them closer (`length`).", " \\default 0px"});
    // The factor multiplies the font's own line height: with a line height of 20px, 1.5 gives
    // 30px. The default has to be given as `1`, because a factor of 0 would leave the lines no
    // height.
    d.prop(c, "line- height- factor", "float", in, "1", {},
           {" The line height as a multiple of the font's line height (`float`).", " \\default 1"});
    d.prop(c, "stroke", "brush", in, "", {},
           {" The brush of the outline of the glyphs (`brush`).", " \\default transparent"});
    d.prop(c, "stroke- width", "length", in, "", {},
           {" The width of the outline of the glyphs (`length`).", " \\default 0px"});
    d.prop(c, "stroke- style", "TextStrokeStyle", in, "", {},
           {" Where the outline is drawn (`TextStrokeStyle`).", " \\default outside"});
    // Read-only and computed by a builtin that `TextInput` uses as well. A change to what the
    // builtin returns therefore affects both elements and must still fit the type `FontMetrics`.
    d.computed_by(c, "font- metrics", "FontMetrics", out, K::ItemFontMetrics, {},
                  {" The metrics of the font in use: ascent, descent, x-height and cap height (`FontMetrics`); use "
                   "them to align text with other elements. Read-only."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element(
        "Text", {" A `Text` shows a text in one font and colour. \\{#tns.meta.text.purpose}",
                 " Without an explicit size it is as large as its text; with one, `horizontal-alignment`, "
                 "`vertical-alignment`, `wrap` and `overflow` decide how the text fits.",
                 " ```tarno", " export component Example inherits Window {", "     Text {", "         text: \"Hello\";",
                 "         font-size: 24px;", "         color: blue;", "     }", " }", " ```"});
    loader.base(e, "ComplexText");
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ImplicitSize;
    loader.finish_element(std::move(e));
  }
  {
    // Since this item builds on `Empty` and not on `SimpleText`, the members the two have in
    // common, such as `max-lines` and the alignments, are declared again. A change to one of them
    // on the plain text item does not reach styled text.
    auto c = loader.item("StyledTextItem", "Empty");
    d.prop(c, "width", "length", in, "computed", {}, {});
    d.prop(c, "height", "length", in, "computed", {}, {});
    d.prop(c, "default- color", "brush", in, "computed", {},
           {" The brush of text without a colour of its own (`brush`).", " \\default depends on the style"});
    d.prop(
        c, "default- font- family", "string", in, "", {},
        {" The font family of text without one of its own (`string`).", " \\default the window's default font family"});
    d.prop(c, "default- font- size", "length", in, "", {},
           {" The font size of text without one of its own (`length`).", " \\default the window's default font size"});
    d.prop(c, "horizontal- alignment", "TextHorizontalAlignment", in, "", {},
           {" The horizontal alignment of the text (`TextHorizontalAlignment`).", " \\default start"});
    // `#00f` is the short form of a colour, with each digit doubled: red 00, green 00, blue ff.
    // That agrees with the documented default, blue. The type is `color` and not `brush`, so the
    // text is converted as a colour.
    d.prop(c, "link- color", "color", in, "#00f", {}, {" The colour of links (`color`).", " \\default blue"});
    d.prop(c, "max- lines", "int", in, "", {},
           {" The largest number of lines shown; further lines are cut off or elided as `overflow` says (`int`). 0 "
            "means no limit.",
            " \\default 0"});
    d.prop(c, "text", "styled- text", in, "", {},
           {" The marked-up text shown (`styled-text`), usually from `@markdown(...)`.", " \\default empty"});
    d.prop(c, "vertical- alignment", "TextVerticalAlignment", in, "", {},
           {" The vertical alignment of the text (`TextVerticalAlignment`).", " \\default top"});
    d.prop(c, "selectable", "bool", in, "", {"shadowable"},
           {" Whether the user can select the text with the pointer and copy it (`bool`).", " \\default false"});
    d.prop(c, "selection- background- color", "color", in, "computed", {"shadowable"},
           {" The background colour of selected text (`color`).", " \\default depends on the style"});
    d.prop(c, "selection- foreground- color", "color", in, "computed", {"shadowable"},
           {" The colour of selected text (`color`).", " \\default depends on the style"});
    // The builtin differs from the one behind `has-selection` of `TextInput`. The selection
    // members of this item have builtins of their own, recognisable by the prefix `StyledText`,
    // and a member added to either item must use the set that belongs to it.
    d.computed_by(c, "has- selection", "bool", out, K::StyledTextHasSelection, {"shadowable"},
                  {" True while part of the text is selected (`bool`). Read-only.", " \\default false"});
    d.callback(c, "link- clicked", {{"link", "string"}}, "", {},
               {" Invoked with the link's target when the user clicks a link in the text; open it with "
                "`Platform.open-url()` if it is a web address."});
    d.function(c, "set- selection- offsets", {{"anchor", "int"}, {"focus", "int"}}, "",
               K::StyledTextSetSelectionOffsets, {},
               {" Selects the text between the byte offsets `anchor` and `focus`."});
    d.function(c, "select- all", {}, "", K::StyledTextSelectAll, {}, {" Selects all text."});
    d.function(c, "clear- selection", {}, "", K::StyledTextClearSelection, {},
               {" Clears the selection; the text itself is not changed."});
    d.function(c, "copy", {}, "", K::StyledTextCopy, {},
               {" Copies the selected text to the clipboard; nothing happens when nothing is selected."});
    loader.finish_item(std::move(c));
  }
  {
    auto e =
        loader.element("StyledText", {" A `StyledText` shows marked-up text with several styles and clickable links."});
    loader.base(e, "StyledTextItem");
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ImplicitSize;
    loader.finish_element(std::move(e));
  }
}

// State and events are kept apart in these elements: `out` properties such as `has-hover`,
// `swiping` and `dragging` hold the current state, callbacks report the moment something happens,
// and an `in` property, mostly `enabled`, switches the reaction off.
void build_input_areas(Loader& loader, const Declarations& d) {
  {
    // nullopt means that the item has no parent item, where others name `Empty`. `Empty` itself
    // declares no members, so the choice changes the item's parent and not the list of members it
    // starts with.
    auto c = loader.item("TouchArea", std::nullopt);
    d.prop(c, "enabled", "bool", in, "true", {},
           {" When false, the `TouchArea` ignores the pointer (`bool`).", " \\default true"});
    d.prop(c, "has- hover", "bool", out, "", {},
           {" Set to true when the mouse is over the `TouchArea` area.",
            " Touch screens, which have no hovering pointer, never set it (`bool`). Read-only.", " \\default false"});
    d.prop(c, "mouse- cursor", "MouseCursor", in, "", {},
           {" The mouse cursor shown while the pointer is over the area (`MouseCursor`).", " \\default default"});
    d.prop(c, "mouse- x", "length", out, "", {},
           {" The horizontal position of the pointer relative to the area's left edge (`length`); updated while the "
            "pointer hovers or is pressed. Read-only.",
            " \\default 0px"});
    d.prop(c, "mouse- y", "length", out, "", {},
           {" The vertical position of the pointer relative to the area's top edge (`length`); updated while the "
            "pointer hovers or is pressed. Read-only.",
            " \\default 0px"});
    // `pressed-x` and `pressed-y` keep the place of the last press while `mouse-x` and `mouse-y`
    // go on changing. Pressed at 30px and moved to 45px, the difference of 15px is the distance
    // dragged.
    d.prop(c, "pressed- x", "length", out, "", {},
           {" The horizontal position, relative to the area's left edge, where the pointer was last pressed "
            "(`length`). Read-only.",
            " \\default 0px"});
    d.prop(c, "pressed- y", "length", out, "", {},
           {" The vertical position, relative to the area's top edge, where the pointer was last pressed (`length`). "
            "Read-only.",
            " \\default 0px"});
    d.prop(c, "pressed", "bool", out, "", {},
           {" True while a pointer button or finger that went down inside the area is held (`bool`). Read-only.",
            " \\default false"});
    d.callback(c, "clicked", {}, "", {"quill"}, {" Invoked when the area is clicked: pressed and released inside it."});
    d.callback(
        c, "double- clicked", {}, "", {},
        {" Invoked when the area is clicked twice in quick succession, within the platform's double-click interval."});
    d.callback(
        c, "moved", {}, "", {},
        {" Invoked when the pointer moves while pressed in the area; `mouse-x` and `mouse-y` hold the new position."});
    d.callback(c, "pointer- event", {{"event", "PointerEvent"}}, "", {},
               {" Invoked for every press, release and move of the pointer, with its details."});
    // The `EventResult` decides whether the scroll goes on to other elements, so a handler has to
    // answer it. `pointer-event` above reports in much the same way but has no such answer.
    d.callback(c, "scroll- event", {{"event", "PointerScrollEvent"}}, "EventResult", {},
               {" Invoked on a scroll wheel or trackpad gesture; return `accept` to stop propagation."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element(
        "TouchArea",
        {" A `TouchArea` reacts to pointer input over its area: clicks, moves and scrolls.",
         " It draws nothing; place it over the elements that should react, usually filling its parent. `pressed`, "
         "`has-hover` and the pointer positions describe the current state, the callbacks report events.",
         " ```tarno", " export component Example inherits Window {", "     width: 100px;", "     height: 100px;",
         "     area := TouchArea {", "         clicked => { debug(\"clicked\"); }", "     }",
         "     Rectangle { background: area.pressed ? blue : red; }", " }", " ```"});
    loader.base(e, "TouchArea");
    e.element.tarno_quill = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("KeyBinding", std::nullopt);
    d.prop(c, "keys", "keys", in, "", {},
           {" The key combination that activates the binding (`keys`), written with `@keys(...)`, for example "
            "`@keys(Control + S)`.",
            " The binding reacts only while its `FocusScope` or one of its children has the focus.",
            " \\default no keys"});
    d.prop(c, "enabled", "bool", in, "true", {},
           {" When false, the binding does not react (`bool`).", " \\default true"});
    d.callback(
        c, "activated", {}, "", {},
        {" Invoked when the key combination of `keys` is pressed while the binding's `FocusScope` has the focus."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("KeyBinding", {" A `KeyBinding` is a keyboard shortcut of its `FocusScope`.",
                                           " Place it as a child of the `FocusScope` whose focus it needs; it invokes "
                                           "`activated` when `keys` are pressed.",
                                           " It has no size and draws nothing."});
    loader.base(e, "KeyBinding");
    // `KeyBinding` has a native item as its base and is still marked as a non-item type;
    // `MenuItem` and `SystemTrayIcon` are declared the same way. The flag therefore cannot be
    // derived from the presence of a base, and each declaration has to set it.
    e.element.is_non_item_type = true;
    e.element.constant_layout_info_stretch = 0.0;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("FocusScope", std::nullopt);
    d.prop(c, "has- focus", "bool", out, "", {},
           {" True while this `FocusScope` has the keyboard focus, so that key events reach it (`bool`). Read-only; "
            "call `focus()` to take the focus.",
            " \\default false"});
    d.prop(c, "enabled", "bool", in, "true", {},
           {" When false, the element cannot receive the focus (`bool`).", " \\default true"});
    d.prop(c, "focus- on- click", "bool", in, "true", {},
           {" Whether a click gives this element the focus (`bool`).", " \\default true"});
    d.prop(c, "focus- on- tab- navigation", "bool", in, "true", {},
           {" Whether the Tab and Shift+Tab keys stop at this element when they move the focus (`bool`).",
            " \\default true"});
    // Key events can pass a scope twice. On the way down the capture pair sees them before the
    // children; on the way back up `key-pressed` and `key-released` get what no child accepted.
    // All four return an `EventResult`, and `accept` ends the journey, so a capture handler that
    // accepts everything keeps its children from receiving keys.
    d.callback(c, "capture- key- pressed", {{"event", "KeyEvent"}}, "EventResult", {},
               {" Invoked on a key press before the children see it; return `accept` to keep it."});
    d.callback(c, "capture- key- released", {{"event", "KeyEvent"}}, "EventResult", {},
               {" Invoked on a key release before the children see it; return `accept` to keep it."});
    d.callback(c, "key- pressed", {{"event", "KeyEvent"}}, "EventResult", {},
               {" Invoked on a key press that no child accepted; return `accept` to stop propagation."});
    d.callback(c, "key- released", {{"event", "KeyEvent"}}, "EventResult", {},
               {" Invoked on a key release that no child accepted; return `accept` to stop propagation."});
    d.callback(c, "focus- changed- event", {{"reason", "FocusReason"}}, "", {},
               {" Invoked when the element gains or loses the focus, with the reason."});
    d.callback(c, "focus- gained", {{"reason", "FocusReason"}}, "", {},
               {" Invoked when the element gains the keyboard focus, with the reason (`FocusReason`), for example tab "
                "navigation or a click."});
    d.callback(c, "focus- lost", {{"reason", "FocusReason"}}, "", {},
               {" Invoked when the element loses the keyboard focus, with the reason (`FocusReason`)."});
    // `focus()` and `clear-focus()` are described but not declared as members of this item, and
    // `TextInput` does the same. What both elements do set is `accepts_focus`.
    c.text({" ### `focus()` and `clear-focus()`",
            " Call `focus()` to give this element the keyboard focus and `clear-focus()` to take it away."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element(
        "FocusScope",
        {" A `FocusScope` receives keyboard input while it has the focus.",
         " Key events go first to `capture-key-pressed` of the outermost scope, then to the focused element, and then "
         "back up through `key-pressed` of the enclosing scopes until one answers `accept`.",
         " ```tarno", " export component Example inherits Window {", "     FocusScope {",
         "         key-pressed(event) => {", "             debug(event.text);", "             accept", "         }",
         "     }", " }", " ```"});
    loader.base(e, "FocusScope");
    e.element.accepts_focus = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    // `KeyBinding` is finished above before it is named here. Apart from `Menu`, which lists
    // itself, the child names in this file refer to elements already finished, so a new child
    // element is declared before its parent.
    loader.children(e, {"KeyBinding"});
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("Flickable", "Empty");
    d.prop(c, "interactive", "bool", in, "true", {},
           {" When false, the user cannot scroll the content by dragging (`bool`).", " \\default true"});
    d.prop(c, "mouse- drag- pan- enabled", "bool", in, "true", {},
           {" Whether dragging with the mouse scrolls the content (`bool`).", " \\default true"});
    // Computed from the children, so it follows them until the program sets it. An axis scrolls
    // when the content is larger than the `Flickable` on that axis: content of 180px by 600px in a
    // `Flickable` of 200px by 200px scrolls vertically and not horizontally.
    d.prop(c, "content- width", "length", in, "computed", {"shadowable"},
           {" The width of the content that can be scrolled (`length`); when it exceeds the width of the `Flickable`, "
            "the content scrolls horizontally.",
            " \\default the children's width"});
    d.prop(c, "content- height", "length", in, "computed", {"shadowable"},
           {" The height of the content that can be scrolled (`length`); when it exceeds the height of the "
            "`Flickable`, the content scrolls vertically.",
            " \\default the children's height"});
    d.prop(c, "content- x", "length", in_out, "", {"shadowable"},
           {" The horizontal position of the content relative to the viewport, 0 or negative (`length`); set it to "
            "scroll, read it to follow the user.",
            " \\default 0px"});
    // `in_out`, because both the user and the program move the content. The value is the content's
    // offset and so runs from 0 downwards: with 600px of content in a height of 200px, `content-y`
    // is 0 at the top and 200 - 600 = -400px at the end.
    d.prop(c, "content- y", "length", in_out, "", {"shadowable"},
           {" The vertical position of the content relative to the viewport, 0 or negative (`length`); set it to "
            "scroll, read it to follow the user.",
            " \\default 0px"});
    // The four `viewport-*` names are deprecated aliases of the `content-*` properties above.
    // `viewport-height: 600px` in the element's sample program therefore sets `content-height`.
    d.alias(c, "viewport- width", "content- width");
    d.alias(c, "viewport- height", "content- height");
    d.alias(c, "viewport- x", "content- x");
    d.alias(c, "viewport- y", "content- y");
    d.callback(c, "flicked", {}, "", {},
               {" Invoked when the user scrolled the content by dragging, flicking or with the wheel; not when "
                "`viewport-x` or `viewport-y` are set by the program."});
    // `pos` is a point of the content, while `content-x` and `content-y` are offsets of the
    // opposite sign: to bring the point (0px, 300px) to the top left, `content-y` becomes -300px.
    d.function(c, "scroll- to", {{"pos", "Point"}, {"behavior", "ScrollBehavior"}}, "", K::ScrollTo, {"shadowable"},
               {" Scrolls so that `pos` of the content is at the top left, instantly or smoothly."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element(
        "Flickable", {" A `Flickable` shows a part of larger content and lets the user scroll it.",
                      " Its children form the content; `viewport-width` and `viewport-height` give the content's size "
                      "and `viewport-x` and `viewport-y` its position. It has no scroll bars of its own.",
                      " ```tarno", " export component Example inherits Window {", "     width: 200px;",
                      "     height: 200px;", "     Flickable {", "         viewport-height: 600px;",
                      "         Rectangle { height: 600px; background: blue; }", "     }", " }", " ```"});
    loader.base(e, "Flickable");
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("SwipeGestureHandler", std::nullopt);
    d.prop(c, "enabled", "bool", in, "true", {},
           {" When false, swipes are not recognised (`bool`).", " \\default true"});
    d.prop(c, "pressed- position", "Point", out, "", {},
           {" The position where the pointer was pressed to start the current swipe, in the handler's coordinates "
            "(`Point`). Read-only.",
            " \\default (0px, 0px)"});
    d.prop(c, "current- position", "Point", out, "", {},
           {" The current position of the pointer during a swipe, in the handler's coordinates (`Point`). Read-only.",
            " \\default (0px, 0px)"});
    d.prop(c, "swiping", "bool", out, "", {},
           {" True once the movement has been recognised as a swipe in one of the handled directions, until it is "
            "released or cancelled (`bool`). Read-only.",
            " \\default false"});
    c.text({" ### Swipe directions"});
    // The four directions are separate switches and documented as off by default, so a handler
    // with none of them set recognises no swipe even while `enabled` is true. A handler that pages
    // sideways enables left and right.
    d.prop(c, "handle- swipe- left", "bool", in, "", {},
           {" Whether swipes to the left are recognised (`bool`); enable each direction the handler should react to.",
            " \\default false"});
    d.prop(c, "handle- swipe- right", "bool", in, "", {},
           {" Whether swipes to the right are recognised (`bool`); enable each direction the handler should react to.",
            " \\default false"});
    d.prop(c, "handle- swipe- up", "bool", in, "", {},
           {" Whether upward swipes are recognised (`bool`); enable each direction the handler should react to.",
            " \\default false"});
    d.prop(c, "handle- swipe- down", "bool", in, "", {},
           {" Whether downward swipes are recognised (`bool`); enable each direction the handler should react to.",
            " \\default false"});
    d.callback(
        c, "moved", {}, "", {},
        {" Invoked whenever the pointer moves during a recognised swipe; `current-position` holds the new position."});
    d.callback(c, "swiped", {}, "", {}, {" Invoked when the pointer is released at the end of a recognised swipe."});
    d.callback(c, "cancelled", {}, "", {},
               {" Invoked when a swipe is cancelled, by `cancel()` or because the pointer left in a direction that is "
                "not handled."});
    // A request and its report have similar names: the function `cancel` ends the swipe from the
    // program, the callback `cancelled` reports such an end, also when the pointer caused it. A
    // recognised swipe ends in either `swiped` or `cancelled`, so code that resets state belongs
    // in both.
    d.function(c, "cancel", {}, "", K::SwipeGestureHandlerCancel, {},
               {" Cancels the swipe in progress; `cancelled` is invoked and `swiping` becomes false."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element(
        "SwipeGestureHandler",
        {" A `SwipeGestureHandler` recognises swipes in the directions it handles.",
         " Enable the directions with the `handle-swipe-*` properties; while a swipe is recognised `swiping` is true "
         "and `pressed-position` and `current-position` tell where it started and where it is."});
    loader.base(e, "SwipeGestureHandler");
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("ScaleRotateGestureHandler", std::nullopt);
    d.prop(c, "enabled", "bool", in, "true", {},
           {" When false, pinch and rotation gestures are ignored (`bool`).", " \\default true"});
    d.prop(c, "active", "bool", out, "", {},
           {" True from `started` until `ended` or `cancelled` (`bool`). Read-only.", " \\default false"});
    // A ratio, not a difference: fingers 100px apart at the start and 150px apart now give 1.5,
    // and at 50px they give 0.5. It is relative to the start of the gesture, so a program that
    // zooms multiplies it with the zoom it had when `started` was invoked.
    d.prop(c, "scale", "float", out, "", {},
           {" The ratio of the current distance between the fingers to the distance at the start of the gesture "
            "(`float`); above 1 the user spreads, below 1 pinches. Read-only.",
            " \\default 1.0"});
    d.prop(c, "rotation", "angle", out, "", {},
           {" How far the fingers have rotated since the gesture started (`angle`); positive values are clockwise. "
            "Read-only.",
            " \\default 0deg"});
    d.prop(c, "center", "Point", out, "", {},
           {" The centre point between the fingers of the gesture, in the handler's coordinates (`Point`). Read-only.",
            " \\default (0px, 0px)"});
    // The callbacks bracket the gesture: `started`, then `updated` as often as something changes,
    // then either `ended` or `cancelled`. `active` is true in between, so state saved in `started`
    // has to be dealt with in both closing callbacks.
    d.callback(c, "started", {}, "", {},
               {" Invoked when two fingers start a gesture on the handler; `active` becomes true."});
    d.callback(c, "updated", {}, "", {},
               {" Invoked whenever `scale`, `rotation` or `center` change during a gesture."});
    d.callback(c, "ended", {}, "", {},
               {" Invoked when the fingers are lifted at the end of a gesture; `active` becomes false."});
    d.callback(c, "cancelled", {}, "", {},
               {" Invoked when the gesture is cancelled, for example because a finger left the handler or the system "
                "took over; `active` becomes false."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("ScaleRotateGestureHandler",
                            {" A `ScaleRotateGestureHandler` recognises pinch and rotation gestures."});
    loader.base(e, "ScaleRotateGestureHandler");
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("DragArea", std::nullopt);
    d.prop(c, "enabled", "bool", in, "true", {}, {" When false, no drag starts here (`bool`).", " \\default true"});
    d.prop(c, "data", "data- transfer", in, "", {},
           {" The data that a drag started from this area carries to the drop target (`data-transfer`); set it before "
            "the user starts dragging.",
            " \\default empty"});
    d.prop(c, "drag- image", "image", in, "", {},
           {" The image shown under the pointer while a drag from this area is in progress (`image`); when empty, the "
            "platform's default drag image is used.",
            " \\default empty image"});
    d.prop(c, "drag- image- offset- x", "int", in, "", {},
           {" The horizontal offset of the drag image from the pointer (`int`).", " \\default 0"});
    d.prop(c, "drag- image- offset- y", "int", in, "", {},
           {" The vertical offset of the drag image from the pointer (`int`).", " \\default 0"});
    // Copy, move and link are documented as off by default. With all three off the target has no
    // action to choose, so at least one must be set; the one performed comes back through
    // `drag-finished`.
    d.prop(
        c, "allow- copy", "bool", in, "", {},
        {" Whether a drop target may copy the data of the drag (`bool`); the target chooses among the allowed actions.",
         " \\default false"});
    d.prop(c, "allow- move", "bool", in, "", {},
           {" Whether a drop target may move the data of the drag, so that the source removes it afterwards (`bool`).",
            " \\default false"});
    d.prop(
        c, "allow- link", "bool", in, "", {},
        {" Whether a drop target may link to the data of the drag instead of taking it (`bool`).", " \\default false"});
    d.prop(c, "dragging", "bool", out, "", {},
           {" True from the moment a drag starts from this area until it is dropped or cancelled (`bool`). Read-only.",
            " \\default false"});
    d.callback(c, "drag- finished", {{"action", "DragAction"}}, "", {},
               {" Invoked when the drag ends, with the action the drop target performed, or `none` when the drag was "
                "cancelled or dropped nowhere."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("DragArea", {" A `DragArea` starts a drag-and-drop operation when the user drags from it.",
                                         " Set `data` to what the drag carries and allow at least one of copy, move "
                                         "and link; `drag-finished` tells what the drop target did with it."});
    loader.base(e, "DragArea");
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("DropArea", std::nullopt);
    d.prop(c, "enabled", "bool", in, "true", {},
           {" When false, nothing can be dropped here (`bool`).", " \\default true"});
    d.prop(c, "has- drag", "bool", out, "", {},
           {" True while a drag-and-drop operation hovers over this area (`bool`). Read-only.", " \\default false"});
    d.prop(c, "current- action", "DragAction", out, "", {},
           {" The action that this area last accepted for the drag over it, as answered by `can-drop` (`DragAction`). "
            "Read-only.",
            " \\default none"});
    // An answer travels through both sides: `can-drop` returns the action for the drag over the
    // area, `current-action` holds that answer, `dropped` returns the action really performed, and
    // `drag-finished` of the `DragArea` receives it. After a move the source removes its data, so
    // `dropped` must not return an action that it did not carry out.
    d.callback(c, "can- drop", {{"event", "DropEvent"}}, "DragAction", {},
               {" Invoked while a drag moves over the area; return the action to accept, or `none`."});
    d.callback(c, "dropped", {{"event", "DropEvent"}}, "DragAction", {},
               {" Invoked when data is dropped on the area, with the event's data and position; return the action that "
                "was performed."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element(
        "DropArea",
        {" A `DropArea` accepts data dropped onto it.",
         " While a drag moves over it, `can-drop` decides which action it accepts; `dropped` receives the data when "
         "the user releases it. `has-drag` tells whether a drag is over the area, for example to highlight it."});
    loader.base(e, "DropArea");
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
}

// Menus are declared from the inside out: entries, the menu that holds them, the menu bar, and
// then the window that accepts the bar. Each list of accepted children can then name finished
// elements.
void build_menus_and_windows(Loader& loader, const Declarations& d) {
  {
    auto c = loader.item("MenuItem", std::nullopt);
    d.prop(c, "title", "string", in, "", {},
           {" The text of the entry as shown in the menu (`string`).", " \\default \"\""});
    d.callback(
        c, "activated", {}, "", {},
        {" Invoked when the user chooses the entry, by clicking it or with the keyboard; the menu closes before."});
    d.prop(c, "enabled", "bool", in, "true", {}, {" When false, the entry is greyed out (`bool`).", " \\default true"});
    d.prop(c, "checkable", "bool", in, "false", {},
           {" Whether the entry shows a check mark that the user can toggle (`bool`).", " \\default false"});
    d.prop(c, "shortcut", "keys", in, "", {},
           {" The keyboard shortcut shown beside the entry (`keys`), written with `@keys(...)`; it is displayed as a "
            "hint and does not by itself activate the entry.",
            " \\default no keys"});
    d.prop(c, "checked", "bool", in_out, "false", {},
           {" Whether a checkable entry is checked (`bool`); the menu toggles it when the user chooses the entry.",
            " \\default false"});
    d.prop(c, "icon", "image", in, "", {},
           {" The icon shown beside the entry's title, where the platform shows menu icons (`image`).",
            " \\default empty image"});
    d.prop(c, "role", "MenuItemRole", in, "", {},
           {" The platform role of the entry, for application menus (`MenuItemRole`).", " \\default none"});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("MenuItem",
                            {" A `MenuItem` represents a single menu entry. It must be a child of a `Menu` element."});
    loader.base(e, "MenuItem");
    e.element.is_non_item_type = true;
    e.element.disallow_global_types_as_child_elements = true;
    e.element.constant_layout_info_stretch = 0.0;
    loader.finish_element(std::move(e));
  }
  {
    // `MenuSeparator`, `Menu` and `MenuBar` have no native item and so no call of `base`. The
    // members they need are declared on the element itself, which works because the methods of
    // `Declarations` take the builder of an item or of an element.
    auto e = loader.element("MenuSeparator", {" A `MenuSeparator` draws a line between entries of a `Menu`."});
    e.element.is_non_item_type = true;
    e.element.disallow_global_types_as_child_elements = true;
    loader.finish_element(std::move(e));
  }
  {
    auto e = loader.element("Menu", {" A `Menu` groups `MenuItem`s, `MenuSeparator`s and sub-menus."});
    e.element.is_non_item_type = true;
    e.element.disallow_global_types_as_child_elements = true;
    d.prop(e, "title", "string", in, "", {},
           {" The text shown for the menu in its parent menu or menu bar (`string`).", " \\default \"\""});
    d.prop(e, "enabled", "bool", in, "true", {}, {" When false, the menu is greyed out (`bool`).", " \\default true"});
    d.prop(e, "icon", "image", in, "", {},
           {" The icon shown beside the menu's title in its parent menu or menu bar (`image`).",
            " \\default empty image"});
    // `Menu` lists itself, which is what allows sub-menus inside sub-menus. The element is not
    // finished at this point, so it can be given by its name only.
    loader.children(e, {"MenuItem", "MenuSeparator", "Menu"});
    loader.finish_element(std::move(e));
  }
  {
    auto e = loader.element("MenuBar", {" A `MenuBar` is the menu bar of a `Window`; its children are `Menu`s."});
    e.element.is_non_item_type = true;
    e.element.disallow_global_types_as_child_elements = true;
    d.prop(e, "visible", "bool", in, "true", {}, {" Whether the menu bar is shown (`bool`).", " \\default true"});
    loader.children(e, {"Menu"});
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("ContextMenu", "Empty");
    d.callback(c, "activated", {{"entry", "MenuEntry"}}, "", {}, {});
    // Square brackets make an array type: the callback takes one entry and returns a list of
    // entries, those of its sub-menu. `entries` of the internal element below has the same type,
    // so both describe one level of a menu in the same shape.
    d.callback(c, "sub- menu", {{"entry", "MenuEntry"}}, "[MenuEntry]", {}, {});
    d.callback(c, "show", {{"position", "Point"}}, "", {}, {});
    d.function(c, "close", {}, "", K::ContextMenuClose, {}, {});
    // `pure` is set on three functions, this one and `point-at` and `angle-at` of `Path`. They
    // answer a question; `close`, which acts, is not marked.
    d.function(c, "is- open", {}, "bool", K::ContextMenuIsOpen, {"pure"}, {});
    d.prop(c, "enabled", "bool", in, "true", {}, {});
    d.prop(c, "is- menu- bar", "bool", in, "", {}, {});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("ContextMenuInternal", {});
    loader.base(e, "ContextMenu");
    e.element.is_internal = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    // This element and `TooltipArea` fill their parent but have a stretch of 0.0, while the other
    // elements here that fill their parent and set a stretch use 1.0. The value should therefore
    // not be copied from a neighbouring declaration.
    e.element.constant_layout_info_stretch = 0.0;
    // `entries` is a member of the element only; the native item above does not have it. On the
    // item, entries appear just in the signatures of the callbacks.
    d.prop(e, "entries", "[MenuEntry]", in, "", {}, {});
    loader.finish_element(std::move(e));
  }
  {
    auto e =
        loader.element("ContextMenuArea",
                       {" A `ContextMenuArea` shows its `Menu` child when the user asks for a context menu over it.",
                        " The request is the right mouse button, a long press on touch screens, or the menu key, as "
                        "the platform defines it.",
                        " ```tarno", " export component Example inherits Window {", "     ContextMenuArea {",
                        "         Menu {", "             MenuItem { title: \"Copy\"; }",
                        "             MenuItem { title: \"Paste\"; }", "         }", "     }", " }", " ```"});
    // The base is `Empty` and not the `ContextMenu` item, so `show`, `close` and `enabled` are not
    // inherited and have to be declared on the element. The internal element above is the one
    // built on that item; names and signatures of the two are to be kept alike.
    loader.base(e, "Empty");
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.text({" ### `show(Point)` and `close()`",
            " Call `show(position)` to open the menu at a position and `close()` to close it."});
    // `show` is a callback and has no builtin of its own, although a program calls it like a
    // function; `close` is a function with a builtin. `PopupWindow` differs: there both are
    // functions with builtins.
    d.callback(e, "show", {{"position", "Point"}}, "", {}, {});
    d.function(e, "close", {}, "", K::ContextMenuClose, {}, {});
    e.text({" ### `enabled`", " When `enabled` is false the menu does not open."});
    d.prop(e, "enabled", "bool", in, "true", {}, {});
    loader.children(e, {"Menu"});
    loader.finish_element(std::move(e));
  }
  {
    // `Window` and `Dialog` share this item, so a member added here appears on both. Flags and
    // accepted children are set for each element; `MenuBar` is listed by `Window` alone.
    auto c = loader.item("WindowItem", std::nullopt);
    d.prop(c, "width", "length", in_out, "computed", {"quill"},
           {" The width of the window's content area (`length`). Setting it fixes the width; otherwise the layout's "
            "preferred width is used.",
            " \\default preferred width of the content"});
    d.prop(c, "height", "length", in_out, "computed", {"quill"},
           {" The height of the window's content area (`length`). Setting it fixes the height; otherwise the layout's "
            "preferred height is used.",
            " \\default preferred height of the content"});
    d.prop(c, "always- on- top", "bool", in, "", {},
           {" Whether the window stays above the other windows of the desktop (`bool`), where the window system allows "
            "it.",
            " \\default false"});
    d.prop(c, "full- screen", "bool", in_out, "", {},
           {" Whether the window fills the screen (`bool`).", " \\default false"});
    d.prop(c, "minimized", "bool", in_out, "", {"shadowable"},
           {" Whether the window is minimised (`bool`).", " \\default false"});
    d.prop(c, "maximized", "bool", in_out, "", {"shadowable"},
           {" Whether the window is maximised (`bool`).", " \\default false"});
    d.prop(c, "background", "brush", in, "computed", {"quill"},
           {" The background of the window (`brush`).", " \\default depends on the style"});
    d.alias(c, "color", "background");
    d.prop(c, "default- font- family", "string", in, "computed", {},
           {" The font family of every text in the window that sets no `font-family` of its own (`string`).",
            " \\default depends on the style"});
    // This size is also the unit of `rem`: with 16px here, `1.5rem` is 24px, so changing it scales
    // such lengths together with the texts.
    d.prop(c, "default- font- size", "length", in, "", {},
           {" The font size of every text in the window that sets no `font-size` of its own (`length`); `rem` lengths "
            "are multiples of it.",
            " \\default depends on the style"});
    d.prop(c, "default- font- weight", "int", in, "", {},
           {" The font weight of every text in the window that sets no `font-weight` of its own, from 100 (thin) to "
            "900 (black) (`int`).",
            " \\default 400"});
    d.prop(c, "icon", "image", in, "", {},
           {" The icon of the window, shown in its title bar or the task bar where the platform does so (`image`).",
            " \\default empty image"});
    d.prop(c, "no- frame", "bool", in, "", {},
           {" Whether the window is shown without frame and title bar (`bool`); use a `WindowMoveArea` to let the user "
            "move it.",
            " \\default false"});
    d.prop(c, "resize- border- width", "length", in, "", {},
           {" The width of the border that resizes a frameless window (`length`).", " \\default 0px"});
    // The only `in` property declared through `computed_by`; the others are `out`. Here the
    // builtin supplies a default that a program replaces by setting `title`, whereas for the
    // others its result is what a program reads and cannot set.
    d.computed_by(c, "title", "string", in, K::DefaultWindowTitle, {},
                  {" The title of the window, shown in its title bar and the task bar (`string`).",
                   " \\default the application's name"});
    // The insets are distances, not a rectangle. In a window 800px high with insets of 40px at the
    // top and 20px at the bottom, content placed at y = 40px with a height of 800 - 40 - 20 =
    // 740px stays clear of the system bars.
    d.prop(c, "safe- area- insets", "Edges", out, "", {},
           {" The distances from each edge of the window to the area that system bars, notches and rounded corners "
            "leave free (`Edges`). Read-only; place important content inside them.",
            " \\default zero on every edge"});
    d.prop(c, "virtual- keyboard- position", "Point", out, "", {},
           {" The position of the on-screen keyboard in window coordinates, while one is shown (`Point`). Read-only.",
            " \\default (0px, 0px)"});
    d.prop(c, "virtual- keyboard- size", "Size", out, "", {},
           {" The size of the on-screen keyboard, while one is shown; zero otherwise (`Size`). Read-only.",
            " \\default zero size"});
    // The window may stay open after the request, hence the `bool`. A caller that relies on the
    // window being gone must look at the returned value; `hide` has no such answer.
    d.function(c, "close", {}, "bool", K::WindowClose, {"shadowable"},
               {" Asks the window to close, as the close button of its frame does; returns whether it closed."});
    d.function(c, "hide", {}, "", K::WindowHide, {"shadowable"},
               {" Hides the window without closing it; it can be shown again."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element(
        "Window", {" A `Window` is the root of a top-level window on the screen.",
                   " The component that a program shows inherits from it; `title`, `icon` and the size properties "
                   "describe the window to the window system, and `default-font-*` set the fonts of all texts inside.",
                   " ```tarno", " export component MainWindow inherits Window {", "     title: \"Example\";",
                   "     preferred-width: 400px;", "     preferred-height: 300px;", " }", " ```"});
    loader.base(e, "WindowItem");
    e.element.tarno_quill = true;
    // No default size binding is set, unlike on the shapes and input areas above: as the root of a
    // top-level window this element has no parent whose geometry it could take.
    e.element.constant_layout_info_stretch = 0.0;
    loader.children(e, {"MenuBar"});
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("WindowMoveArea", std::nullopt);
    d.prop(c, "enabled", "bool", in, "true", {},
           {" When false, dragging the area does not move the window (`bool`).", " \\default true"});
    loader.finish_item(std::move(c));
  }
  {
    auto e =
        loader.element("WindowMoveArea", {" Dragging a `WindowMoveArea` moves its window, for frameless windows."});
    loader.base(e, "WindowMoveArea");
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
}

// Both items build on `Empty`, so they cannot take the corner radii from `BorderRectangle` and
// declare them again, as `Clip` does further down. The four radius names must be spelled alike in
// all of these places.
void build_shadows_and_blur(Loader& loader, const Declarations& d) {
  {
    auto c = loader.item("BoxShadow", "Empty");
    // Members that differ just in name are declared in a loop, in the order of the list. The array
    // behind the braces lives until the loop ends, and the views refer to string literals, which
    // last for the whole program.
    for (std::string_view name : {"background", "border- color"}) d.prop(c, name, "brush", in, "", {}, {});
    for (std::string_view name :
         {"border- width", "border- top- left- radius", "border- top- right- radius", "border- bottom- left- radius",
          "border- bottom- right- radius", "offset- x", "offset- y"})
      d.prop(c, name, "length", in, "", {}, {});
    d.prop(c, "color", "color", in, "", {}, {});
    d.prop(c, "blur", "length", in, "", {}, {});
    d.prop(c, "spread", "length", in, "", {}, {});
    d.prop(c, "inset", "bool", in, "", {}, {});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("BoxShadow", {});
    loader.base(e, "BoxShadow");
    e.element.is_internal = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("BackdropBlur", "Empty");
    for (std::string_view name : {"blur", "border- top- left- radius", "border- top- right- radius",
                                  "border- bottom- left- radius", "border- bottom- right- radius"})
      d.prop(c, name, "length", in, "", {}, {});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("BackdropBlur", {});
    loader.base(e, "BackdropBlur");
    e.element.is_internal = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
}

// `TextInput` has no parent item, so the font, alignment and wrap properties that texts have are
// declared here again. When one side changes, the other has to be compared by hand;
// `line-height-factor`, for instance, has the default `1` in both.
void build_text_input(Loader& loader, const Declarations& d) {
  {
    auto c = loader.item("TextInput", std::nullopt);
    d.prop(c, "text", "string", in_out, "", {},
           {" The text being edited (`string`); it changes as the user types, and setting it replaces the whole text.",
            " \\default \"\""});
    d.prop(c, "font- family", "string", in, "", {},
           {" The name of the font family of the text, for example `\"Noto Sans\"` (`string`). When empty, the "
            "window's `default-font-family` applies.",
            " \\default \"\""});
    d.prop(c, "font- size", "length", in, "", {},
           {" The size of the font of the text (`length`). When zero, the window's `default-font-size` applies.",
            " \\default 0px"});
    d.prop(c, "font- italic", "bool", in, "", {}, {" Whether the italic style is used (`bool`).", " \\default false"});
    d.prop(c, "font- weight", "int", in, "", {}, {" The font weight, from 100 to 900 (`int`).", " \\default 400"});
    d.prop(c, "color", "brush", in, "computed", {},
           {" The brush of the text (`brush`).", " \\default depends on the style"});
    d.prop(c, "selection- foreground- color", "color", in, "computed", {},
           {" The colour of selected text (`color`).", " \\default depends on the style"});
    d.prop(c, "selection- background- color", "color", in, "computed", {},
           {" The background colour of selected text (`color`).", " \\default depends on the style"});
    d.prop(c, "horizontal- alignment", "TextHorizontalAlignment", in, "", {},
           {" The horizontal alignment of the text (`TextHorizontalAlignment`).", " \\default start"});
    d.prop(c, "vertical- alignment", "TextVerticalAlignment", in, "", {},
           {" The vertical alignment of the text (`TextVerticalAlignment`).", " \\default top"});
    d.prop(c, "wrap", "TextWrap", in, "", {},
           {" How the text wraps into lines when it is wider than the element (`TextWrap`): not at all, at word "
            "boundaries, or at any character.",
            " \\default no-wrap"});
    d.prop(c, "letter- spacing", "length", in, "", {},
           {" Extra space added between letters (`length`); negative values move them closer.", " \\default 0px"});
    d.prop(c, "line- height- factor", "float", in, "1", {},
           {" The height of a line as a multiple of the font's own line height (`float`).", " \\default 1"});
    d.prop(c, "width", "length", in, "computed", {}, {});
    d.prop(c, "height", "length", in, "computed", {}, {});
    d.prop(c, "page- height", "length", in, "", {},
           {" The distance that Page Up and Page Down move the cursor in a multi-line input (`length`). Usually bound "
            "to the visible height of an enclosing scroll view.",
            " \\default 0px"});
    d.prop(c, "text- cursor- width", "length", in, "computed", {},
           {" The width of the text cursor (`length`).", " \\default depends on the style"});
    d.prop(c, "input- type", "InputType", in, "", {},
           {" What kind of text is entered; `password` hides it (`InputType`).", " \\default text"});
    d.prop(c, "input- method- hints", "InputMethodHints", in, "", {},
           {" Hints for on-screen keyboards and input methods: capitalisation, automatic correction and completion "
            "(`InputMethodHints`).",
            " \\default sentences, with correction and completion"});
    // Cursor and anchor are byte offsets and `out`, so they can be read but not assigned. A
    // program that wants to change the selection calls `set-selection-offsets`, whose arguments
    // come in the order anchor, focus.
    d.prop(c, "cursor- position- byte- offset", "int", out, "", {}, {});
    d.prop(c, "anchor- position- byte- offset", "int", out, "", {}, {});
    d.prop(c, "has- focus", "bool", out, "", {},
           {" True while this `TextInput` has the keyboard focus and receives typed text (`bool`). Read-only; call "
            "`focus()` to take the focus.",
            " \\default false"});
    d.prop(c, "enabled", "bool", in, "true", {},
           {" When false, the text cannot be edited or focused (`bool`).", " \\default true"});
    // On by default, so a multi-line input has to set it to false. The setting also decides what
    // Enter does: it invokes `accepted` in a single-line input and starts a new line otherwise.
    d.prop(c, "single- line", "bool", in, "true", {},
           {" Whether Enter accepts the text instead of starting a new line (`bool`).", " \\default true"});
    d.prop(c, "read- only", "bool", in, "false", {},
           {" When true, the text can be selected but not changed (`bool`).", " \\default false"});
    d.prop(c, "preedit- text", "string", out, "", {}, {});
    d.computed_by(c, "font- metrics", "FontMetrics", out, K::ItemFontMetrics, {},
                  {" The metrics of the font in use: ascent, descent, x-height and cap height (`FontMetrics`); use "
                   "them to align text with other elements. Read-only."});
    d.computed_by(c, "has- selection", "bool", out, K::HasSelection, {"shadowable"},
                  {" True while part of the text is selected (`bool`). Read-only.", " \\default false"});
    d.callback(c, "accepted", {}, "", {},
               {" Invoked when the user presses Enter in a single-line input, usually to confirm the text."});
    // Because changes by the program are not reported, a handler of `edited` may assign a
    // corrected text, for example one in upper case, without being invoked again.
    d.callback(c, "edited", {}, "", {},
               {" Invoked when the user changed the text by typing, pasting or cutting; not when `text` is set by the "
                "program."});
    d.callback(c, "cursor- position- changed", {{"position", "Point"}}, "", {},
               {" Invoked when the text cursor moved, with its position in the input's coordinates; use it to scroll "
                "the cursor into view."});
    // `accept` here takes the key away from editing, so a handler that accepts everything leaves
    // an input that cannot be typed into. In a `FocusScope` the callbacks of the same names get
    // the keys that no child accepted.
    d.callback(c, "key- pressed", {{"event", "KeyEvent"}}, "EventResult", {},
               {" Invoked on a key press; return `accept` to keep it from the input."});
    d.callback(c, "key- released", {{"event", "KeyEvent"}}, "EventResult", {},
               {" Invoked on a key release; return `accept` to keep it from the input."});
    // Each editing function has its own builtin, and those of the input are not the ones of
    // `StyledTextItem`, although names and arguments match. `undo` and `redo` cover edits by the
    // user, so an assignment to `text` cannot be taken back through them.
    d.function(c, "set- selection- offsets", {{"anchor", "int"}, {"focus", "int"}}, "", K::SetSelectionOffsets, {},
               {" Selects the text between the byte offsets `anchor` and `focus`."});
    d.function(c, "select- all", {}, "", K::TextInputSelectAll, {}, {" Selects all text."});
    d.function(c, "clear- selection", {}, "", K::TextInputClearSelection, {},
               {" Clears the selection; the text itself is not changed."});
    d.function(c, "cut", {}, "", K::TextInputCut, {},
               {" Moves the selected text to the clipboard, removing it from the input; nothing happens in a read-only "
                "input."});
    d.function(c, "copy", {}, "", K::TextInputCopy, {},
               {" Copies the selected text to the clipboard; nothing happens when nothing is selected."});
    d.function(c, "paste", {}, "", K::TextInputPaste, {},
               {" Inserts the clipboard's text at the cursor, replacing the selection; nothing happens in a read-only "
                "input."});
    d.function(c, "undo", {}, "", K::TextInputUndo, {},
               {" Undoes the last edit of the user; edits of `text` by the program are not recorded."});
    d.function(c, "redo", {}, "", K::TextInputRedo, {}, {" Redoes the last edit that `undo()` took back."});
    c.text({" ### `focus()` and `clear-focus()`", " Call `focus()` to start editing and `clear-focus()` to stop."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element(
        "TextInput",
        {" A `TextInput` lets the user enter and edit text.",
         " It draws only the text, the cursor and the selection, without frame or background; put it inside a "
         "`Rectangle` for those. `edited` reports every change by the user, `accepted` the Enter key.",
         " ```tarno", " export component Example inherits Window {", "     TextInput {", "         text: \"Edit me\";",
         "         accepted => { debug(self.text); }", "     }", " }", " ```"});
    loader.base(e, "TextInput");
    e.element.accepts_focus = true;
    // Although it shows text, the input fills its parent and does not take the size of its text as
    // `Text` does. Typing therefore does not change the size of an input that sets none.
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    loader.finish_element(std::move(e));
  }
}

// The three elements here are internal, fill their parent and have a stretch of 1.0; they differ
// in the members that their items declare. `wraps-backdrop-blur` is declared on both `Opacity` and
// `Layer`, so a change to it concerns two items.
void build_clips_and_layers(Loader& loader, const Declarations& d) {
  {
    auto c = loader.item("Clip", std::nullopt);
    for (std::string_view name : {"border- top- left- radius", "border- top- right- radius",
                                  "border- bottom- left- radius", "border- bottom- right- radius", "border- width"})
      d.prop(c, name, "length", in, "", {}, {});
    d.prop(c, "clip", "bool", in, "", {}, {});
    d.prop(c, "is- visibility- clip", "bool", in, "", {}, {});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("Clip", {});
    loader.base(e, "Clip");
    e.element.is_internal = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("Opacity", std::nullopt);
    d.prop(c, "opacity", "float", in, "1", {}, {});
    d.prop(c, "wraps- backdrop- blur", "bool", in, "", {}, {});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("Opacity", {});
    loader.base(e, "Opacity");
    e.element.is_internal = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
  {
    auto c = loader.item("Layer", "Empty");
    d.prop(c, "cache- rendering- hint", "bool", in, "", {}, {});
    d.prop(c, "wraps- backdrop- blur", "bool", in, "", {}, {});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("Layer", {});
    loader.base(e, "Layer");
    e.element.is_internal = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    loader.finish_element(std::move(e));
  }
}

// The layouts are elements without a native item, so their members are declared on the element
// itself. Spacing is declared for all of them; padding is described in their docs but is not
// declared as a member here.
void build_layouts(Loader& loader, const Declarations& d) {
  {
    // `Row` carries no members and just groups cells. In the sample program of `GridLayout`, the
    // first row has two children and the second a single one with `colspan: 2`, so both rows cover
    // two columns.
    auto e = loader.element("Row", {});
    e.element.is_non_item_type = true;
    loader.finish_element(std::move(e));
  }
  {
    auto e =
        loader.element("GridLayout", {" A `GridLayout` places its children in a grid of rows and columns; use `Row` or "
                                      "the `row` and `col` properties.",
                                      " Children of a `Row` fill the cells of one row from left to right; `colspan` "
                                      "and `rowspan` let a child cover several cells.",
                                      " ```tarno", " export component Example inherits Window {", "     GridLayout {",
                                      "         Row {", "             Rectangle { background: red; }",
                                      "             Rectangle { background: green; }", "         }", "         Row {",
                                      "             Rectangle { background: blue; colspan: 2; }", "         }",
                                      "     }", " }", " ```"});
    e.text({" ### Spacing"});
    d.prop(e, "spacing", "length", in, "", {},
           {" The space between rows and between columns (`length`).", " \\default 0px"});
    e.text({" The spacing can also be set for each axis on its own."});
    // The general `spacing` and the two for one axis are separate members, and an axis without its
    // own value takes the general one. With `spacing: 8px` and `spacing-horizontal: 4px`, columns
    // are 4px apart and rows 8px.
    d.prop(e, "spacing- horizontal", "length", in, "", {},
           {" The space between columns (`length`).", " \\default `spacing`"});
    d.prop(e, "spacing- vertical", "length", in, "", {},
           {" The space between rows (`length`).", " \\default `spacing`"});
    e.text({" ### Padding",
            " `padding`, `padding-left`, `padding-right`, `padding-top` and `padding-bottom` set the space around the "
            "grid."});
    loader.children(e, {"Row"});
    loader.finish_element(std::move(e));
  }
  // The two box layouts have the same members and differ in name and docs, so one loop declares
  // both. The docs are chosen by comparing with `VerticalLayout`; a third name added to the list
  // would get the docs of `HorizontalLayout`. The conditional needs one builder type from both
  // branches, which `loader.element` gives.
  for (std::string_view name : {"VerticalLayout", "HorizontalLayout"}) {
    auto e =
        name == "VerticalLayout"
            ? loader.element(
                  name,
                  {" A `VerticalLayout` places its children in a column, top to bottom.",
                   " Each child gets its preferred size where there is room; the stretch factors "
                   "(`horizontal-stretch`, `vertical-stretch`) and the size limits of the children share out the rest.",
                   " ```tarno", " export component Example inherits Window {", "     VerticalLayout {",
                   "         spacing: 8px;", "         Rectangle { height: 40px; background: red; }",
                   "         Rectangle { height: 40px; background: blue; }", "     }", " }", " ```"})
            : loader.element(
                  name,
                  {" A `HorizontalLayout` places its children in a row, left to right.",
                   " Each child gets its preferred size where there is room; the stretch factors "
                   "(`horizontal-stretch`, `vertical-stretch`) and the size limits of the children share out the rest.",
                   " ```tarno", " export component Example inherits Window {", "     HorizontalLayout {",
                   "         spacing: 8px;", "         Rectangle { width: 40px; background: red; }",
                   "         Rectangle { width: 40px; background: blue; }", "     }", " }", " ```"});
    e.text({" ### Spacing"});
    d.prop(e, "spacing", "length", in, "", {}, {" The space between the children (`length`).", " \\default 0px"});
    e.text({" ### Padding and alignment", " The `padding-*` properties set the space around the children."});
    // `alignment` acts along the direction of the layout and `cross-axis-alignment` across it. In
    // a `VerticalLayout` the first is vertical and the second horizontal, and in a
    // `HorizontalLayout` it is the other way round. The two have different types, so their values
    // are not interchangeable.
    d.prop(e, "alignment", "LayoutAlignment", in, "", {},
           {" How the children are placed along the layout's direction when they do not stretch (`LayoutAlignment`).",
            " \\default stretch"});
    d.prop(
        e, "cross- axis- alignment", "CrossAxisAlignment", in, "computed", {},
        {" How the children are placed across the layout's direction (`CrossAxisAlignment`).", " \\default stretch"});
    loader.finish_element(std::move(e));
  }
  {
    auto e = loader.element("FlexboxLayout",
                            {" A `FlexboxLayout` places its children in lines that wrap, like CSS flexbox."});
    e.text({" ### Spacing"});
    d.prop(e, "spacing", "length", in, "", {},
           {" The space between children and between lines (`length`).", " \\default 0px"});
    e.text({" The spacing can also be set for each direction on its own."});
    d.prop(e, "spacing- horizontal", "length", in, "", {},
           {" The horizontal space between children (`length`).", " \\default `spacing`"});
    d.prop(e, "spacing- vertical", "length", in, "", {},
           {" The vertical space between children (`length`).", " \\default `spacing`"});
    e.text({" ### Padding and alignment", " The `padding-*` properties set the space around the children."});
    // A default from an enumeration is written as `Type.value`. It is spelled out here because a
    // flexbox begins with `start`, whereas the documented default of `alignment` on the two box
    // layouts is `stretch`.
    d.prop(e, "alignment", "LayoutAlignment", in, "LayoutAlignment.start", {},
           {" How children are distributed along a line when the line has space left (`LayoutAlignment`).",
            " \\default start"});
    e.text({" ### Direction"});
    d.prop(e, "flex- direction", "FlexboxLayoutDirection", in, "", {},
           {" The direction of the lines (`FlexboxLayoutDirection`).", " \\default row"});
    // Placement has three separate parts: `alignment` distributes children along a line,
    // `cross-axis-alignment` places them across their line, and this one places the lines
    // themselves. It shares its type with the first and not with the second.
    d.prop(e, "cross- axis- line- alignment", "LayoutAlignment", in, "", {},
           {" How the lines are placed across the direction (`LayoutAlignment`).", " \\default stretch"});
    d.prop(e, "cross- axis- alignment", "CrossAxisAlignment", in, "computed", {},
           {" How children are placed across their line (`CrossAxisAlignment`).", " \\default stretch"});
    d.prop(e, "flex- wrap", "FlexboxLayoutWrap", in, "", {},
           {" Whether children that do not fit into one line wrap into new lines, and in which order the lines stack "
            "(`FlexboxLayoutWrap`).",
            " \\default wrap"});
    loader.finish_element(std::move(e));
  }
  struct PathMember {
    std::string_view name;
    std::string_view type;
    std::string_view doc;
    // In spite of the name this is a line of documentation, the `\default` line. The loop below
    // passes it as the second doc line; the default text that `prop` would convert is left empty
    // there, so changing this string changes the docs and not the value.
    std::string_view default_text;
  };
  struct PathCommand {
    std::string_view name;
    // Goes into `builtin_struct` of the element's native part and ties the element to the
    // structure of its command. Name and identity stand side by side in the table and nothing
    // compares them, so a wrong pairing would still compile.
    BuiltinStruct identity;
    // An initializer list refers to an array that it does not own. Here the arrays last as long as
    // `commands`, because the braces initialise it directly; a copy of an entry that leaves this
    // function would refer to an array that is gone.
    std::initializer_list<PathMember> members;
    std::string_view doc;
  };
  // `LineTo`, `ArcTo`, `CubicTo` and `QuadraticTo` end at a point and share these two members,
  // docs included. `MoveTo` spells out its own `x` and `y`, since its point starts a sub-path, and
  // `Close` has none because it returns to the start.
  const PathMember end_x{"x", "float",
                         " The x coordinate of the point where the command ends, in the path's view box (`float`).",
                         " \\default 0"};
  const PathMember end_y{"y", "float",
                         " The y coordinate of the point where the command ends, in the path's view box (`float`).",
                         " \\default 0"};
  // The order of the table is the order in which the elements are declared, and the order inside
  // an entry is that of the properties. `ArcTo` gets seven of them: five that describe the ellipse
  // and the choice of the arc, then `x` and `y`.
  const PathCommand commands[] = {
      {"MoveTo",
       BuiltinStruct::PathMoveTo,
       {{"x", "float",
         " The x coordinate of the point where the new sub-path starts, in the path's view box (`float`).",
         " \\default 0"},
        {"y", "float",
         " The y coordinate of the point where the new sub-path starts, in the path's view box (`float`).",
         " \\default 0"}},
       " `MoveTo` starts a new sub-path at `x`, `y`."},
      {"LineTo", BuiltinStruct::PathLineTo, {end_x, end_y}, " `LineTo` draws a straight line to `x`, `y`."},
      {"ArcTo",
       BuiltinStruct::PathArcTo,
       {{"large- arc", "bool",
         " Of the two arcs of the ellipse that join the points, draw the one larger than 180 degrees when true, the "
         "smaller one when false (`bool`).",
         " \\default false"},
        {"radius- x", "float",
         " The horizontal radius of the ellipse the arc belongs to, in the path's view box (`float`).", " \\default 0"},
        {"radius- y", "float",
         " The vertical radius of the ellipse the arc belongs to, in the path's view box (`float`).", " \\default 0"},
        {"sweep", "bool",
         " Draw the arc in the direction of increasing angles (clockwise on screen) when true, counter-clockwise when "
         "false (`bool`).",
         " \\default false"},
        {"x- rotation", "float",
         " The rotation of the ellipse's x axis against the x axis of the view box, in degrees (`float`).",
         " \\default 0"},
        end_x,
        end_y},
       " `ArcTo` draws an elliptic arc to `x`, `y`."},
      {"CubicTo",
       BuiltinStruct::PathCubicTo,
       {{"control- 1- x", "float",
         " The x coordinate of the first control point, which shapes the curve where it leaves the current point "
         "(`float`).",
         " \\default 0"},
        {"control- 1- y", "float",
         " The y coordinate of the first control point, which shapes the curve where it leaves the current point "
         "(`float`).",
         " \\default 0"},
        {"control- 2- x", "float",
         " The x coordinate of the second control point, which shapes the curve where it reaches `x`, `y` (`float`).",
         " \\default 0"},
        {"control- 2- y", "float",
         " The y coordinate of the second control point, which shapes the curve where it reaches `x`, `y` (`float`).",
         " \\default 0"},
        end_x,
        end_y},
       " `CubicTo` draws a cubic Bézier curve to `x`, `y`."},
      {"QuadraticTo",
       BuiltinStruct::PathQuadraticTo,
       {{"control- x", "float", " The x coordinate of the control point toward which the curve bends (`float`).",
         " \\default 0"},
        {"control- y", "float", " The y coordinate of the control point toward which the curve bends (`float`).",
         " \\default 0"},
        end_x,
        end_y},
       " `QuadraticTo` draws a quadratic Bézier curve to `x`, `y`."},
      {"Close", BuiltinStruct::PathClose, {}, " `Close` closes the current sub-path with a line to its start."},
  };
  // Each entry becomes one element. For `LineTo`, a non-item element with the identity
  // `PathLineTo` gets the two `in` properties `x` and `y` of type `float`. For `Close` the inner
  // loop has nothing to do, and the element is finished without members.
  for (const auto& command : commands) {
    auto e = loader.element(command.name, {command.doc});
    e.element.is_non_item_type = true;
    e.native.builtin_struct = command.identity;
    for (const PathMember& member : command.members)
      d.prop(e, member.name, member.type, in, "", {}, {member.doc, member.default_text});
    loader.finish_element(std::move(e));
  }
}

// This step relies on earlier ones: `Path` accepts the command elements made at the end of
// `build_layouts`, `Dialog` is based on `WindowItem` from `build_menus_and_windows`, and the
// tooltip declarations use the item `Empty`.
void build_paths_popups_and_globals(Loader& loader, const Declarations& d) {
  {
    auto c = loader.item("Path", std::nullopt);
    d.prop(c, "fill", "brush", in, "", {}, {" The brush that fills the path (`brush`).", " \\default transparent"});
    d.prop(c, "fill- rule", "FillRule", in, "", {},
           {" Which areas count as inside the path (`FillRule`).", " \\default nonzero"});
    d.prop(c, "stroke", "brush", in, "", {}, {" The brush of the outline (`brush`).", " \\default transparent"});
    d.prop(c, "stroke- width", "length", in, "", {}, {" The width of the outline (`length`).", " \\default 0px"});
    d.prop(c, "stroke- line- cap", "LineCap", in, "", {},
           {" The shape of the ends of open outlines (`LineCap`).", " \\default butt"});
    d.prop(c, "stroke- line- join", "LineJoin", in, "", {},
           {" The shape of the outline's corners (`LineJoin`).", " \\default miter"});
    d.prop(c, "stroke- miter- limit", "float", in, "4", {},
           {" The limit of the length of mitered corners (`float`).", " \\default 4"});
    // The type `[length]` is an array. Its entries alternate between dash and gap: `[10px, 5px]`
    // draws 10px, leaves 5px free and starts again.
    d.prop(c, "stroke- dash- array", "[length]", in, "", {"fake", "shadowable"},
           {" The lengths of alternating dashes and gaps along the outline, starting with a dash (`[length]`). An "
            "empty array draws a solid outline.",
            " \\default []"});
    d.prop(c, "stroke- dash- offset", "length", in, "", {"shadowable"},
           {" Where the dash pattern starts (`length`).", " \\default 0px"});
    // `width` and `height` are described but not declared on this item, unlike on the image and
    // text items, which declare both.
    c.text({" ### `width` and `height`", " The path is scaled into the element's geometry as `fit` says."});
    d.prop(c, "commands", "string", in, "", {"fake"}, {});
    // The type is borrowed from images, but the default is fixed, so a path keeps its proportions
    // unless told otherwise. With `contain`, a view box of 100 by 100 in an element of 300px by
    // 200px is scaled by 2, the smaller of the factors 3 and 2.
    d.prop(c, "fit", "ImageFit", in, "ImageFit.contain", {},
           {" How the path is scaled into the element's geometry (`ImageFit`).", " \\default contain"});
    d.prop(c, "clip", "bool", in, "", {},
           {" Whether drawing is clipped to the element's geometry (`bool`).", " \\default false"});
    d.prop(c, "anti- alias", "bool", in, "true", {}, {" Whether the edges are smoothed (`bool`).", " \\default true"});
    c.text({" ### View box", " The `viewbox-*` properties select the area of the path's coordinates that is shown."});
    for (std::string_view name : {"viewbox- x", "viewbox- y", "viewbox- width", "viewbox- height"})
      d.prop(c, name, "float", in, "", {}, {""});
    // `t` is a fraction of the length and not of the number of commands: on a line of length 30
    // followed by one of length 10, 0.5 lies 20 along the path, still on the first line. The
    // result is in the element's coordinates and not in those of the view box.
    d.function(c, "point- at", {{"t", "float"}}, "Point", K::PathPointAt, {"pure"},
               {" The point at the fraction `t` (0 to 1) of the path's length, in the element's coordinates; use it to "
                "move an element along the path."});
    d.function(c, "angle- at", {{"t", "float"}}, "angle", K::PathAngleAt, {"pure"},
               {" The direction of the path at the fraction `t` (0 to 1) of its length."});
    c.text({" ### Commands",
            " A path is given either as SVG path data in `commands` or as `MoveTo`, `LineTo`, `ArcTo`, `CubicTo`, "
            "`QuadraticTo` and `Close` children."});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element(
        "Path",
        {" A `Path` draws a shape made of lines and curves.",
         " Describe the shape with the children `MoveTo`, `LineTo`, `ArcTo`, `CubicTo`, `QuadraticTo` and `Close`, or "
         "with SVG path commands in `commands`; the view box maps the path's coordinates onto the element's geometry.",
         " ```tarno", " export component Example inherits Window {", "     Path {", "         width: 100px;",
         "         height: 100px;", "         fill: yellow;", "         MoveTo { x: 0; y: 0; }",
         "         LineTo { x: 100; y: 0; }", "         LineTo { x: 50; y: 100; }", "         Close { }", "     }",
         " }", " ```"});
    loader.base(e, "Path");
    e.element.disallow_global_types_as_child_elements = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 1.0;
    // The list repeats the names of the table in `build_layouts`. A command added there has to be
    // added here too before `Path` lists it among its children.
    loader.children(e, {"MoveTo", "LineTo", "ArcTo", "CubicTo", "QuadraticTo", "Close"});
    loader.finish_element(std::move(e));
  }
  {
    auto e = loader.element("Tab", {});
    d.prop(e, "title", "string", in, "", {}, {});
    loader.finish_element(std::move(e));
  }
  {
    auto e = loader.element("TabWidget", {});
    e.element.is_internal = true;
    e.element.disallow_global_types_as_child_elements = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    // `in_out` on this element, so the index can be changed from inside as well as by the program.
    // `NativeTabWidget` further down takes a property of the same name as `in`: it is told the
    // index and does not change it.
    d.prop(e, "current- index", "int", in_out, "", {}, {});
    d.prop(e, "orientation", "Orientation", in, "", {"constexpr"}, {});
    loader.children(e, {"Tab"});
    loader.finish_element(std::move(e));
  }
  {
    auto e = loader.element("RadioButton", {});
    d.prop(e, "text", "string", in, "", {}, {});
    d.prop(e, "enabled", "bool", in, "true", {}, {});
    d.prop(e, "checked", "bool", in_out, "", {}, {});
    d.callback(e, "toggled", {}, "", {}, {});
    loader.finish_element(std::move(e));
  }
  {
    auto e = loader.element("RadioGroup", {});
    e.element.is_internal = true;
    e.element.disallow_global_types_as_child_elements = true;
    d.prop(e, "title", "string", in, "", {}, {});
    d.prop(e, "enabled", "bool", in, "true", {}, {});
    d.prop(e, "orientation", "Orientation", in, "computed", {}, {});
    // The choice of the group is read as a string and is `out`: a program follows it through
    // `selected` and cannot assign it. The single buttons keep their own `checked`, which is
    // `in_out`.
    d.prop(e, "current- value", "string", out, "", {}, {});
    d.prop(e, "has- focus", "bool", out, "", {}, {});
    d.callback(e, "selected", {{"value", "string"}}, "", {}, {});
    loader.children(e, {"RadioButton"});
    loader.finish_element(std::move(e));
  }
  {
    auto e = loader.element(
        "PopupWindow",
        {" A `PopupWindow` is shown above the other elements of its window when `show()` is called.",
         " It is placed at its `x` and `y` relative to its parent and closes as `close-policy` says or with `close()`.",
         " ```tarno", " export component Example inherits Window {", "     popup := PopupWindow {",
         "         Rectangle { width: 100px; height: 40px; background: yellow; }", "     }", "     TouchArea {",
         "         clicked => { popup.show(); }", "     }", " }", " ```"});
    d.prop(e, "width", "length", in, "computed", {}, {});
    d.prop(e, "height", "length", in, "computed", {}, {});
    d.prop(e, "close- on- click", "bool", in, "", {"constexpr"}, {});
    d.prop(e, "close- policy", "PopupClosePolicy", in, "", {"constexpr"},
           {" When the popup closes by itself (`PopupClosePolicy`): on any click, on a click outside it, or only "
            "through `close()`.",
            " \\default close-on-click"});
    // The state follows from the calls: `show` sets it, and `close` or the close policy clears it.
    // As the property is `out`, a program cannot open the popup by assigning to it.
    d.prop(e, "is- open", "bool", out, "", {},
           {" True from `show()` until the popup is closed, by `close()` or by its close policy (`bool`). Read-only.",
            " \\default false"});
    d.function(e, "show", {}, "", K::ShowPopupWindow, {},
               {" Shows the popup above the other elements of its window, at its `x` and `y` relative to its parent; "
                "`is-open` becomes true."});
    d.function(e, "close", {}, "", K::ClosePopupWindow, {},
               {" Closes the popup if it is shown; `is-open` becomes false."});
    loader.finish_element(std::move(e));
  }
  {
    // This item serves the internal `TooltipArea`, while the `Tooltip` element further down is the
    // one with docs for users. Nothing here links the two; they agree in the type of `text`, which
    // is `styled-text` in both and should stay so.
    auto c = loader.item("TooltipArea", "Empty");
    d.prop(c, "has- hover", "bool", out, "", {}, {});
    d.prop(c, "mouse- x", "length", out, "", {}, {});
    d.prop(c, "mouse- y", "length", out, "", {}, {});
    d.prop(c, "text", "styled- text", in, "", {}, {});
    d.prop(c, "delay", "duration", in, "500ms", {}, {});
    d.prop(c, "offset", "length", in, "8px", {}, {});
    d.callback(c, "show", {}, "", {}, {});
    d.callback(c, "hide", {}, "", {}, {});
    loader.finish_item(std::move(c));
  }
  {
    auto e = loader.element("TooltipArea", {});
    loader.base(e, "TooltipArea");
    e.element.is_internal = true;
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    e.element.constant_layout_info_stretch = 0.0;
    loader.finish_element(std::move(e));
  }
  {
    auto e =
        loader.element("Tooltip", {" A `Tooltip` shows a short help text while the pointer rests over its parent."});
    loader.base(e, "Empty");
    e.element.is_non_item_type = true;
    // `Tooltip` and `Timer` are the two elements with this flag, so they may be written in a
    // component that has no children slot. Both are marked as non-item types as well.
    e.element.can_be_declared_without_children_slot = true;
    d.prop(e, "text", "styled- text", in, "", {},
           {" The text shown in the tooltip (`styled-text`), which may carry styled runs such as bold text and links.",
            " \\default empty"});
    loader.finish_element(std::move(e));
  }
  {
    auto e = loader.element(
        "Timer",
        {" A `Timer` invokes `triggered` repeatedly at its `interval` while `running` is true.",
         " It has no size and draws nothing, and it may stand in any component, also one without children slot.",
         " ```tarno", " export component Example inherits Window {", "     in-out property <int> ticks;",
         "     Timer {", "         interval: 1s;", "         triggered => { ticks += 1; }", "     }", " }", " ```"});
    e.element.is_non_item_type = true;
    e.element.disallow_global_types_as_child_elements = true;
    e.element.can_be_declared_without_children_slot = true;
    d.prop(e, "interval", "duration", in, "computed", {},
           {" The time between two invocations of `triggered` while the timer runs (`duration`).", " \\default 0ms"});
    // Running is the default, so a timer that is to wait has to be declared with `running: false`.
    // `start()` and `stop()` act on this same property, so there is one state to look at and not
    // two.
    d.prop(e, "running", "bool", in, "true", {},
           {" Whether the timer runs (`bool`); set it to start or stop the timer, as `start()` and `stop()` do.",
            " \\default true"});
    d.callback(e, "triggered", {}, "", {}, {" Invoked each time `interval` has elapsed while `running` is true."});
    d.function(e, "start", {}, "", K::StartTimer, {},
               {" Starts the timer; `running` becomes true and `triggered` is invoked after each `interval`."});
    d.function(e, "stop", {}, "", K::StopTimer, {},
               {" Stops the timer; `running` becomes false and `triggered` is no longer invoked."});
    // With an interval of 1s, a `restart()` 0.6s after the last trigger makes the next one come
    // 1.6s after it instead of 1s. Called again and again before the interval ends, it holds the
    // trigger back, which suits work that should wait for a pause in the input.
    d.function(e, "restart", {}, "", K::RestartTimer, {},
               {" Starts the interval anew, as if the timer had just been started; `running` becomes true."});
    loader.finish_element(std::move(e));
  }
  {
    auto e =
        loader.element("Dialog", {" A `Dialog` is a window with standard buttons placed as the platform expects."});
    loader.base(e, "WindowItem");
    e.element.constant_layout_info_stretch = 0.0;
    loader.finish_element(std::move(e));
  }
  {
    // The name is a key: the root register recognises `PropertyAnimation` by it and stores the
    // element as its `property_animation_type`, not with the other elements. Renamed here alone,
    // the element would no longer fill that slot.
    auto e = loader.element("PropertyAnimation", {});
    e.element.is_non_item_type = true;
    d.prop(e, "delay", "duration", in, "", {}, {});
    d.prop(e, "duration", "duration", in, "", {}, {});
    d.prop(e, "direction", "AnimationDirection", in, "", {}, {});
    d.prop(e, "easing", "easing", in, "", {}, {});
    d.prop(e, "iteration- count", "float", in, "1.0", {}, {});
    d.prop(e, "enabled", "bool", in, "true", {}, {});
    d.prop(e, "angle- interpolation", "AngleInterpolation", in, "", {}, {});
    loader.finish_element(std::move(e));
  }
  {
    auto e =
        loader.element("TextInputInterface", {" `TextInputInterface` tells whether some text input has the focus."});
    // The root register goes by this flag: it wraps the element in a component of the same name
    // and adds that under the global's name. Without the flag the declaration would be treated
    // like an ordinary element.
    e.element.is_global = true;
    e.text({" ### `text-input-focused`"});
    d.prop(e, "text- input- focused", "bool", in, "", {},
           {" True while a text input of the window has the focus (`bool`); use it to show an on-screen keyboard of "
            "your own. Read-only.",
            " \\default false"});
    loader.finish_element(std::move(e));
  }
}

// `Platform` is a global that describes the environment in `out` properties. The native widgets
// that follow are internal, and all go through the `native` helper, which uses one name for the
// item and the element.
void build_platform_and_native_widgets(Loader& loader, const Declarations& d) {
  {
    auto e = loader.element("Platform", {" `Platform` describes the platform the program runs on."});
    e.element.is_global = true;
    d.prop(e, "os", "OperatingSystemType", out, "", {},
           {" The operating system the program runs on (`OperatingSystemType`). Read-only.",
            " \\default depends on the platform"});
    d.prop(e, "uses- mock- data", "bool", out, "", {},
           {" True when the program runs with mock data instead of its real back end, as in the editor's preview "
            "(`bool`). Read-only.",
            " \\default false"});
    d.prop(
        e, "style- name", "string", out, "", {},
        {" The name of the widget style that the program was built with, for example `fluent` (`string`). Read-only.",
         " \\default depends on the style"});
    d.prop(e, "decimal- separator", "string", out, "", {},
           {" The character that separates the integer part of a number from its fraction in the user's locale, for "
            "example `.` or `,` (`string`). Read-only.",
            " \\default depends on the locale"});
    d.plain_function(e, "open- url", {{"url", "string"}}, "bool",
                     {" Opens `url` in the default application; returns whether that worked."});
    d.plain_function(e, "macos- bring- all- windows- to- front", {}, "",
                     {" Brings all windows of the program to the front on macOS; does nothing on other platforms."});
    loader.finish_element(std::move(e));
  }
  // Makes an item and an element of the same name based on it. `members` fills the item and must
  // run before `finish_item`, which takes the builder over. The element comes back unfinished so
  // that the caller can set flags, and the caller has to hand it to `finish_element`.
  auto native = [&](std::string_view name, auto&& members) {
    auto c = loader.item(name, std::nullopt);
    members(c);
    loader.finish_item(std::move(c));
    auto e = loader.element(name, {});
    loader.base(e, name);
    e.element.is_internal = true;
    return e;
  };
  const auto bool_t = "bool";
  {
    auto e = native("NativeButton", [&](Builder& c) {
      d.prop(c, "text", "string", in, "", {}, {});
      d.prop(c, "icon", "image", in, "", {}, {});
      // The visibility tells where a state comes from: `pressed` and `has-focus` are `out` and
      // come from the widget, `checked` is `in_out` and can change on either side, and the other
      // properties of the button are set from outside.
      d.prop(c, "pressed", bool_t, out, "", {}, {});
      d.prop(c, "checkable", bool_t, in, "", {}, {});
      d.prop(c, "checked", bool_t, in_out, "", {}, {});
      d.prop(c, "has- focus", bool_t, out, "", {}, {});
      d.prop(c, "primary", bool_t, in, "", {}, {});
      d.prop(c, "colorize- icon", bool_t, in, "", {}, {});
      d.prop(c, "icon- size", "length", in, "", {}, {});
      d.callback(c, "clicked", {}, "", {}, {});
      d.prop(c, "enabled", bool_t, in, "true", {}, {});
      d.prop(c, "standard- button- kind", "StandardButtonKind", in, "", {}, {});
      // Kind and flag are separate members because a value of an enumeration names some kind in
      // every case. Without the flag, an ordinary button could not be told from a standard button
      // of the default kind.
      d.prop(c, "is- standard- button", bool_t, in, "", {}, {});
    });
    e.element.accepts_focus = true;
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeCheckBox", [&](Builder& c) {
      d.prop(c, "enabled", bool_t, in, "true", {}, {});
      d.prop(c, "text", "string", in, "", {}, {});
      d.prop(c, "checked", bool_t, in_out, "", {}, {});
      d.prop(c, "has- focus", bool_t, out, "", {}, {});
      d.callback(c, "toggled", {}, "", {}, {});
    });
    e.element.accepts_focus = true;
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeSpinBox", [&](Builder& c) {
      d.prop(c, "enabled", bool_t, in, "true", {}, {});
      d.prop(c, "has- focus", bool_t, out, "", {}, {});
      d.prop(c, "value", "int", in_out, "", {}, {});
      d.prop(c, "minimum", "int", in, "", {}, {});
      // The range ends at 100 with steps of 1 unless set otherwise, the same texts as on the
      // slider below. There they are converted as `float` and here as `int`, since `prop` reads a
      // default against the type of its property.
      d.prop(c, "maximum", "int", in, "100", {}, {});
      d.prop(c, "step- size", "int", in, "1", {}, {});
      d.prop(c, "horizontal- alignment", "TextHorizontalAlignment", in, "", {}, {});
      d.prop(c, "read- only", bool_t, in, "", {}, {});
      d.callback(c, "edited", {{"value", "int"}}, "", {}, {});
    });
    e.element.accepts_focus = true;
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeSlider", [&](Builder& c) {
      d.prop(c, "enabled", bool_t, in, "true", {}, {});
      d.prop(c, "has- focus", bool_t, out, "", {}, {});
      d.prop(c, "value", "float", in_out, "", {}, {});
      d.prop(c, "minimum", "float", in, "", {}, {});
      d.prop(c, "maximum", "float", in, "100", {}, {});
      d.prop(c, "step", "float", in, "1", {}, {});
      d.prop(c, "orientation", "Orientation", in, "Orientation.horizontal", {}, {});
      d.callback(c, "changed", {{"value", "float"}}, "", {}, {});
      d.callback(c, "released", {{"value", "float"}}, "", {}, {});
    });
    e.element.accepts_focus = true;
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeProgressIndicator", [&](Builder& c) {
      d.prop(c, "indeterminate", bool_t, in, "", {}, {});
      d.prop(c, "progress", "float", in, "", {}, {});
    });
    loader.finish_element(std::move(e));
  }
  // These four are `out`: the widget reports its padding, and whoever places content in it has to
  // read them. A box 200px wide with 10px on the left and 10px on the right leaves 180px. The
  // members are added where the helper is called, so its place in a widget's list sets their
  // order.
  const auto native_padding = [&](Builder& c) {
    for (std::string_view name :
         {"native- padding- left", "native- padding- right", "native- padding- top", "native- padding- bottom"})
      d.prop(c, name, "length", out, "", {}, {});
  };
  {
    auto e = native("NativeGroupBox", [&](Builder& c) {
      d.prop(c, "enabled", bool_t, in, "true", {}, {});
      d.prop(c, "title", "string", in, "", {}, {});
      native_padding(c);
    });
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeLineEdit", [&](Builder& c) {
      native_padding(c);
      d.prop(c, "clear- icon", "image", out, "", {}, {});
      // Here `has-focus` is `in`: the widget is told about the focus. The widgets that own it,
      // such as `NativeButton` and `NativeSlider`, have it as `out` and set `accepts_focus`; the
      // line edit, scroll view, list item and combo box do neither. Visibility and flag should be
      // changed together.
      d.prop(c, "has- focus", bool_t, in, "", {}, {});
      d.prop(c, "enabled", bool_t, in, "true", {}, {});
    });
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeScrollView", [&](Builder& c) {
      for (std::string_view name :
           {"horizontal- max", "horizontal- page- size", "horizontal- value", "vertical- max", "vertical- page- size"})
        d.prop(c, name, "length", in, "", {}, {});
      // Declared outside the loop because it is `in_out`, while the five lengths in the loop are
      // `in`. The widget can therefore move the vertical position itself, and as `scrolled` has no
      // arguments, a handler reads the new value from this property.
      d.prop(c, "vertical- value", "length", in_out, "", {}, {});
      native_padding(c);
      d.prop(c, "has- focus", bool_t, in, "", {}, {});
      d.prop(c, "vertical- scrollbar- policy", "ScrollBarPolicy", in, "", {}, {});
      d.prop(c, "horizontal- scrollbar- policy", "ScrollBarPolicy", in, "", {}, {});
      d.prop(c, "enabled", bool_t, in, "true", {}, {});
      d.callback(c, "scrolled", {}, "", {}, {});
    });
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeStandardListViewItem", [&](Builder& c) {
      d.prop(c, "index", "int", in, "", {}, {});
      // The content of the row comes as one `StandardListViewItem` record, and states such as
      // hover and focus are separate properties, so they can change without a new record.
      // `is-selected` is the only `in_out` property among them.
      d.prop(c, "item", "StandardListViewItem", in, "", {}, {});
      d.prop(c, "is- selected", bool_t, in_out, "", {}, {});
      for (std::string_view name : {"has- hover", "has- focus", "pressed", "combobox"})
        d.prop(c, name, bool_t, in, "", {}, {});
      d.prop(c, "pressed- x", "length", in, "", {}, {});
      d.prop(c, "pressed- y", "length", in, "", {}, {});
    });
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeTableHeaderSection", [&](Builder& c) {
      d.prop(c, "index", "int", in, "", {}, {});
      d.prop(c, "item", "TableColumn", in, "", {}, {});
      d.prop(c, "has- hover", bool_t, in, "", {}, {});
    });
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeComboBox", [&](Builder& c) {
      d.prop(c, "current- value", "string", in_out, "", {}, {});
      d.prop(c, "enabled", bool_t, in, "true", {}, {});
      d.prop(c, "has- focus", bool_t, in, "", {}, {});
    });
    loader.finish_element(std::move(e));
  }
  {
    // The popup has no members, but the helper calls `members` in every case, so an empty function
    // is given. Item and element are declared all the same.
    auto e = native("NativeComboBoxPopup", [&](Builder&) {});
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeTabWidget", [&](Builder& c) {
      d.prop(c, "width", "length", in, "computed", {}, {});
      d.prop(c, "height", "length", in, "computed", {}, {});
      // Sizes and places go in opposite directions. The four lengths of the second loop go in: the
      // preferred size of the tab bar and the minimum size of the content. The eight of this loop
      // come out as two rectangles, one for the content and one for the tab bar.
      for (std::string_view name : {"content- x", "content- y", "content- height", "content- width", "tabbar- x",
                                    "tabbar- y", "tabbar- height", "tabbar- width"})
        d.prop(c, name, "length", out, "", {}, {});
      for (std::string_view name :
           {"tabbar- preferred- height", "tabbar- preferred- width", "content- min- height", "content- min- width"})
        d.prop(c, name, "length", in, "", {}, {});
      d.prop(c, "current- index", "int", in, "", {}, {});
      d.prop(c, "current- focused", "int", in, "", {}, {});
      d.prop(c, "orientation", "Orientation", in, "Orientation.horizontal", {}, {});
    });
    e.element.default_size_binding = i_tarno_compiler::DefaultSizeBinding::ExpandsToParentGeometry;
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeTab", [&](Builder& c) {
      d.prop(c, "title", "string", in, "", {}, {});
      d.prop(c, "icon", "image", in, "", {}, {});
      d.prop(c, "enabled", bool_t, in, "true", {}, {});
      d.prop(c, "current", "int", in_out, "", {}, {});
      for (std::string_view name : {"tab- index", "current- focused", "num- tabs"})
        d.prop(c, name, "int", in, "", {}, {});
    });
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativeStyleMetrics", [&](Builder& c) {
      for (std::string_view name : {"layout- spacing", "layout- padding", "text- cursor- width"})
        d.prop(c, name, "length", out, "", {}, {});
      for (std::string_view name :
           {"window- background", "default- text- color", "textedit- background", "textedit- text- color",
            "textedit- background- disabled", "textedit- text- color- disabled"})
        d.prop(c, name, "color", out, "", {}, {});
      d.prop(c, "dark- color- scheme", bool_t, out, "", {}, {});
      d.prop(c, "placeholder- color", "color", out, "", {}, {});
      d.prop(c, "placeholder- color- disabled", "color", out, "", {}, {});
      d.prop(c, "tab- bar- alignment", "LayoutAlignment", out, "", {}, {});
    });
    // Both flags are set although the helper has given the element a native item as its base: it
    // is not an item to be placed in a tree, and `is_global` is what makes the root register wrap
    // it in a component. `NativePalette` is set up the same way.
    e.element.is_non_item_type = true;
    e.element.is_global = true;
    loader.finish_element(std::move(e));
  }
  {
    auto e = native("NativePalette", [&](Builder& c) {
      for (std::string_view name : {"background", "foreground", "alternate- background", "alternate- foreground",
                                    "control- background", "control- foreground", "accent- background",
                                    "accent- foreground", "selection- background", "selection- foreground", "border"})
        d.prop(c, name, "brush", out, "", {}, {});
      // The one property of the palette that a program may write; the eleven brushes above are
      // `out`. The colours can thus be read one by one but not assigned one by one.
      d.prop(c, "color- scheme", "ColorScheme", in_out, "", {}, {});
    });
    e.element.is_non_item_type = true;
    e.element.is_global = true;
    loader.finish_element(std::move(e));
  }
}

// Item and element share one block here. `c` is therefore still in scope while `e` is built, but
// it has been moved from and must not be used again.
void build_system_tray(Loader& loader, const Declarations& d) {
  {
    auto c = loader.item("SystemTrayIcon", std::nullopt);
    d.prop(c, "icon", "image", in, "", {},
           {" The icon shown in the system tray (`image`); keep it small and legible, as the tray scales it down.",
            " \\default empty image"});
    d.prop(c, "tooltip", "string", in, "", {},
           {" The text shown while the pointer rests over the icon (`string`).", " \\default \"\""});
    d.prop(c, "visible", "bool", in, "true", {}, {" Whether the icon is shown (`bool`).", " \\default true"});
    d.prop(c, "title", "string", in, "", {},
           {" The title of the icon, for platforms that show one beside it or in accessibility tools (`string`).",
            " \\default \"\""});
    d.callback(c, "clicked", {}, "", {}, {" Invoked when the user clicks the icon in the system tray."});
    loader.finish_item(std::move(c));
    auto e = loader.element("SystemTrayIcon",
                            {" A `SystemTrayIcon` puts an icon with an optional `Menu` into the system tray."});
    loader.base(e, "SystemTrayIcon");
    e.element.is_non_item_type = true;
    e.element.disallow_global_types_as_child_elements = true;
    e.element.constant_layout_info_stretch = 0.0;
    // `Menu` comes from `build_menus_and_windows`, which therefore runs before this step. The same
    // menu element is accepted by the menu bar, the context menu area and the tray icon.
    loader.children(e, {"Menu"});
    loader.finish_element(std::move(e));
  }
}

}  // namespace

// The calls are in an order that satisfies the references between the steps: the item `Empty` from
// the first is a parent in many later ones, `WindowItem` and `Menu` come from the fourth, and the
// path commands of the eighth are listed by `Path` in the ninth. A new step goes after those whose
// names it uses.
void build(Loader& loader) {
  const Declarations d{loader};
  build_shapes_and_images(loader, d);
  build_text(loader, d);
  build_input_areas(loader, d);
  build_menus_and_windows(loader, d);
  build_shadows_and_blur(loader, d);
  build_text_input(loader, d);
  build_clips_and_layers(loader, d);
  build_layouts(loader, d);
  build_paths_popups_and_globals(loader, d);
  build_platform_and_native_widgets(loader, d);
  build_system_tray(loader, d);
}

}  // namespace i_tarno_compiler
