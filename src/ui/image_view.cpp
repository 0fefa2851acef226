/*
 * Implements ImageView's arithmetic: the scale and top-left origin of an image inside a frame, and
 * the mapping from frame pixels back to image pixels. In fit mode, Scale and the origins are
 * computed from the sizes on each query and the stored scale and origin are not used. Outside it,
 * each change ends in Clamp, which centres an axis where the image is smaller and keeps a larger
 * one covering the frame. ZoomAt walks kSteps, and SetScaleAbout keeps the image point under a
 * given frame point in place.
 */
#include "ui/image_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace ui {

namespace {

// Where a scaled image of `scaled` pixels lies along a frame of `frame` pixels: centred when
// it fits, otherwise `origin` held between the two edges.
double ClampOrigin(double origin, double scaled, int frame) {
  // Example: a 60-pixel image in a 100-pixel frame sits at 20; a 300-pixel image may sit anywhere
  // from -200 to 0.
  if (scaled <= frame) return std::floor((frame - scaled) / 2);
  return std::clamp(origin, frame - scaled, 0.0);
}

}  // namespace

void ImageView::SetImageSize(int width, int height) {
  m_imageWidth = std::max(0, width);
  m_imageHeight = std::max(0, height);
  Clamp();
}

void ImageView::SetFrameSize(int width, int height) {
  m_frameWidth = std::max(0, width);
  m_frameHeight = std::max(0, height);
  Clamp();
}

double ImageView::FitScale() const {
  if (!HasImage()) return 1.0;
  // Example: a 400x200 image in a 200x200 frame gives min(0.5, 1.0) = 0.5.
  return std::min(static_cast<double>(m_frameWidth) / m_imageWidth, static_cast<double>(m_frameHeight) / m_imageHeight);
}

double ImageView::Scale() const { return m_fit ? FitScale() : m_scale; }

int ImageView::OriginX() const {
  const double scaled = m_imageWidth * Scale();
  return static_cast<int>(m_fit ? std::floor((m_frameWidth - scaled) / 2) : m_originX);
}

int ImageView::OriginY() const {
  const double scaled = m_imageHeight * Scale();
  return static_cast<int>(m_fit ? std::floor((m_frameHeight - scaled) / 2) : m_originY);
}

void ImageView::Centre() {
  m_originX = std::floor((m_frameWidth - m_imageWidth * m_scale) / 2);
  m_originY = std::floor((m_frameHeight - m_imageHeight * m_scale) / 2);
  Clamp();
}

void ImageView::Clamp() {
  if (m_fit) return;
  m_originX = ClampOrigin(m_originX, m_imageWidth * m_scale, m_frameWidth);
  m_originY = ClampOrigin(m_originY, m_imageHeight * m_scale, m_frameHeight);
}

void ImageView::SetScaleAbout(double scale, double fx, double fy) {
  const double current = Scale();
  // ix, iy is the image point under (fx, fy) before the change; the new origin puts it back there.
  // Example: origin 0, scale 1, fx 50 gives ix 50; at scale 2 the origin becomes 50 - 100 = -50,
  // then Clamp.
  const double ix = (fx - OriginX()) / current;
  const double iy = (fy - OriginY()) / current;
  m_fit = false;
  m_scale = scale;
  m_originX = std::round(fx - ix * scale);
  m_originY = std::round(fy - iy * scale);
  Clamp();
}

void ImageView::Zoom(ImageZoom zoom) {
  switch (zoom) {
    case ImageZoom::Fit:
      m_fit = true;
      return;
    case ImageZoom::Actual:
    case ImageZoom::Double:
      m_fit = false;
      m_scale = zoom == ImageZoom::Actual ? 1.0 : 2.0;
      Centre();
      return;
    case ImageZoom::In:
      ZoomAt(1, m_frameWidth / 2, m_frameHeight / 2);
      return;
    case ImageZoom::Out:
      ZoomAt(-1, m_frameWidth / 2, m_frameHeight / 2);
      return;
  }
}

void ImageView::ZoomAt(int steps, int x, int y) {
  double scale = Scale();
  // A small tolerance so that a fitting scale equal to a step counts as that step.
  constexpr double kSame = 1e-9;
  for (; steps > 0; --steps) {
    // Example: from a fitting scale of 0.3, one step in gives 0.5 and one step out gives 0.25;
    // past either end of kSteps the walk stops.
    const auto next =
        std::find_if(std::begin(kSteps), std::end(kSteps), [scale](double s) { return s > scale + kSame; });
    if (next == std::end(kSteps)) break;
    scale = *next;
  }
  for (; steps < 0; ++steps) {
    const auto below =
        std::find_if(std::rbegin(kSteps), std::rend(kSteps), [scale](double s) { return s < scale - kSame; });
    if (below == std::rend(kSteps)) break;
    scale = *below;
  }
  // Already at the end step in that direction: nothing changes, and fit mode stays on.
  if (std::abs(scale - Scale()) < kSame) return;
  SetScaleAbout(scale, x, y);
}

void ImageView::Pan(int dx, int dy) {
  if (m_fit) return;  // the whole image is in view
  m_originX += dx;
  m_originY += dy;
  Clamp();
}

int ImageView::ImageIndexAt(int at, int frame, int origin, int image) const {
  if (!HasImage() || at < 0 || at >= frame) return -1;
  // floor, not truncation, so a point just left of the origin gives -1, not 0. Example: origin 10,
  // scale 2, at 15 gives 2.
  const double index = std::floor((at - origin) / Scale());
  return index >= 0 && index < image ? static_cast<int>(index) : -1;
}

int ImageView::ImageColumnAt(int x) const { return ImageIndexAt(x, m_frameWidth, OriginX(), m_imageWidth); }

int ImageView::ImageRowAt(int y) const { return ImageIndexAt(y, m_frameHeight, OriginY(), m_imageHeight); }

std::optional<PixelPoint> ImageView::ImagePixelAt(int x, int y) const {
  const int column = ImageColumnAt(x);
  const int row = ImageRowAt(y);
  if (column < 0 || row < 0) return std::nullopt;
  return PixelPoint{column, row};
}

std::string PixelReadout(PixelPoint pixel, int grey) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "x %d, y %d: grey %d", pixel.x, pixel.y, grey);
  return buf;
}

}  // namespace ui
