#include "UImage.h"

#include "UAnimationManager.h"
#include "UBitmap.h"
#include "UGroup.h"
#include "UITestSupport.h"
#include "UImageManager.h"
#include "URectangle.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using ui_test::Canvas;
using ui_test::FakeWnd;

namespace {

constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t green = 0xFF00FF00u;
constexpr uint32_t blue = 0xFF0000FFu;
constexpr uint32_t yellow = 0xFFFFFF00u;
constexpr uint32_t orange = 0xFFFF8000u;
constexpr uint32_t cyan = 0xFF00FFFFu;
constexpr uint32_t magenta = 0xFFFF00FFu;
constexpr uint32_t purple = 0xFF800080u;
constexpr uint32_t teal = 0xFF008080u;
constexpr uint32_t brown = 0xFF804000u;

// A region of a test image and its colour.
struct Patch {
    URect area;
    uint32_t color;
};

// Writes a PNG of the patches into the test's sandbox and answers its path,
// which the image cache reads as a file.
std::string writeImage(const std::string& name, int width, int height, const std::vector<Patch>& patches)
{
    UMemDC buffer(nullptr, URect(0, 0, width, height));
    UPainter painter(buffer);
    for (const Patch& patch : patches)
        painter.fillRect(patch.area, patch.color);
    const std::string path = std::string(std::getenv("ORVEX_TEST_SANDBOX")) + "/" + name + ".png";
    EXPECT_TRUE(buffer.writePng(path.c_str()));
    return path;
}

// Left half red, right half blue: a placement shows where its corners went.
std::string halves(const std::string& name, int width, int height)
{
    return writeImage(name, width, height,
                      {{URect(0, 0, width / 2, height), red}, {URect(width / 2, 0, width, height), blue}});
}

// A 30 x 30 frame: 10-pixel corners, edges and a centre cell whose left and
// right halves differ, so that tiling and stretching look different.
std::string frameImage()
{
    static const std::string path = writeImage(
        "frame", 30, 30,
        {{URect(0, 0, 10, 10), red}, {URect(10, 0, 20, 10), orange}, {URect(20, 0, 30, 10), green},
         {URect(0, 10, 10, 20), cyan}, {URect(10, 10, 15, 20), magenta}, {URect(15, 10, 20, 20), purple},
         {URect(20, 10, 30, 20), teal}, {URect(0, 20, 10, 30), blue}, {URect(10, 20, 20, 30), brown},
         {URect(20, 20, 30, 30), yellow}});
    return path;
}

// A GIF of solid frames, each with its colour index (into red, green, blue,
// white) and its delay in hundredths of a second. The pixel codes go out
// uncompressed: a clear code before every two pixels keeps the codes 3 bits.
std::string writeGif(const std::string& name, int width, int height, const std::vector<std::pair<int, int>>& frames)
{
    std::vector<unsigned char> out = {'G', 'I', 'F', '8', '9', 'a'};
    const auto word = [&out](int value) {
        out.push_back(static_cast<unsigned char>(value & 0xFF));
        out.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
    };
    word(width);
    word(height);
    out.insert(out.end(), {0x81, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    out.insert(out.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    for (const auto& [color, delay] : frames) {
        out.insert(out.end(), {0x21, 0xF9, 4, 0x04});
        word(delay);
        out.insert(out.end(), {0, 0, 0x2C});
        word(0);
        word(0);
        word(width);
        word(height);
        out.insert(out.end(), {0, 2});
        std::vector<unsigned char> data;
        uint32_t bits = 0;
        int count = 0;
        const auto code = [&](uint32_t value) {
            bits |= value << count;
            count += 3;
            while (count >= 8) {
                data.push_back(static_cast<unsigned char>(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        for (int i = 0; i < width * height; ++i) {
            if (i % 2 == 0)
                code(4);
            code(static_cast<uint32_t>(color));
        }
        code(5);
        if (count > 0)
            data.push_back(static_cast<unsigned char>(bits & 0xFF));
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t size = std::min<size_t>(255, data.size() - at);
            out.push_back(static_cast<unsigned char>(size));
            out.insert(out.end(), data.begin() + at, data.begin() + at + size);
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    const std::string path = std::string(std::getenv("ORVEX_TEST_SANDBOX")) + "/" + name + ".gif";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
    return path;
}

class UImageTest : public testing::Test {
protected:
    void SetUp() override { ui_test::useShippedTheme(); }

    // Paints an image shape whose client rectangle is `client` on a canvas.
    static void paintImage(UImage& image, Canvas& canvas, const URect& client)
    {
        image.setBounds(client);
        image.paint(canvas.painter);
    }
};

// Each placement mode puts the image's corners where it says, and nothing
// outside (a pixel beyond each corner stays white unless the case's image
// reaches it).
TEST_F(UImageTest, PlacementModesPutTheImageCornersInPlace)
{
    struct Case {
        int anchor;
        int imageWidth;
        int imageHeight;
        URect client;
        URect drawn;    // where the image lands, in canvas pixels
    };
    const Case cases[] = {
        {0, 16, 16, URect(10, 10, 110, 60), URect(52, 27, 68, 43)},
        {1, 20, 10, URect(10, 10, 110, 60), URect(10, 10, 30, 20)},
        {2, 20, 10, URect(10, 10, 110, 60), URect(10, 10, 110, 60)},
        {4, 20, 10, URect(10, 10, 110, 60), URect(10, 50, 30, 60)},
        {5, 20, 10, URect(10, 10, 110, 60), URect(90, 10, 110, 20)},
        {6, 20, 10, URect(10, 10, 110, 60), URect(90, 50, 110, 60)},
        {7, 20, 10, URect(10, 10, 110, 60), URect(10, 30, 30, 40)},
        {8, 200, 100, URect(10, 10, 110, 110), URect(10, 35, 110, 85)},
        {8, 100, 200, URect(10, 10, 110, 110), URect(35, 10, 85, 110)},
        {9, 200, 100, URect(10, 10, 160, 160), URect(10, 10, 160, 85)},
        {10, 200, 100, URect(10, 10, 110, 60), URect(10, 10, 110, 60)},
        {10, 20, 10, URect(10, 10, 110, 60), URect(50, 30, 70, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("anchor " + std::to_string(c.anchor) + " image " + std::to_string(c.imageWidth));
        Canvas canvas(200, 200);
        UImage image(halves("halves" + std::to_string(c.imageWidth) + "x" + std::to_string(c.imageHeight),
                            c.imageWidth, c.imageHeight));
        image.setAnchor(c.anchor);
        paintImage(image, canvas, c.client);
        const URect& d = c.drawn;
        EXPECT_EQ(canvas.at(d.left, d.top), red);
        EXPECT_EQ(canvas.at(d.left, d.bottom - 1), red);
        EXPECT_EQ(canvas.at(d.right - 1, d.top), blue);
        EXPECT_EQ(canvas.at(d.right - 1, d.bottom - 1), blue);
        EXPECT_EQ(canvas.at(d.left - 1, d.top - 1), white);
        EXPECT_EQ(canvas.at(d.right, d.bottom), white);
    }
}

TEST_F(UImageTest, TilesFillTheClientRectangleAndStopAtItsEdges)
{
    Canvas canvas(100, 100);
    UImage image(halves("tile", 20, 10));
    image.setAnchor(3);
    paintImage(image, canvas, URect(10, 10, 55, 35));
    // Columns of 20: red from 10, 30, 50; rows of 10 down to 35.
    EXPECT_EQ(canvas.at(10, 10), red);
    EXPECT_EQ(canvas.at(29, 10), blue);
    EXPECT_EQ(canvas.at(30, 20), red);
    EXPECT_EQ(canvas.at(50, 34), red);
    EXPECT_EQ(canvas.at(54, 34), red);
    EXPECT_EQ(canvas.at(55, 20), white);
    EXPECT_EQ(canvas.at(20, 35), white);
}

TEST_F(UImageTest, DrawImageAnswersTheImageSize)
{
    Canvas canvas(50, 50);
    const std::shared_ptr<UBitmap> bitmap = UImageManager::instance()->getImage(halves("size", 20, 10));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(UImage::drawImage(canvas.painter, URect(0, 0, 50, 50), *bitmap, 1, 100, 100), 10 * 65536 + 20);
    // Anchors past the placements draw nothing.
    Canvas untouched(50, 50);
    UImage::drawImage(untouched.painter, URect(0, 0, 50, 50), *bitmap, 12, 100, 100);
    EXPECT_EQ(untouched.at(1, 1), white);
}

TEST_F(UImageTest, BrightnessAndOpacityAdjustOnlyBelow100)
{
    struct Case {
        int bright;
        int alpha;
        uint32_t expected;
    };
    const Case cases[] = {
        {100, 100, red},
        {150, 100, red},
        {50, 100, 0xFF800000u},
        {100, 50, 0xFFFF8080u},
        {0, 100, 0xFF000000u},
        {100, 0, white},
    };
    const std::string solid = writeImage("solid", 10, 10, {{URect(0, 0, 10, 10), red}});
    for (const Case& c : cases) {
        Canvas canvas(20, 20);
        UImage image(solid);
        image.setAnchor(1);
        image.setBright(c.bright);
        image.setAlpha(c.alpha);
        paintImage(image, canvas, URect(0, 0, 20, 20));
        const uint32_t got = canvas.at(5, 5);
        // Rounding may differ by one step per channel.
        for (int shift : {0, 8, 16}) {
            EXPECT_NEAR(int(got >> shift & 0xFF), int(c.expected >> shift & 0xFF), 1)
                << "bright " << c.bright << " alpha " << c.alpha << " got " << std::hex << got;
        }
    }
}

// The nine-grid keeps its corners at their size, stretches or tiles the rest,
// and probes show each cell at the frame's corners and edges.
TEST_F(UImageTest, NineGridKeepsCornersAndStretchesOrTilesTheRest)
{
    struct Case {
        const char* name;
        bool hole;
        bool xTiled;
        bool yTiled;
        // Probes in the centre area (45 x 45 frame at (10, 10): centre 25 x 25
        // from (20, 20)).
        std::vector<std::pair<UPoint, uint32_t>> centre;
    };
    const Case cases[] = {
        {"stretched", false, false, false, {{{22, 30}, magenta}, {{42, 30}, purple}, {{35, 44}, purple}}},
        {"tiled both ways", false, true, true,
         {{{22, 22}, magenta}, {{27, 22}, purple}, {{32, 22}, magenta}, {{37, 22}, purple}, {{42, 44}, magenta}}},
        {"tiled across", false, true, false, {{{32, 22}, magenta}, {{37, 40}, purple}, {{42, 30}, magenta}}},
        {"tiled down", false, false, true, {{{22, 22}, magenta}, {{42, 44}, purple}}},
        {"hole", true, false, false, {{{22, 30}, white}, {{42, 30}, white}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(80, 80);
        UImage image(frameImage());
        image.setAnchor(11);
        image.setCorner("10,10,10,10");
        image.setFade(255);
        image.setHole(c.hole);
        image.setXTiled(c.xTiled);
        image.setYTiled(c.yTiled);
        paintImage(image, canvas, URect(10, 10, 55, 55));
        const std::pair<UPoint, uint32_t> border[] = {
            {{10, 10}, red},     {{19, 19}, red},  {{54, 10}, green}, {{45, 19}, green}, {{10, 54}, blue},
            {{54, 54}, yellow},  {{30, 10}, orange}, {{10, 30}, cyan}, {{54, 30}, teal},  {{30, 54}, brown},
            {{9, 9}, white},     {{55, 55}, white},
        };
        for (const auto& [p, color] : border)
            EXPECT_EQ(canvas.at(p.x, p.y), color) << p.x << "," << p.y;
        for (const auto& [p, color] : c.centre)
            EXPECT_EQ(canvas.at(p.x, p.y), color) << p.x << "," << p.y;
    }
}

TEST_F(UImageTest, NineGridFadeByteSetsItsOpacity)
{
    struct Case {
        int fade;    // -1: unset
        uint32_t corner;
    };
    const Case cases[] = {{-1, white}, {0, white}, {255, red}, {0x1FF, red}, {128, 0xFFFF7F7Fu}};
    for (const Case& c : cases) {
        Canvas canvas(80, 80);
        UImage image(frameImage());
        image.setAnchor(11);
        image.setCorner("10,10,10,10");
        if (c.fade >= 0)
            image.setFade(c.fade);
        paintImage(image, canvas, URect(10, 10, 55, 55));
        const uint32_t got = canvas.at(12, 12);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int(got >> shift & 0xFF), int(c.corner >> shift & 0xFF), 1) << "fade " << c.fade;
    }
}

// With "Center" a narrow image's centre cell keeps its width in the middle
// of a wider frame.
TEST_F(UImageTest, NineGridCentreVariantKeepsTheCellWidthInTheMiddle)
{
    Canvas canvas(120, 60);
    UImage image(frameImage());
    image.setAnchor(11);
    image.setCorner("10,10,10,10");
    image.setFade(255);
    image.setCenter(true);
    paintImage(image, canvas, URect(0, 0, 100, 30));
    // The cell (10 wide) starts at 10 + (100 - 30) / 2 = 45.
    EXPECT_EQ(canvas.at(45, 15), magenta);
    EXPECT_EQ(canvas.at(54, 15), purple);
    EXPECT_EQ(canvas.at(44, 15), white);
    EXPECT_EQ(canvas.at(55, 15), white);
    EXPECT_EQ(canvas.at(0, 0), red);
    EXPECT_EQ(canvas.at(99, 29), yellow);
}

TEST_F(UImageTest, LayersDrawInOrderAndStopAtTheFirstMissingOne)
{
    const std::string under = writeImage("under", 20, 20, {{URect(0, 0, 20, 20), red}});
    const std::string over = writeImage("over", 10, 10, {{URect(0, 0, 10, 10), blue}});
    const std::string missing = std::string(std::getenv("ORVEX_TEST_SANDBOX")) + "/missing.png";
    struct Case {
        std::string src;
        uint32_t atCorner;
        uint32_t atCentre;
    };
    const Case cases[] = {
        {under + ";" + over, red, blue},
        {missing + ";" + over, white, white},
        {under + ";" + missing + ";" + over, red, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        Canvas canvas(40, 40);
        UImage image(c.src);
        paintImage(image, canvas, URect(0, 0, 20, 20));
        EXPECT_EQ(canvas.at(1, 1), c.atCorner);
        EXPECT_EQ(canvas.at(10, 10), c.atCentre);
    }
    // The cover goes over every layer.
    Canvas canvas(40, 40);
    UImage covered(under);
    covered.setCoverSrc(over);
    covered.setBright(50);
    paintImage(covered, canvas, URect(0, 0, 20, 20));
    EXPECT_EQ(canvas.at(10, 10), blue);
    EXPECT_NE(canvas.at(1, 1), red);
}

TEST_F(UImageTest, NaturalSizeAndSampledPixels)
{
    // The last column half transparent red, over nothing.
    const std::string path = writeImage("sample", 20, 12,
                                        {{URect(0, 0, 19, 12), green}, {URect(19, 0, 20, 12), 0x80FF0000u},
                                         {URect(10, 6, 11, 7), blue}});
    UImage image(path);
    EXPECT_EQ(image.getNaturalSize(), (USize {20, 12}));
    EXPECT_EQ(image.samplePixel(0), blue);
    const uint32_t edge = image.samplePixel(5);
    EXPECT_EQ(edge >> 24, 0x80u);
    EXPECT_NEAR(int(edge >> 16 & 0xFF), 0xFF, 2);
    EXPECT_EQ(edge & 0xFFFF, 0u);
    EXPECT_EQ(image.samplePixel(1), 0u);
    UImage none;
    EXPECT_EQ(none.getNaturalSize(), (USize {0, 0}));
    EXPECT_EQ(none.samplePixel(0), 0u);
}

TEST_F(UImageTest, InsetsTextsReadFourNumbersAfterAnySeparator)
{
    struct Case {
        const char* text;
        int32_t expected[4];
    };
    const Case cases[] = {
        {"19,30,19,30", {19, 30, 19, 30}},
        {"", {0, 0, 0, 0}},
        {"8 8;8|0", {8, 8, 8, 0}},
        {"5,6", {5, 6, 0, 0}},
        {"1,,3,4", {1, 0, 3, 4}},
    };
    for (const Case& c : cases) {
        int32_t insets[4] = {-1, -1, -1, -1};
        UImage::parseInsets(c.text, insets);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(insets[i], c.expected[i]) << c.text << " #" << i;
    }
}

// An animated GIF in a window shows the frame of the moment at each paint,
// and its timer asks for the next paint when the frame has had its time.
TEST_F(UImageTest, AnimatedImagePlaysItsFramesByTheirDelays)
{
    int64_t now = 5000;
    UAnimationManager::setClock([&now] { return now; });
    const std::string gif = writeGif("blink", 4, 4, {{0, 5}, {1, 10}, {2, 5}});
    const std::shared_ptr<UBitmap> bitmap = UImageManager::instance()->getImage(gif);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->getFrameCount(), 3);
    EXPECT_EQ(bitmap->getFrame(1).delayMs, 100);

    FakeWnd wnd;
    UGroup* root = wnd.getRootGroup();
    root->setBounds(URect(0, 0, 40, 40));
    auto* image = new UImage(gif);
    image->setAnchor(2);
    image->setBounds(URect(0, 0, 10, 10));
    EXPECT_EQ(image->getFrameIndex(), -1);
    root->addChild(image);
    EXPECT_EQ(image->getFrameIndex(), 0);

    struct Step {
        int64_t at;
        uint32_t color;
    };
    const Step steps[] = {{5000, red}, {5049, red}, {5050, green}, {5149, green}, {5150, blue}, {5200, red}};
    for (const Step& s : steps) {
        now = s.at;
        Canvas canvas(40, 40);
        image->paint(canvas.painter);
        EXPECT_EQ(canvas.at(5, 5), s.color) << "at " << s.at;
    }

    // The pending timer repaints the image (its window's dirty area grows).
    wnd.setDirtyRect(URect());
    EXPECT_TRUE(ui_test::pumpUntil([&wnd] { return !wnd.getDirtyRect().isNull(); }));

    // A new source starts again from the first frame; a still one stops it.
    now = 6000;
    image->setSrc(writeGif("blink2", 4, 4, {{2, 5}, {3, 5}}));
    EXPECT_EQ(image->getFrameIndex(), 0);
    image->setSrc(halves("still", 4, 4));
    EXPECT_EQ(image->getFrameIndex(), -1);
    UAnimationManager::setClock({});
}

TEST_F(UImageTest, RectangleFillsAndOutlinesPlainOrRounded)
{
    struct Case {
        int32_t rx;
        int32_t ry;
        uint32_t corner;    // a pixel of the top edge next to the corner
    };
    // A radius of 0 on one axis gives square corners.
    const Case cases[] = {{0, 0, blue}, {8, 8, white}, {8, 0, blue}};
    for (const Case& c : cases) {
        Canvas canvas(100, 100);
        URectangle rectangle;
        rectangle.setBounds(URect(10, 10, 90, 60));
        rectangle.setRX(c.rx);
        rectangle.setRY(c.ry);
        rectangle.setFill(int32_t(red));
        rectangle.setStroke(int32_t(blue));
        rectangle.paint(canvas.painter);
        EXPECT_EQ(canvas.at(12, 10), c.corner) << c.rx << "," << c.ry;
        EXPECT_EQ(canvas.at(50, 35), red);
        EXPECT_EQ(canvas.at(50, 10), blue);
        EXPECT_EQ(canvas.at(10, 35), blue);
        EXPECT_EQ(canvas.at(9, 35), white);
        EXPECT_EQ(canvas.at(50, 9), white);
    }
}

TEST_F(UImageTest, RectangleOutlineFollowsNewBoundsAndKeepsItOnARadiusChange)
{
    Canvas first(200, 200);
    URectangle rectangle;
    rectangle.setBounds(URect(10, 10, 60, 60));
    rectangle.setRX(10);
    rectangle.setRY(10);
    rectangle.setFill(int32_t(red));
    rectangle.paint(first.painter);
    EXPECT_EQ(first.at(35, 35), red);
    EXPECT_EQ(first.at(11, 11), white);

    // A radius change alone keeps the outline of the first paint.
    rectangle.setRX(0);
    rectangle.setRY(1);
    Canvas second(200, 200);
    rectangle.paint(second.painter);
    EXPECT_EQ(second.at(11, 11), white);

    // New bounds build it again, with the new radii.
    rectangle.setBounds(URect(100, 100, 180, 150));
    Canvas third(200, 200);
    rectangle.paint(third.painter);
    EXPECT_EQ(third.at(140, 125), red);
    EXPECT_EQ(third.at(101, 101), red);
    EXPECT_EQ(third.at(35, 35), white);
}

TEST_F(UImageTest, ClassesAreMadeByName)
{
    for (const char* name : {"UImage", "URectangle"}) {
        uptr<UObject> object = UClass::createObject(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_TRUE(object->isKindOf(UShape::staticClass()));
        EXPECT_EQ(object->getClass()->getName(), name);
    }
    UImage image;
    EXPECT_EQ(image.getBright(), 100);
    EXPECT_EQ(image.getAlpha(), 100);
}

} // namespace
