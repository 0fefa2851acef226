/*
 * Keeps an off-screen picture as a row-major vector of pixels packed as 0x00RRGGBB, plus a list of
 * text operations for the front end to draw. Every pixel access checks or clips against the
 * current size, so writes outside it are ignored and reads outside it give black.
 */
#include "ui/surface.h"

#include <algorithm>

namespace ui {

namespace {
std::uint32_t Pack(Rgb c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }
}  // namespace

void Surface::Resize(int width, int height) {
  m_width = std::max(0, width);
  m_height = std::max(0, height);
  // Every resize sets all pixels to 0 (black) and drops any queued texts, so callers must repaint
  // after it.
  m_pixels.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), 0);
  m_texts.clear();
}

void Surface::Fill(const Rect& r, Rgb colour) {
  const int x0 = std::max(0, r.left), x1 = std::min(m_width, r.right);
  const int y0 = std::max(0, r.top), y1 = std::min(m_height, r.bottom);
  const std::uint32_t v = Pack(colour);
  for (int y = y0; y < y1; ++y)
    std::fill_n(m_pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_width + x0, std::max(0, x1 - x0), v);
}

void Surface::SetPixel(int x, int y, Rgb colour) {
  if (x >= 0 && y >= 0 && x < m_width && y < m_height) m_pixels[static_cast<std::size_t>(y) * m_width + x] = Pack(colour);
}

Rgb Surface::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return {};
  const std::uint32_t v = m_pixels[static_cast<std::size_t>(y) * m_width + x];
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

}  // namespace ui
