#include "UIWindowSupport.h"

#include "SharedImages.h"
#include "UGroup.h"

#include <gtest/gtest.h>

#include <cairo-xlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using ui_test::pumpUntil;

constexpr uint32_t red = 0xFFE60012u;
constexpr uint32_t blue = 0xFF0052CCu;
constexpr uint32_t green = 0xFF36B37Eu;
constexpr uint32_t white = 0xFFFFFFFFu;

// An X pixmap of the default visual standing for a window's paint target,
// filled grey, and read back pixel by pixel.
class Target {
public:
    Target(int width, int height)
        : m_display(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()))
    {
        const int screen = DefaultScreen(m_display);
        m_pixmap = XCreatePixmap(m_display, RootWindow(m_display, screen), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), static_cast<unsigned>(DefaultDepth(m_display, screen)));
        m_surface = cairo_xlib_surface_create(m_display, m_pixmap, DefaultVisual(m_display, screen), width, height);
        cairo_t* cr = cairo_create(m_surface);
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(m_surface);
    }
    ~Target()
    {
        cairo_surface_destroy(m_surface);
        XFreePixmap(m_display, m_pixmap);
    }

    cairo_surface_t* surface() const { return m_surface; }

    uint32_t pixel(int x, int y) const
    {
        XSync(m_display, False);
        XImage* image = XGetImage(m_display, m_pixmap, x, y, 1, 1, AllPlanes, ZPixmap);
        const uint32_t value = image ? static_cast<uint32_t>(XGetPixel(image, 0, 0)) | 0xFF000000u : 0;
        if (image)
            XDestroyImage(image);
        return value;
    }

private:
    Display* m_display;
    Pixmap m_pixmap;
    cairo_surface_t* m_surface;
};

void fill(cairo_surface_t* image, double x, double y, double width, double height, uint32_t argb)
{
    cairo_t* cr = cairo_create(image);
    cairo_rectangle(cr, x, y, width, height);
    cairo_set_source_rgb(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
    cairo_fill(cr);
    cairo_destroy(cr);
}

class SharedImagesWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        ASSERT_NE(gdk_display_get_default(), nullptr);
    }
    // Keys of canvases.
    int canvas = 0;
    int other = 0;
};

// The memory made for a canvas is taken only while that canvas paints, only
// once, and only for a buffer it holds.
TEST_F(SharedImagesWindowTest, PreparedMemoryGoesToItsOwnCanvasOnceWhenLargeEnough)
{
    Target target(64, 48);
    SharedImages::prepare(&canvas, 64, 48);
    EXPECT_EQ(SharedImages::take(target.surface(), 64, 48), nullptr) << "no canvas is painting";
    {
        const SharedImages::CanvasScope painting(&other);
        EXPECT_EQ(SharedImages::take(target.surface(), 64, 48), nullptr);
    }
    const SharedImages::CanvasScope painting(&canvas);
    cairo_surface_t* image = SharedImages::take(target.surface(), 64, 40);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(image), 64);
    EXPECT_EQ(cairo_image_surface_get_height(image), 40);
    // A new buffer starts transparent.
    cairo_surface_flush(image);
    const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image));
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[64 * 40 - 1], 0u);
    EXPECT_EQ(SharedImages::take(target.surface(), 64, 40), nullptr) << "taken already";
    cairo_surface_destroy(image);

    // Made for a smaller size than the first paint needs: the caller makes
    // its own.
    SharedImages::prepare(&canvas, 32, 32);
    EXPECT_EQ(SharedImages::take(target.surface(), 64, 48), nullptr);
    // A larger size asked for before the paint replaces the smaller.
    SharedImages::prepare(&canvas, 32, 32);
    SharedImages::prepare(&canvas, 64, 48);
    image = SharedImages::take(target.surface(), 64, 48);
    EXPECT_NE(image, nullptr);
    cairo_surface_destroy(image);

    // Memory is made for one canvas at a time: the last asked for.
    SharedImages::prepare(&canvas, 64, 48);
    SharedImages::prepare(&other, 64, 48);
    EXPECT_EQ(SharedImages::take(target.surface(), 64, 48), nullptr);
    {
        const SharedImages::CanvasScope otherPainting(&other);
        image = SharedImages::take(target.surface(), 64, 48);
        EXPECT_NE(image, nullptr);
        cairo_surface_destroy(image);
    }

    // Forgotten with its window: nothing left to take.
    SharedImages::prepare(&canvas, 64, 48);
    SharedImages::forget(&canvas);
    EXPECT_EQ(SharedImages::take(target.surface(), 64, 48), nullptr);
}

// A put copies the buffer's rectangle within the context's clip to where the
// context's translation and the target's offset place it, and nothing else.
TEST_F(SharedImagesWindowTest, PutCopiesTheRectangleWithinTheClipToItsPlace)
{
    Target target(100, 80);
    SharedImages::prepare(&canvas, 60, 50);
    cairo_surface_t* image = nullptr;
    {
        const SharedImages::CanvasScope painting(&canvas);
        image = SharedImages::take(target.surface(), 60, 50);
    }
    ASSERT_NE(image, nullptr);
    // The buffer lies at (5, 5) of the user coordinates, as a window buffer
    // addressed in the window's coordinates does.
    cairo_surface_set_device_offset(image, -5, -5);
    fill(image, 5, 5, 60, 50, red);
    fill(image, 25, 25, 10, 10, blue);

    cairo_t* cr = cairo_create(target.surface());
    cairo_translate(cr, 20, 10);
    // Two clip rectangles, as a paint of two damaged areas has.
    cairo_rectangle(cr, 0, 0, 40, 30);
    cairo_rectangle(cr, 50, 40, 10, 10);
    cairo_clip(cr);
    ASSERT_TRUE(SharedImages::put(cr, image, URect(5, 5, 65, 55)));
    cairo_destroy(cr);

    const uint32_t grey = target.pixel(0, 0);
    EXPECT_EQ(target.pixel(20 + 5, 10 + 5), red);
    EXPECT_EQ(target.pixel(20 + 30, 10 + 29), blue);
    EXPECT_EQ(target.pixel(20 + 39, 10 + 20), red) << "inside the first clip rectangle";
    EXPECT_EQ(target.pixel(20 + 41, 10 + 20), grey) << "between the clip rectangles";
    EXPECT_EQ(target.pixel(20 + 55, 10 + 45), red) << "inside the second clip rectangle";
    EXPECT_EQ(target.pixel(20 + 2, 10 + 2), grey) << "outside the buffer";

    // Drawn into again after the display read it: the next put shows it.
    SharedImages::waitIdle(image);
    fill(image, 5, 5, 10, 10, green);
    cr = cairo_create(target.surface());
    cairo_translate(cr, 20, 10);
    ASSERT_TRUE(SharedImages::put(cr, image, URect(5, 5, 15, 15)));
    cairo_destroy(cr);
    EXPECT_EQ(target.pixel(20 + 6, 10 + 6), green);
    EXPECT_EQ(target.pixel(20 + 30, 10 + 29), blue);

    // A scaled context is not a plain copy: the caller draws it.
    cr = cairo_create(target.surface());
    cairo_scale(cr, 2, 2);
    EXPECT_FALSE(SharedImages::put(cr, image, URect(5, 5, 65, 55)));
    cairo_destroy(cr);
    cairo_surface_destroy(image);

    // An image of any other kind is the caller's to draw.
    cairo_surface_t* plain = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cr = cairo_create(target.surface());
    EXPECT_FALSE(SharedImages::put(cr, plain, URect(0, 0, 10, 10)));
    cairo_destroy(cr);
    cairo_surface_destroy(plain);
}

// A window whose client area lies below a caption band of its own paints
// through the memory made for it when it got its size: its shapes land in
// place, a later change repaints in place, and growing the window before the
// first paint changes nothing of that.
class CaptionWnd : public UWnd {
public:
    int onPaint() override
    {
        const int answer = UWnd::onPaint();
        ++paints;
        return answer;
    }
    int onNcCalcSize(bool calcValidRects, URect* proposed) override
    {
        if (!calcValidRects)
            return E_NOTIMPL;
        proposed->top += 30;
        return 0;
    }
    int paints = 0;
};

TEST_F(SharedImagesWindowTest, WindowPaintsItsFirstFrameThroughSharedMemoryInPlace)
{
    CaptionWnd wnd;
    ASSERT_TRUE(wnd.create(WS_POPUP, 0, nullptr));
    wnd.moveWindow(URect(100, 100, 300, 250));
    // Grown before it is shown.
    wnd.moveWindow(URect(100, 100, 420, 340));
    auto* shape = new UShape;
    shape->setBounds(URect(10, 10, 60, 40));
    shape->setFill(static_cast<int32_t>(red));
    wnd.getRootGroup()->addChild(shape);
    auto* corner = new UShape;
    corner->setBounds(URect(300, 200, 320, 210));
    corner->setFill(static_cast<int32_t>(blue));
    wnd.getRootGroup()->addChild(corner);
    wnd.showWindow(SW_SHOW);
    ASSERT_TRUE(pumpUntil([&] { return wnd.paints > 0 && wnd.getWindowRect() == URect(100, 100, 420, 340); }));
    ui_test::pumpPending();
    EXPECT_EQ(wnd.getClientRect(), URect(0, 0, 320, 210));
    EXPECT_EQ(ui_test::screenPixel(100 + 30, 130 + 20), red);
    EXPECT_EQ(ui_test::screenPixel(100 + 310, 130 + 205), blue) << "the last row and column of the larger size";
    EXPECT_EQ(ui_test::screenPixel(100 + 200, 130 + 100), white);

    const int before = wnd.paints;
    shape->setFill(static_cast<int32_t>(green));
    ASSERT_TRUE(pumpUntil([&] { return wnd.paints > before; }));
    ui_test::pumpPending();
    EXPECT_EQ(ui_test::screenPixel(100 + 30, 130 + 20), green);
    EXPECT_EQ(ui_test::screenPixel(100 + 310, 130 + 205), blue);
}

} // namespace
