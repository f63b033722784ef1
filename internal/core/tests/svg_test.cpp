// SVG images: parsing (compressed documents included, inflation bounded), rasterising at a
// fitted size into premultiplied RGBA, the render size of a placement and the zoom test.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <string>
#include <vector>

#include "core/graphics/image_fit.h"
#include "core/graphics/image_loading.h"
#include "core/graphics/svg.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"
#include "helpers/testing/gzip.h"

namespace i_tarno_core::graphics {
namespace {

using items::ImageFit;
using items::ImageTiling;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

using tarno_testing::gzip;

const std::string red_rectangle_svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100" height="50" fill="#ff0000"/></svg>)";

ParsedSVG parsed(std::string_view text) {
  auto document = parse_svg(bytes(text));
  EXPECT_TRUE(document) << document.error();
  return ParsedSVG{document ? *document : SvgDocument{}, {}, 0, {}};
}

TEST(Svg, RendersFittedIntoTheTarget) {
  ParsedSVG svg = parsed(red_rectangle_svg);
  EXPECT_FLOAT_EQ(svg.svg_tree.width, 100);
  struct Case {
    std::optional<IntSize> target;
    IntSize size;
  };
  for (Case c : {Case{IntSize{30, 30}, {30, 15}}, Case{IntSize{30, 10}, {20, 10}}, Case{std::nullopt, {100, 50}}}) {
    SCOPED_TRACE(c.size.width);
    auto buffer = render_svg(svg, c.target);
    ASSERT_TRUE(buffer) << buffer.error();
    EXPECT_EQ(buffer->size(), c.size);
    EXPECT_EQ(buffer->kind(), SharedImageBufferKind::rgba8_premultiplied);
    std::span<const std::uint8_t> pixels = buffer->as_bytes();
    std::size_t middle = (c.size.height / 2 * c.size.width + c.size.width / 2) * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + middle, pixels.begin() + middle + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
  }
  EXPECT_EQ(render_svg(svg, IntSize{0, 10}).error(), svg_invalid_size);
  // Slightly taller than wide: the width rounds up to the target's, the height stays in it.
  EXPECT_EQ(render_svg(parsed(R"(<svg viewBox="0 0 2222 2225"></svg>)"), IntSize{64, 64})->size(), (IntSize{64, 64}));
  EXPECT_EQ(render_svg(parsed(R"(<svg viewBox="0 0 2225 2222"></svg>)"), IntSize{64, 64})->size(), (IntSize{64, 64}));
  EXPECT_EQ(render_svg(svg, IntSize{40000, 20000}).error(), svg_invalid_size);
  // A tiny document still gives a pixel.
  EXPECT_EQ(render_svg(parsed(R"(<svg xmlns="http://www.w3.org/2000/svg" width="0.3" height="0.3"/>)"), std::nullopt)->size(),
            (IntSize{1, 1}));
}

// A part is drawn alone, yet holds exactly the whole raster's pixels there: anti-aliased
// edges, a gradient and a stroke across the part's borders included.
TEST(Svg, APartOfTheRasterHasTheWholeRastersPixels) {
  const ParsedSVG svg = parsed(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><defs><linearGradient id="g">)"
      R"(<stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f" stop-opacity="0.5"/></linearGradient></defs>)"
      R"svg(<circle cx="5" cy="5" r="4.3" fill="url(#g)" stroke="#0a0" stroke-width="0.7"/></svg>)svg");
  const IntSize size{97, 61};
  const auto whole = render_svg(svg, size);
  ASSERT_TRUE(whole);
  ASSERT_EQ(svg_raster_size(svg, size), whole->size());
  const std::uint32_t w = whole->size().width, h = whole->size().height;
  const SvgRasterPart parts[] = {{0, 0, w, h}, {13, 7, 23, 19}, {0, 30, 5, 1}, {w - 9, h - 4, 9, 4}, {30, 0, 1, h}};
  for (const SvgRasterPart& part : parts) {
    SCOPED_TRACE(::testing::Message() << part.x << "," << part.y << " " << part.width << "x" << part.height);
    const auto drawn = render_svg_part(svg, size, part);
    ASSERT_TRUE(drawn) << drawn.error();
    ASSERT_EQ(drawn->size(), (IntSize{part.width, part.height}));
    std::size_t differing = 0;
    for (std::uint32_t y = 0; y < part.height; ++y)
      for (std::uint32_t x = 0; x < part.width; ++x)
        for (std::size_t c = 0; c < 4; ++c)
          differing += drawn->as_bytes()[(std::size_t{y} * part.width + x) * 4 + c] !=
                       whole->as_bytes()[(std::size_t{part.y + y} * w + part.x + x) * 4 + c];
    EXPECT_EQ(differing, 0u);
  }
  // A raster past the pixels an image may have is drawn only in parts within that bound.
  const ParsedSVG red = parsed(red_rectangle_svg);
  const IntSize past{24000, 12000};
  EXPECT_EQ(render_svg(red, past).error(), svg_invalid_size);
  EXPECT_EQ(svg_raster_size(red, past), past);
  const auto corner = render_svg_part(red, past, {23900, 100, 100, 100});
  ASSERT_TRUE(corner) << corner.error();
  EXPECT_EQ(corner->size(), (IntSize{100, 100}));
  EXPECT_EQ(corner->as_bytes()[0], 255);
  EXPECT_EQ(render_svg_part(red, past, {0, 0, 24000, 12000}).error(), svg_invalid_size);
  // A part reaching past the raster is refused.
  EXPECT_EQ(render_svg_part(svg, size, {w - 1, 0, 2, 1}).error(), svg_invalid_size);
  EXPECT_EQ(render_svg_part(svg, size, {0, 0, 0, 1}).error(), svg_invalid_size);
  // Far into a large raster: edges and plain fills are exact; the graphics library's
  // gradients, worked out in fixed point from where the drawing starts, may move by one.
  const ParsedSVG plain = parsed(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><circle cx="5" cy="5" r="4.83" fill="#c08"/></svg>)svg");
  for (const ParsedSVG* document : {&plain, &svg}) {
    const IntSize big{3000, 3000};
    const auto all = render_svg(*document, big);
    const auto drawn = render_svg_part(*document, big, {20, 1476, 64, 48});
    ASSERT_TRUE(all && drawn);
    int most = 0;
    for (std::uint32_t y = 0; y < 48; ++y)
      for (std::uint32_t x = 0; x < 64; ++x)
        for (std::size_t c = 0; c < 4; ++c)
          most = std::max(most, std::abs(int{drawn->as_bytes()[(std::size_t{y} * 64 + x) * 4 + c]} -
                                         int{all->as_bytes()[(std::size_t{1476 + y} * 3000 + 20 + x) * 4 + c]}));
    EXPECT_LE(most, document == &plain ? 0 : 1);
  }
}

TEST(Svg, CompressedDocumentsAndTheirBound) {
  auto document = parse_svg(gzip(bytes(red_rectangle_svg)));
  ASSERT_TRUE(document) << document.error();
  EXPECT_FLOAT_EQ(document->height, 50);
  // 65 MiB of spaces inflate past the bound.
  std::vector<std::uint8_t> padded = bytes(red_rectangle_svg);
  padded.resize(padded.size() + 65 * 1024 * 1024, ' ');
  auto bomb = parse_svg(gzip(padded));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error(), svg_invalid_size);
  EXPECT_FALSE(parse_svg(bytes("<svg")));
}

TEST(Svg, LoadedFromDataAndDrawnThroughRenderToBuffer) {
  std::vector<std::uint8_t> data = bytes(red_rectangle_svg);
  std::optional<ImageInner> image = load_from_data_with_cache_key({}, ImageSourceData::borrowed(data), "");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->kind(), ImageInnerKind::svg);
  EXPECT_EQ(image->size(), (IntSize{100, 50}));
  EXPECT_EQ(image->as_svg()->cache_weight, data.size() * 16 + 8192);
  EXPECT_EQ(render_to_buffer(*image, IntSize{10, 10})->size(), (IntSize{10, 5}));
  // Without a run-time context the debug log is standard error.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(render_to_buffer(*image, IntSize{0, 10}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error rendering SVG: invalid size\n");
}

// Each level holds the previous one twice: `levels` levels draw about 3 × 2^levels elements.
std::string doubling_svg(int levels, bool through_patterns = false) {
  std::string text =
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100"><defs>)";
  if (through_patterns) {
    text += R"(<pattern id="a0" width="4" height="4"><rect width="2" height="2" fill="red"/></pattern>)";
    for (int k = 1; k <= levels; ++k)
      text += "<pattern id=\"a" + std::to_string(k) + "\" width=\"4\" height=\"4\"><rect width=\"2\" height=\"2\" fill=\"url(#a" +
              std::to_string(k - 1) + ")\"/><rect x=\"2\" width=\"2\" height=\"2\" style=\"fill: url('#a" +
              std::to_string(k - 1) + "')\"/></pattern>";
    return text + "</defs><rect width=\"100\" height=\"100\" fill=\"url(#a" + std::to_string(levels) + ")\"/></svg>";
  }
  text += R"(<rect id="a0" width="1" height="1" fill="red"/>)";
  for (int k = 1; k <= levels; ++k)
    text += "<g id=\"a" + std::to_string(k) + "\"><use xlink:href=\"#a" + std::to_string(k - 1) + "\"/><use href=\"#a" +
            std::to_string(k - 1) + "\" x=\"1\"/></g>";
  return text + "</defs><use href=\"#a" + std::to_string(levels) + "\"/></svg>";
}

TEST(Svg, ADocumentThatRepeatsItselfPastTheBudgetIsRefusedWhenParsed) {
  const std::string refused = "the document draws more than 30000 elements";
  std::string many_flat = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)";
  for (int i = 0; i < 3000; ++i) many_flat += R"(<rect width="1" height="1"/>)";
  many_flat += "</svg>";
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"uses doubling over 30 levels", doubling_svg(30), false},
      {"uses doubling over 13 levels", doubling_svg(13), false},
      {"uses doubling over 12 levels", doubling_svg(12), true},
      {"patterns doubling over 30 levels", doubling_svg(30, true), false},
      {"3,000 elements each drawn once", many_flat, true},
      {"a use that names its own group",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><g id="g"><use href="#g"/></g></svg>)", true},
      {"a reference to no element", R"(<svg xmlns="http://www.w3.org/2000/svg"><use href="#none"/></svg>)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = parse_svg(bytes(c.text));
    if (c.accepted) {
      EXPECT_TRUE(document) << document.error();
    } else {
      ASSERT_FALSE(document);
      EXPECT_EQ(document.error(), refused);
      // Compressed, the same.
      EXPECT_EQ(parse_svg(gzip(bytes(c.text))).error(), refused);
      // From a data: URI the image is not loaded at all.
      EXPECT_FALSE(load_from_data_with_cache_key({}, ImageSourceData::borrowed(bytes(c.text)), ""));
    }
  }
}

// A path of `vertices` vertices with the marker properties `markers`, standing where `%`
// is in `body` or else in `defs`; `marker` is the marker's content.
std::string marked_svg(int vertices, const std::string& markers, const std::string& marker, std::string body = "%",
                       std::string defs = "") {
  std::string d = "M0 0";
  for (int i = 1; i < vertices; ++i) d += (i % 2 ? " L" : " ") + std::to_string(i % 100) + "," + std::to_string(i % 37);
  const std::string path = "<path id=\"p\" d=\"" + d + "\" " + markers + "/>";
  std::string& holder = body.find('%') != std::string::npos ? body : defs;
  holder.replace(holder.find('%'), 1, path);
  return R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100"><defs><marker id="m" markerWidth="4" markerHeight="4">)x" +
         marker + "</marker>" + defs + "</defs>" + body + "</svg>";
}

// A marker is drawn at every vertex of the shapes that name it as their mid marker: such
// a shape weighs its vertices times the marker, in the element count and in the filters'
// budget, however the marker reaches it.
TEST(Svg, MarkersAreWeighedOncePerVertex) {
  std::string circles;
  for (int i = 0; i < 20; ++i) circles += R"x(<circle r="2" fill="red"/>)x";
  const std::string dot = R"x(<circle r="2" fill="red"/>)x";
  const std::string too_many = "the document draws more than 30000 elements";
  const std::string too_slow = "the document's filters take too long to draw, even as a single pixel";
  const std::string turbulence = R"x(<filter id="t"><feTurbulence numOctaves="1000000"/></filter>)x";
  struct Case {
    const char* name;
    std::string text;
    // Empty when accepted.
    std::string refused;
  };
  const std::string mid = R"x(marker-mid="url(#m)")x";
  const std::string filtered_rect = R"x(<rect width="4" height="4" filter="url(#t)"/>)x";
  std::string points;
  for (int i = 0; i < 3000; ++i) points += std::to_string(i % 50) + "," + std::to_string(i % 7) + " ";
  const Case cases[] = {
      {"a mid marker of 20 circles at 3,000 vertices", marked_svg(3000, mid, circles), too_many},
      {"through the style attribute", marked_svg(3000, R"x(style="fill:none; marker-mid: url('#m')")x", circles),
       too_many},
      {"through the marker property", marked_svg(3000, R"x(style="marker:url(#m)")x", circles), too_many},
      {"inherited from a group", marked_svg(3000, "", circles, R"x(<g marker-mid="url(#m)"><g>%</g></g>)x"), too_many},
      {"from a style sheet", marked_svg(3000, "", circles, "<style>path { marker-mid: url(#m) }</style>%"), too_many},
      {"inherited through a use",
       marked_svg(3000, "", circles, R"x(<use href="#p" style="marker-mid:url(#m)"/>)x", "%"), too_many},
      {"a mid marker of one circle at 3,000 vertices", marked_svg(3000, mid, dot), ""},
      {"markers at both ends of a path of 3,000 vertices",
       marked_svg(3000, R"x(marker-start="url(#m)" marker-end="url(#m)")x", circles), ""},
      {"a group's marker taken off the path",
       marked_svg(3000, R"x(marker-mid="none")x", circles, R"x(<g marker-mid="url(#m)">%</g>)x"), ""},
      {"a style sheet of no marker", marked_svg(3000, "", circles, "<style>path { fill: blue }</style>%"), ""},
      {"a polyline of 3,000 points",
       R"x(<svg xmlns="http://www.w3.org/2000/svg"><defs><marker id="m">)x" + circles +
           R"x(</marker></defs><polyline marker-mid="url(#m)" points=")x" + points + R"x("/></svg>)x",
       too_many},
      // Drawn once the turbulence passes no budget; at six vertices it passes the filters'.
      {"a turbulence marker at 6 vertices", marked_svg(6, mid, filtered_rect, "%", turbulence), too_slow},
      {"a turbulence marker at the start", marked_svg(6, R"x(marker-start="url(#m)")x", filtered_rect, "%", turbulence),
       ""},
      {"a marker that names itself", marked_svg(50, mid, R"x(<path d="M0 0 L1 1 L2 0" marker-mid="url(#m)"/>)x"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = parse_svg(bytes(c.text));
    if (c.refused.empty()) {
      ASSERT_TRUE(document) << document.error();
      EXPECT_TRUE(render_svg(ParsedSVG{*document, {}, 0, {}}, IntSize{64, 64}));
    } else {
      ASSERT_FALSE(document);
      EXPECT_EQ(document.error(), c.refused);
    }
  }
  // Markers nested in markers multiply; the count stays bounded.
  std::string nested = R"x(<svg xmlns="http://www.w3.org/2000/svg"><defs><marker id="m0"><circle r="1"/></marker>)x";
  std::string d = "M0 0";
  for (int i = 1; i < 40; ++i) d += " L" + std::to_string(i) + " " + std::to_string(i % 3);
  for (int k = 1; k <= 30; ++k)
    nested += "<marker id=\"m" + std::to_string(k) + "\"><path d=\"" + d + "\" marker-mid=\"url(#m" +
              std::to_string(k - 1) + ")\"/></marker>";
  nested += "</defs><path d=\"" + d + "\" marker-mid=\"url(#m30)\"/></svg>";
  EXPECT_EQ(parse_svg(bytes(nested)).error(), too_many);
}

// A convolution filter of more than 400 kernel values (by its order or its matrix) ends the
// process inside the SVG library when drawn: such a document is refused when parsed, and drawing the rest shows them.
TEST(Svg, AConvolutionFilterOfMoreThan400KernelValuesIsRefused) {
  const auto with_matrix = [](const std::string& order, const std::string& matrix) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><defs><filter id="f"><feConvolveMatrix order=")" +
           order + R"(" kernelMatrix=")" + matrix +
           R"x("/></filter></defs><rect width="8" height="8" fill="red" filter="url(#f)"/></svg>)x";
  };
  const auto repeated = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const auto with_order = [&](const std::string& order, int values) {
    return with_matrix(order, "1" + repeated(" 1", values - 1));
  };
  const auto unclosed_filter = [](std::string text) { return text.replace(text.find("</filter>"), 9, ""); };
  const auto without_order = [](std::string text) { return text.replace(text.find(R"(order=")"), 7, R"(orders=")"); };
  const std::string more_than_400 = "the document has a convolution filter of more than 400 kernel values";
  struct Case {
    const char* name;
    std::string text;
    std::string refused;
  };
  const Case cases[] = {
      {"order 30", with_order("30", 900), more_than_400},
      {"order 21", with_order("21", 441), more_than_400},
      {"order 20 by 30", with_order("20 30", 600), more_than_400},
      {"order 1e30", with_order("1e30", 4), more_than_400},
      {"order 20", with_order("20", 400), ""},
      {"order 30 by 2", with_order("30 2", 60), ""},
      {"no order", with_order("x", 9), ""},
      // The library reads the whole matrix whatever the order says.
      {"order 3, a matrix of 1,000", with_order("3", 1000), more_than_400},
      {"no order attribute, a matrix of 401", without_order(with_order("3", 401)), more_than_400},
      {"order 19, a matrix of 400", with_order("19", 400),
       "the document has a convolution filter whose 400 kernel values do not match its order"},
      {"order 19, a matrix of 399", with_order("19", 399), ""},
      {"order 3, a matrix of 10", with_order("3", 10), ""},
      {"a negative order", with_order("31 -1", 9), ""},
      // Numbers the library reads apart without a space between them.
      {"a matrix of 1+1 written 200 times", with_matrix("3", repeated("1+1 ", 200)),
       "the document has a convolution filter whose 400 kernel values do not match its order"},
      {"a matrix of 1.5.5 written 201 times", with_matrix("3", repeated("1.5.5,", 201)), more_than_400},
      {"a matrix of 1e-3 written 399 times", with_matrix("3", repeated("1e-3 ", 399)), ""},
      // The library acts on the filter before it finds the document malformed.
      {"order 30, a tag mismatched after it", unclosed_filter(with_order("30", 430)), more_than_400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = parse_svg(bytes(c.text));
    if (c.refused.empty()) {
      ASSERT_TRUE(document) << document.error();
      EXPECT_TRUE(render_svg(ParsedSVG{*document, {}, 0, {}}, IntSize{8, 8}));
    } else {
      ASSERT_FALSE(document);
      EXPECT_EQ(document.error(), c.refused);
    }
  }
}

// 4,096 squares each covering the drawing, through uses: under the element budget, but
// drawn at 2048 × 2048 they would take seconds.
TEST(Svg, ADocumentOfManyElementsIsDrawnSmallerWithinThePixelBudget) {
  std::string text = doubling_svg(12);
  text.replace(text.find(R"(width="1" height="1")"), 20, R"(width="100" height="100")");
  ParsedSVG svg = parsed(text);
  const std::uint64_t elements = i_tarno_common::svg_drawn_elements({100, 100, svg.svg_tree.handle});
  EXPECT_GT(elements, 16'000u);
  EXPECT_LT(elements, 17'000u);
  // Small drawings are as asked.
  EXPECT_EQ(render_svg(svg, IntSize{64, 64})->size(), (IntSize{64, 64}));
  auto large = render_svg(svg, IntSize{2048, 1024});
  ASSERT_TRUE(large) << large.error();
  const IntSize drawn = large->size();
  EXPECT_LE(elements * drawn.width * drawn.height, svg_max_pixel_elements);
  EXPECT_GT(elements * drawn.width * drawn.height, svg_max_pixel_elements / 2);
  EXPECT_EQ(drawn.width, drawn.height);
  // Still the document: red in the middle.
  const std::size_t middle = (drawn.height / 2 * drawn.width + drawn.width / 2) * 4;
  EXPECT_EQ(large->as_bytes()[middle], 255);
  // A zoomed view asks for no larger drawing than the budget gives.
  ImageInner image = ImageInner::svg(std::move(svg));
  EXPECT_FALSE(svg_needs_rasterizing_again(drawn, image, ImageFit::fill, 1, ImageTiling::none, ImageTiling::none, 1024,
                                           1024, 8));
  // A document of few elements is drawn at the size asked.
  EXPECT_EQ(render_svg(parsed(red_rectangle_svg), IntSize{2000, 1000})->size(), (IntSize{2000, 1000}));
}

// Filters work over their whole region, some many times per pixel: weighed by what
// they cost, a document of slow filters is drawn smaller, or refused when even one
// pixel would pass the budget, instead of holding the UI thread for minutes.
TEST(Svg, FiltersAreWeighedByTheirCostInThePixelBudget) {
  const auto filtered = [](const std::string& primitives) {
    return R"x(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><defs><filter id="f">)x" + primitives +
           R"x(</filter></defs><rect width="100" height="100" fill="red" filter="url(#f)"/></svg>)x";
  };
  std::string blurs;
  for (int i = 0; i < 40; ++i) blurs += R"(<feGaussianBlur stdDeviation="20"/>)";
  struct Case {
    const char* name;
    std::string text;
    // The largest side drawn for a 2048 × 2048 request, 0 when refused.
    std::uint32_t at_most;
  };
  const Case cases[] = {
      {"a morphology", filtered(R"(<feMorphology radius="5"/>)"), 230},
      {"a morphology of a huge radius", filtered(R"(<feMorphology radius="1e30"/>)"), 230},
      {"a turbulence of 1,000 octaves", filtered(R"(<feTurbulence baseFrequency="0.05" numOctaves="1000"/>)"), 60},
      {"a chain of 40 blurs", filtered(blurs), 200},
      {"a blur of a huge deviation over a huge region",
       R"x(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><defs><filter id="f" x="-1e6" y="-1e6" width="2e6" height="2e6" filterUnits="userSpaceOnUse"><feGaussianBlur stdDeviation="1e6"/></filter></defs><rect width="100" height="100" fill="red" filter="url(#f)"/></svg>)x",
       1300},
      {"a turbulence of a million octaves", filtered(R"(<feTurbulence numOctaves="1000000"/>)"), 2},
      {"a turbulence of ten million octaves", filtered(R"(<feTurbulence numOctaves="10000000"/>)"), 0},
      {"a turbulence of countless octaves", filtered(R"(<feTurbulence numOctaves="1e300"/>)"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = parse_svg(bytes(c.text));
    if (c.at_most == 0) {
      ASSERT_FALSE(document);
      EXPECT_EQ(document.error(), "the document's filters take too long to draw, even as a single pixel");
      continue;
    }
    ASSERT_TRUE(document) << document.error();
    ParsedSVG svg{*document, {}, 0, {}};
    const std::uint64_t cost = i_tarno_common::svg_drawing_cost({100, 100, svg.svg_tree.handle});
    // The filter weighs, the element count does not change.
    EXPECT_GT(cost, 300u);
    EXPECT_LE(i_tarno_common::svg_drawn_elements({100, 100, svg.svg_tree.handle}), 45u);
    auto drawn = render_svg(svg, IntSize{2048, 2048});
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_LE(std::uint64_t{drawn->size().width} * drawn->size().height * cost, svg_max_pixel_elements);
    EXPECT_LE(drawn->size().width, c.at_most);
    EXPECT_GE(drawn->size().width, c.at_most / 2);
  }
  // A filter shown once per use is weighed once per use.
  const std::string used = R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100"><defs><filter id="f"><feMorphology radius="2"/></filter><rect id="r" width="10" height="10" filter="url(#f)"/></defs><use xlink:href="#r"/><use xlink:href="#r"/><use xlink:href="#r"/></svg>)x";
  ParsedSVG three = parsed(used);
  EXPECT_GE(i_tarno_common::svg_drawing_cost({100, 100, three.svg_tree.handle}), 36'000u);
}

TEST(Svg, ADocumentThatFailedToDrawIsNotDrawnAgain) {
  ParsedSVG svg = parsed(red_rectangle_svg);
  // The document's handle gone, the library fails as it would on a document it cannot draw.
  svg.svg_tree.handle.reset();
  ImageInner image = ImageInner::svg(std::move(svg));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(render_to_buffer(image, IntSize{10, 10}));
  EXPECT_FALSE(render_to_buffer(image, IntSize{10, 10}));
  EXPECT_FALSE(render_to_buffer(image, IntSize{20, 20}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error rendering SVG: the SVG library failed\n");
  ASSERT_TRUE(image.as_svg()->draw_error);
  // A size that cannot be drawn says nothing of the document: it is drawn at the next.
  ParsedSVG fits = parsed(red_rectangle_svg);
  EXPECT_EQ(render_svg(fits, IntSize{0, 10}).error(), svg_invalid_size);
  EXPECT_TRUE(render_svg(fits, IntSize{10, 10}));
}

void texts_thousands_of_pixels_high_are_drawn();
void a_text_thousands_of_pixels_high_is_drawn(const std::string& text);

// The text library refused glyphs thousands of pixels high once it had drawn the font
// smaller, and then that font at every size: each document drawn small, then large.
TEST(Svg, ATextThousandsOfPixelsHighIsDrawn) {
  testing::use_test_fonts();
  // The text library keeps a font map a thread, freed when the thread ends.
  i_tarno_core::testing::on_fresh_thread([] { texts_thousands_of_pixels_high_are_drawn(); });
}

void texts_thousands_of_pixels_high_are_drawn() {
  // One picture, its text's size given each way the document can.
  const std::string head = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100")";
  const std::string square = R"(<rect width="4" height="4" fill="#0000ff"/>)";
  const std::string o = R"(font-family="DejaVu Sans" fill="#ff0000">O</text>)";
  const std::string documents[] = {
      head + ">" + square + R"(<text x="10" y="85" font-size="80" )" + o + "</svg>",
      head + ">" + square + R"(<text x="10" y="85" style="font-size: 60pt" )" + o + "</svg>",
      head + ">" + square + R"(<g font-size="16"><text x="10" y="85" font-size="5em" )" + o + "</g></svg>",
      head + ">" + square + R"x(<g transform="translate(1 0) scale(10)"><text x="0.9" y="8.5" font-size="8" )x" + o + "</g></svg>",
      head + R"( viewBox="0 0 10 10"><rect width="0.4" height="0.4" fill="#0000ff"/><text x="1" y="8.5" font-size="8" )" + o +
          "</svg>",
      // A small text drawn before the large one.
      head + ">" + square + R"(<text x="50" y="8" font-size="2">small</text><text x="10" y="85" font-size="80" )" + o + "</svg>",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text);
    a_text_thousands_of_pixels_high_is_drawn(text);
  }
}

void a_text_thousands_of_pixels_high_is_drawn(const std::string& text) {
  // Which pixels of a small raster lie well inside the glyph's stroke, and well outside it.
  constexpr std::uint32_t small = 200;
  auto whole = render_svg(parsed(text), IntSize{small, small});
  ASSERT_TRUE(whole) << whole.error();
  const std::span<const std::uint8_t> pixels = whole->as_bytes();
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return pixels[(y * small + x) * 4 + 3]; };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> inked, blank;
  for (std::uint32_t y = 10; y + 10 < small; y += 7) {
    for (std::uint32_t x = 10; x + 10 < small; x += 7) {
      bool all_inked = true, all_blank = true;
      for (std::uint32_t dy = 0; dy < 5; ++dy) {
        for (std::uint32_t dx = 0; dx < 5; ++dx) {
          all_inked = all_inked && alpha(x - 2 + dx, y - 2 + dy) == 255;
          all_blank = all_blank && alpha(x - 2 + dx, y - 2 + dy) == 0;
        }
      }
      if (all_inked) inked.emplace_back(x, y);
      if (all_blank) blank.emplace_back(x, y);
    }
  }
  ASSERT_GT(inked.size(), 10u);
  ASSERT_GT(blank.size(), 10u);
  for (std::uint32_t wanted : {4000u, 12000u, 200000u}) {
    SCOPED_TRACE(wanted);
    ParsedSVG svg = parsed(text);
    // The drawing budget may make the raster smaller than asked.
    const auto raster = svg_raster_size(svg, IntSize{wanted, wanted});
    ASSERT_TRUE(raster);
    const std::uint32_t side = raster->width;
    const auto part_at = [&](std::uint32_t x, std::uint32_t y) {
      const std::uint32_t px = static_cast<std::uint32_t>(std::uint64_t{x} * side / small);
      const std::uint32_t py = static_cast<std::uint32_t>(std::uint64_t{y} * side / small);
      return render_svg_part(svg, IntSize{wanted, wanted}, {px, py, 4, 4});
    };
    for (const auto& [x, y] : inked) {
      auto part = part_at(x, y);
      ASSERT_TRUE(part) << part.error();
      for (std::size_t i = 0; i < part->as_bytes().size(); i += 4) {
        EXPECT_EQ(part->as_bytes()[i], 255);
        EXPECT_EQ(part->as_bytes()[i + 3], 255);
      }
    }
    for (const auto& [x, y] : blank) {
      auto part = part_at(x, y);
      ASSERT_TRUE(part) << part.error();
      for (std::size_t i = 3; i < part->as_bytes().size(); i += 4) EXPECT_EQ(part->as_bytes()[i], 0);
    }
    // The square beside it keeps its sharp corner within the halvings' softening.
    auto corner = render_svg_part(svg, IntSize{wanted, wanted}, {0, 0, 2, 2});
    ASSERT_TRUE(corner) << corner.error();
    EXPECT_EQ(corner->as_bytes()[2], 255);
    EXPECT_FALSE(svg.draw_error);
  }
}

TEST(Svg, RenderSizesAndZoom) {
  auto size = [](ImageFit fit, float scale) {
    return scalable_render_size({10, 20}, fit, 100, 100, scale, ImageTiling::none, ImageTiling::none);
  };
  EXPECT_EQ(size(ImageFit::contain, 1), (IntSize{50, 100}));
  EXPECT_EQ(size(ImageFit::cover, 1), (IntSize{100, 200}));
  EXPECT_EQ(size(ImageFit::preserve, 2), (IntSize{20, 40}));
  EXPECT_EQ(size(ImageFit::fill, 1), (IntSize{100, 100}));
  EXPECT_FALSE(scalable_render_size({0, 20}, ImageFit::fill, 100, 100, 1, ImageTiling::none, ImageTiling::none));

  std::vector<std::uint8_t> square = bytes(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"/>)");
  ImageInner image = *load_from_data_with_cache_key({}, ImageSourceData::borrowed(square), "svg");
  auto again = [&](IntSize current, float width, float height, float zoom) {
    return svg_needs_rasterizing_again(current, image, ImageFit::fill, 1, ImageTiling::none, ImageTiling::none, width,
                                       height, zoom);
  };
  // Zoom 2 of a 100 × 100 placement wants 200 × 200.
  EXPECT_TRUE(again({199, 199}, 100, 100, 2));
  EXPECT_FALSE(again({200, 200}, 100, 100, 2));
  EXPECT_FALSE(again({10, 10}, 100, 100, 0.5f));
  // Zoom 3 of 1000 × 500 is capped at 2.048: 2048 × 1024.
  EXPECT_TRUE(again({2047, 1023}, 1000, 500, 3));
  EXPECT_FALSE(again({2048, 1024}, 1000, 500, 3));
}

// Whether fontconfig's application fonts hold `path`.
bool fontconfig_knows(const std::string& path) {
  FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetApplication);
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
        path == reinterpret_cast<const char*>(file))
      return true;
  }
  return false;
}

TEST(Svg, EnvironmentFontsReachTheParsersFontLookup) {
  const std::string font = testing::test_fonts_directory + "/files/DejaVuSansMono-Bold.ttf";
  testing::use_test_fonts();
  setenv("TARNO_FONT_PATH", font.c_str(), 1);
  i_tarno_core::testing::on_fresh_thread([&] {
    auto state = std::make_shared<i_tarno_core::testing::TestPlatformState>();
    ASSERT_TRUE(context::set_platform(std::make_unique<i_tarno_core::testing::TestPlatform>(state, false)));
    ASSERT_TRUE(parse_svg(bytes(red_rectangle_svg)));
    EXPECT_TRUE(fontconfig_knows(font));
    // Fontconfig keeps them for the process otherwise, which the leak checker reports.
    FcConfigAppFontClear(nullptr);
  });
  unsetenv("TARNO_FONT_PATH");
}

}  // namespace
}  // namespace i_tarno_core::graphics
