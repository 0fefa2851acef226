#pragma once

#include <optional>
#include <string>

namespace ui {

// How an image is scaled in its frame: to fit the frame (the default), one image pixel per
// screen pixel, two screen pixels per image pixel, or one zoom step in or out.
enum class ImageZoom { Fit, Actual, Double, In, Out };

// A pixel position, in image or frame pixels.
struct PixelPoint {
  int x = 0, y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// The view of an image in a frame: the scale, and where the image's top-left corner lies in
// the frame. The image keeps its aspect ratio at every scale. Along an axis where the scaled
// image is smaller than the frame it is centred; where it is larger it can be panned, never
// so far that a gap opens at an edge. Pure arithmetic on pixel sizes: no painting, no UI.
class ImageView {
 public:
  // Zoom steps offered by In and Out, in frame pixels per image pixel.
  static constexpr double kSteps[] = {0.25, 0.5, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0};

  // The image's size in pixels; sizes below 1 show nothing. The zoom stays.
  void SetImageSize(int width, int height);
  // The frame's size in pixels (the painted surface). The zoom stays; the pan is clamped.
  void SetFrameSize(int width, int height);
  int ImageWidth() const { return m_imageWidth; }
  int ImageHeight() const { return m_imageHeight; }
  int FrameWidth() const { return m_frameWidth; }
  int FrameHeight() const { return m_frameHeight; }

  // Sets the zoom. Fit, Actual and Double centre the image; In and Out step to the next
  // of kSteps (from Fit: the next step past the fitting scale) about the frame's centre.
  void Zoom(ImageZoom zoom);
  // Steps the zoom `steps` times (positive: in), keeping the image pixel under the frame
  // pixel (x, y) where it is. A Ctrl+wheel turn.
  void ZoomAt(int steps, int x, int y);
  // Moves the image by (dx, dy) frame pixels (a drag), as far as the edges allow.
  void Pan(int dx, int dy);

  // Frame pixels per image pixel now.
  double Scale() const;
  bool IsFit() const { return m_fit; }
  // The image's top-left corner in frame pixels (negative when panned past the left or top).
  int OriginX() const;
  int OriginY() const;

  // The image pixel shown at frame pixel (x, y), or none where the frame shows no image.
  std::optional<PixelPoint> ImagePixelAt(int x, int y) const;
  // The same for one axis: the image column shown at frame column x (the row at frame row
  // y), or -1 where there is none. Painting maps each axis once.
  int ImageColumnAt(int x) const;
  int ImageRowAt(int y) const;

 private:
  bool HasImage() const { return m_imageWidth > 0 && m_imageHeight > 0 && m_frameWidth > 0 && m_frameHeight > 0; }
  double FitScale() const;
  // The image index at frame position `at` along an axis whose image starts at `origin`.
  int ImageIndexAt(int at, int frame, int origin, int image) const;
  // Sets the scale, keeping the image point under frame point (fx, fy) where it is.
  void SetScaleAbout(double scale, double fx, double fy);
  void Centre();
  void Clamp();

  int m_imageWidth = 0, m_imageHeight = 0;
  int m_frameWidth = 0, m_frameHeight = 0;
  bool m_fit = true;
  double m_scale = 1.0;  // when not fitting
  // The image's top-left corner in frame pixels, when not fitting.
  double m_originX = 0, m_originY = 0;
};

// The status line text for a pixel: "x 123, y 45: grey 187".
std::string PixelReadout(PixelPoint pixel, int grey);

}  // namespace ui
