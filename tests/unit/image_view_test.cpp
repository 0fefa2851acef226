// The print view: the mapping between frame and image pixels at each zoom, panning, and the
// Main page painting, reading out and zooming the image through it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "files/image_file.h"
#include "support/main_window_fixture.h"
#include "ui/image_view.h"

namespace {

using ui::ImageView;
using ui::ImageZoom;
using ui::PixelPoint;

ImageView View(int imageW, int imageH, int frameW, int frameH) {
  ImageView v;
  v.SetImageSize(imageW, imageH);
  v.SetFrameSize(frameW, frameH);
  return v;
}

TEST(ImageView, MapsFramePixelsToImagePixelsAtEachZoom) {
  struct Case {
    const char* name;
    ImageZoom zoom;
    int frameW, frameH;
    PixelPoint frame;
    std::optional<PixelPoint> image;
  };
  // A 272 x 320 print. In a 544 x 400 frame it fits at 1.25, centred across: 340 wide from x 102.
  const Case cases[] = {
      {"fit, left of the image", ImageZoom::Fit, 544, 400, {101, 10}, std::nullopt},
      {"fit, first pixel", ImageZoom::Fit, 544, 400, {102, 0}, PixelPoint{0, 0}},
      {"fit, last pixel", ImageZoom::Fit, 544, 400, {441, 399}, PixelPoint{271, 319}},
      {"fit, right of the image", ImageZoom::Fit, 544, 400, {442, 399}, std::nullopt},
      // At 0.5, 136 x 160, centred down from y 320.
      {"fit, aspect kept in a tall frame", ImageZoom::Fit, 136, 800, {0, 320}, PixelPoint{0, 0}},
      {"fit, above the image in a tall frame", ImageZoom::Fit, 136, 800, {0, 319}, std::nullopt},
      {"fit, below the image in a tall frame", ImageZoom::Fit, 136, 800, {135, 480}, std::nullopt},
      {"1:1 in a larger frame is centred", ImageZoom::Actual, 372, 420, {50, 50}, PixelPoint{0, 0}},
      {"1:1 in a smaller frame shows the centre", ImageZoom::Actual, 100, 100, {0, 0}, PixelPoint{86, 110}},
      {"2:1 in a smaller frame", ImageZoom::Double, 100, 100, {1, 1}, PixelPoint{111, 135}},
      {"outside the frame", ImageZoom::Fit, 544, 400, {544, 0}, std::nullopt},
      {"negative position", ImageZoom::Actual, 100, 100, {-1, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    ImageView v = View(272, 320, c.frameW, c.frameH);
    v.Zoom(c.zoom);
    EXPECT_EQ(v.ImagePixelAt(c.frame.x, c.frame.y), c.image) << c.name;
  }
}

TEST(ImageView, NothingToMapWithoutAnImageOrAFrame) {
  EXPECT_EQ(View(0, 0, 100, 100).ImagePixelAt(10, 10), std::nullopt);
  EXPECT_EQ(View(10, 10, 0, 0).ImagePixelAt(0, 0), std::nullopt);
  EXPECT_EQ(View(10, 10, 100, 100).ImageColumnAt(-5), -1);
}

TEST(ImageView, PanStopsAtTheEdgesAndOnlyWhenLargerThanTheFrame) {
  ImageView v = View(272, 320, 100, 100);
  const auto fitted = v.ImagePixelAt(50, 50);
  v.Pan(50, 50);
  EXPECT_EQ(v.ImagePixelAt(50, 50), fitted) << "fit shows the whole image: nothing to pan";
  v.Zoom(ImageZoom::Actual);
  v.Pan(10000, 10000);
  EXPECT_EQ(v.ImagePixelAt(0, 0), (PixelPoint{0, 0})) << "no gap at the top left";
  v.Pan(-10000, -10000);
  EXPECT_EQ(v.ImagePixelAt(99, 99), (PixelPoint{271, 319})) << "no gap at the bottom right";
  v.Pan(30, 0);
  EXPECT_EQ(v.ImagePixelAt(99, 99), (PixelPoint{241, 319}));

  // Along an axis where the image is smaller than the frame it stays centred.
  ImageView wide = View(272, 320, 600, 100);
  wide.Zoom(ImageZoom::Actual);
  wide.Pan(100, 0);
  EXPECT_EQ(wide.ImagePixelAt(164, 0), (PixelPoint{0, 110}));
}

TEST(ImageView, ZoomStepsKeepThePixelUnderThePointer) {
  ImageView v = View(272, 320, 200, 200);
  const auto before = v.ImagePixelAt(150, 120);
  ASSERT_TRUE(before);
  v.ZoomAt(1, 150, 120);
  EXPECT_FALSE(v.IsFit());
  EXPECT_EQ(v.Scale(), 1.0) << "the next step past the fitting 0.625";
  EXPECT_EQ(v.ImagePixelAt(150, 120), before);
  v.ZoomAt(2, 150, 120);
  EXPECT_EQ(v.Scale(), 3.0);
  EXPECT_EQ(v.ImagePixelAt(150, 120), before);
  v.ZoomAt(100, 0, 0);
  EXPECT_EQ(v.Scale(), 8.0) << "in stops at the largest step";
  v.ZoomAt(-100, 0, 0);
  EXPECT_EQ(v.Scale(), 0.25) << "out stops at the smallest step";
  v.Zoom(ImageZoom::In);
  EXPECT_EQ(v.Scale(), 0.5);
  v.Zoom(ImageZoom::Fit);
  EXPECT_TRUE(v.IsFit());
  v.Zoom(ImageZoom::Out);
  EXPECT_EQ(v.Scale(), 0.5) << "out of a fitting 0.625";
}

TEST(ImageView, ZoomSurvivesAFrameThatGrows) {
  ImageView v = View(272, 320, 100, 100);
  v.Zoom(ImageZoom::Double);
  v.SetFrameSize(1000, 1000);
  EXPECT_EQ(v.Scale(), 2.0);
  EXPECT_EQ(v.ImagePixelAt(228, 180), (PixelPoint{0, 0})) << "centred again once it fits";
  v.Zoom(ImageZoom::Fit);
  v.SetFrameSize(272, 640);
  EXPECT_EQ(v.Scale(), 1.0) << "fit follows the frame";
}

// The Main page's image frame in the whole main window.
class PrintView : public testsupport::MainWindowFixture {
 protected:
  pages::CImageDlg& page() { return main->m_imageDlg; }
  // A 4 x 2 image whose pixel (x, y) has grey 10 * (y * 4 + x) + 5.
  void ShowTestImage() {
    page().m_imageWidth = 4;
    page().m_imageHeight = 2;
    for (int i = 0; i < 8; ++i) page().m_image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 * i + 5);
    page().ShowImage();
  }
  ui::Surface Paint(int w, int h) {
    ui::Surface s;
    s.Resize(w, h);
    page().Ctl(pages::kIdImageFrame).Paint(s);
    return s;
  }
  static ui::Rgb Grey(int g) {
    const auto v = static_cast<std::uint8_t>(g);
    return {v, v, v};
  }
};

TEST_F(PrintView, PaintsTheImageWithItsAspectRatioInAnyFrame) {
  ShowTestImage();
  // 80 x 80: the image fits at 20, 80 x 40, centred down.
  ui::Surface s = Paint(80, 80);
  EXPECT_NE(s.Pixel(0, 19), Grey(5)) << "above the image";
  EXPECT_EQ(s.Pixel(0, 20), Grey(5));
  EXPECT_EQ(s.Pixel(19, 20), Grey(5));
  EXPECT_EQ(s.Pixel(20, 20), Grey(15));
  EXPECT_EQ(s.Pixel(79, 59), Grey(75));
  EXPECT_NE(s.Pixel(79, 60), Grey(75)) << "below the image";
  EXPECT_EQ(s.Pixel(0, 79), s.Pixel(0, 0)) << "one background above and below";

  // A wide frame, then 1:1: the image is a 4 x 2 spot in the middle.
  s = Paint(200, 40);
  EXPECT_EQ(s.Pixel(60, 0), Grey(5)) << "fit at 20: 80 wide from x 60";
  EXPECT_EQ(s.Pixel(80, 0), Grey(15));
  EXPECT_EQ(s.Pixel(59, 0), s.Pixel(0, 0));
  main->SetImageZoom(ui::ImageZoom::Actual);
  s = Paint(200, 40);
  EXPECT_EQ(s.Pixel(98, 19), Grey(5));
  EXPECT_EQ(s.Pixel(101, 20), Grey(75));
  EXPECT_EQ(s.Pixel(102, 20), s.Pixel(0, 0));
}

TEST_F(PrintView, StatusLineReadsThePixelUnderThePointerAndGivesItBack) {
  ShowTestImage();
  Paint(80, 80);
  main->SetStatusText("Connection Succeeded!!!");
  page().UserHover(pages::kIdImageFrame, 65, 45);
  EXPECT_EQ(main->StatusText(), "x 3, y 1: grey 75");
  page().UserHover(pages::kIdImageFrame, 1, 21);
  EXPECT_EQ(main->StatusText(), "x 0, y 0: grey 5");
  page().UserHover(pages::kIdImageFrame, 1, 5);
  EXPECT_EQ(main->StatusText(), "Connection Succeeded!!!") << "off the image, over the frame";
  page().UserHover(pages::kIdImageFrame, 25, 25);
  EXPECT_EQ(main->StatusText(), "x 1, y 0: grey 15");
  page().UserLeave(pages::kIdImageFrame);
  EXPECT_EQ(main->StatusText(), "Connection Succeeded!!!");

  // A message written while the pointer rests on the image is not taken back, and is the
  // one given back after the pointer moves on.
  page().UserHover(pages::kIdImageFrame, 25, 25);
  main->SetStatusText("Place your finger.");
  page().UserLeave(pages::kIdImageFrame);
  EXPECT_EQ(main->StatusText(), "Place your finger.");
  page().UserHover(pages::kIdImageFrame, 25, 25);
  main->SetStatusText("Receiving image 40%");
  page().UserHover(pages::kIdImageFrame, 45, 25);
  EXPECT_EQ(main->StatusText(), "x 2, y 0: grey 25");
  page().UserLeave(pages::kIdImageFrame);
  EXPECT_EQ(main->StatusText(), "Receiving image 40%");
}

TEST_F(PrintView, NoReadoutBeforeAnImage) {
  // The placeholder's fingertip sits in the middle of a frame made larger, "No image" under it.
  const ui::Surface large = Paint(900, 700);
  const ui::Rgb paper{246, 248, 251};
  EXPECT_NE(large.Pixel(450, 350), paper);
  EXPECT_EQ(large.Pixel(134, 165), paper) << "not at the top left";
  ASSERT_EQ(large.Texts().size(), 1u);
  EXPECT_EQ(large.Texts()[0].rect.left, (900 - 268) / 2);
  Paint(80, 80);
  main->SetStatusText("ready");
  page().UserHover(pages::kIdImageFrame, 40, 40);
  EXPECT_EQ(main->StatusText(), "ready");
}

TEST_F(PrintView, WheelZoomsAndDragPansTheReadoutFollows) {
  ShowTestImage();
  Paint(16, 16);  // fit at 4: 16 x 8 from y 4
  page().UserHover(pages::kIdImageFrame, 15, 11);
  EXPECT_EQ(main->StatusText(), "x 3, y 1: grey 75");
  // In one step to 6 about the left edge: 24 x 12, wider than the frame, centred down.
  page().UserZoomWheel(pages::kIdImageFrame, 1, 0, 8);
  EXPECT_EQ(page().View().Scale(), 6.0);
  EXPECT_EQ(main->StatusText(), "x 2, y 1: grey 65") << "the pixel now under the still pointer";
  page().UserDrag(pages::kIdImageFrame, -6, 0);
  EXPECT_EQ(main->StatusText(), "x 3, y 1: grey 75");
  page().UserScroll(pages::kIdImageFrame, -6, 0);
  EXPECT_EQ(main->StatusText(), "x 2, y 1: grey 65") << "a wheel turn shows the other side";
  page().UserZoomWheel(pages::kIdImageFrame, -3, 0, 0);
  EXPECT_EQ(page().View().Scale(), 2.0);
  main->SetImageZoom(ui::ImageZoom::Fit);
  EXPECT_TRUE(page().View().IsFit());
  EXPECT_EQ(page().View().Scale(), 4.0);
  main->SetImageZoom(ui::ImageZoom::In);
  EXPECT_EQ(page().View().Scale(), 6.0);
  main->SetImageZoom(ui::ImageZoom::Double);
  EXPECT_EQ(page().View().Scale(), 2.0);
}

TEST_F(PrintView, AFileOfAnotherSizeIsShownAtItsOwnSize) {
  ConnectModule();  // its images are 260 x 300
  const auto folder = std::filesystem::temp_directory_path() / ("quorvel-view-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::vector<std::uint8_t> print(200 * 250);
  for (std::size_t i = 0; i < print.size(); ++i) print[i] = static_cast<std::uint8_t>(i % 200 + i / 200);
  for (const char* name : {"print.bmp", "print.wsq"}) {
    SCOPED_TRACE(name);
    const std::string path = (folder / name).string();
    ASSERT_EQ(files::SaveImage(path, print, 200, 250), files::SaveStatus::Ok);
    host.boxes.clear();
    host.files.push_back({path});
    page().UserClick(pages::kIdOpenImage);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(page().ShownWidth(), 200);
    EXPECT_EQ(page().ShownHeight(), 250);
    EXPECT_EQ(page().m_imageWidth, 260) << "the module's size stays for the next capture";
    EXPECT_EQ(main->StatusText(), std::string(name) + " is 200 x 250, the module's images are 260 x 300.");
    // Drawn one to one in a frame of its size: rows are 200 wide, not 260.
    const ui::Surface s = Paint(200, 250);
    EXPECT_EQ(page().View().Scale(), 1.0);
    if (std::string(name) == "print.bmp") {
      EXPECT_EQ(s.Pixel(10, 1), Grey(11));
      EXPECT_EQ(s.Pixel(199, 249), Grey((199 + 249) & 0xFF));
    }
  }
  // Saved as shown: the file's own size.
  const std::string saved = (folder / "again.raw").string();
  host.files.push_back({saved});
  page().UserClick(pages::kIdSaveImage);
  EXPECT_EQ(std::filesystem::file_size(saved), 200u * 250u);
  // The next capture fills the module's size again.
  page().BeginImageTransfer();
  EXPECT_EQ(page().ShownWidth(), 260);
  std::filesystem::remove_all(folder);
}

}  // namespace
