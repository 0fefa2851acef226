#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Text to be drawn over a surface by the front end, which owns the fonts.
struct TextOp {
  Rect rect;
  std::string text;
  Rgb colour;
  std::string font;   // family name; empty for the dialog font
  int height = 0;     // pixel height; 0 for the dialog font's
  bool centred = false;  // centred horizontally and vertically; "\n" starts another centred line
};

// An off-screen picture that a page paints and a front end copies to the screen in one
// go, so repeated repaints never flicker and painting is testable without a screen.
class Surface {
 public:
  void Resize(int width, int height);
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // Fills a rectangle, clipped to the surface.
  void Fill(const Rect& r, Rgb colour);
  void SetPixel(int x, int y, Rgb colour);
  Rgb Pixel(int x, int y) const;

  // Pixels as 0x00RRGGBB, rows top to bottom.
  const std::vector<std::uint32_t>& Pixels() const { return m_pixels; }
  std::vector<std::uint32_t>& Pixels() { return m_pixels; }

  void ClearText() { m_texts.clear(); }
  void DrawText(TextOp op) { m_texts.push_back(std::move(op)); }
  const std::vector<TextOp>& Texts() const { return m_texts; }

 private:
  int m_width = 0, m_height = 0;
  std::vector<std::uint32_t> m_pixels;
  std::vector<TextOp> m_texts;
};

}  // namespace ui
